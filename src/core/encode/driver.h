// The one loop that runs a job - one film, or a set: the step the job asks
// for goes to a runner, which starts its program (a QProcess in the
// window, a forked child on the command line) and hands back its output
// as it comes and how it ended. The driver reads the progress, keeps the
// end of what the program said, tells a listener where the job stands, and
// starts the next step, until the job has ended or is stopped. A job that
// waits for an answer pauses the loop until resume().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encode/step.h"

namespace vennaro::encode {

class JobDriver;

class StepRunner {
public:
    virtual ~StepRunner() = default;
    // Starts the step's program; its output reaches the driver's output()
    // and errors(), its end ended(), each named by the step's `run`. May
    // return at once (the end comes later) or only once the program has
    // ended. Several steps may run at once when the job allows.
    virtual void run(const Step& step, JobDriver& driver) = 0;
    // Asks every running program to stop; ended() follows for each.
    virtual void stop() = 0;
};

struct DriverListener {
    // A step starts ("Reading the source", "Pass 1 of 2").
    std::function<void(const Step&)> stepStarted;
    // Where the job stands: at each step's start and as a pass goes on.
    std::function<void(const ProgressState&)> progressed;
    // The job asks something; answered here, the loop goes on at once,
    // else at resume().
    std::function<void()> waiting;
    // The job has ended (or was stopped).
    std::function<void()> finished;
};

class JobDriver {
public:
    JobDriver(Runnable& job, StepRunner& runner, DriverListener listener = {});

    // Runs steps until the job ends, or until a runner returns before its
    // program has ended (the rest follows from ended()).
    void start();
    // Stops the running step (or the next) and ends the job: everything
    // temporary goes.
    void cancel();
    // Goes on after the job's question was answered.
    void resume();
    bool running() const { return started_ && !done_; }
    // Where the job stood last: the fraction never goes back.
    const ProgressState& state() const { return state_; }

    // From the runner: of the step with this `run`, or of the one started last.
    void output(int run, std::string_view piece);
    void errors(int run, std::string_view piece);
    void ended(int run, int exitCode, int signal);
    void output(std::string_view piece) { output(lastRun_, piece); }
    void errors(std::string_view piece) { errors(lastRun_, piece); }
    void ended(int exitCode, int signal) { ended(lastRun_, exitCode, signal); }

    // The last words of the last step's program that ended.
    const std::string& errorTail() const { return errorTail_; }
    // Wall-clock time of the first pass and the first second pass: one
    // plain two-pass encode, to compare the whole with.
    double firstTrySeconds() const { return firstTry_; }

private:
    struct Running {
        Step step;
        ProgressReader reader{0};
        std::string output;
        std::string errors;
        double startedAt = 0;
    };
    void advance();
    void finish();
    void tell(const std::optional<Progress>& running);
    Running* find(int run);

    Runnable& job_;
    ProgressState state_;
    StepRunner& runner_;
    DriverListener listener_;
    std::vector<Running> running_;
    std::string errorTail_;
    int lastRun_ = 0;
    int runs_ = 0;
    bool started_ = false;
    bool done_ = false;
    bool inLoop_ = false;  // start()'s loop runs: an end is picked up there
    bool cancelling_ = false;
    bool cancelled_ = false;  // the job was told
    double firstTry_ = 0;
    int secondPasses_ = 0;
};

// The end of a program's standard error that is kept: enough for its
// last lines, never a whole log.
inline constexpr std::size_t kErrorTailBytes = 16 * 1024;

// Seconds on a steady clock.
double steadySeconds();

}  // namespace vennaro::encode

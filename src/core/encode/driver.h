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

#include "core/encode/step.h"

namespace vennaro::encode {

class JobDriver;

class StepRunner {
public:
    virtual ~StepRunner() = default;
    // Starts the step's program; its output reaches the driver's output()
    // and errors(), its end ended(). May return at once (the end comes
    // later) or only once the program has ended.
    virtual void run(const Step& step, JobDriver& driver) = 0;
    // Asks the running program to stop; ended() follows.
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

    // From the runner.
    void output(std::string_view piece);
    void errors(std::string_view piece);
    void ended(int exitCode, int signal);

    // The last words of the running or last step's program.
    const std::string& errorTail() const { return errors_; }
    // Wall-clock time of the first pass and the first second pass: one
    // plain two-pass encode, to compare the whole with.
    double firstTrySeconds() const { return firstTry_; }

private:
    void advance();
    void finish();
    void tell(const std::optional<Progress>& running);

    Runnable& job_;
    ProgressState state_;
    StepRunner& runner_;
    DriverListener listener_;
    ProgressReader reader_{0};
    std::string stage_;
    std::string output_;
    std::string errors_;
    bool progressSteps_ = false;
    StepKind kind_ = StepKind::Probe;
    bool started_ = false;
    bool done_ = false;
    bool inLoop_ = false;    // start()'s loop runs: an end is picked up there
    bool stepEnded_ = true;  // the running step's end, waiting for the loop (none runs yet)
    bool cancelling_ = false;
    double stepStartedAt_ = 0;
    double firstTry_ = 0;
    int secondPasses_ = 0;
};

// The end of a program's standard error that is kept: enough for its
// last lines, never a whole log.
inline constexpr std::size_t kErrorTailBytes = 16 * 1024;

// Seconds on a steady clock.
double steadySeconds();

}  // namespace vennaro::encode

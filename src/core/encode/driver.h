// The one loop that runs a job: the step the job asks for goes to a
// runner, which starts its program (a QProcess in the window, a forked
// child on the command line) and hands back its output as it comes and
// how it ended. The driver reads the progress, keeps the end of what the
// program said, tells a listener, and starts the next step, until the job
// has ended or is stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/encode/job.h"
#include "core/encode/progress.h"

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
    // A pass's progress: the pass line, and the whole encode's.
    std::function<void(const std::string& pass, const WholeProgress& whole)> progressed;
    // The job has ended (or was stopped).
    std::function<void()> finished;
};

class JobDriver {
public:
    JobDriver(Job& job, StepRunner& runner, DriverListener listener = {});

    // Runs steps until the job ends, or until a runner returns before its
    // program has ended (the rest follows from ended()).
    void start();
    // Stops the running step (or the next) and ends the job: everything
    // temporary goes.
    void cancel();
    bool running() const { return started_ && !done_; }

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

    Job& job_;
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
    bool inLoop_ = false;     // start()'s loop runs: an end is picked up there
    bool stepEnded_ = false;  // the running step's end, waiting for the loop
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

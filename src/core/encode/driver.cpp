#include "core/encode/driver.h"

#include <time.h>

namespace vennaro::encode {

double steadySeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

JobDriver::JobDriver(Job& job, StepRunner& runner, DriverListener listener)
    : job_(job), runner_(runner), listener_(std::move(listener))
{}

void JobDriver::start()
{
    if (started_)
        return;
    started_ = true;
    advance();
}

void JobDriver::advance()
{
    // A runner that waits for its program reports the end from inside
    // run(): the loop takes it here instead of recursing.
    inLoop_ = true;
    while (true) {
        const Step* step = cancelling_ ? nullptr : job_.next();
        if (!step) {
            inLoop_ = false;
            finish();
            return;
        }
        stage_ = step->stage;
        kind_ = step->kind;
        progressSteps_ = step->progress;
        output_.clear();
        errors_.clear();
        reader_ = ProgressReader(job_.durationMicros());
        stepEnded_ = false;
        stepStartedAt_ = steadySeconds();
        if (listener_.stepStarted)
            listener_.stepStarted(*step);
        if (listener_.progressed) {
            const int pass = step->progress ? job_.passNumber() : job_.passNumber() + 1;
            listener_.progressed(stage_ + "\u2026",
                                 wholeProgress(pass, job_.passesExpected(), {}, job_.durationMicros()));
        }
        runner_.run(*step, *this);
        if (!stepEnded_) {
            // Its end comes later, through ended().
            inLoop_ = false;
            return;
        }
    }
}

void JobDriver::output(std::string_view piece)
{
    if (!progressSteps_) {
        output_.append(piece);
        return;
    }
    if (reader_.feed(piece) && listener_.progressed) {
        const Progress& now = reader_.current();
        listener_.progressed(progressText(stage_, now),
                             wholeProgress(job_.passNumber(), job_.passesExpected(), now, job_.durationMicros()));
    }
}

void JobDriver::errors(std::string_view piece)
{
    errors_.append(piece);
    if (errors_.size() > 2 * kErrorTailBytes)
        errors_.erase(0, errors_.size() - kErrorTailBytes);
}

void JobDriver::ended(int exitCode, int signal)
{
    if (done_ || stepEnded_)
        return;
    stepEnded_ = true;
    if (kind_ == StepKind::FirstPass || (kind_ == StepKind::SecondPass && secondPasses_++ == 0))
        firstTry_ += steadySeconds() - stepStartedAt_;
    if (cancelling_) {
        job_.cancel();
    } else {
        StepEnd e;
        e.exitCode = exitCode;
        e.signal = signal;
        e.output = std::move(output_);
        e.errors = errors_;
        e.reachedMicros = reader_.reachedMicros();
        job_.finished(e);
    }
    if (!inLoop_)
        advance();
}

void JobDriver::cancel()
{
    if (done_)
        return;
    cancelling_ = true;
    if (!started_) {
        job_.cancel();
        finish();
        return;
    }
    // A step that runs is asked to stop; between steps, the loop sees the flag.
    if (!stepEnded_)
        runner_.stop();
}

void JobDriver::finish()
{
    if (done_)
        return;
    if (cancelling_)
        job_.cancel();
    done_ = true;
    if (listener_.finished)
        listener_.finished();
}

}  // namespace vennaro::encode

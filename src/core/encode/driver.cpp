#include "core/encode/driver.h"

#include <algorithm>
#include <time.h>

namespace vennaro::encode {

double steadySeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

JobDriver::JobDriver(Runnable& job, StepRunner& runner, DriverListener listener)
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
        if (!step && !cancelling_ && job_.waiting()) {
            if (listener_.waiting)
                listener_.waiting();
            if (!job_.waiting() || cancelling_)
                continue;  // answered at once
            inLoop_ = false;
            return;
        }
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
        tell(std::nullopt);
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
    if (reader_.feed(piece))
        tell(reader_.current());
}

void JobDriver::tell(const std::optional<Progress>& running)
{
    const double before = state_.fraction;
    state_ = job_.state(running);
    state_.fraction = std::max(state_.fraction, before);
    if (listener_.progressed)
        listener_.progressed(state_);
}

void JobDriver::resume()
{
    if (!started_ || done_ || inLoop_ || !stepEnded_)
        return;
    advance();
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
    // A step that runs is asked to stop; between steps, the loop sees the
    // flag; a job that waits for an answer ends now.
    if (!stepEnded_)
        runner_.stop();
    else if (!inLoop_)
        advance();
}

void JobDriver::finish()
{
    if (done_)
        return;
    if (cancelling_)
        job_.cancel();
    done_ = true;
    const double before = state_.fraction;
    state_ = job_.state(std::nullopt);
    state_.fraction = std::max(state_.fraction, before);
    if (listener_.progressed)
        listener_.progressed(state_);
    if (listener_.finished)
        listener_.finished();
}

}  // namespace vennaro::encode

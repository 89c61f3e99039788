/*
 * Runs a job's steps, several side by side when the job allows, and passes what their programs say
 * to the job and a listener. advance() asks the job for steps and starts them through the runner;
 * output(), errors() and ended() come back from the runner and are matched to an entry of running_
 * by run number. ended() gives the result to the job and goes on with advance(), unless its loop
 * is already on the stack. A job's own end and a cancel both lead to finish(), which acts once.
 * Nothing here is locked, so calls must not overlap between threads.
 */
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
        if (cancelling_) {
            inLoop_ = false;
            if (running_.empty())
                finish();
            return;
        }
        bool started = false;
        // Fewer than one lane counts as one, else a job could have steps and never start any.
        while (!cancelling_ && static_cast<int>(running_.size()) < std::max(1, job_.lanes())) {
            const Step* step = job_.next();
            if (!step)
                break;
            started = true;
            Running r;
            r.step = *step;
            r.step.run = ++runs_;
            r.reader = ProgressReader(step->durationMicros > 0 ? step->durationMicros : job_.durationMicros());
            r.startedAt = steadySeconds();
            lastRun_ = r.step.run;
            // The runner gets a copy because it may end the step inside run(): ended() then erases
            // the entry from running_ while the reference is still in use.
            const Step copy = r.step;
            running_.push_back(std::move(r));
            if (listener_.stepStarted)
                listener_.stepStarted(copy);
            tell(std::nullopt);
            runner_.run(copy, *this);
        }
        if (started)
            continue;  // some may have ended already: more may start
        if (!running_.empty()) {
            // Their ends come later, through ended().
            inLoop_ = false;
            return;
        }
        if (!cancelling_ && job_.waiting()) {
            if (listener_.waiting)
                listener_.waiting();
            if (!job_.waiting() || cancelling_)
                continue;  // answered at once
            inLoop_ = false;
            return;
        }
        inLoop_ = false;
        finish();
        return;
    }
}

JobDriver::Running* JobDriver::find(int run)
{
    for (Running& r : running_)
        if (r.step.run == run)
            return &r;
    return nullptr;
}

void JobDriver::output(int run, std::string_view piece)
{
    Running* r = find(run);
    if (!r)
        return;
    // A step without progress has its output kept whole for StepEnd; otherwise the output is
    // parsed as it comes and StepEnd's stays empty.
    if (!r->step.progress) {
        r->output.append(piece);
        return;
    }
    if (r->reader.feed(piece)) {
        if (r->step.item >= 0)
            job_.stepProgressed(r->step.item, r->reader.current());
        tell(r->reader.current());
    }
}

void JobDriver::tell(const std::optional<Progress>& running)
{
    const double before = state_.fraction;
    state_ = job_.state(running);
    // The job's own figure may fall: after 0.6, a new 0.4 is still told as 0.6.
    state_.fraction = std::max(state_.fraction, before);
    if (listener_.progressed)
        listener_.progressed(state_);
}

void JobDriver::resume()
{
    // An answer given inside the waiting() callback needs nothing here, since advance() asks the
    // job again right after it.
    if (!started_ || done_ || inLoop_ || !running_.empty())
        return;
    advance();
}

void JobDriver::errors(int run, std::string_view piece)
{
    Running* r = find(run);
    if (!r)
        return;
    r->errors.append(piece);
    // Cut at twice the tail rather than at each piece: 33000 bytes exceed 32768 and shrink to the
    // last 16384.
    if (r->errors.size() > 2 * kErrorTailBytes)
        r->errors.erase(0, r->errors.size() - kErrorTailBytes);
}

void JobDriver::ended(int run, int exitCode, int signal)
{
    if (done_)
        return;
    const auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.step.run == run; });
    if (it == running_.end())
        return;
    Running r = std::move(*it);
    running_.erase(it);
    const StepKind kind = r.step.kind;
    // The counter moves for second passes alone, so the first of them to end adds its time, while
    // every first pass does.
    if (kind == StepKind::FirstPass || (kind == StepKind::SecondPass && secondPasses_++ == 0))
        firstTry_ += steadySeconds() - r.startedAt;
    errorTail_ = r.errors;
    // Once cancelling, a step's result is dropped, and the job hears of the stop from finish().
    if (!cancelling_) {
        StepEnd e;
        e.exitCode = exitCode;
        e.signal = signal;
        e.output = std::move(r.output);
        e.errors = std::move(r.errors);
        e.reachedMicros = r.reader.reachedMicros();
        e.kind = kind;
        e.item = r.step.item;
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
        finish();
        return;
    }
    // Running steps are asked to stop, and the job is told once all have
    // ended; between steps, or while the job waits for an answer, it ends now.
    if (!running_.empty())
        runner_.stop();
    else if (!inLoop_)
        advance();
}

void JobDriver::finish()
{
    if (done_)
        return;
    if (cancelling_ && !cancelled_) {
        cancelled_ = true;
        job_.cancel();
    }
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

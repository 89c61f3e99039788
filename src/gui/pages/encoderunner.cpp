/*
 * Runs external programs for the window without blocking it, in three independent ways. An encode
 * is a job object stepped by a JobDriver: the driver asks for a step, a QProcess is started under
 * the step's run number, its output is fed back piece by piece, and its end is reported so that
 * the driver can go on. The probe collects one ffprobe answer and turns it into facts or a reason.
 * The sampler works through a queue of runs a few at a time and reports once when the last has
 * ended. In all three a process is recorded before it starts, and its record is dropped before its
 * end is reported, so an end is handled once.
 */
#include "gui/pages/encoderunner.h"

#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "core/encode/targets.h"

namespace {

using namespace vennaro::encode;

// Used twice: as the delay of the kill timer and as the limit of each wait in stopNow().
constexpr int kStopMillis = 5000;

// Arguments are bytes: file names need not be UTF-8.
QStringList arguments(const std::vector<std::string>& argv)
{
    QStringList list;
    // Starts at 1 because the first entry is the program, which QProcess::start() takes
    // separately.
    for (std::size_t i = 1; i < argv.size(); ++i)
        list << QString::fromLocal8Bit(QByteArray::fromStdString(argv[i]));
    return list;
}

QProcess* newProcess(QObject* parent)
{
    auto* p = new QProcess(parent);
    // With the null device as input, a program that tries to read gets end of file instead of
    // waiting.
    p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // ffmpeg dies with the window, however the window dies.
    const pid_t window = ::getpid();
    // The modifier runs in the child between fork and exec. The window's pid is taken beforehand,
    // since getpid() in here would give the child's own.
    p->setChildProcessModifier([window] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the window died before prctl() took effect, no signal will come; the changed parent
        // shows it, and the child leaves before running the program.
        if (::getppid() != window)
            ::_exit(127);
    });
    return p;
}

}  // namespace

EncodeRunner::EncodeRunner(QObject* parent) : QObject(parent), killTimer_(new QTimer(this))
{
    killTimer_->setSingleShot(true);
    killTimer_->setInterval(kStopMillis);
    // Goes over the processes recorded when the time is up, so those that ended meanwhile are left
    // out.
    connect(killTimer_, &QTimer::timeout, this, [this] {
        for (const auto& [run, p] : processes_)
            if (p)
                p->kill();
    });
}

// Only this object's own signals are blocked. Those of the processes still arrive, so the driver
// is told of each end as usual.
EncodeRunner::~EncodeRunner()
{
    // The page that listens is being taken down: stop without telling it.
    blockSignals(true);
    stopNow();
}

// Does nothing while a job runs. film_ and set_ only point into what job_ owns, and starting one
// kind clears the other, so at most one of them is set.
void EncodeRunner::start(Request request, Tools tools, std::optional<ProbeInfo> probe)
{
    if (running())
        return;
    auto job = std::make_unique<Job>(std::move(request), std::move(tools), std::move(probe));
    film_ = job.get();
    set_ = nullptr;
    job_ = std::move(job);
    drive();
}

void EncodeRunner::startSet(SetRequest request, Tools tools)
{
    if (running())
        return;
    auto set = std::make_unique<SetJob>(std::move(request), std::move(tools));
    set_ = set.get();
    film_ = nullptr;
    job_ = std::move(set);
    drive();
}

void EncodeRunner::drive()
{
    DriverListener listener;
    listener.progressed = [this](const ProgressState& state) {
        emit progress(state);
    };
    listener.waiting = [this] {
        emit waiting();
    };
    listener.finished = [this] {
        emit finished();
    };
    // StepRunner is a private base, so the conversion has to be made here, inside the class;
    // make_unique could not make it.
    driver_ = std::make_unique<JobDriver>(*job_, static_cast<StepRunner&>(*this), std::move(listener));
    // Started only once driver_ is set, because stepEnded() drops any end that arrives while it is
    // null.
    driver_->start();
}

void EncodeRunner::resume()
{
    if (driver_)
        driver_->resume();
}

// The driver is kept after its job ends, so this still gives the last job's state; before the
// first job it gives an empty one.
const ProgressState& EncodeRunner::state() const
{
    static const ProgressState none;
    return driver_ ? driver_->state() : none;
}

void EncodeRunner::run(const Step& step, JobDriver& driver)
{
    QProcess* p = newProcess(this);
    const int run = step.run;
    // Recorded before start(), which can report a failure before it returns; stepEnded() would
    // ignore a process it does not find here.
    processes_[run] = p;
    connect(p, &QProcess::readyReadStandardOutput, this, [p, run, &driver] {
        const QByteArray piece = p->readAllStandardOutput();
        // The view points into piece and is good only until this handler returns.
        driver.output(run, std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())));
    });
    connect(p, &QProcess::readyReadStandardError, this, [p, run, &driver] {
        const QByteArray piece = p->readAllStandardError();
        driver.errors(run, std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())));
    });
    connect(p, &QProcess::finished, this,
            [this, p, run](int exitCode, QProcess::ExitStatus status) { stepEnded(run, p, exitCode, status); });
    connect(p, &QProcess::errorOccurred, this, [this, p, run](QProcess::ProcessError error) {
        // A program that could not start never sends finished().
        if (error == QProcess::FailedToStart)
            stepEnded(run, p, -1, QProcess::CrashExit);
    });
    const auto& argv = step.arguments;
    p->start(QString::fromLocal8Bit(QByteArray::fromStdString(argv.front())), arguments(argv));
}

// Reached from finished(), from a failed start and from stopNow(). The first call removes the
// entry, so a second finds nothing. Comparing p as well turns away an old process whose run number
// has been given to a new one.
void EncodeRunner::stepEnded(int run, QProcess* p, int exitCode, QProcess::ExitStatus status)
{
    const auto it = processes_.find(run);
    if (it == processes_.end() || it->second != p || !driver_)
        return;
    // Removed before the driver hears of the end, since it may answer by starting another step
    // under the same number.
    processes_.erase(it);
    // Stopped only with the last process: earlier, a sibling that ignores SIGTERM would never be
    // killed; later, the timer could kill a following step.
    if (processes_.empty())
        killTimer_->stop();
    // What is still unread must reach the driver before ended() does.
    const QByteArray out = p->readAllStandardOutput();
    const QByteArray err = p->readAllStandardError();
    driver_->output(run, std::string_view(out.constData(), static_cast<std::size_t>(out.size())));
    driver_->errors(run, std::string_view(err.constData(), static_cast<std::size_t>(err.size())));
    const bool failedToStart = p->error() == QProcess::FailedToStart;
    if (failedToStart)
        driver_->errors(run, ("cannot run " + p->program().toLocal8Bit() + ": " + p->errorString().toLocal8Bit())
                                 .toStdString());
    // Not deleted directly, because this usually runs inside one of p's own signals.
    p->deleteLater();
    // A crash's exit code is the signal that ended it.
    const bool crashed = status == QProcess::CrashExit && !failedToStart;
    // A normal exit with code 1 gives (1, 0), a process killed by SIGKILL gives (-1, 9), and one
    // that never started gives (-1, 0).
    driver_->ended(run, status == QProcess::NormalExit ? exitCode : -1, crashed ? exitCode : 0);
}

void EncodeRunner::stop()
{
    if (processes_.empty())
        return;
    // ffmpeg finishes cleanly on SIGTERM; the job then removes its files.
    for (const auto& [run, p] : processes_)
        if (p)
            p->terminate();
    // Returns without waiting; whatever is still recorded after 5000 ms is killed by the timer's
    // handler.
    killTimer_->start();
}

void EncodeRunner::cancel()
{
    if (driver_)
        driver_->cancel();
}

void EncodeRunner::stopNow()
{
    if (!running())
        return;
    cancel();
    // Each is waited for; a finished() not delivered while waiting is handed on here.
    const auto running = processes_;
    // Loops over a copy, because stepEnded() erases from processes_ while the loop runs.
    for (const auto& [run, p] : running) {
        if (!p)
            continue;
        if (!p->waitForFinished(kStopMillis)) {
            p->kill();
            p->waitForFinished(kStopMillis);
        }
        // Usually waitForFinished() has already delivered finished() and the entry is gone.
        if (processes_.count(run))
            stepEnded(run, p, p->exitCode(), p->exitStatus());
    }
}

SourceProbe::~SourceProbe()
{
    blockSignals(true);
    stop();
}

void SourceProbe::stop()
{
    if (QProcess* p = process_) {
        process_.clear();
        // Disconnected before the kill, so a probe that was replaced or stopped reports nothing.
        p->disconnect(this);
        p->kill();
        p->waitForFinished(1000);
        p->deleteLater();
    }
}

void SourceProbe::probe(const QString& ffprobe, const QString& file)
{
    stop();
    QProcess* p = newProcess(this);
    process_ = p;
    // Shared, because the reading handler and both copies of done work on the same buffer.
    auto output = std::make_shared<QByteArray>();
    connect(p, &QProcess::readyReadStandardOutput, this, [p, output] { *output += p->readAllStandardOutput(); });
    const auto done = [this, p, output, file](bool started) {
        if (p != process_)
            return;
        // Cleared before the signal goes out, so a slot may call probe() again at once without
        // stop() touching this process.
        process_.clear();
        p->deleteLater();
        *output += p->readAllStandardOutput();
        if (!started) {
            emit probed(file, std::nullopt, tr("ffprobe could not be started: %1").arg(p->errorString()));
            return;
        }
        // The core reads ffprobe's answer, with the same words as an encode's.
        StepEnd end;
        end.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        end.output = output->toStdString();
        end.errors = p->readAllStandardError().toStdString();
        auto result = probeResult(end);
        if (auto* reason = std::get_if<std::string>(&result)) {
            // The reason is placed between "It " and a full stop, so it has to read as the rest of
            // a sentence.
            emit probed(file, std::nullopt, QStringLiteral("It ") + QString::fromStdString(*reason) + QLatin1Char('.'));
            return;
        }
        // An empty problem goes with facts that were read.
        emit probed(file, std::get<ProbeInfo>(std::move(result)), {});
    };
    connect(p, &QProcess::finished, this, [done] { done(true); });
    connect(p, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done(false);
    });
    // arguments() drops the first entry, so probeArguments() has to put the program there.
    const auto argv = probeArguments(ffprobe.toStdString(), QFile::encodeName(file).toStdString());
    p->start(ffprobe, arguments(argv));
}

// Half the threads, held between 2 and 4: one thread gives 2, six give 3, sixteen give 4.
PictureSampler::PictureSampler(QObject* parent)
    : QObject(parent),
      // Each run mostly waits for ffmpeg to start and seek: a few at once
      // finish sooner, while leaving the machine to the user.
      sideBySide_(std::clamp(QThread::idealThreadCount() / 2, 2, 4))
{}

// running_ is empty after stop(), so the children are searched instead; that also finds processes
// killed by an earlier sample() and not yet deleted.
PictureSampler::~PictureSampler()
{
    blockSignals(true);
    stop();
    // Killed already: they end at once, and are not left to outlive the window.
    for (QProcess* p : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        p->waitForFinished(1000);
}

void PictureSampler::stop()
{
    waiting_.clear();
    samples_ = {};
    file_.clear();
    // Killed, and gone once ended: nothing waits for them here.
    for (QProcess* p : std::as_const(running_)) {
        p->disconnect(this);
        // The process is its own receiver here, so these connections outlast this object's
        // interest in it.
        connect(p, &QProcess::finished, p, &QObject::deleteLater);
        connect(p, &QProcess::errorOccurred, p, &QObject::deleteLater);
        p->kill();
    }
    running_.clear();
}

void PictureSampler::sample(const QString& file, std::vector<std::vector<std::string>> runs)
{
    stop();
    file_ = file;
    waiting_ = std::move(runs);
    std::reverse(waiting_.begin(), waiting_.end());  // taken from the back, in their order
    startRuns();
}

void PictureSampler::startRuns()
{
    while (!waiting_.empty() && running_.size() < sideBySide_) {
        const std::vector<std::string> argv = std::move(waiting_.back());
        waiting_.pop_back();
        if (argv.empty())
            continue;
        QProcess* p = newProcess(this);
        // Listed before start(), since a failed start may call runEnded() from within it, and that
        // ignores processes not in the list.
        running_ << p;
        // Its end is read as the encode's driver keeps it: the last few kilobytes.
        auto errors = std::make_shared<std::string>();
        connect(p, &QProcess::readyReadStandardError, this, [p, errors] {
            const QByteArray piece = p->readAllStandardError();
            errors->append(piece.constData(), static_cast<std::size_t>(piece.size()));
            // Cut back to one tail only when it exceeds two, so the text is not shifted for every
            // small piece.
            if (errors->size() > 2 * kErrorTailBytes)
                errors->erase(0, errors->size() - kErrorTailBytes);
        });
        // Standard output says nothing here; read, so a full pipe never stops the run.
        connect(p, &QProcess::readyReadStandardOutput, this, [p] { p->readAllStandardOutput(); });
        connect(p, &QProcess::finished, this, [this, p, errors] {
            const QByteArray rest = p->readAllStandardError();
            errors->append(rest.constData(), static_cast<std::size_t>(rest.size()));
            runEnded(p, *errors);
        });
        connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
            // A run that cannot start finds nothing, as one that fails.
            if (e == QProcess::FailedToStart)
                runEnded(p, {});
        });
        p->start(QString::fromLocal8Bit(QByteArray::fromStdString(argv.front())), arguments(argv));
    }
}

// Frees a place and refills it while runs are waiting. Results are added in the order the runs
// end, which may differ from the order they started.
void PictureSampler::runEnded(QProcess* p, const std::string& errors)
{
    if (!running_.removeOne(p))
        return;
    p->disconnect(this);
    p->deleteLater();
    samples_.add(errors);
    if (!waiting_.empty()) {
        startRuns();
        return;
    }
    if (!running_.isEmpty())
        return;
    // Moved out and reset before the signal, so a slot may start a new sampling at once without
    // mixing in these results.
    const QString file = file_;
    const PictureSamples samples = std::move(samples_);
    file_.clear();
    samples_ = {};
    emit sampled(file, samples);
}

#include "gui/pages/encoderunner.h"

#include <QFile>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace vennaro::encode;

constexpr int kErrorTail = 16 * 1024;
constexpr int kStopMillis = 5000;

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// Arguments are bytes: file names need not be UTF-8.
QStringList arguments(const std::vector<std::string>& argv)
{
    QStringList list;
    for (std::size_t i = 1; i < argv.size(); ++i)
        list << QString::fromLocal8Bit(QByteArray::fromStdString(argv[i]));
    return list;
}

QProcess* newProcess(QObject* parent)
{
    auto* p = new QProcess(parent);
    p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // ffmpeg dies with the window, however the window dies.
    const pid_t window = ::getpid();
    p->setChildProcessModifier([window] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
    connect(killTimer_, &QTimer::timeout, this, [this] {
        if (process_)
            process_->kill();
    });
}

EncodeRunner::~EncodeRunner()
{
    // The page that listens is being taken down: stop without telling it.
    blockSignals(true);
    stopNow();
}

void EncodeRunner::start(Request request, Tools tools)
{
    if (running())
        return;
    job_ = std::make_unique<Job>(std::move(request), std::move(tools));
    stopping_ = false;
    next();
}

void EncodeRunner::next()
{
    const Step* step = job_->next();
    if (!step) {
        end();
        return;
    }
    stage_ = text(step->stage);
    output_.clear();
    errors_.clear();
    reader_.emplace(job_->durationMicros());
    const bool pass = step->progress;
    const WholeProgress whole = wholeProgress(pass ? job_->passNumber() : job_->passNumber() + 1,
                                              job_->passesExpected(), {}, job_->durationMicros());
    emit progress(whole.fraction, stage_ + QStringLiteral("…\n") + text(whole.text));

    QProcess* p = newProcess(this);
    process_ = p;
    const bool reportsProgress = step->progress;
    connect(p, &QProcess::readyReadStandardOutput, this, [this, p, reportsProgress] {
        const QByteArray piece = p->readAllStandardOutput();
        if (!reportsProgress) {
            output_ += piece;
            return;
        }
        if (reader_->feed(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())))) {
            const Progress& now = reader_->current();
            const WholeProgress whole =
                wholeProgress(job_->passNumber(), job_->passesExpected(), now, job_->durationMicros());
            emit progress(whole.fraction,
                          text(progressText(stage_.toStdString(), now)) + QLatin1Char('\n') + text(whole.text));
        }
    });
    connect(p, &QProcess::readyReadStandardError, this, [this, p] {
        errors_ += p->readAllStandardError();
        if (errors_.size() > 2 * kErrorTail)
            errors_ = errors_.right(kErrorTail);
    });
    connect(p, &QProcess::finished, this, &EncodeRunner::stepEnded);
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError error) {
        // A program that could not start never sends finished().
        if (error == QProcess::FailedToStart && p == process_)
            stepEnded(-1, QProcess::CrashExit);
    });
    const auto& argv = step->arguments;
    p->start(QString::fromLocal8Bit(QByteArray::fromStdString(argv.front())), arguments(argv));
}

void EncodeRunner::stepEnded(int exitCode, QProcess::ExitStatus status)
{
    QProcess* p = process_;
    if (!p || !job_)
        return;
    process_.clear();
    killTimer_->stop();
    output_ += p->readAllStandardOutput();
    errors_ += p->readAllStandardError();
    if (p->error() == QProcess::FailedToStart)
        errors_ += "cannot run " + p->program().toLocal8Bit() + ": " + p->errorString().toLocal8Bit();
    p->deleteLater();
    if (stopping_) {
        job_->cancel();
        end();
        return;
    }
    StepEnd e;
    e.exitCode = status == QProcess::NormalExit ? exitCode : -1;
    // A crash's exit code is the signal that ended it.
    e.signal = status == QProcess::CrashExit && p->error() != QProcess::FailedToStart ? exitCode : 0;
    e.output = output_.toStdString();
    e.errors = errors_.toStdString();
    e.reachedMicros = reader_ ? reader_->reachedMicros() : 0;
    job_->finished(e);
    next();
}

void EncodeRunner::end()
{
    stopping_ = false;
    emit finished();
}

void EncodeRunner::cancel()
{
    if (!job_)
        return;
    if (!process_) {
        job_->cancel();
        return;
    }
    if (stopping_)
        return;
    stopping_ = true;
    // ffmpeg finishes cleanly on SIGTERM; the job then removes its files.
    process_->terminate();
    killTimer_->start();
}

void EncodeRunner::stopNow()
{
    if (!running())
        return;
    cancel();
    QProcess* p = process_;
    if (p && !p->waitForFinished(kStopMillis)) {
        p->kill();
        p->waitForFinished(kStopMillis);
    }
    // Its finished() may not have been delivered while waiting.
    if (process_)
        stepEnded(p->exitCode(), p->exitStatus());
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
    auto output = std::make_shared<QByteArray>();
    connect(p, &QProcess::readyReadStandardOutput, this, [p, output] { *output += p->readAllStandardOutput(); });
    const auto done = [this, p, output, file](bool started) {
        if (p != process_)
            return;
        process_.clear();
        p->deleteLater();
        *output += p->readAllStandardOutput();
        if (!started) {
            emit probed(file, std::nullopt, tr("ffprobe could not be started: %1").arg(p->errorString()));
            return;
        }
        const QString errors = QString::fromUtf8(p->readAllStandardError()).trimmed();
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            const QString last = errors.section(QLatin1Char('\n'), -1);
            emit probed(file, std::nullopt, last.isEmpty() ? tr("It cannot be read as a film.") : last);
            return;
        }
        auto parsed = parseProbe(std::string_view(output->constData(), static_cast<std::size_t>(output->size())));
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            QString why = QString::fromStdString(*reason);
            if (!why.isEmpty() && !why.startsWith(QLatin1String("ff")))
                why[0] = why[0].toUpper();
            emit probed(file, std::nullopt, why + QLatin1Char('.'));
            return;
        }
        emit probed(file, std::get<ProbeInfo>(std::move(parsed)), {});
    };
    connect(p, &QProcess::finished, this, [done] { done(true); });
    connect(p, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done(false);
    });
    const auto argv = probeArguments(ffprobe.toStdString(), QFile::encodeName(file).toStdString());
    p->start(ffprobe, arguments(argv));
}

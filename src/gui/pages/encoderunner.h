// Runs an encode job in the window: the core's driver decides each step,
// and a QProcess runs its program without blocking the window. Also
// ffprobe alone, to show what a source holds.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

#include "core/encode/driver.h"
#include "core/encode/job.h"

class QTimer;

class EncodeRunner : public QObject, private vennaro::encode::StepRunner {
    Q_OBJECT

public:
    explicit EncodeRunner(QObject* parent = nullptr);
    // A running encode is stopped and its temporary files removed.
    ~EncodeRunner() override;

    // `probe`: what the page already read of the source, so the job need
    // not read it again.
    void start(vennaro::encode::Request request, vennaro::encode::Tools tools,
               std::optional<vennaro::encode::ProbeInfo> probe = std::nullopt);
    bool running() const { return driver_ && driver_->running(); }
    // Asks ffmpeg to stop (and kills it if it will not); finished() follows.
    void cancel();
    // The same, waiting for ffmpeg to end (at most a few seconds): for
    // closing the window.
    void stopNow();

    const vennaro::encode::Job* job() const { return job_.get(); }

signals:
    // The whole encode's share done, and "Pass 1 of 2: 25 %, 2.5x, 0:06 left"
    // with "In all: 12 %, 0:40 left" on a second line.
    void progress(double fraction, const QString& text);
    void finished();

private:
    void run(const vennaro::encode::Step& step, vennaro::encode::JobDriver& driver) override;
    void stop() override;
    void stepEnded(QProcess* p, int exitCode, QProcess::ExitStatus status);

    std::unique_ptr<vennaro::encode::Job> job_;
    std::unique_ptr<vennaro::encode::JobDriver> driver_;
    QPointer<QProcess> process_;
    QTimer* killTimer_;
};

// ffprobe on one file at a time; a newer request replaces a running one.
class SourceProbe : public QObject {
    Q_OBJECT

public:
    explicit SourceProbe(QObject* parent = nullptr) : QObject(parent) {}
    ~SourceProbe() override;

    void probe(const QString& ffprobe, const QString& file);
    void stop();

signals:
    // The facts, or why there are none.
    void probed(const QString& file, const std::optional<vennaro::encode::ProbeInfo>& info, const QString& problem);

private:
    QPointer<QProcess> process_;
};

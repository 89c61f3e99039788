// Runs an encode job in the window: the core's driver decides each step,
// and a QProcess runs its program without blocking the window. Also
// ffprobe alone, to show what a source holds, and the picture's sampling
// runs, to say before Start what the encode will do to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/encode/driver.h"
#include "core/encode/job.h"
#include "core/encode/setjob.h"

class QTimer;

class EncodeRunner : public QObject, private vennaro::encode::StepRunner {
    Q_OBJECT

public:
    explicit EncodeRunner(QObject* parent = nullptr);
    // A running encode is stopped and its temporary files removed.
    ~EncodeRunner() override;

    // One film. `probe`: what the page already read of the source, so the
    // job need not read it again.
    void start(vennaro::encode::Request request, vennaro::encode::Tools tools,
               std::optional<vennaro::encode::ProbeInfo> probe = std::nullopt);
    // Several films, as one job.
    void startSet(vennaro::encode::SetRequest request, vennaro::encode::Tools tools);
    bool running() const { return driver_ && driver_->running(); }
    // Asks ffmpeg to stop (and kills it if it will not); finished() follows.
    void cancel();
    // The same, waiting for ffmpeg to end (at most a few seconds): for
    // closing the window.
    void stopNow();
    // Goes on once a question of the set's was answered later than at once.
    void resume();

    const vennaro::encode::Job* job() const { return film_; }
    vennaro::encode::SetJob* set() const { return set_; }
    const vennaro::encode::ProgressState& state() const;

signals:
    // Where the job stands: the bar's fraction and the lines are made from this.
    void progress(const vennaro::encode::ProgressState& state);
    // The set asks something (a film to leave out, the plan): answered in
    // the slot, it goes on at once.
    void waiting();
    void finished();

private:
    void drive();
    void run(const vennaro::encode::Step& step, vennaro::encode::JobDriver& driver) override;
    void stop() override;
    void stepEnded(int run, QProcess* p, int exitCode, QProcess::ExitStatus status);

    std::unique_ptr<vennaro::encode::Runnable> job_;
    vennaro::encode::Job* film_ = nullptr;
    vennaro::encode::SetJob* set_ = nullptr;
    std::unique_ptr<vennaro::encode::JobDriver> driver_;
    // The programs running, by their step's run (a film's chunks run several at once).
    std::map<int, QPointer<QProcess>> processes_;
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

// The picture's sampling runs of one film, a few side by side; a newer
// request replaces a running one, and nothing is said of the one replaced.
class PictureSampler : public QObject {
    Q_OBJECT

public:
    explicit PictureSampler(QObject* parent = nullptr);
    ~PictureSampler() override;

    // `runs`: each one's arguments, the program first (pictureSampleRuns).
    void sample(const QString& file, std::vector<std::vector<std::string>> runs);
    void stop();
    bool running() const { return !running_.isEmpty() || !waiting_.empty(); }

signals:
    // Every run ended: what they found, read as the encode reads it.
    void sampled(const QString& file, const vennaro::encode::PictureSamples& samples);

private:
    void startRuns();
    void runEnded(QProcess* p, const std::string& errors);

    int sideBySide_;
    QString file_;
    std::vector<std::vector<std::string>> waiting_;
    QList<QProcess*> running_;
    vennaro::encode::PictureSamples samples_;
};

// The Encode page's runs: where to save, one film or a set started, its
// progress shown, its end said.
#include "gui/pages/encodepage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdlib>

#include "core/encode/chunkstore.h"
#include "core/encode/folder.h"
#include "core/encode/job.h"
#include "core/encode/recipe.h"
#include "core/encode/setjob.h"
#include "core/encode/workspace.h"
#include "core/facts.h"
#include "core/settings/profile.h"
#include "gui/pages/encodelabels.h"
#include "gui/pages/encoderunner.h"
#include "gui/pages/pageparts.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/colours.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/scale.h"

using namespace vennaro::encode;
using pageparts::placeLabel;
using pageparts::qs;
using vennaro::Container;
using namespace encodelabels;

// ---- encoding --------------------------------------------------------------------

bool EncodePage::encoding() const
{
    return starting_ || runner_->running();
}

void EncodePage::stopEncode()
{
    startTimer_->stop();
    starting_ = false;
    runner_->stopNow();
}

void EncodePage::StartButtonClick()
{
    if (encoding() || (!model_.filmInfo() && films_.size() < 2))
        return;
    // The save dialog opens once a double click's second click has landed
    // here, not in the dialog's list of files.
    starting_ = true;
    updateStates();
    startTimer_->start(QApplication::doubleClickInterval());
}

void EncodePage::askWhereToSave()
{
    const auto finish = [this] {
        starting_ = false;
        updateStates();
    };
    const auto ffmpeg = tool("ffmpeg");
    const auto ffprobe = tool("ffprobe");
    if (!ffmpeg || !ffprobe) {
        model_.filmRefused(std::string(vennaro::kEncoderMissingMessage) + ".");
        showFilm();
        finish();
        return;
    }
    if (films_.size() >= 2) {
        startSet(Tools{*ffmpeg, *ffprobe});
        return;
    }
    Container c = model_.container();
    SaveFileRequest request;
    request.title = tr("Save the encoded film as");
    request.filter = tr("MKV video|*.mkv|MP4 video|*.mp4|AVI video|*.avi");
    request.filterIndex = ContainerComboBox->currentIndex() + 1;
    const QString folder = !model_.outputFolder.empty() && QFileInfo(fromPath(model_.outputFolder)).isDir()
                               ? fromPath(model_.outputFolder)
                               : QFileInfo(probedPath_).absolutePath();
    request.initialPath = QDir(folder).filePath(fromPath(model_.suggestedOutput()));
    QString output = prompts_.saveFile(this, request);
    if (output.isEmpty()) {
        finish();
        return;
    }
    // The name's extension picks the container; a name without one gets the chosen container's.
    if (const auto named = containerForName(toPath(QFileInfo(output).fileName()))) {
        if (*named != c) {
            model_.chooseContainer(*named);
            showOutputChoices();
            showForecast();
        }
    } else {
        output += QLatin1Char('.') + qs(containerName(c));
        // The dialog asked about the name without it.
        if (QFileInfo::exists(output) &&
            !prompts_.question(
                this, tr("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(output)))) {
            finish();
            return;
        }
    }
    model_.outputFolder = toPath(QFileInfo(output).absolutePath());
    // A film on several media is several files beside the name: those that
    // exist are asked about as the dialog asked about the name.
    bool partsExist = false;
    if (model_.target().parts > 1) {
        if (const auto names =
                partNames(toPath(output), model_.target(), model_.partPattern, model_.choices().container)) {
            QStringList existing;
            for (const std::string& n : *names)
                if (QFileInfo::exists(fromPath(n)))
                    existing << QDir::toNativeSeparators(fromPath(n));
            if (!existing.isEmpty() && !prompts_.question(this, tr("%1 already exists.\nDo you want to replace it?")
                                                                    .arg(existing.join(QLatin1String(", "))))) {
                finish();
                return;
            }
            partsExist = !existing.isEmpty();
        }
    }
    // The user has agreed to replace whatever is there.
    const bool replace = partsExist || QFileInfo::exists(output) || QFileInfo(output).isSymLink();
    // The job starts from what the page already read of the film, and
    // looks at its picture itself unless this very file was looked at.
    Request encode = model_.request(toPath(output), replace);
    if (sampledKey_.isEmpty() || filmKey(probedPath_) != sampledKey_)
        encode.pictureSamples.reset();
    // Chunks kept from a run of this very encode that stopped: the job
    // resumes from them unless the user would rather start again.
    if (const auto share = ChunkStore::madeShare(encode)) {
        // Down, never further than it got (the epsilon: 0.29 is a hair under in binary).
        const int percent = static_cast<int>(std::floor(*share * 100 + 1e-9));
        const auto answer = prompts_.yesNoOrNeither(this, tr("The encode of %1 stopped at %2 %. Resume?")
                                                              .arg(QFileInfo(fromPath(encode.source)).fileName())
                                                              .arg(percent));
        if (answer == Prompts::Answer::Neither) {
            finish();
            return;
        }
        if (answer == Prompts::Answer::No)
            ChunkStore::discard(encode);
    }
    outputPath_ = output;

    model_.clearResult();
    showResult();
    // What is really written: the parts' names, when the film is cut for several media.
    QStringList writing;
    if (model_.target().parts > 1)
        if (const auto names =
                partNames(toPath(output), model_.target(), model_.partPattern, model_.choices().container))
            for (const std::string& n : *names)
                writing << QDir::toNativeSeparators(fromPath(n));
    if (writing.isEmpty())
        writing << QDir::toNativeSeparators(output);
    QStringList others;
    for (qsizetype i = 1; i < writing.size(); ++i)
        others << QFileInfo(writing[i]).fileName();
    showPath(OutputLabel, tr("Writing "), writing.front(), others.join(QLatin1Char('\n')));
    EncodeProgressBar->setValue(0);
    sampler_->stop();
    runner_->start(std::move(encode), Tools{*ffmpeg, *ffprobe}, model_.filmInfo());
    starting_ = false;
    paintTones();
    updateStates();
    if (encoding())
        emit encodingChanged(true);
}

void EncodePage::CancelButtonClick()
{
    if (starting_) {
        stopEncode();
        updateStates();
        return;
    }
    if (!runner_->running())
        return;
    ProgressLabel->setText(tr("Stopping…"));
    if (CancelButton->hasFocus())
        StartButton->setFocus();
    CancelButton->setEnabled(false);
    runner_->cancel();
}

void EncodePage::showProgress(const ProgressState& state)
{
    // The bar and the "In all" line are the same figure.
    EncodeProgressBar->setValue(static_cast<int>(state.fraction * kProgressSteps));
    if (!CancelButton->isEnabled() || state.outcome != Outcome::Running)
        return;  // stopping, or ended
    QString text = qs(passLine(state)) + QLatin1Char('\n') + qs(wholeLine(state));
    if (state.films > 0)
        text = qs(filmLine(state)) + QLatin1Char('\n') + text;  // the line names the film in work
    showWhole(ProgressLabel, text, tr("Status: "));
}

void EncodePage::startSet(const Tools& tools)
{
    const auto finish = [this] {
        starting_ = false;
        updateStates();
    };
    const QString folder = prompts_.chooseFolder(
        this, tr("Choose the folder for the encoded films"),
        !model_.outputFolder.empty() ? fromPath(model_.outputFolder) : QFileInfo(films_.front()).absolutePath());
    if (folder.isEmpty()) {
        finish();
        return;
    }
    std::vector<std::string> films;
    for (const QString& f : films_)
        films.push_back(toPath(f));
    const auto outputs = setOutputNames(films, toPath(folder), model_.container());
    if (const auto over = outputOverSource(films, outputs)) {
        prompts_.warning(this, tr("%1 would be written over its own film; choose another folder.")
                                   .arg(QDir::toNativeSeparators(fromPath(outputs[*over]))));
        finish();
        return;
    }
    QStringList existing;
    for (const std::string& o : outputs)
        if (QFileInfo::exists(fromPath(o)) || QFileInfo(fromPath(o)).isSymLink())
            existing << QDir::toNativeSeparators(fromPath(o));
    if (!existing.isEmpty() &&
        !prompts_.question(this, tr("%1 already exists.\nDo you want to replace it?").arg(existing.join(", ")))) {
        finish();
        return;
    }
    // Marked as this run's, so a later one clears it should this one be killed.
    setStats_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(qs(runMark()) + QStringLiteral("XXXXXX")));
    if (!setStats_->isValid()) {
        prompts_.error(this, tr("No temporary folder could be made."), setStats_->errorString());
        setStats_.reset();
        finish();
        return;
    }
    // Every film is written through one handle on the folder.
    auto opened = Folder::open(toPath(folder), false, false);
    if (auto* refusal = std::get_if<std::string>(&opened)) {
        prompts_.warning(this, qs(capitalised(*refusal)) + QLatin1Char('.'));
        setStats_.reset();
        finish();
        return;
    }
    model_.outputFolder = toPath(folder);
    setFolder_ = folder;
    SetRequest request;
    request.films = films;
    request.choices = model_.wantedChoices();
    request.replace = !existing.isEmpty();
    request.target = model_.target();
    request.outputFolder = std::get<std::shared_ptr<const Folder>>(std::move(opened));
    request.statsFolder = toPath(setStats_->path());
    model_.clearResult();
    showResult();
    showPath(OutputLabel, tr("Writing into "), QDir::toNativeSeparators(folder));
    EncodeProgressBar->setValue(0);
    starting_ = false;
    setShown_ = true;
    runner_->startSet(std::move(request), tools);
    showFilmList();
    paintTones();
    updateStates();
    if (encoding())
        emit encodingChanged(true);
}

// What the set asks: a film that cannot be read, and the plan before any
// film is encoded. Answered here, the set goes on at once.
void EncodePage::answerSet()
{
    SetJob* set = runner_->set();
    if (!set)
        return;
    if (set->stage() == SetJob::Stage::Asking) {
        set->answer(prompts_.question(this, qs(set->question()) + tr(".\nLeave it out and encode the other films?")));
    } else if (set->stage() == SetJob::Stage::Planned) {
        showFilmList();
        QStringList lines;
        for (const std::string& line : shareLines(*set))
            lines << qs(line);
        // The user pressed Start and waited for the measuring: Return encodes.
        set->follow(prompts_.confirm(this, tr("The plan: each film's share of %1.\n\n%2\n\nEncode the films so?")
                                               .arg(qs(sizeTextLike(model_.targetBytes(), model_.targetBytes())))
                                               .arg(lines.join(QLatin1Char('\n')))));
    }
    showFilmList();
}

void EncodePage::finishSet()
{
    const SetJob* set = runner_->set();
    if (!set)
        return;
    setStats_.reset();
    EncodeModel::Result r;
    r.text = setResultText(*set);
    r.tone = set->fits() ? Tone::Good : Tone::Bad;
    // Where the films went, when any was made: from what ended, not from the words.
    const auto planned = set->planned();
    madeFiles_.clear();
    madeFolder_.clear();
    for (const SetFilm* f : planned) {
        if (f->outcome != Outcome::Fits)
            continue;
        if (f->report.parts.empty())
            madeFiles_ << QDir::toNativeSeparators(QDir(setFolder_).filePath(fromPath(f->name)));
        for (const PartReport& part : f->report.parts)
            madeFiles_ << QDir::toNativeSeparators(QDir(setFolder_).filePath(fromPath(part.name)));
    }
    if (!madeFiles_.isEmpty()) {
        r.where = "Saved in " + toPath(QDir::toNativeSeparators(setFolder_));
        madeFolder_ = setFolder_;
    }
    model_.setResult(r);
    EncodeProgressBar->setValue(set->fits() ? kProgressSteps : 0);
    showFilmList();
    updateStates();
    showForecast();
    showResult();
    emit encodingChanged(false);
}

void EncodePage::encodeFinished()
{
    if (runner_->set()) {
        finishSet();
        return;
    }
    const Job* job = runner_->job();
    if (!job)
        return;
    const Outcome outcome = job->outcome();
    madeFiles_.clear();
    madeFolder_.clear();
    if (outcome == Outcome::Fits) {
        if (job->report().parts.empty())
            madeFiles_ << QDir::toNativeSeparators(outputPath_);
        for (const PartReport& part : job->report().parts)
            madeFiles_ << QDir::toNativeSeparators(fromPath(part.name));
    }
    model_.encodeEnded(outcome, job->report(), job->message(), toPath(QDir::toNativeSeparators(outputPath_)),
                       pageparts::decimalSeparator());
    // What the encode found of the picture spares a look of the page's;
    // one stopped before it had looked is looked at now.
    if (const auto& samples = job->pictureSamples(); samples && model_.needsPictureSamples()) {
        sampledKey_ = filmKey(probedPath_);
        pictures_.insert(sampledKey_, *samples);
        model_.pictureSampled(model_.film(), *samples);
    }
    lookAtPicture();
    EncodeProgressBar->setValue(outcome == Outcome::Fits ? kProgressSteps : 0);
    updateStates();
    showForecast();
    showPicture();
    showResult();
    emit encodingChanged(false);
}

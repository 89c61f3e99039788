// The Encode page's films: chosen, dropped, probed, listed.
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

// ---- the film ------------------------------------------------------------------

QString EncodePage::sourcePath() const
{
    // Trimmed first, so blanks around a pasted path hide neither prefix tested below nor the file
    // itself. An empty line gives an empty path, which callers read as "no film".
    QString text = SourceEdit->text().trimmed();
    // A pasted file address, or a path from the home folder.
    if (text.startsWith(QLatin1String("file:"))) {
        const QUrl url(text);
        if (url.isLocalFile())
            text = url.toLocalFile();
    } else if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        // mid(1) drops only the tilde: with the home folder /home/u, "~/films/a.mkv" becomes
        // "/home/u/films/a.mkv". A form such as "~other/a.mkv" does not match the test above and
        // stays as typed.
        text = QDir::homePath() + text.mid(1);
    }
    return text;
}

// Takes up the path on the line. The typing pause, the end of editing and chooseSource() all lead
// here, so it may run several times for one path. It settles the film at once when there is
// nothing to read, and otherwise starts a probe whose answer comes to probed().
void EncodePage::SourceEditChange()
{
    typingTimer_->stop();
    if (films_.size() >= 2)
        return;  // the line names the list
    const QString path = sourcePath();
    // Compared with the path being probed, or else with the last one settled. Return pressed after
    // the typing pause has already run thus neither restarts the probe nor drops the film.
    if (path == (probing_.isEmpty() ? probedPath_ : probing_))
        return;
    // Both paths are forgotten before anything new starts, so an answer still on its way for the
    // old film no longer matches in probed() or pictureSampled().
    probedPath_.clear();
    probing_.clear();
    probe_->stop();
    sampler_->stop();
    // Another film: what was said of the last one goes.
    model_.setFilm(toPath(path));
    showResult();
    if (path.isEmpty()) {
        showFilm();
        showChoices();
        return;
    }
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) {
        // A refused path counts as settled too: losing the focus with the same wrong text on the
        // line does not look it up again.
        probedPath_ = path;
        model_.filmRefused(file.isDir() ? "That is a folder; choose a video file." : "There is no such file.");
    } else if (const auto ffprobe = tool("ffprobe"); !ffprobe) {
        probedPath_ = path;
        model_.filmRefused(std::string(vennaro::kEncoderMissingMessage) + ".");
    } else {
        // Noted before the probe starts, since probed() accepts an answer only for the path held
        // here.
        probing_ = path;
        probe_->probe(fromPath(*ffprobe), path);
    }
    showFilm();
    showChoices();
}

void EncodePage::probed(const QString& file, const std::optional<ProbeInfo>& info, const QString& problem)
{
    // The line may have changed while the probe ran; an answer for any other path is dropped.
    if (file != probing_)
        return;
    probing_.clear();
    // Set before lookAtPicture(), which reads the film's path from probedPath_ and does nothing
    // while that is empty.
    probedPath_ = file;
    if (info)
        model_.filmRead(*info, static_cast<std::uint64_t>(QFileInfo(file).size()));
    else
        model_.filmRefused(problem.toStdString());
    lookAtPicture();
    showFilm();
    showChoices();
}

// Bars and fields, looked for as the encode would, while the user still
// chooses; once per film and session.
void EncodePage::lookAtPicture()
{
    if (!model_.needsPictureSamples() || probedPath_.isEmpty() || encoding() || sampler_->running())
        return;
    // The key holds the size and time of change besides the path, so a film rewritten in place is
    // sampled afresh instead of getting its old samples.
    const QString key = filmKey(probedPath_);
    if (const auto known = pictures_.constFind(key); known != pictures_.constEnd()) {
        sampledKey_ = key;
        model_.pictureSampled(model_.film(), *known);
        return;
    }
    const auto ffmpeg = tool("ffmpeg");
    if (!ffmpeg)
        return;  // Start says it is missing
    const ProbeInfo& info = *model_.filmInfo();
    // The key is kept from the start of the sampling: the samples are stored under the film as it
    // was then, even if the file changes while they are taken.
    samplingKey_ = key;
    sampler_->sample(probedPath_, pictureSampleRuns(*ffmpeg, model_.film(), info.video.index, info.durationMicros));
}

void EncodePage::pictureSampled(const QString& file, const PictureSamples& samples)
{
    // Samples for a film that has left the line, or that come while another is being probed, are
    // neither shown nor remembered.
    if (file != probedPath_ || !probing_.isEmpty())
        return;
    pictures_.insert(samplingKey_, samples);
    sampledKey_ = samplingKey_;
    model_.pictureSampled(model_.film(), samples);
    showForecast();
    showPicture();
    updateStates();
}

void EncodePage::showPicture()
{
    QString text = qs(model_.pictureText());
    // Nothing is looking (no ffmpeg, or the encode looks itself): nothing to wait for.
    if (model_.needsPictureSamples() && !sampler_->running())
        text.clear();
    // The text goes in before placePicture(), which decides by the labels' whole texts which of
    // the two shows.
    showWhole(PictureLabel, text);
    placePicture();
}

// The line and the file's name share a place: one of them shows, never both.
void EncodePage::placePicture()
{
    const bool picture = !encoding() && wholeText(OutputLabel).isEmpty() && !wholeText(PictureLabel).isEmpty();
    PictureLabel->setVisible(picture);
    OutputLabel->setVisible(!picture);
}

void EncodePage::SourceButtonClick()
{
    OpenFileRequest request;
    request.title = tr("Choose the films to encode");
    request.filter = tr("Video files|*.mkv;*.mp4;*.m4v;*.avi;*.mov;*.webm;*.mpg;*.mpeg;*.ts;*.m2ts;*.vob;*.wmv;*.flv;"
                        "*.ogv;*.3gp|All files|*.*");
    const QFileInfo current(sourcePath());
    request.initialDir =
        !sourcePath().isEmpty() && current.dir().exists() ? current.absolutePath() : fromPath(model_.sourceFolder);
    const QStringList paths = prompts_.openFiles(this, request);
    // A single film with no list yet replaces the one on the line; in any other case the chosen
    // films join what is there.
    if (paths.size() == 1 && films_.isEmpty())
        chooseSource(paths.front());
    else if (!paths.isEmpty())
        addFilms(paths);
}

void EncodePage::addFilms(const QStringList& paths)
{
    if (encoding())
        return;
    // The list grows in a copy, beginning with the film on the line if there is no list yet.
    // films_ changes only once the copy holds at least two.
    QStringList all = films_;
    if (all.isEmpty() && !sourcePath().isEmpty())
        all << sourcePath();
    // Canonical paths see through links, but are empty for a file that does not exist; then the
    // absolute paths are compared instead.
    const auto same = [](const QString& a, const QString& b) {
        const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
        return ca.isEmpty() || cb.isEmpty() ? QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath()
                                            : ca == cb;
    };
    QStringList twice;
    // Each path is tested against the growing copy, so a film given twice in one go is caught as
    // well.
    for (const QString& path : paths) {
        if (std::any_of(all.begin(), all.end(), [&](const QString& f) { return same(f, path); }))
            twice << QDir::toNativeSeparators(path);
        else
            all << path;
    }
    if (!twice.isEmpty())
        prompts_.warning(this, tr("%1 is in the list already.").arg(twice.join(QLatin1String(", "))));
    if (!paths.isEmpty())
        model_.sourceFolder = toPath(QFileInfo(paths.back()).absolutePath());
    // One film is no set. A single new film on an empty line is chosen as usual; the film already
    // on the line, added again, changes nothing more.
    if (all.size() < 2) {
        if (!all.isEmpty() && all.front() != sourcePath())
            chooseSource(all.front());
        return;
    }
    films_ = all;
    setShown_ = false;
    // Several films: no one film's sound or picture limits the choices.
    sampler_->stop();
    model_.setFilm({});
    showResult();
    showFilmList();
}

void EncodePage::removeFilm(int row)
{
    // The shortcut passes the list's current row, which is -1 when no row is chosen.
    if (encoding() || row < 0 || row >= films_.size())
        return;
    films_.removeAt(row);
    setShown_ = false;
    model_.clearResult();
    showResult();
    // films_ goes from two straight to none, so the films_.isEmpty() tests of the button and of a
    // drop see the remaining film as a single one.
    if (films_.size() == 1) {
        const QString last = films_.front();
        films_.clear();
        showFilmList();
        chooseSource(last);
        return;
    }
    showFilmList();
    // The next film moves up into the chosen row; after the last one, the row above is taken.
    // Removing row 2 of three leaves rows 0 and 1, and min(2, 1) chooses row 1.
    FilmList->setCurrentRow(std::min(row, static_cast<int>(films_.size()) - 1));
}

void EncodePage::showFilmList()
{
    const bool several = films_.size() >= 2;
    FilmList->setVisible(several);
    SourceFacts->setVisible(!several);
    SourceEdit->setReadOnly(several);
    if (!several) {
        FilmList->clear();
        // Only the line's own "3 films" text is cleared; a path standing there stays.
        if (SourceEdit->text().endsWith(tr(" films")))
            SourceEdit->clear();
        showForecast();
        updateStates();
        return;
    }
    SourceEdit->setText(tr("%1 films").arg(films_.size()));
    QStringList lines;
    // The runner's lines are used only if there is one for each film, because the tooltips below
    // pair lines[i] with films_[i].
    if (setShown_ && runner_->set() && runner_->set()->films().size() == static_cast<std::size_t>(films_.size())) {
        for (const std::string& line : filmLines(*runner_->set()))
            lines << qs(line);
    } else {
        for (const QString& f : films_)
            lines << QFileInfo(f).fileName();
    }
    const int row = FilmList->currentRow();
    // With the same number of rows the texts are changed in place, which keeps the chosen row and
    // the scroll position. Only another number rebuilds the list, and the row is then chosen again
    // below.
    if (FilmList->count() != lines.size()) {
        FilmList->clear();
        FilmList->addItems(lines);
    } else {
        for (int i = 0; i < lines.size(); ++i)
            FilmList->item(i)->setText(lines[i]);
    }
    for (int i = 0; i < FilmList->count(); ++i)
        FilmList->item(i)->setToolTip(wrappingTip(QDir::toNativeSeparators(films_[i]) + QLatin1Char('\n') + lines[i]));
    if (row >= 0 && row < FilmList->count())
        FilmList->setCurrentRow(row);
    showForecast();
    updateStates();
}

void EncodePage::chooseSource(const QString& path)
{
    if (encoding())
        return;
    // setText() does not send textEdited, so no typing pause starts; the change is taken up by the
    // direct call at the end.
    SourceEdit->setText(QDir::toNativeSeparators(path));
    // The end of a long path is the film's name: that is what shows.
    SourceEdit->setCursorPosition(SourceEdit->text().size());
    model_.sourceFolder = toPath(QFileInfo(path).absolutePath());
    SourceEditChange();
}

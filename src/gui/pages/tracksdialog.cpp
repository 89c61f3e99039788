/*
 * Shows a film's tracks as rows to tick and forecasts what the ticked ones leave for the video.
 * The constructor copies the caller's model, takes its track list once, builds the rows and only
 * then listens for changes. A changed row goes through ticked(), which holds to one audio track
 * where the list demands it, then to showForecast(), which tries the ticks on a throwaway copy of
 * the model. What a row stands for is kept in its item's data roles, so the ticks are read back
 * from the list widget. The caller's model is never written: audioChoice() and subtitleChoice()
 * give the result.
 */
#include "gui/pages/tracksdialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "core/format/text.h"
#include "gui/pages/encodelabels.h"
#include "gui/pages/pageparts.h"
#include "gui/widgets/colours.h"

using namespace vennaro::encode;
using pageparts::qs;

namespace {

// Roles from Qt::UserRole upwards do not collide with Qt's own. A heading row carries only
// HeadingRole; a role that was never set reads as false or 0, and 0 may equal a track kind, so
// HeadingRole is tested before KindRole.
enum Role { StreamRole = Qt::UserRole, KindRole, KeepableRole, HeadingRole };

}  // namespace

TracksDialog::TracksDialog(const EncodeModel& model, QWidget* parent)
    : QDialog(parent), model_(model), list_(model.trackList())
{
    setObjectName("TracksDialog");
    setWindowTitle(tr("Tracks"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    IntroLabel = new QLabel(this);
    IntroLabel->setObjectName("IntroLabel");
    IntroLabel->setWordWrap(true);
    // Plain text, so that a '<' in a title or a message is shown as it stands and not taken for
    // markup.
    IntroLabel->setTextFormat(Qt::PlainText);
    QString intro = tr("Tick the tracks to keep beside the video. Each row says how it is kept and what it takes.");
    if (list_.oneAudio)
        intro +=
            QLatin1Char(' ') +
            tr("%1 keeps one audio track: ticking one unticks the other.").arg(qs(containerTitle(model_.container())));
    // A stream a choice remembered from another film: said, and mended by OK.
    if (!list_.problem.empty())
        intro += QLatin1Char('\n') + qs(vennaro::capitalised(list_.problem)) + QLatin1Char('.');
    // Languages of a choice this film lacks, and what is kept instead.
    for (const std::string& note : list_.notes)
        intro += QLatin1Char('\n') + qs(vennaro::capitalised(note)) + QLatin1Char('.');
    IntroLabel->setText(intro);
    layout->addWidget(IntroLabel);

    TrackList = new QListWidget(this);
    TrackList->setObjectName("TrackList");
    TrackList->setAccessibleName(tr("Tracks to keep"));
    TrackList->setTextElideMode(Qt::ElideMiddle);
    TrackList->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(TrackList);
    IntroLabel->setBuddy(TrackList);

    MoreLabel = new QLabel(this);
    MoreLabel->setObjectName("MoreLabel");
    MoreLabel->setWordWrap(true);
    MoreLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(MoreLabel);

    ForecastLabel = new QLabel(this);
    ForecastLabel->setObjectName("ForecastLabel");
    ForecastLabel->setWordWrap(true);
    ForecastLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(ForecastLabel);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName("Buttons");
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    addRows();
    // Connected after addRows(), because filling in an item also emits itemChanged and ticked()
    // would run on half-built rows. The first forecast is therefore shown by hand below.
    connect(TrackList, &QListWidget::itemChanged, this, &TracksDialog::ticked);
    showForecast();
    TrackList->setFocus();
    // Its size settled before it opens, so it opens in the window's middle.
    adjustSize();
}

void TracksDialog::addRows()
{
    const std::uint64_t target = model_.targetBytes();
    QStringList cannot;
    const auto heading = [this](const QString& title) {
        // Giving the list as parent appends the item and hands it over to the list, which deletes
        // it.
        auto* item = new QListWidgetItem(title, TrackList);
        item->setFlags(Qt::NoItemFlags);
        item->setData(HeadingRole, true);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        item->setData(Qt::AccessibleDescriptionRole, tr("group heading"));
    };
    // Empty at first, and an empty optional equals no kind, so the first row always gets a
    // heading. Rows of Audio, Audio, Subtitle give headings before the first and the third; rows
    // not grouped by kind would repeat them.
    std::optional<TrackKind> kind;
    for (const TrackRow& r : list_.rows) {
        const bool audio = r.kind == TrackKind::Audio;
        if (kind != r.kind)
            heading(audio ? tr("Audio") : tr("Subtitles"));
        kind = r.kind;
        const QString text = qs(r.text(target));
        auto* item = new QListWidgetItem(text, TrackList);
        item->setData(StreamRole, r.stream);
        item->setData(KindRole, static_cast<int>(r.kind));
        item->setData(KeepableRole, r.keepable);
        item->setCheckState(r.kept ? Qt::Checked : Qt::Unchecked);
        const QString what = (audio ? tr("Audio track, stream %1") : tr("Subtitle track, stream %1")).arg(r.stream);
        item->setToolTip(what + QLatin1Char('\n') + text);
        if (r.keepable) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setData(Qt::AccessibleDescriptionRole, what);
        } else {
            // Seen and read, never ticked.
            item->setFlags(Qt::NoItemFlags);
            // Both texts go in with one arg() call, so a "%2" inside the first is not filled in by
            // the second.
            item->setData(Qt::AccessibleDescriptionRole, tr("%1; cannot be kept: %2").arg(what, qs(r.reason)));
            cannot << text;
        }
    }
    if (list_.rows.empty())
        heading(tr("The film has no audio or subtitle tracks"));
    // Whoever cannot see the greyed rows hears them with the list.
    TrackList->setAccessibleDescription(
        cannot.isEmpty() ? QString() : tr("Cannot be kept: %1").arg(cannot.join(QStringLiteral("; "))));
    QStringList more;
    for (const TrackExtra& e : list_.more)
        more << qs(e.text(target));
    MoreLabel->setText(more.isEmpty() ? QString() : tr("Also in the film: %1.").arg(more.join(QStringLiteral("; "))));
    MoreLabel->setVisible(!more.isEmpty());
    paintRows();

    // Every row whole where the screen has room; a longer one is shortened
    // in the middle, whole in its tooltip.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : 1000;
    // The widest row, the frame on both sides, and room for a vertical scroll bar, so that its
    // appearing does not cover the ends of the rows.
    const int rows = TrackList->sizeHintForColumn(0) + 2 * TrackList->frameWidth() +
                     TrackList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    // At least 360 pixels, but the screen has the last word: with 1728 to spare (nine tenths of
    // 1920), rows of 300 give 360 and rows of 2500 give 1728.
    TrackList->setMinimumWidth(std::min(std::max(rows, 360), room));
    int height = 2 * TrackList->frameWidth() + 4;
    for (int i = 0; i < TrackList->count(); ++i)
        height += TrackList->sizeHintForRow(i);
    // As tall as its rows, up to half the screen; beyond that it scrolls.
    TrackList->setFixedHeight(std::min(height, screen ? screen->availableGeometry().height() / 2 : 400));
    // The keyboard starts on the first row that can be ticked, past headings and greyed rows.
    // Where there is none, no row is made current.
    for (int i = 0; i < TrackList->count(); ++i)
        if (TrackList->item(i)->flags() & Qt::ItemIsUserCheckable) {
            TrackList->setCurrentRow(i);
            break;
        }
}

// Sets the inks as fixed colours on the items, so they do not follow a new palette by themselves
// and this must run again. Rows that can be kept get no colour and use the list's own.
void TracksDialog::paintRows()
{
    // What cannot be chosen stays readable: a quieter ink, still 4.5:1 on the list.
    const QPalette p = TrackList->palette();
    const QColor base = p.color(QPalette::Base), text = p.color(QPalette::Text);
    // Halfway between ink and paper: black on white starts from a middle grey, which readable()
    // then gets to fit the contrast asked for.
    const QColor quiet = QColor::fromRgbF((text.redF() + base.redF()) / 2, (text.greenF() + base.greenF()) / 2,
                                          (text.blueF() + base.blueF()) / 2);
    // A little above the mark: smoothing takes some off small letters.
    const QColor muted = colours::readable(quiet, base, colours::kNormalText * 1.1);
    for (int i = 0; i < TrackList->count(); ++i) {
        QListWidgetItem* item = TrackList->item(i);
        // Headings have no item flags, so without a colour of their own they would be drawn as
        // disabled.
        if (item->data(HeadingRole).toBool())
            item->setForeground(text);
        else if (!item->data(KeepableRole).toBool())
            item->setForeground(muted);
    }
}

void TracksDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The list is still null while the constructor sets up the window, and change events can
    // already arrive then.
    if (event->type() == QEvent::PaletteChange && TrackList) {
        {
            // Setting a foreground emits itemChanged, which would run ticked() and a forecast for
            // each row painted. The view still redraws, as it listens to the list's model, whose
            // signals are not blocked.
            const QSignalBlocker quiet(TrackList);
            paintRows();
        }
        showForecast();
    }
}

std::vector<int> TracksDialog::tickedStreams(TrackKind kind) const
{
    std::vector<int> streams;
    for (int i = 0; i < TrackList->count(); ++i) {
        const QListWidgetItem* item = TrackList->item(i);
        if (item->data(HeadingRole).toBool() || item->data(KindRole).toInt() != static_cast<int>(kind))
            continue;
        // The tick alone is not enough: a row that cannot be kept also has a check state, taken
        // from the track list.
        if (item->checkState() == Qt::Checked && item->data(KeepableRole).toBool())
            streams.push_back(item->data(StreamRole).toInt());
    }
    return streams;
}

TrackChoice TracksDialog::audioChoice() const
{
    // The last argument is the choice the dialog was opened with, since model_ stays unchanged
    // while rows are ticked.
    return choiceKeeping(list_, TrackKind::Audio, tickedStreams(TrackKind::Audio), model_.audioTracks);
}

TrackChoice TracksDialog::subtitleChoice() const
{
    return choiceKeeping(list_, TrackKind::Subtitle, tickedStreams(TrackKind::Subtitle), model_.subtitles);
}

// Runs on any change of an item, not just a tick. With one audio track allowed and stream 1
// ticked, ticking stream 2 unticks 1; unticking 2 afterwards ticks nothing in its place.
void TracksDialog::ticked(QListWidgetItem* item)
{
    // A container of one audio track: the one ticked is the one kept.
    if (list_.oneAudio && item->checkState() == Qt::Checked &&
        item->data(KindRole).toInt() == static_cast<int>(TrackKind::Audio)) {
        // Without this, each row unticked below would come back here and forecast a state between
        // the two. Blocked, the whole swap ends in the one forecast at the bottom.
        const QSignalBlocker quiet(TrackList);
        for (int i = 0; i < TrackList->count(); ++i) {
            QListWidgetItem* other = TrackList->item(i);
            if (other != item && !other->data(HeadingRole).toBool() &&
                other->data(KindRole).toInt() == static_cast<int>(TrackKind::Audio))
                other->setCheckState(Qt::Unchecked);
        }
    }
    showForecast();
}

void TracksDialog::showForecast()
{
    // A new copy each time, so that a forecast starts from the model as opened and not from the
    // ticks tried before.
    EncodeModel with = model_;
    with.chooseTracks(audioChoice(), subtitleChoice());
    const Forecast forecast = with.forecast(pageparts::decimalSeparator());
    ForecastLabel->setText(forecast.text.empty() ? QString()
                                                 : qs(with.tracksSummary()) + QStringLiteral(". ") + qs(forecast.text));
    ForecastLabel->setAccessibleName(ForecastLabel->text());
    QPalette p = ForecastLabel->palette();
    // The tone is worked out from the dialog's palette, because the label's own already holds the
    // colour of the previous forecast.
    p.setColor(QPalette::WindowText, encodelabels::toneColour(palette(), forecast.possible ? Tone::Plain : Tone::Bad));
    ForecastLabel->setPalette(p);
}

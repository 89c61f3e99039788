/*
 * Builds the disk space form and keeps it in step with a DiskSpaceModel. Handlers read a control
 * and pass an action to run_, which was given showModel for the way back; shown_ holds the last
 * written lists and report so that unchanged ones can be skipped. The video bitrate has two
 * controls, a spin box and a scroll bar, which never set each other but meet in the model. The
 * page also tells the model when it becomes visible or hidden, apart from the PageEntered call.
 */
#include "gui/pages/diskspacepage.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <utility>

#include "core/bitrate/bitratecalc.h"
#include "core/facts.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/wholenumberspinbox.h"

using pageparts::placeLabel;
using pageparts::qs;

namespace {

// Returns a copy, so later edits in the box don't reach an action that already holds the text.
std::string textOf(const WholeNumberSpinBox* box)
{
    return box->text().toStdString();
}

}  // namespace

// The order is fixed: connectHandlers and showModel use widget pointers that only buildControls
// sets. The model is held by reference and must outlive the page, also because hiding the page
// calls it.
DiskSpacePage::DiskSpacePage(vennaro::DiskSpaceModel& model, QWidget* parent)
    : QWidget(parent), model_(model), run_([this] { showModel(); })
{
    buildControls();
    connectHandlers();
    showModel();
}

void DiskSpacePage::buildControls()
{
    const auto codec = pageparts::makeCodecGroup(this, "GroupBox8", "Label6", "RadioButton7", "RadioButton8");
    GroupBox8 = codec.group;
    Label6 = codec.smiley;
    RadioButton7 = codec.divx3;
    RadioButton8 = codec.divx4;
    const auto length = pageparts::makeLengthGroup(this, "GroupBox9", "MinutesEdit2", "SecondsEdit2", model_.minutesBox,
                                                   model_.secondsBox);
    GroupBox9 = length.group;
    MinutesEdit2 = length.minutes;
    SecondsEdit2 = length.seconds;

    GroupBox10 = makeGroup(this, "GroupBox10", tr("Video Bitrate"), {8, 112, 217, 97}, icons::Kind::Gauge);
    vbSpin = pageparts::makeSpinBox(GroupBox10, "vbSpin", model_.videoKbpsBox, {56, 24, 64, 21},
                                    tr("Video bitrate in kbps"));
    vbSpin->setMaxLength(4);
    vbSpin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeLabel(GroupBox10, tr("kbps"), 124, 27)->setObjectName("vbSpinUnit");
    vbScrollBar = new QScrollBar(Qt::Horizontal, GroupBox10);
    vbScrollBar->setObjectName("vbScrollBar");
    // The bar works in positions that start at 0, while the label under its left end reads 1 kbps,
    // so a position must not be taken for a bitrate. The page passes positions to the model
    // unconverted.
    vbScrollBar->setRange(0, vennaro::kVideoScrollMax);
    vbScrollBar->setPageStep(vennaro::kVideoScrollPage);
    vbScrollBar->setSingleStep(1);
    // Must follow setRange: a slider clamps its value to the current range, which is 0 to 99 at
    // first, so a position of 500 set earlier would end up as 99.
    vbScrollBar->setValue(model_.videoBar);
    vbScrollBar->setGeometry(8, 56, 201, 16);
    vbScrollBar->setAccessibleName(tr("Video bitrate"));
    // Scroll bars take no keyboard focus by default. Without this the bar's place in the tab order
    // below would have no effect and its keys could not be used.
    vbScrollBar->setFocusPolicy(Qt::StrongFocus);
    // A scroll bar's keys run as on a vertical bar (Up lowers); this one is
    // a horizontal value control, so Right and Up raise the bitrate.
    vbScrollBar->setInvertedControls(false);
    placeLabel(GroupBox10, tr("1 kbps"), 8, 76)->setObjectName("MinKbpsLabel");
    auto* maxLabel = placeLabel(GroupBox10, tr("%1 kbps").arg(vennaro::kVideoKbpsMax), 0, 76);
    maxLabel->setObjectName("MaxKbpsLabel");
    // Aligns the label to the bar's right end, 8 + 201 = 209. A label 60 wide moves to x 149. The
    // width depends on the text, so this has to come after the text is set.
    maxLabel->move(209 - maxLabel->width(), 76);

    // This title stays as built; showModel doesn't touch it, unlike the audio box of the Bitrate
    // page.
    GroupBox11 = makeGroup(this, "GroupBox11", qs(vennaro::kAudioGroupPlainCaption), {8, 208, 217, 129},
                           icons::Kind::Speaker, {12, 44});
    Label7 = placeLabel(GroupBox11, tr("Bitrate: "), 8, 18);
    Label7->setObjectName("Label7");
    RadioButton9 = new QRadioButton(tr("Presets:"), GroupBox11);
    RadioButton9->setObjectName("RadioButton9");
    RadioButton9->setGeometry(64, 16, 76, 17);
    RadioButton10 = new QRadioButton(tr("Custom"), GroupBox11);
    RadioButton10->setObjectName("RadioButton10");
    RadioButton10->setGeometry(144, 16, 68, 17);
    AudioComboBox2 = new QComboBox(GroupBox11);
    AudioComboBox2->setObjectName("AudioComboBox2");
    AudioComboBox2->setGeometry(56, 40, 81, 21);
    AudioComboBox2->setAccessibleName(tr("Audio bitrate preset"));
    setHint(AudioComboBox2, pageparts::audioListHint());
    AudioBitrateEdit2 =
        pageparts::makeSpinBox(GroupBox11, "AudioBitrateEdit2", model_.customAudioBox, {144, 40, 65, 21},
                               tr("Custom audio bitrate in kbps"), pageparts::audioBitrateHint());
    Label8 = placeLabel(GroupBox11, tr("Audio Codec:"), 56, 70);
    Label8->setObjectName("Label8");
    AudioCodecComboBox2 = new QComboBox(GroupBox11);
    AudioCodecComboBox2->setObjectName("AudioCodecComboBox2");
    AudioCodecComboBox2->setGeometry(56, 86, 153, 21);
    AudioCodecComboBox2->setAccessibleName(tr("Audio codec"));
    setHint(AudioCodecComboBox2, pageparts::audioCodecHint());

    GroupBox12 = makeGroup(this, "GroupBox12", tr("Useful Information"), {232, 0, 225, 209}, icons::Kind::Info);
    InfoMemo2 = new Memo(GroupBox12);
    InfoMemo2->setObjectName("InfoMemo2");
    InfoMemo2->setGeometry(48, 18, 169, 49);
    InfoMemo2->setAccessibleName(tr("Codecs and length"));
    auto* bevel = new QFrame(GroupBox12);
    bevel->setObjectName("Bevel2");
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 70, 209, 4);
    InfoMemo3 = new Memo(GroupBox12);
    InfoMemo3->setObjectName("InfoMemo3");
    InfoMemo3->setGeometry(8, 78, 209, 121);
    InfoMemo3->setAccessibleName(tr("Stream sizes and bitrates"));

    GroupBox13 = makeGroup(this, "GroupBox13", tr("Projected Size"), {232, 208, 225, 129}, icons::Kind::Drive);
    DiskSpaceLabel = new ResultLabel(tr("Projected size"), 24, GroupBox13);
    DiskSpaceLabel->setObjectName("DiskSpaceLabel");
    DiskSpaceLabel->setGeometry(42, 20, 177, 30);
    // Both unit buttons have GroupBox13 as parent, which makes them exclude each other without
    // affecting the codec and audio pairs.
    kbRadioButton = new QRadioButton(tr("KBytes"), GroupBox13);
    kbRadioButton->setObjectName("kbRadioButton");
    kbRadioButton->setGeometry(56, 54, 72, 17);
    mbRadioButton = new QRadioButton(tr("MBytes"), GroupBox13);
    mbRadioButton->setObjectName("mbRadioButton");
    mbRadioButton->setGeometry(136, 54, 72, 17);
    ElFlatMemo2 = new Memo(GroupBox13);
    ElFlatMemo2->setObjectName("ElFlatMemo2");
    ElFlatMemo2->setGeometry(8, 76, 209, 47);
    ElFlatMemo2->setNote(true);
    ElFlatMemo2->setAccessibleName(tr("Note"));
    // A fixed text that is not part of the report, so showModel never rewrites it and
    // reportWidgets leaves it out.
    ElFlatMemo2->setLines({QStringLiteral("Note: If you're using DivX4 2-passes "),
                           QStringLiteral("variable bitrate, the final size may differ "),
                           QStringLiteral("since here we assume constant bitrate.")});

    QWidget* order[] = {RadioButton7,        RadioButton8,  MinutesEdit2,  SecondsEdit2,   vbSpin,
                        vbScrollBar,         RadioButton9,  RadioButton10, AudioComboBox2, AudioBitrateEdit2,
                        AudioCodecComboBox2, kbRadioButton, mbRadioButton};
    // The 13 controls give 12 links. The spin box and the scroll bar stand next to each other
    // because both set the video bitrate.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void DiskSpacePage::connectHandlers()
{
    pageparts::onChecked(RadioButton7, this, [this] { RadioButton7Click(); });
    pageparts::onChecked(RadioButton8, this, [this] { RadioButton8Click(); });
    pageparts::onChecked(kbRadioButton, this, [this] { kbRadioButtonClick(); });
    pageparts::onChecked(mbRadioButton, this, [this] { mbRadioButtonClick(); });
    pageparts::onChecked(RadioButton9, this, [this] { RadioButton9Click(); });
    pageparts::onChecked(RadioButton10, this, [this] { RadioButton10Click(); });

    connect(MinutesEdit2, &WholeNumberSpinBox::changed, this, &DiskSpacePage::MinutesEdit2Change);
    connect(SecondsEdit2, &WholeNumberSpinBox::changed, this, &DiskSpacePage::SecondsEdit2Change);
    connect(vbSpin, &WholeNumberSpinBox::changed, this, &DiskSpacePage::vbSpinChange);
    connect(AudioBitrateEdit2, &WholeNumberSpinBox::changed, this, &DiskSpacePage::AudioBitrateEdit2Change);
    connect(AudioCodecComboBox2, &QComboBox::activated, this, &DiskSpacePage::AudioCodecComboBox2Change);
    connect(AudioComboBox2, &QComboBox::activated, this, &DiskSpacePage::AudioComboBox2Change);

    // Only the user moves the bar through this: the model's scroll handler
    // may move the proposed position, then its change handler runs.
    // Positions shown from the model are silent.
    connect(vbScrollBar, &QScrollBar::actionTriggered, this, [this] { vbScrollBarScroll(); });
}

// Qt also sends show and hide events when the window is restored or minimised, so they can come
// more often than PageEntered. The model is called directly and not through run_, so no refresh is
// requested from here.
void DiskSpacePage::showEvent(QShowEvent* event)
{
    model_.setOnScreen(true);
    QWidget::showEvent(event);
}

// Undoes what showEvent set, so the model's idea of being on screen follows the widget's real
// visibility.
void DiskSpacePage::hideEvent(QHideEvent* event)
{
    model_.setOnScreen(false);
    QWidget::hideEvent(event);
}

void DiskSpacePage::MinutesEdit2Change()
{
    run_([this, t = textOf(MinutesEdit2)] { model_.setMinutes(t); });
}

void DiskSpacePage::SecondsEdit2Change()
{
    run_([this, t = textOf(SecondsEdit2)] { model_.setSeconds(t); });
}

// Leaves the scroll bar alone; it follows when showModel copies the model's videoBar.
void DiskSpacePage::vbSpinChange()
{
    run_([this, t = textOf(vbSpin)] { model_.setVideoKbps(t); });
}

void DiskSpacePage::vbScrollBarScroll()
{
    // Reads sliderPosition() and not value(), because actionTriggered is emitted before the value
    // follows. With the bar at 100, one step up gives a sliderPosition of 101 while value() still
    // says 100, so value() would hand the model the old place.
    run_([this, p = vbScrollBar->sliderPosition()] { model_.moveVideoBar(p); });
}

void DiskSpacePage::AudioBitrateEdit2Change()
{
    run_([this, t = textOf(AudioBitrateEdit2)] { model_.setCustomAudioKbps(t); });
}

void DiskSpacePage::AudioCodecComboBox2Change()
{
    run_([this, i = AudioCodecComboBox2->currentIndex()] { model_.chooseAudioCodec(i); });
}

void DiskSpacePage::AudioComboBox2Change()
{
    run_([this, i = AudioComboBox2->currentIndex()] { model_.chooseAudioEntry(i); });
}

void DiskSpacePage::RadioButton7Click()
{
    run_([this] { model_.chooseDivx3(); });
}

void DiskSpacePage::RadioButton8Click()
{
    run_([this] { model_.chooseDivx4(); });
}

void DiskSpacePage::RadioButton9Click()
{
    run_([this] { model_.usePresetAudio(); });
}

void DiskSpacePage::RadioButton10Click()
{
    run_([this] { model_.useCustomAudio(); });
}

// The unit belongs to the model. The page converts nothing and shows the size text that the report
// then contains.
void DiskSpacePage::kbRadioButtonClick()
{
    run_([this] { model_.showKilobytes(); });
}

void DiskSpacePage::mbRadioButtonClick()
{
    run_([this] { model_.showMegabytes(); });
}

// The order matters: the model handles the page's appearance first, and only then is it asked
// which codec button gets the focus, so the answer reflects the updated state. setFocus moves the
// keyboard focus without checking the button.
void DiskSpacePage::PageEntered()
{
    run_([this] { model_.pageShown(); });
    (model_.focusOnDivX4() ? RadioButton8 : RadioButton7)->setFocus();
}

// Refreshes every control that depends on the model. The controls come first and the report last,
// but all of them are read from the same model state, so no widget relies on another having been
// updated.
void DiskSpacePage::showModel()
{
    const vennaro::DiskSpaceModel& m = model_;
    pageparts::show(RadioButton7, RadioButton8, m.divx3Choice, m.divx4Choice);
    pageparts::show(RadioButton9, RadioButton10, m.presetAudioChoice, m.customAudioChoice);
    pageparts::show(kbRadioButton, mbRadioButton, m.kilobytesChoice, m.megabytesChoice);
    pageparts::show(MinutesEdit2, m.minutesBox);
    pageparts::show(SecondsEdit2, m.secondsBox);
    pageparts::show(vbSpin, m.videoKbpsBox);
    pageparts::show(AudioBitrateEdit2, m.customAudioBox);
    pageparts::show(AudioCodecComboBox2, m.audioCodecList, shown_.codecs);
    pageparts::show(AudioComboBox2, m.audioList, shown_.entries);
    // Both numbers are compared because they differ during a user's scroll. Say the bar is at 100,
    // the user steps to 101 and the model stays at 100: value() matches, but sliderPosition() is
    // 101. Without the second test the bar would go on to 101 and part from the model.
    if (vbScrollBar->value() != m.videoBar || vbScrollBar->sliderPosition() != m.videoBar) {
        // setSliderPosition can itself emit actionTriggered, which leads to vbScrollBarScroll and
        // back into the model. Blocking the bar's signals until the end of this block prevents
        // that loop.
        const QSignalBlocker quiet(vbScrollBar);
        vbScrollBar->setValue(m.videoBar);
        vbScrollBar->setSliderPosition(m.videoBar);
    }
    const vennaro::DiskSpaceModel::Report& r = m.report();
    auto& last = shown_.report;
    // True on the first pass only, so the result label and both memos are written once even when
    // the model's report equals the empty copy in shown_.
    const bool first = std::exchange(shown_.first, false);
    if (pageparts::changed(last.size, r.size) || first)
        DiskSpaceLabel->setFigure(qs(r.size));
    // Each part of the report has its own comparison, so a new size alone leaves both memos
    // untouched. changed() comes before the flag so that it also runs on the first pass.
    if (pageparts::changed(last.summary, r.summary) || first)
        InfoMemo2->setLines(pageparts::toLines(r.summary));
    if (pageparts::changed(last.streams, r.streams) || first)
        InfoMemo3->setLines(pageparts::toLines(r.streams));
}

// Asks the model afresh on each call, so it needs no earlier showModel.
QStringList DiskSpacePage::reportLines() const
{
    return pageparts::toLines(model_.reportLines());
}

// The order is that of showModel's report section; the widgets remain the page's property.
QList<QWidget*> DiskSpacePage::reportWidgets() const
{
    return {DiskSpaceLabel, InfoMemo2, InfoMemo3};
}

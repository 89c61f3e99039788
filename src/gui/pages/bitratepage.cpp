/*
 * Builds a form of fixed-position controls and keeps it in step with a BitrateModel that holds the
 * state. Control changes go one way: a signal runs a handler, which reads the control and passes
 * an action to run_, and the action calls a model setter. The way back is showModel, which is
 * handed to run_ at construction and copies the model into the widgets. shown_ remembers what was
 * last written, so unchanged texts are not set again. The handlers set no widget themselves, so a
 * control that affects another does so through the model.
 */
#include "gui/pages/bitratepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include <utility>

#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/wholenumberspinbox.h"

using pageparts::placeLabel;
using pageparts::qs;

namespace {

const char* const kPresetsHint = "If you want to fit your movie\r\non CD, then select its size.";
const char* const kAudioFileHint = "Select audio file...";

// Takes the box's text and not a number, so reading it, an empty box included, is left to the
// model's setters.
std::string textOf(const WholeNumberSpinBox* box)
{
    return box->text().toStdString();
}

}  // namespace

// The widget pointers have no initial value, so buildControls must run before the two calls that
// use them. The closing showModel fills the combo boxes, which are built empty. The page keeps a
// reference to the model, so the model must outlive it.
BitratePage::BitratePage(vennaro::BitrateModel& model, QWidget* parent)
    : QWidget(parent), model_(model), run_([this] { showModel(); })
{
    buildControls();
    connectHandlers();
    showModel();
}

// Creates each widget under the page or one of its group boxes, so Qt's parent ownership deletes
// them and the members are plain pointers. Positions are pixels relative to the parent: a control
// at x 56 in a box at x 8 stands at x 64 on the page. There is no layout object, so a changed size
// moves nothing else.
void BitratePage::buildControls()
{
    // Left column: the inputs.
    const auto codec = pageparts::makeCodecGroup(this, "GroupBox6", "Label2", "RadioButton3", "RadioButton4");
    GroupBox6 = codec.group;
    Label2 = codec.smiley;
    RadioButton3 = codec.divx3;
    // The two shared makers return several widgets at once. Copying them into members matters
    // because connectHandlers and showModel reach the widgets only through those.
    RadioButton4 = codec.divx4;
    const auto length = pageparts::makeLengthGroup(this, "GroupBox1", "MinutesEdit", "SecondsEdit", model_.minutesBox,
                                                   model_.secondsBox);
    GroupBox1 = length.group;
    MinutesEdit = length.minutes;
    SecondsEdit = length.seconds;

    // Boxes in a column share one pixel row: this one starts at 112 and is 73 high, so it would
    // end at 185, and GroupBox3 starts at 184. A change of height here means shifting the boxes
    // below.
    GroupBox2 =
        makeGroup(this, "GroupBox2", tr("Desired File Size (MBytes)"), {8, 112, 217, 73}, icons::Kind::Disc, {8, 24});
    // Radio buttons exclude each other among siblings of one parent. Having GroupBox2 as parent
    // pairs this one with RadioButton2 and keeps the pair independent of the codec and audio
    // pairs.
    RadioButton1 = new QRadioButton(tr("Presets:"), GroupBox2);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setGeometry(56, 18, 80, 17);
    RadioButton2 = new QRadioButton(tr("Custom:"), GroupBox2);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->setGeometry(144, 18, 70, 17);
    PresetsComboBox = new QComboBox(GroupBox2);
    PresetsComboBox->setObjectName("PresetsComboBox");
    PresetsComboBox->setGeometry(56, 40, 81, 21);
    PresetsComboBox->setAccessibleName(tr("Target size preset"));
    setHint(PresetsComboBox, QString::fromLatin1(kPresetsHint));
    CustomMBEdit = pageparts::makeSpinBox(GroupBox2, "CustomMBEdit", model_.customSizeBox, {144, 40, 65, 21},
                                          tr("Custom target size in megabytes"), pageparts::customSizeHint());

    // The title comes from the report and not from a fixed text, because showModel replaces it
    // whenever the model's audioGroup changes.
    GroupBox3 = makeGroup(this, "GroupBox3", qs(model_.report().audioGroup), {8, 184, 217, 145}, icons::Kind::Speaker,
                          {12, 44});
    // The model can change this caption while the space is fixed: 8 + 54 ends at 62, just short of
    // RadioButton5 at 64. Hence a label that elides.
    BitrateLabel = new ElidedLabel(qs(model_.audioBitrateCaption.text), GroupBox3);
    BitrateLabel->setObjectName("BitrateLabel");
    BitrateLabel->setGeometry(8, 16, 54, 17);
    RadioButton5 = new QRadioButton(tr("Presets:"), GroupBox3);
    RadioButton5->setObjectName("RadioButton5");
    RadioButton5->setGeometry(64, 16, 76, 17);
    RadioButton6 = new QRadioButton(tr("Custom"), GroupBox3);
    RadioButton6->setObjectName("RadioButton6");
    RadioButton6->setGeometry(144, 16, 68, 17);
    AudioComboBox = new QComboBox(GroupBox3);
    AudioComboBox->setObjectName("AudioComboBox");
    AudioComboBox->setGeometry(56, 40, 81, 21);
    AudioComboBox->setAccessibleName(tr("Audio bitrate preset"));
    setHint(AudioComboBox, pageparts::audioListHint());
    AudioBitrateEdit = pageparts::makeSpinBox(GroupBox3, "AudioBitrateEdit", model_.customAudioBox, {144, 40, 65, 21},
                                              tr("Custom audio bitrate in kbps"), pageparts::audioBitrateHint());
    AudioCodecLabel = placeLabel(GroupBox3, tr("Audio Codec/File:"), 56, 70);
    AudioCodecLabel->setObjectName("AudioCodecLabel");
    AudioCodecComboBox = new QComboBox(GroupBox3);
    AudioCodecComboBox->setObjectName("AudioCodecComboBox");
    AudioCodecComboBox->setGeometry(56, 86, 153, 21);
    AudioCodecComboBox->setAccessibleName(tr("Audio codec"));
    setHint(AudioCodecComboBox, pageparts::audioCodecHint());
    AC3Button = new QToolButton(GroupBox3);
    AC3Button->setObjectName("AC3Button");
    AC3Button->setIcon(icons::icon(icons::Kind::Folder));
    AC3Button->setIconSize({16, 16});
    AC3Button->setAutoRaise(true);
    AC3Button->setGeometry(14, 115, 22, 22);
    AC3Button->setAccessibleName(tr("Select audio file"));
    setHint(AC3Button, QString::fromLatin1(kAudioFileHint));
    // Shares the right edge of the codec list above it, 56 + 153 = 209, inside a box 217 wide.
    AC3Label = new ElidedLabel(qs(model_.audioFileCaption.text), GroupBox3);
    AC3Label->setObjectName("AC3Label");
    AC3Label->setGeometry(56, 118, 153, 17);

    // Right column: the results.
    GroupBox7 = makeGroup(this, "GroupBox7", tr("Frame Rate"), {232, 0, 217, 57}, icons::Kind::Frames);
    placeLabel(GroupBox7, tr("Frames/sec: "), 48, 28)->setObjectName("FramesLabel");
    FrameComboBox = new QComboBox(GroupBox7);
    FrameComboBox->setObjectName("FrameComboBox");
    FrameComboBox->setGeometry(120, 24, 89, 21);
    FrameComboBox->setAccessibleName(tr("Frame rate"));

    GroupBox5 = makeGroup(this, "GroupBox5", tr("Additional Information"), {232, 56, 217, 153}, icons::Kind::Info);
    TimeLabel = placeLabel(GroupBox5, tr("Total Time: "), 48, 16);
    TimeLabel->setObjectName("TimeLabel");
    AudioSizeLabel = placeLabel(GroupBox5, tr("Audio Size: "), 48, 32);
    AudioSizeLabel->setObjectName("AudioSizeLabel");
    VideoSizeLabel = placeLabel(GroupBox5, tr("Video Size: "), 48, 48);
    VideoSizeLabel->setObjectName("VideoSizeLabel");
    // showModel later replaces these captions with the report's lines, so the width must not
    // depend on the first text. 48 + 165 ends at 213, still inside the 217 of the box.
    for (QLabel* l : {TimeLabel, AudioSizeLabel, VideoSizeLabel})
        l->setFixedWidth(165);
    auto* bevel = new QFrame(GroupBox5);
    bevel->setObjectName("Bevel1");
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 66, 201, 4);
    InfoMemo = new Memo(GroupBox5);
    InfoMemo->setObjectName("InfoMemo");
    InfoMemo->setGeometry(8, 72, 201, 73);
    InfoMemo->setAccessibleName(tr("Frame information"));

    GroupBox4 =
        makeGroup(this, "GroupBox4", tr("Calculated Bitrate"), {232, 208, 217, 73}, icons::Kind::Gauge, {8, 24});
    KbpsLabel = new ResultLabel(tr("Calculated bitrate"), 27, GroupBox4);
    KbpsLabel->setObjectName("KbpsLabel");
    KbpsLabel->setGeometry(42, 26, 169, 32);

    RoundValuesCheckBox = new QCheckBox(tr("Round Values"), this);
    RoundValuesCheckBox->setObjectName("RoundValuesCheckBox");
    RoundValuesCheckBox->setGeometry(232, 292, 217, 17);
    SaveSettingsCheck = new QCheckBox(tr("Save Settings On Exit"), this);
    SaveSettingsCheck->setObjectName("SaveSettingsCheck");
    SaveSettingsCheck->setGeometry(232, 310, 217, 17);

    // Reading order: down the left column, then down the right one.
    QWidget* order[] = {RadioButton3,        RadioButton4,     MinutesEdit,        SecondsEdit,  RadioButton1,
                        RadioButton2,        PresetsComboBox,  CustomMBEdit,       RadioButton5, RadioButton6,
                        AudioComboBox,       AudioBitrateEdit, AudioCodecComboBox, AC3Button,    FrameComboBox,
                        RoundValuesCheckBox, SaveSettingsCheck};
    // setTabOrder links one pair at a time, so the pairs must run in sequence, each starting where
    // the last one ended: 17 controls make 16 links. A control missing from the array gets no
    // defined place in this chain.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Runs once, from the constructor; a second run would connect each signal twice and send every
// action to the model twice.
void BitratePage::connectHandlers()
{
    // Radio buttons act when the user checks them.
    pageparts::onChecked(RadioButton1, this, [this] { RadioButton1Click(); });
    pageparts::onChecked(RadioButton2, this, [this] { RadioButton2Click(); });
    pageparts::onChecked(RadioButton3, this, [this] { RadioButton3Click(); });
    pageparts::onChecked(RadioButton4, this, [this] { RadioButton4Click(); });
    pageparts::onChecked(RadioButton5, this, [this] { RadioButton5Click(); });
    pageparts::onChecked(RadioButton6, this, [this] { RadioButton6Click(); });
    // toggled reports every change of state, also one made in code by setChecked, whereas the
    // lists' activated below comes from the user alone.
    connect(RoundValuesCheckBox, &QCheckBox::toggled, this, &BitratePage::RoundValuesCheckBoxClick);
    connect(SaveSettingsCheck, &QCheckBox::toggled, this, &BitratePage::SaveSettingsCheckClick);

    connect(MinutesEdit, &WholeNumberSpinBox::changed, this, &BitratePage::MinutesEditChange);
    connect(SecondsEdit, &WholeNumberSpinBox::changed, this, &BitratePage::SecondsEditChange);
    connect(CustomMBEdit, &WholeNumberSpinBox::changed, this, &BitratePage::CustomMBEditChange);
    connect(AudioBitrateEdit, &WholeNumberSpinBox::changed, this, &BitratePage::AudioBitrateEditChange);

    // Lists react to the user's choice only.
    connect(PresetsComboBox, &QComboBox::activated, this, &BitratePage::PresetsComboBoxChange);
    // activated carries the chosen index, but these slots take no argument, so Qt drops it and
    // each handler reads currentIndex(), which is already the new one.
    connect(FrameComboBox, &QComboBox::activated, this, &BitratePage::FrameComboBoxChange);
    connect(AudioCodecComboBox, &QComboBox::activated, this, &BitratePage::AudioCodecComboBoxChange);
    connect(AudioComboBox, &QComboBox::activated, this, &BitratePage::AudioComboBoxChange);
    connect(AC3Button, &QToolButton::clicked, this, &BitratePage::AC3ButtonClick);
}

// Each handler hands the control's new state to the model's handler of the same name.
void BitratePage::MinutesEditChange()
{
    // The text is read when the lambda is created, before run_ does anything. A refresh that
    // rewrites the box therefore can't change the value this action delivers. The handlers below
    // capture their text, index or state in the same way.
    run_([this, t = textOf(MinutesEdit)] { model_.setMinutes(t); });
}

void BitratePage::SecondsEditChange()
{
    run_([this, t = textOf(SecondsEdit)] { model_.setSeconds(t); });
}

void BitratePage::CustomMBEditChange()
{
    run_([this, t = textOf(CustomMBEdit)] { model_.setCustomSize(t); });
}

void BitratePage::AudioBitrateEditChange()
{
    run_([this, t = textOf(AudioBitrateEdit)] { model_.setCustomAudioKbps(t); });
}

void BitratePage::PresetsComboBoxChange()
{
    // A list with no selection has currentIndex() -1. The signal comes only after an item was
    // picked, but this handler is public, so a direct call on an empty list would pass -1 to the
    // model.
    run_([this, i = PresetsComboBox->currentIndex()] { model_.choosePreset(i); });
}

void BitratePage::FrameComboBoxChange()
{
    run_([this, i = FrameComboBox->currentIndex()] { model_.chooseFrameRate(i); });
}

void BitratePage::AudioCodecComboBoxChange()
{
    run_([this, i = AudioCodecComboBox->currentIndex()] { model_.chooseAudioCodec(i); });
}

void BitratePage::AudioComboBoxChange()
{
    run_([this, i = AudioComboBox->currentIndex()] { model_.chooseAudioEntry(i); });
}

// Passes no state, because the handler is only run for the button that became checked. The partner
// that loses its mark triggers nothing; its own handler covers the opposite choice.
void BitratePage::RadioButton1Click()
{
    run_([this] { model_.usePresetSize(); });
}

void BitratePage::RadioButton2Click()
{
    run_([this] { model_.useCustomSize(); });
}

void BitratePage::RadioButton3Click()
{
    run_([this] { model_.chooseDivx3(); });
}

void BitratePage::RadioButton4Click()
{
    run_([this] { model_.chooseDivx4(); });
}

void BitratePage::RadioButton5Click()
{
    run_([this] { model_.usePresetAudio(); });
}

void BitratePage::RadioButton6Click()
{
    run_([this] { model_.useCustomAudio(); });
}

void BitratePage::RoundValuesCheckBoxClick()
{
    // Unlike the radio buttons, a check box needs one handler for both directions, so the state
    // travels along and unchecking sends false.
    run_([this, on = RoundValuesCheckBox->isChecked()] { model_.setRounding(on); });
}

void BitratePage::SaveSettingsCheckClick()
{
    run_([this, on = SaveSettingsCheck->isChecked()] { model_.setSaveOnExit(on); });
}

// Opens no dialog here. The model has to obtain the file, and the page then shows whatever
// audioFileCaption holds.
void BitratePage::AC3ButtonClick()
{
    run_([this] { model_.chooseAudioFileAgain(); });
}

// No signal in this class is connected to it, so whoever switches the pages must call it.
void BitratePage::PageEntered()
{
    run_([this] { model_.pageShown(); });
}

// Copies the whole model into the widgets, whichever action ran, so no handler has to know what
// its action affects. It reads through a const reference and can't alter the model. Calling it
// again without a model change is harmless, as the texts are compared with shown_ first.
void BitratePage::showModel()
{
    using pageparts::changed;
    const vennaro::BitrateModel& m = model_;
    pageparts::show(RadioButton1, RadioButton2, m.presetSizeChoice, m.customSizeChoice);
    pageparts::show(RadioButton3, RadioButton4, m.divx3Choice, m.divx4Choice);
    pageparts::show(RadioButton5, RadioButton6, m.presetAudioChoice, m.customAudioChoice);
    pageparts::show(MinutesEdit, m.minutesBox);
    pageparts::show(SecondsEdit, m.secondsBox);
    pageparts::show(CustomMBEdit, m.customSizeBox);
    pageparts::show(AudioBitrateEdit, m.customAudioBox);
    // The lists take their last shown items along, so that a combo box needs refilling only when
    // its items differ. Each list needs its own copy in shown_.
    pageparts::show(PresetsComboBox, m.sizePresetList, shown_.presets);
    pageparts::show(FrameComboBox, m.frameRateList, shown_.frames);
    pageparts::show(AudioCodecComboBox, m.audioCodecList, shown_.codecs);
    pageparts::show(AudioComboBox, m.audioList, shown_.entries);
    pageparts::show(RoundValuesCheckBox, m.roundingBox);
    pageparts::show(SaveSettingsCheck, m.saveOnExitBox);
    pageparts::show(AC3Button, m.audioFileButton);
    // The captions need no first-time flag, unlike the report below. AC3Label was built with the
    // model's text, so if that text is empty and equals the initial copy, the label is already
    // right.
    if (changed(shown_.ac3Label.text, m.audioFileCaption.text))
        AC3Label->setText(qs(m.audioFileCaption.text));
    if (changed(shown_.ac3Label.hint, m.audioFileCaption.hint))
        AC3Label->setToolTip(qs(m.audioFileCaption.hint));
    // Set without a comparison, because Qt ignores setEnabled when the state stays the same.
    AC3Label->setEnabled(m.audioFileCaption.enabled);
    if (changed(shown_.bitrateLabel.text, m.audioBitrateCaption.text))
        BitrateLabel->setText(qs(m.audioBitrateCaption.text));

    const vennaro::BitrateModel::Report& r = m.report();
    auto& last = shown_.report;
    // Reads the flag and clears it in one step. The first pass must write every report widget even
    // if a value equals the default Report; otherwise an empty time, for example, would leave the
    // caption from buildControls in TimeLabel.
    const bool first = std::exchange(shown_.first, false);
    // The flag stands last so that changed() runs on the first pass too and can update the copy.
    // If kbps differs, || skips the second comparison; a flag that changed together with it is
    // then found on the next pass, which sets the same figure once more.
    if (changed(last.kbps, r.kbps) || changed(last.audioExceedsTarget, r.audioExceedsTarget) || first) {
        KbpsLabel->setFigure(qs(r.kbps), r.audioExceedsTarget);
        // The null QString removes the tooltip once the audio fits again.
        KbpsLabel->setToolTip(r.audioExceedsTarget ? tr("The audio alone is larger than the target size.") : QString());
    }
    if (changed(last.audioGroup, r.audioGroup) || first)
        GroupBox3->setTitle(qs(r.audioGroup));
    if (changed(last.time, r.time) || first)
        TimeLabel->setText(qs(r.time));
    if (changed(last.audioSize, r.audioSize) || first)
        AudioSizeLabel->setText(qs(r.audioSize));
    if (changed(last.videoSize, r.videoSize) || first)
        VideoSizeLabel->setText(qs(r.videoSize));
    if (changed(last.memo, r.memo) || first)
        InfoMemo->setLines(pageparts::toLines(r.memo));
}

// Comes from the model and not from the labels, so it doesn't depend on what showModel last wrote.
QStringList BitratePage::reportLines() const
{
    return pageparts::toLines(model_.reportLines());
}

// These are the widgets showModel fills from the report, without GroupBox3, whose title also comes
// from there. The page still owns them, so callers must not delete them.
QList<QWidget*> BitratePage::reportWidgets() const
{
    return {KbpsLabel, TimeLabel, AudioSizeLabel, VideoSizeLabel, InfoMemo};
}

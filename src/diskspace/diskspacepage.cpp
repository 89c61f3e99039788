/*
 * Projects the size of a film from its length, video bitrate and audio bitrate, and shows it with
 * a breakdown of the streams. The constructor places the controls at fixed coordinates and then
 * connects them. From there the handlers bring their piece of state up to date (codec flag, unit,
 * AudioRate2, bar position) and lead to CalcDiskSpace, which checks the length, computes space_
 * and hands over to SetLabels2 for the two memos. Both of these do nothing while the page is
 * hidden, so PageEntered has to run once the page is visible for its results to appear.
 */
#include "diskspace/diskspacepage.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QScrollBar>

#include "audio/audio.h"
#include "bitrate/bitratecalc.h"
#include "diskspace/diskspacecalc.h"
#include "widgets/controls.h"
#include "widgets/icons.h"
#include "widgets/prompts.h"
#include "widgets/wholenumberspinbox.h"

using namespace vennaro;

namespace {

// The same hints as the twin controls on the Bitrate page.
const char* const kCodec3Hint =
    "Selects DivX ;-) v3.x low-motion\r\ncodec. It assumes that 1kbit\r\nvideo data equals to 1024 bits.";
const char* const kCodec4Hint =
    "Selects DivX 4.x compatible\r\ncodec. It assumes that 1kbit\r\nvideo data equals to 1000 bits.";
const char* const kMinutesHint = "Select movie length in minutes.\r\nPlease enter value between \r\n1 and 400 "
                                 "minutes.|Enter value between 0 and 400";
const char* const kSecondsHint =
    "Additional precise setting of \r\nseconds. Please enter value between \r\n0 and 59 seconds.";
const char* const kAudioListHint = "Choose the correct preset value\r\nfor the audio bitrate of\r\nyour "
                                   "movie. Higher bitrates give\r\nhigher "
                                   "audio quality, but less space\r\nfor the video data.";
const char* const kAudioCodecHint = "Select the audio codec or\r\nfile for your movie. Currently\r\nsupported are "
                                    "MP3, WMA v1/2\r\nand AC3 codecs.";
const char* const kAudioBitrateHint = "Enter custom bitrate value.\r\nVery useful if you are using VBR\r\n(variable "
                                      "bitrate), so you can enter\r\nsome average value here.";

QString qs(std::string_view text)
{
    // A string_view need not end in a zero byte, so its length goes along with the pointer.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* label(QWidget* parent, const QString& text, int x, int y)
{
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    // No layout sizes these labels, so each takes the size of its text here; the placing of
    // MaxKbpsLabel depends on that width.
    l->adjustSize();
    return l;
}

QStringList toLines(const auto& texts)
{
    QStringList lines;
    for (const auto& t : texts)
        lines << QString::fromStdString(t);
    return lines;
}

}  // namespace

DiskSpacePage::DiskSpacePage(SharedFlags& flags, Prompts& prompts, QWidget* parent)
    : QWidget(parent), flags_(flags), prompts_(prompts)
{
    // Starting values are set while nothing is connected yet, so building runs no handler. The
    // connections in turn need the controls to exist.
    buildControls();
    connectHandlers();
}

void DiskSpacePage::buildControls()
{
    GroupBox8 = makeGroup(this, "GroupBox8", tr("DivX Codec Version"), {8, 1, 217, 56}, icons::Kind::Codec);
    Label6 = new QLabel(QStringLiteral(";-)"), GroupBox8);
    Label6->setObjectName("Label6");
    QFont smiley = resultFont(27);
    smiley.setBold(false);
    Label6->setFont(smiley);
    Label6->setGeometry(46, 14, 40, 36);
    RadioButton7 = new QRadioButton(tr("DivX 3.xx"), GroupBox8);
    RadioButton7->setObjectName("RadioButton7");
    RadioButton7->setGeometry(104, 16, 104, 17);
    setHint(RadioButton7, kCodec3Hint);
    RadioButton8 = new QRadioButton(tr("DivX 4.xx"), GroupBox8);
    RadioButton8->setObjectName("RadioButton8");
    RadioButton8->setGeometry(104, 34, 104, 17);
    setHint(RadioButton8, kCodec4Hint);

    GroupBox9 = makeGroup(this, "GroupBox9", tr("Movie Length"), {8, 56, 217, 57}, icons::Kind::Clock);
    MinutesEdit2 = new WholeNumberSpinBox(GroupBox9);
    MinutesEdit2->setObjectName("MinutesEdit2");
    MinutesEdit2->setRange(kMinutesMin, kMinutesMax);
    MinutesEdit2->setValue(90);
    MinutesEdit2->setGeometry(48, 24, 54, 21);
    MinutesEdit2->setAccessibleName(tr("Minutes"));
    setHint(MinutesEdit2, kMinutesHint);
    label(GroupBox9, tr("min &"), 106, 27);
    SecondsEdit2 = new WholeNumberSpinBox(GroupBox9);
    SecondsEdit2->setObjectName("SecondsEdit2");
    SecondsEdit2->setRange(kSecondsMin, kSecondsMax);
    SecondsEdit2->setValue(0);
    SecondsEdit2->setGeometry(142, 24, 44, 21);
    SecondsEdit2->setAccessibleName(tr("Seconds"));
    setHint(SecondsEdit2, kSecondsHint);
    label(GroupBox9, tr("sec"), 190, 27);

    GroupBox10 = makeGroup(this, "GroupBox10", tr("Video Bitrate"), {8, 112, 217, 97}, icons::Kind::Gauge);
    vbSpin = new WholeNumberSpinBox(GroupBox10);
    vbSpin->setObjectName("vbSpin");
    vbSpin->setRange(kVideoKbpsMin, kVideoKbpsMax);
    vbSpin->setWrapping(true);
    vbSpin->setMaxLength(4);
    vbSpin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    vbSpin->setValue(kDefaultVideoKbps);
    vbSpin->setGeometry(56, 24, 64, 21);
    vbSpin->setAccessibleName(tr("Video bitrate in kbps"));
    label(GroupBox10, tr("kbps"), 124, 27)->setObjectName("vbSpinUnit");
    vbScrollBar = new QScrollBar(Qt::Horizontal, GroupBox10);
    vbScrollBar->setObjectName("vbScrollBar");
    vbScrollBar->setRange(0, kVideoScrollMax);
    vbScrollBar->setPageStep(100);
    vbScrollBar->setSingleStep(1);
    vbScrollBar->setValue(kDefaultVideoKbps);
    vbScrollBar->setGeometry(8, 56, 201, 16);
    vbScrollBar->setAccessibleName(tr("Video bitrate"));
    // A scroll bar takes no focus by default; without this the keyboard could not reach it and its
    // place in the tab order would be lost.
    vbScrollBar->setFocusPolicy(Qt::StrongFocus);
    label(GroupBox10, tr("1 kbps"), 8, 76)->setObjectName("MinKbpsLabel");
    auto* maxLabel = label(GroupBox10, tr("6000 kbps"), 0, 76);
    maxLabel->setObjectName("MaxKbpsLabel");
    // Right-aligned with the bar, which ends at 8 + 201 = 209. The width is known only after
    // label() has fitted the text, hence the provisional x of 0.
    maxLabel->move(209 - maxLabel->width(), 76);

    GroupBox11 =
        makeGroup(this, "GroupBox11", qs(kAudioGroupPlainCaption), {8, 208, 217, 129}, icons::Kind::Speaker, {12, 44});
    Label7 = label(GroupBox11, tr("Bitrate: "), 8, 18);
    Label7->setObjectName("Label7");
    RadioButton9 = new QRadioButton(tr("Presets:"), GroupBox11);
    RadioButton9->setObjectName("RadioButton9");
    RadioButton9->setGeometry(64, 16, 76, 17);
    RadioButton9->setChecked(true);
    RadioButton10 = new QRadioButton(tr("Custom"), GroupBox11);
    RadioButton10->setObjectName("RadioButton10");
    RadioButton10->setGeometry(144, 16, 68, 17);
    AudioComboBox2 = new QComboBox(GroupBox11);
    AudioComboBox2->setObjectName("AudioComboBox2");
    AudioComboBox2->setGeometry(56, 40, 81, 21);
    AudioComboBox2->setAccessibleName(tr("Audio bitrate preset"));
    setHint(AudioComboBox2, kAudioListHint);
    AudioBitrateEdit2 = new WholeNumberSpinBox(GroupBox11);
    AudioBitrateEdit2->setObjectName("AudioBitrateEdit2");
    AudioBitrateEdit2->setRange(kDiskSpaceCustomAudioMin, kDiskSpaceCustomAudioMax);
    AudioBitrateEdit2->setValue(128);
    AudioBitrateEdit2->setGeometry(144, 40, 65, 21);
    AudioBitrateEdit2->setAccessibleName(tr("Custom audio bitrate in kbps"));
    setHint(AudioBitrateEdit2, kAudioBitrateHint);
    Label8 = label(GroupBox11, tr("Audio Codec:"), 56, 70);
    Label8->setObjectName("Label8");
    AudioCodecComboBox2 = new QComboBox(GroupBox11);
    AudioCodecComboBox2->setObjectName("AudioCodecComboBox2");
    for (auto name : diskSpaceAudioCodecNames)
        AudioCodecComboBox2->addItem(qs(name));
    // Adding the first item to an empty combo box selects it, so the selection is cleared after
    // filling. With -1 the audio handlers leave the rate alone until PageEntered picks a codec.
    AudioCodecComboBox2->setCurrentIndex(-1);
    AudioCodecComboBox2->setGeometry(56, 86, 153, 21);
    AudioCodecComboBox2->setAccessibleName(tr("Audio codec"));
    setHint(AudioCodecComboBox2, kAudioCodecHint);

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
    DiskSpaceLabel = new QLabel(GroupBox13);
    DiskSpaceLabel->setObjectName("DiskSpaceLabel");
    DiskSpaceLabel->setFont(resultFont(24));
    DiskSpaceLabel->setAlignment(Qt::AlignCenter);
    DiskSpaceLabel->setGeometry(42, 20, 177, 30);
    DiskSpaceLabel->setAccessibleName(tr("Projected size"));
    QPalette teal = DiskSpaceLabel->palette();
    teal.setColor(QPalette::WindowText, QColor(0, 128, 128));
    DiskSpaceLabel->setPalette(teal);
    kbRadioButton = new QRadioButton(tr("KBytes"), GroupBox13);
    kbRadioButton->setObjectName("kbRadioButton");
    kbRadioButton->setGeometry(56, 54, 72, 17);
    mbRadioButton = new QRadioButton(tr("MBytes"), GroupBox13);
    mbRadioButton->setObjectName("mbRadioButton");
    mbRadioButton->setGeometry(136, 54, 72, 17);
    ElFlatMemo2 = new Memo(GroupBox13);
    ElFlatMemo2->setObjectName("ElFlatMemo2");
    ElFlatMemo2->setGeometry(8, 76, 209, 47);
    QPalette silver = ElFlatMemo2->palette();
    silver.setColor(QPalette::Text, QColor(128, 128, 128));
    ElFlatMemo2->setPalette(silver);
    ElFlatMemo2->setLines({QStringLiteral("Note: If you're using DivX4 2-passes "),
                           QStringLiteral("variable bitrate, the final size may differ "),
                           QStringLiteral("since here we assume constant bitrate.")});

    QWidget* order[] = {RadioButton7,        RadioButton8,  MinutesEdit2,  SecondsEdit2,   vbSpin,
                        vbScrollBar,         RadioButton9,  RadioButton10, AudioComboBox2, AudioBitrateEdit2,
                        AudioCodecComboBox2, kbRadioButton, mbRadioButton};
    // Links neighbours pair by pair, so a new control needs its place in the array to be reached
    // in sequence.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void DiskSpacePage::connectHandlers()
{
    // Runs the handler only for the button that goes on; its partner going off in the same switch
    // would otherwise calculate a second time. toggled also fires when code checks a button, but
    // not when the button was checked already, so code that needs the handler in that case calls
    // it directly.
    const auto onChecked = [this](QRadioButton* button, void (DiskSpacePage::*handler)()) {
        connect(button, &QRadioButton::toggled, this, [this, handler](bool on) {
            if (on)
                (this->*handler)();
        });
    };
    onChecked(RadioButton7, &DiskSpacePage::RadioButton7Click);
    onChecked(RadioButton8, &DiskSpacePage::RadioButton8Click);
    onChecked(kbRadioButton, &DiskSpacePage::kbRadioButtonClick);
    onChecked(mbRadioButton, &DiskSpacePage::mbRadioButtonClick);
    onChecked(RadioButton9, &DiskSpacePage::RadioButton9Click);
    onChecked(RadioButton10, &DiskSpacePage::RadioButton10Click);

    connect(MinutesEdit2, &WholeNumberSpinBox::changed, this, &DiskSpacePage::MinutesEdit2Change);
    connect(SecondsEdit2, &WholeNumberSpinBox::changed, this, &DiskSpacePage::SecondsEdit2Change);
    connect(vbSpin, &WholeNumberSpinBox::changed, this, &DiskSpacePage::vbSpinChange);
    connect(AudioBitrateEdit2, &WholeNumberSpinBox::changed, this, &DiskSpacePage::AudioBitrateEdit2Change);
    // activated reports the user's choices only. Code that sets an index has to call the matching
    // handler itself, as PageEntered and RadioButton10Click do.
    connect(AudioCodecComboBox2, &QComboBox::activated, this, &DiskSpacePage::AudioCodecComboBox2Change);
    connect(AudioComboBox2, &QComboBox::activated, this, &DiskSpacePage::AudioComboBox2Change);

    // Only the user moves the bar through these: the scroll handler may move
    // the proposed position, then the change handler runs. Positions set from
    // code (setScrollPosition) run neither.
    connect(vbScrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        // Qt emits actionTriggered before the bar's value follows the slider, so the proposed
        // position is read here, not value(). Afterwards Qt takes the slider position as the
        // value, which is why a correction made through setScrollPosition holds.
        int position = vbScrollBar->sliderPosition();
        vbScrollBarScroll(static_cast<QAbstractSlider::SliderAction>(action), position);
        setScrollPosition(position);
        vbScrollBarChange();
    });
}

bool DiskSpacePage::onScreen() const
{
    // isVisible() is also false when a parent is hidden, so this covers the whole page being out
    // of view.
    return vbSpin->isVisible();
}

void DiskSpacePage::setScrollPosition(int position)
{
    // Keeps a move made by code from coming back through actionTriggered, which would write to
    // vbSpin and calculate again.
    const QSignalBlocker quiet(vbScrollBar);
    vbScrollBar->setValue(position);
    // setValue keeps the value within the bar's range; the slider is then put on the value that
    // came out.
    vbScrollBar->setSliderPosition(vbScrollBar->value());
}

// Every input is read afresh except AudioRate2 and the codec and unit flags, which the handlers
// must have set before. Minutes2 and Seconds2 hold the last accepted length and serve as the
// fallback for a refused one.
void DiskSpacePage::CalcDiskSpace()
{
    if (!onScreen())
        return;

    const int m = MinutesEdit2->value();
    if (m < kMinutesMin || m > kMinutesMax) {
        prompts_.warning(window(), qs(kMinutesRangeMessage));
        // The box can hold a number outside its range, so the last accepted one goes back in, and
        // the calculation carries on with it.
        MinutesEdit2->setValue(Minutes2);
    } else {
        Minutes2 = m;
    }

    const int s = SecondsEdit2->value();
    if (s < kSecondsMin || s > kSecondsMax) {
        prompts_.warning(window(), qs(kSecondsRangeMessage));
        SecondsEdit2->setValue(Seconds2);
    } else {
        Seconds2 = s;
        // Needs Minutes2 as settled above, so minutes are checked before seconds. 90 minutes and
        // 30 seconds give 30 + 90 * 60 = 5430.
        TotalSeconds2 = static_cast<std::uint32_t>(s + Minutes2 * 60);
    }

    space_ = computeDiskSpace(TotalSeconds2, AudioRate2, vbSpin->value(), flags_.DivX4Codec, ShowKB);
    AudioBytes2 = space_.audioBytes;
    DiskSpaceValue = space_.value;
    DiskSpaceLabel->setText(
        QString::fromStdString(diskSpaceText(space_, ShowKB, QLocale().decimalPoint().toStdString())));
    SetLabels2();
}

// Works from the stored space_, so it has to follow computeDiskSpace to show current figures.
void DiskSpacePage::SetLabels2()
{
    if (!onScreen())
        return;
    InfoMemo2->setLines(
        toLines(diskSpaceSummary(flags_.DivX4Codec, AudioCodecComboBox2->currentIndex(), TotalSeconds2)));
    // The video rate comes from the bar here, while the total was computed from vbSpin. The two
    // must agree before CalcDiskSpace runs, or the memo and the projected size describe different
    // rates.
    InfoMemo3->setLines(toLines(diskSpaceStreams(space_, vbScrollBar->value(), flags_.DivX4Codec, AudioRate2,
                                                 QLocale().decimalPoint().toStdString())));
}

void DiskSpacePage::RadioButton7Click()
{
    // Kept in flags_ and not only in the button, because PageEntered chooses the button to check
    // from this flag.
    flags_.DivX4Codec = false;
    CalcDiskSpace();
}

void DiskSpacePage::RadioButton8Click()
{
    flags_.DivX4Codec = true;
    CalcDiskSpace();
}

void DiskSpacePage::kbRadioButtonClick()
{
    ShowKB = true;
    mbRadioButton->setChecked(false);
    CalcDiskSpace();
}

void DiskSpacePage::mbRadioButtonClick()
{
    ShowKB = false;
    kbRadioButton->setChecked(false);
    CalcDiskSpace();
}

// A number within the range moves the bar first, since SetLabels2 reads the rate from there; one
// outside is replaced by the nearer limit, so 7000 becomes 6000.
void DiskSpacePage::vbSpinChange()
{
    const int v = vbSpin->value();
    if (v >= kVideoKbpsMin && v <= kVideoKbpsMax) {
        if (onScreen())
            setScrollPosition(v);
    } else if (v < kVideoKbpsMin) {
        vbSpin->setValue(kVideoKbpsMin);
    } else {
        vbSpin->setValue(kVideoKbpsMax);
    }
    CalcDiskSpace();
}

// Changes the position through the reference before the bar takes it. A proposed 6050 comes back
// as 6000 and vbSpin is left alone; vbScrollBarChange then fills the box from the corrected bar.
void DiskSpacePage::vbScrollBarScroll(QAbstractSlider::SliderAction, int& position)
{
    // The bar reaches past 6000 but stops there.
    if (position > kVideoKbpsMax)
        position = kVideoKbpsMax;
    else
        vbSpin->setValue(position);
    CalcDiskSpace();
}

void DiskSpacePage::vbScrollBarChange()
{
    const int p = vbScrollBar->value();
    if (p > kVideoKbpsMax)
        setScrollPosition(kVideoKbpsMax);
    else
        vbSpin->setValue(p);
    CalcDiskSpace();
}

// Refills the preset list for the chosen codec, selects that codec's default entry and takes the
// rate from it. Whatever preset was selected before is lost.
void DiskSpacePage::AudioCodecComboBox2Change()
{
    const int codec = AudioCodecComboBox2->currentIndex();
    if (codec < 0)
        return;
    AudioComboBox2->clear();
    // The first codec leaves the Presets and Custom buttons as they are: RadioButton10Click passes
    // through here with index 0, and checking Presets would undo the choice of Custom.
    if (codec == 0) {
        AudioComboBox2->setEnabled(true);
        AudioBitrateEdit2->setEnabled(false);
    }
    const AudioKind kind = diskSpaceAudioKind(codec);
    const PresetList list = presetList(kind);
    for (auto entry : list.entries)
        AudioComboBox2->addItem(qs(entry));
    AudioComboBox2->setCurrentIndex(list.defaultIndex);
    AudioComboBox2Change();
    // Custom goes with the first codec only, so any other one switches back to Presets. The
    // handler is called directly because setChecked is silent when Presets was already on.
    if (codec != 0) {
        RadioButton9->setChecked(true);
        RadioButton9Click();
    }
}

void DiskSpacePage::AudioComboBox2Change()
{
    const int codec = AudioCodecComboBox2->currentIndex();
    // Without a codec there is no table to look the rate up in, and AudioRate2 keeps its value.
    if (codec >= 0)
        AudioRate2 = audioByteRate(diskSpaceAudioKind(codec), AudioComboBox2->currentIndex());
    CalcDiskSpace();
}

void DiskSpacePage::AudioBitrateEdit2Change()
{
    // While presets are in use the box is disabled, and a change to it must not overwrite the
    // preset's rate.
    if (!AudioBitrateEdit2->isEnabled())
        return;
    const int v = AudioBitrateEdit2->value();
    if (v >= kDiskSpaceCustomAudioMin && v <= kDiskSpaceCustomAudioMax) {
        AudioRate2 = customAudioByteRate(v);
        AudioBitrateEdit2->setTextColor({});
    } else {
        // A refused number only turns red; AudioRate2 stays at the last accepted rate and the
        // calculation below uses that.
        AudioBitrateEdit2->setTextColor(Qt::red);
    }
    CalcDiskSpace();
}

void DiskSpacePage::RadioButton9Click()
{
    flags_.CustomAudio = false;
    // Disabled before the rate is taken from the preset list, so that AudioBitrateEdit2Change
    // cannot replace it.
    AudioBitrateEdit2->setEnabled(false);
    AudioComboBox2->setEnabled(true);
    AudioComboBox2Change();
    CalcDiskSpace();
}

// The order matters. AudioCodecComboBox2Change disables the custom box, enables the preset list
// and sets AudioRate2 from the default preset, so the custom state and rate can only be applied
// after it. With a refused number in the box, the preset's rate stays in force.
void DiskSpacePage::RadioButton10Click()
{
    flags_.CustomAudio = true;
    AudioCodecComboBox2->setCurrentIndex(0);
    AudioCodecComboBox2Change();
    AudioBitrateEdit2->setEnabled(true);
    // The box may still hold a number it refused (red): that one is not used.
    const int v = AudioBitrateEdit2->value();
    if (v >= kDiskSpaceCustomAudioMin && v <= kDiskSpaceCustomAudioMax)
        AudioRate2 = customAudioByteRate(v);
    AudioComboBox2->setEnabled(false);
    CalcDiskSpace();
}

// Restores the codec and the unit from the remembered flags and puts the audio codec back to the
// first entry with its default preset. Length and video bitrate stay as the user left them.
void DiskSpacePage::PageEntered()
{
    // Checking a button below may already calculate, so a rate has to be in place;
    // AudioCodecComboBox2Change then replaces it.
    AudioRate2 = 16000;
    QRadioButton* codec = flags_.DivX4Codec ? RadioButton8 : RadioButton7;
    codec->setChecked(true);
    codec->setFocus();
    (ShowKB ? kbRadioButton : mbRadioButton)->setChecked(true);
    AudioCodecComboBox2->setCurrentIndex(0);
    AudioCodecComboBox2Change();
    // Calculates even if the buttons were already in the right state and so ran no handler.
    CalcDiskSpace();
}

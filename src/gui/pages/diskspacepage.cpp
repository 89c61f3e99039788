#include "gui/pages/diskspacepage.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>

#include "core/audio/audio.h"
#include "core/bitrate/bitratecalc.h"
#include "core/diskspace/diskspacecalc.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/pages/pageparts.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/wholenumberspinbox.h"

using namespace vennaro;

using pageparts::placeLabel;
using pageparts::qs;
using pageparts::toLines;

DiskSpacePage::DiskSpacePage(SharedFlags& flags, Prompts& prompts, QWidget* parent)
    : QWidget(parent), flags_(flags), prompts_(prompts)
{
    buildControls();
    connectHandlers();
}

void DiskSpacePage::buildControls()
{
    const auto codec = pageparts::makeCodecGroup(this, "GroupBox8", "Label6", "RadioButton7", "RadioButton8");
    GroupBox8 = codec.group;
    Label6 = codec.smiley;
    RadioButton7 = codec.divx3;
    RadioButton8 = codec.divx4;
    const auto length = pageparts::makeLengthGroup(this, "GroupBox9", "MinutesEdit2", "SecondsEdit2");
    GroupBox9 = length.group;
    MinutesEdit2 = length.minutes;
    SecondsEdit2 = length.seconds;

    GroupBox10 = makeGroup(this, "GroupBox10", tr("Video Bitrate"), {8, 112, 217, 97}, icons::Kind::Gauge);
    vbSpin = pageparts::makeSpinBox(GroupBox10, "vbSpin", kVideoKbpsMin, kVideoKbpsMax, kDefaultVideoKbps,
                                    {56, 24, 64, 21}, tr("Video bitrate in kbps"));
    vbSpin->setWrapping(true);
    vbSpin->setMaxLength(4);
    vbSpin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeLabel(GroupBox10, tr("kbps"), 124, 27)->setObjectName("vbSpinUnit");
    vbScrollBar = new QScrollBar(Qt::Horizontal, GroupBox10);
    vbScrollBar->setObjectName("vbScrollBar");
    vbScrollBar->setRange(0, kVideoScrollMax);
    vbScrollBar->setPageStep(100);
    vbScrollBar->setSingleStep(1);
    vbScrollBar->setValue(kDefaultVideoKbps);
    vbScrollBar->setGeometry(8, 56, 201, 16);
    vbScrollBar->setAccessibleName(tr("Video bitrate"));
    vbScrollBar->setFocusPolicy(Qt::StrongFocus);
    // A scroll bar's keys run as on a vertical bar (Up lowers); this one is
    // a horizontal value control, so Right and Up raise the bitrate.
    vbScrollBar->setInvertedControls(false);
    placeLabel(GroupBox10, tr("1 kbps"), 8, 76)->setObjectName("MinKbpsLabel");
    auto* maxLabel = placeLabel(GroupBox10, tr("6000 kbps"), 0, 76);
    maxLabel->setObjectName("MaxKbpsLabel");
    maxLabel->move(209 - maxLabel->width(), 76);

    GroupBox11 =
        makeGroup(this, "GroupBox11", qs(kAudioGroupPlainCaption), {8, 208, 217, 129}, icons::Kind::Speaker, {12, 44});
    Label7 = placeLabel(GroupBox11, tr("Bitrate: "), 8, 18);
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
    setHint(AudioComboBox2, pageparts::kAudioListHint);
    AudioBitrateEdit2 =
        pageparts::makeSpinBox(GroupBox11, "AudioBitrateEdit2", kDiskSpaceCustomAudioMin, kDiskSpaceCustomAudioMax, 128,
                               {144, 40, 65, 21}, tr("Custom audio bitrate in kbps"), pageparts::kAudioBitrateHint);
    Label8 = placeLabel(GroupBox11, tr("Audio Codec:"), 56, 70);
    Label8->setObjectName("Label8");
    AudioCodecComboBox2 = new QComboBox(GroupBox11);
    AudioCodecComboBox2->setObjectName("AudioCodecComboBox2");
    for (auto name : diskSpaceAudioCodecNames)
        AudioCodecComboBox2->addItem(qs(name));
    AudioCodecComboBox2->setCurrentIndex(-1);
    AudioCodecComboBox2->setGeometry(56, 86, 153, 21);
    AudioCodecComboBox2->setAccessibleName(tr("Audio codec"));
    setHint(AudioCodecComboBox2, pageparts::kAudioCodecHint);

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
    ElFlatMemo2->setLines({QStringLiteral("Note: If you're using DivX4 2-passes "),
                           QStringLiteral("variable bitrate, the final size may differ "),
                           QStringLiteral("since here we assume constant bitrate.")});

    QWidget* order[] = {RadioButton7,        RadioButton8,  MinutesEdit2,  SecondsEdit2,   vbSpin,
                        vbScrollBar,         RadioButton9,  RadioButton10, AudioComboBox2, AudioBitrateEdit2,
                        AudioCodecComboBox2, kbRadioButton, mbRadioButton};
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

    // Only the user moves the bar through these: the scroll handler may move
    // the proposed position, then the change handler runs. Positions set from
    // code (setScrollPosition) run neither.
    connect(vbScrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        int position = vbScrollBar->sliderPosition();
        vbScrollBarScroll(static_cast<QAbstractSlider::SliderAction>(action), position);
        setScrollPosition(position);
        vbScrollBarChange();
    });
}

bool DiskSpacePage::onScreen() const
{
    return vbSpin->isVisible();
}

void DiskSpacePage::setScrollPosition(int position)
{
    const QSignalBlocker quiet(vbScrollBar);
    vbScrollBar->setValue(position);
    vbScrollBar->setSliderPosition(vbScrollBar->value());
}

void DiskSpacePage::CalcDiskSpace()
{
    if (!onScreen())
        return;

    pageparts::checkDuration(MinutesEdit2, SecondsEdit2, Minutes2, Seconds2, TotalSeconds2, prompts_, window());

    space_ = computeDiskSpace(TotalSeconds2, AudioRate2, vbSpin->value(), flags_.DivX4Codec, ShowKB);
    DiskSpaceLabel->setFigure(QString::fromStdString(diskSpaceText(space_, ShowKB, pageparts::decimalSeparator())));
    SetLabels2();
}

void DiskSpacePage::SetLabels2()
{
    if (!onScreen())
        return;
    InfoMemo2->setLines(
        toLines(diskSpaceSummary(flags_.DivX4Codec, AudioCodecComboBox2->currentIndex(), TotalSeconds2)));
    InfoMemo3->setLines(toLines(
        diskSpaceStreams(space_, vbScrollBar->value(), flags_.DivX4Codec, AudioRate2, pageparts::decimalSeparator())));
}

void DiskSpacePage::RadioButton7Click()
{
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

void DiskSpacePage::AudioCodecComboBox2Change()
{
    const int codec = AudioCodecComboBox2->currentIndex();
    if (codec < 0)
        return;
    AudioComboBox2->clear();
    if (codec == 0) {
        AudioComboBox2->setEnabled(true);
        AudioBitrateEdit2->setEnabled(false);
    }
    pageparts::loadPresetList(AudioComboBox2, diskSpaceAudioKind(codec));
    AudioComboBox2Change();
    if (codec != 0) {
        RadioButton9->setChecked(true);
        RadioButton9Click();
    }
}

void DiskSpacePage::AudioComboBox2Change()
{
    const int codec = AudioCodecComboBox2->currentIndex();
    if (codec >= 0)
        AudioRate2 = audioByteRate(diskSpaceAudioKind(codec), AudioComboBox2->currentIndex());
    CalcDiskSpace();
}

void DiskSpacePage::AudioBitrateEdit2Change()
{
    if (!AudioBitrateEdit2->isEnabled())
        return;
    pageparts::takeCustomBitrate(AudioBitrateEdit2, AudioRate2);
    CalcDiskSpace();
}

void DiskSpacePage::RadioButton9Click()
{
    flags_.CustomAudio = false;
    AudioBitrateEdit2->setEnabled(false);
    AudioComboBox2->setEnabled(true);
    AudioComboBox2Change();
    CalcDiskSpace();
}

void DiskSpacePage::RadioButton10Click()
{
    flags_.CustomAudio = true;
    AudioCodecComboBox2->setCurrentIndex(0);
    AudioCodecComboBox2Change();
    AudioBitrateEdit2->setEnabled(true);
    // The box may still hold a number it refused: that one is not used.
    pageparts::takeCustomBitrate(AudioBitrateEdit2, AudioRate2);
    AudioComboBox2->setEnabled(false);
    CalcDiskSpace();
}

void DiskSpacePage::PageEntered()
{
    AudioRate2 = 16000;
    QRadioButton* codec = flags_.DivX4Codec ? RadioButton8 : RadioButton7;
    codec->setChecked(true);
    codec->setFocus();
    (ShowKB ? kbRadioButton : mbRadioButton)->setChecked(true);
    AudioCodecComboBox2->setCurrentIndex(0);
    AudioCodecComboBox2Change();
    CalcDiskSpace();
}

QStringList DiskSpacePage::reportLines() const
{
    return QStringList{DiskSpaceLabel->text()} + InfoMemo2->lines() + InfoMemo3->lines();
}

QList<QWidget*> DiskSpacePage::reportWidgets() const
{
    return {DiskSpaceLabel, InfoMemo2, InfoMemo3};
}

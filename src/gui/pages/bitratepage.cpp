#include "gui/pages/bitratepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include "core/audio/audio.h"
#include "core/bitrate/bitratecalc.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/pages/pageparts.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/wholenumberspinbox.h"

using namespace vennaro;

using pageparts::placeLabel;
using pageparts::qs;

namespace {

const char* const kPresetsHint = "If you want to fit your movie\r\non CD, then select its size.";
// The range really is 1-4096; the hint used to say 2048.
const char* const kCustomSizeHint =
    "Custom movie size setting.\r\nPlease enter value between \r\n1 and 4096 megabytes.";
const char* const kAudioFileHint = "Select audio file...";

const char* const kMp3FileFilter = "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*";
const char* const kAc3FileFilter = "AC3 files (*.ac3)|*.ac3|All files (*.*)|*.*";

}  // namespace

BitratePage::BitratePage(SharedFlags& flags, Prompts& prompts, QWidget* parent)
    : QWidget(parent), flags_(flags), prompts_(prompts)
{
    buildControls();
    connectHandlers();
}

void BitratePage::buildControls()
{
    // Left column: the inputs.
    const auto codec = pageparts::makeCodecGroup(this, "GroupBox6", "Label2", "RadioButton3", "RadioButton4");
    GroupBox6 = codec.group;
    Label2 = codec.smiley;
    RadioButton3 = codec.divx3;
    RadioButton4 = codec.divx4;
    const auto length = pageparts::makeLengthGroup(this, "GroupBox1", "MinutesEdit", "SecondsEdit");
    GroupBox1 = length.group;
    MinutesEdit = length.minutes;
    SecondsEdit = length.seconds;

    GroupBox2 =
        makeGroup(this, "GroupBox2", tr("Desired File Size (MBytes)"), {8, 112, 217, 73}, icons::Kind::Disc, {8, 24});
    RadioButton1 = new QRadioButton(tr("Presets:"), GroupBox2);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setGeometry(56, 18, 80, 17);
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(tr("Custom:"), GroupBox2);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->setGeometry(144, 18, 70, 17);
    PresetsComboBox = new QComboBox(GroupBox2);
    PresetsComboBox->setObjectName("PresetsComboBox");
    for (const auto& preset : targetPresets)
        PresetsComboBox->addItem(qs(preset.text));
    PresetsComboBox->setCurrentIndex(-1);
    PresetsComboBox->setGeometry(56, 40, 81, 21);
    PresetsComboBox->setAccessibleName(tr("Target size preset"));
    setHint(PresetsComboBox, kPresetsHint);
    CustomMBEdit = pageparts::makeSpinBox(GroupBox2, "CustomMBEdit", kCustomSizeMin, kCustomSizeMax, 650,
                                          {144, 40, 65, 21}, tr("Custom target size in megabytes"), kCustomSizeHint);

    GroupBox3 =
        makeGroup(this, "GroupBox3", qs(kAudioGroupPlainCaption), {8, 184, 217, 145}, icons::Kind::Speaker, {12, 44});
    BitrateLabel = new ElidedLabel(tr("Bitrate: "), GroupBox3);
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
    setHint(AudioComboBox, pageparts::kAudioListHint);
    AudioBitrateEdit =
        pageparts::makeSpinBox(GroupBox3, "AudioBitrateEdit", kBitrateCustomAudioMin, kBitrateCustomAudioMax, 128,
                               {144, 40, 65, 21}, tr("Custom audio bitrate in kbps"), pageparts::kAudioBitrateHint);
    AudioCodecLabel = placeLabel(GroupBox3, tr("Audio Codec/File:"), 56, 70);
    AudioCodecLabel->setObjectName("AudioCodecLabel");
    AudioCodecComboBox = new QComboBox(GroupBox3);
    AudioCodecComboBox->setObjectName("AudioCodecComboBox");
    for (auto name : bitrateAudioCodecNames)
        AudioCodecComboBox->addItem(qs(name));
    AudioCodecComboBox->setCurrentIndex(-1);
    AudioCodecComboBox->setGeometry(56, 86, 153, 21);
    AudioCodecComboBox->setAccessibleName(tr("Audio codec"));
    setHint(AudioCodecComboBox, pageparts::kAudioCodecHint);
    AC3Button = new QToolButton(GroupBox3);
    AC3Button->setObjectName("AC3Button");
    AC3Button->setIcon(icons::icon(icons::Kind::Folder));
    AC3Button->setIconSize({16, 16});
    AC3Button->setAutoRaise(true);
    AC3Button->setGeometry(14, 115, 22, 22);
    AC3Button->setAccessibleName(tr("Select audio file"));
    setHint(AC3Button, kAudioFileHint);
    AC3Label = new ElidedLabel(tr("Audio File: "), GroupBox3);
    AC3Label->setObjectName("AC3Label");
    AC3Label->setGeometry(56, 118, 153, 17);
    AC3Label->setEnabled(false);

    // Right column: the results.
    GroupBox7 = makeGroup(this, "GroupBox7", tr("Frame Rate"), {232, 0, 217, 57}, icons::Kind::Frames);
    placeLabel(GroupBox7, tr("Frames/sec: "), 48, 28)->setObjectName("FramesLabel");
    FrameComboBox = new QComboBox(GroupBox7);
    FrameComboBox->setObjectName("FrameComboBox");
    for (const auto& rate : frameRates)
        FrameComboBox->addItem(qs(rate.text));
    FrameComboBox->setGeometry(120, 24, 89, 21);
    FrameComboBox->setAccessibleName(tr("Frame rate"));

    GroupBox5 = makeGroup(this, "GroupBox5", tr("Additional Information"), {232, 56, 217, 153}, icons::Kind::Info);
    TimeLabel = placeLabel(GroupBox5, tr("Total Time: "), 48, 16);
    TimeLabel->setObjectName("TimeLabel");
    AudioSizeLabel = placeLabel(GroupBox5, tr("Audio Size: "), 48, 32);
    AudioSizeLabel->setObjectName("AudioSizeLabel");
    VideoSizeLabel = placeLabel(GroupBox5, tr("Video Size: "), 48, 48);
    VideoSizeLabel->setObjectName("VideoSizeLabel");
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
    KbpsLabel->setFigure(QStringLiteral("0 kbps"));

    RoundValuesCheckBox = new QCheckBox(tr("Round Values"), this);
    RoundValuesCheckBox->setObjectName("RoundValuesCheckBox");
    RoundValuesCheckBox->setGeometry(232, 292, 217, 17);
    SaveSettingsCheck = new QCheckBox(tr("Save Settings On Exit"), this);
    SaveSettingsCheck->setObjectName("SaveSettingsCheck");
    SaveSettingsCheck->setGeometry(232, 310, 217, 17);
    SaveSettingsCheck->setChecked(true);

    // Reading order: down the left column, then down the right one.
    QWidget* order[] = {RadioButton3,        RadioButton4,     MinutesEdit,        SecondsEdit,  RadioButton1,
                        RadioButton2,        PresetsComboBox,  CustomMBEdit,       RadioButton5, RadioButton6,
                        AudioComboBox,       AudioBitrateEdit, AudioCodecComboBox, AC3Button,    FrameComboBox,
                        RoundValuesCheckBox, SaveSettingsCheck};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void BitratePage::connectHandlers()
{
    // Radio buttons act when they become checked, from code as well as by a click.
    pageparts::onChecked(RadioButton1, this, [this] { RadioButton1Click(); });
    pageparts::onChecked(RadioButton2, this, [this] { RadioButton2Click(); });
    pageparts::onChecked(RadioButton3, this, [this] { RadioButton3Click(); });
    pageparts::onChecked(RadioButton4, this, [this] { RadioButton4Click(); });
    pageparts::onChecked(RadioButton5, this, [this] { RadioButton5Click(); });
    pageparts::onChecked(RadioButton6, this, [this] { RadioButton6Click(); });
    connect(RoundValuesCheckBox, &QCheckBox::toggled, this, &BitratePage::RoundValuesCheckBoxClick);

    connect(MinutesEdit, &WholeNumberSpinBox::changed, this, &BitratePage::MinutesEditChange);
    connect(SecondsEdit, &WholeNumberSpinBox::changed, this, &BitratePage::SecondsEditChange);
    connect(CustomMBEdit, &WholeNumberSpinBox::changed, this, &BitratePage::CustomMBEditChange);
    connect(AudioBitrateEdit, &WholeNumberSpinBox::changed, this, &BitratePage::AudioBitrateEditChange);

    // Lists react to the user's choice only; an index set from code stays silent.
    connect(PresetsComboBox, &QComboBox::activated, this, &BitratePage::PresetsComboBoxChange);
    connect(FrameComboBox, &QComboBox::activated, this, &BitratePage::SetLabels);
    connect(AudioCodecComboBox, &QComboBox::activated, this, &BitratePage::AudioCodecComboBoxChange);
    connect(AudioComboBox, &QComboBox::activated, this, &BitratePage::AudioComboBoxChange);
    connect(AC3Button, &QToolButton::clicked, this, &BitratePage::AC3ButtonClick);
}

void BitratePage::CalcIt()
{
    // A bad value warns, then goes back to the last accepted one; writing it
    // back recomputes at once, and the rest below runs on that same state.
    pageparts::checkDuration(MinutesEdit, SecondsEdit, Minutes1, Seconds1, TotalSeconds1, prompts_, window());

    if (CustomSize) {
        const int c = CustomMBEdit->value();
        if (c < kCustomSizeMin || c > kCustomSizeMax) {
            prompts_.warning(window(), qs(kCustomSizeRangeMessage));
            CustomMBEdit->setValue(TargetMB);
        } else {
            TargetMB = c;
        }
    } else {
        TargetMB = presetTargetMB(PresetsComboBox->currentIndex());
    }

    // A chosen file has already set the audio size.
    const int codec = AudioCodecComboBox->currentIndex();
    if (codec != BitrateMp3File && codec != BitrateAc3File)
        AudioBytes1 = static_cast<std::uint64_t>(TotalSeconds1) * static_cast<std::uint64_t>(std::max(AudioRate1, 0));

    const Bitrate bitrate = computeBitrate(TotalSeconds1, TargetMB, AudioBytes1, flags_.DivX4Codec);
    VideoBytes1 = bitrate.videoBytes;
    KbpsLabel->setFigure(QString::fromStdString(bitrateText(bitrate, RoundValues, pageparts::decimalSeparator())),
                         bitrate.audioExceedsTarget);
    KbpsLabel->setToolTip(bitrate.audioExceedsTarget ? tr("The audio alone is larger than the target size.")
                                                     : QString());

    SetLabels();
}

void BitratePage::SetLabels()
{
    FrameRate = frameRateFor(FrameComboBox->currentIndex(), FrameRate);
    const BitrateReport r = bitrateReport(TotalSeconds1, AudioBytes1, VideoBytes1, FrameRate, AudioRate1, TargetMB,
                                          pageparts::decimalSeparator());
    TimeLabel->setText(QString::fromStdString(r.time));
    if (const auto caption = audioGroupCaption(AudioCodecComboBox->currentIndex(), AudioComboBox->currentIndex()))
        GroupBox3->setTitle(QString::fromStdString(*caption));
    AudioSizeLabel->setText(QString::fromStdString(r.audioSize));
    VideoSizeLabel->setText(QString::fromStdString(r.videoSize));
    QStringList lines;
    for (const auto& line : r.memo)
        lines << QString::fromStdString(line);
    InfoMemo->setLines(lines);
}

void BitratePage::CustomMBEditChange()
{
    const long long v = CustomMBEdit->value();
    if (static_cast<long long>(AudioBytes1) >= v * kBytesPerMB) {
        CustomMBEdit->setRefused(true);
        return;
    }
    CustomMBEdit->setRefused(false);
    CalcIt();
}

void BitratePage::RadioButton1Click()
{
    CustomSize = false;
    CustomMBEdit->setEnabled(false);
    PresetsComboBox->setEnabled(true);
    RadioButton1->setChecked(true);
    CalcIt();
}

void BitratePage::RadioButton2Click()
{
    CustomSize = true;
    PresetsComboBox->setEnabled(false);
    CustomMBEdit->setEnabled(true);
    RadioButton2->setChecked(true);
    CalcIt();
}

void BitratePage::RadioButton3Click()
{
    flags_.DivX4Codec = false;
    CalcIt();
}

void BitratePage::RadioButton4Click()
{
    flags_.DivX4Codec = true;
    CalcIt();
}

void BitratePage::showCodecFlag()
{
    (flags_.DivX4Codec ? RadioButton4 : RadioButton3)->setChecked(true);
}

void BitratePage::RoundValuesCheckBoxClick()
{
    RoundValues = RoundValuesCheckBox->isChecked();
    CalcIt();
}

void BitratePage::AudioCodecComboBoxChange()
{
    switch (AudioCodecComboBox->currentIndex()) {
    case BitrateMp3:
        AudioComboBox->clear();
        AudioComboBox->setEnabled(true);
        AudioBitrateEdit->setEnabled(false);
        pageparts::loadPresetList(AudioComboBox, AudioKind::Mp3);
        AC3Label->setEnabled(false);
        AC3Button->hide();
        AudioComboBoxChange();
        break;
    case BitrateWma1:
    case BitrateWma2:
        AudioComboBox->clear();
        pageparts::loadPresetList(AudioComboBox, AudioKind::Wma1);  // one list for both versions
        AC3Label->setEnabled(false);
        AC3Button->hide();
        AudioComboBoxChange();
        // A typed custom bitrate never applies to WMA.
        RadioButton5->setChecked(true);
        RadioButton5Click();
        break;
    case BitrateMp3File:
        if (chooseAudioFile(QString::fromLatin1(kMp3FileFilter), false))
            finishFileChoice();
        break;
    case BitrateAc3File:
        if (chooseAudioFile(QString::fromLatin1(kAc3FileFilter), false))
            finishFileChoice();
        break;
    default:
        break;
    }
}

bool BitratePage::chooseAudioFile(const QString& filter, bool again)
{
    if (!again) {
        AudioComboBox->setEnabled(false);
        AudioBitrateEdit->setEnabled(false);
        OpenDialog1.filter = filter;
        OpenDialog1.filterIndex = 1;
    }
    // The dialog opens where the last file was, or in the remembered folder.
    const QString dir = OpenDialog1.fileName.isEmpty() ? LastDir : QFileInfo(OpenDialog1.fileName).absolutePath();
    const QString path =
        prompts_.openFile(window(), {tr("Select Audio File..."), OpenDialog1.filter, OpenDialog1.filterIndex, dir});
    if (path.isEmpty())
        return false;
    OpenDialog1.fileName = path;

    const QFileInfo file(path);
    AC3Label->setEnabled(true);
    AC3Label->setToolTip(path);
    AC3Label->setText(tr("Audio File: ") + file.fileName());

    // Only the size counts; the file is never opened. One that cannot be
    // measured is treated as larger than any target.
    const bool measured = file.exists() && file.isFile();
    AudioFileSize = measured ? static_cast<std::uint64_t>(file.size()) : 0;
    if (!measured || static_cast<std::uint64_t>(TargetMB) * kBytesPerMB < AudioFileSize)
        prompts_.warning(window(), qs(again ? kAudioFileTooLargeAgainMessage : kAudioFileTooLargeMessage));
    else
        AudioBytes1 = AudioFileSize;
    AudioComboBoxChange();
    return true;
}

void BitratePage::finishFileChoice()
{
    GroupBox3->setTitle(qs(kAudioGroupPlainCaption));
    AC3Button->show();
}

void BitratePage::AC3ButtonClick()
{
    AudioComboBox->clear();
    if (chooseAudioFile(OpenDialog1.filter, true))
        BitrateLabel->setText(tr("Audio Bitrate: "));
}

void BitratePage::AudioComboBoxChange()
{
    const int index = AudioComboBox->currentIndex();
    switch (AudioCodecComboBox->currentIndex()) {
    case BitrateMp3:
        AudioRate1 = audioByteRate(AudioKind::Mp3, index);
        break;
    case BitrateWma1:
        AudioRate1 = audioByteRate(AudioKind::Wma1, index);
        break;
    case BitrateWma2:
        AudioRate1 = audioByteRate(AudioKind::Wma2, index);
        break;
    default:
        break;
    }
    CalcIt();
}

void BitratePage::AudioBitrateEditChange()
{
    if (!AudioBitrateEdit->isEnabled())
        return;
    pageparts::takeCustomBitrate(AudioBitrateEdit, AudioRate1);
    CalcIt();
}

void BitratePage::RadioButton5Click()
{
    flags_.CustomAudio = false;
    AudioComboBox->setEnabled(true);
    AudioBitrateEdit->setEnabled(false);
    AudioComboBoxChange();
    CalcIt();
}

void BitratePage::RadioButton6Click()
{
    flags_.CustomAudio = true;
    AudioComboBox->setEnabled(false);
    AudioCodecComboBox->setCurrentIndex(BitrateMp3);
    AudioCodecComboBoxChange();
    AudioBitrateEdit->setEnabled(true);
    // The box may still hold a number it refused: that one is not used.
    pageparts::takeCustomBitrate(AudioBitrateEdit, AudioRate1);
    AudioComboBox->setEnabled(false);
    CalcIt();
}

QStringList BitratePage::reportLines() const
{
    return QStringList{KbpsLabel->text(), TimeLabel->text(), GroupBox3->title(), AudioSizeLabel->text(),
                       VideoSizeLabel->text()} +
           InfoMemo->lines();
}

QList<QWidget*> BitratePage::reportWidgets() const
{
    return {KbpsLabel, TimeLabel, AudioSizeLabel, VideoSizeLabel, InfoMemo};
}

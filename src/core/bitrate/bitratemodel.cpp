#include "core/bitrate/bitratemodel.h"

#include <algorithm>

#include "core/audio/audio.h"
#include "core/facts.h"
#include "core/messages.h"
#include "core/model/duration.h"

namespace vennaro {

namespace {

constexpr std::string_view kMp3FileFilter = "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*";
constexpr std::string_view kAc3FileFilter = "AC3 files (*.ac3)|*.ac3|All files (*.*)|*.*";
constexpr std::string_view kOpenDialogTitle = "Select Audio File...";

std::vector<std::string> listOf(std::span<const std::string_view> texts)
{
    return {texts.begin(), texts.end()};
}

template <class T> std::vector<std::string> textsOf(std::span<const T> entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.emplace_back(e.text);
    return out;
}

// The audio kind behind a preset codec entry of the page's list.
std::optional<AudioKind> presetKind(int codecIndex)
{
    switch (codecIndex) {
    case BitrateMp3:
        return AudioKind::Mp3;
    case BitrateWma1:
        return AudioKind::Wma1;
    case BitrateWma2:
        return AudioKind::Wma2;
    default:
        return std::nullopt;
    }
}

}  // namespace

BitrateModel::BitrateModel(SharedFlags& flags, Asker& asker, std::string decimalSeparator)
    : MinutesEdit(kMinutesMin, kMinutesMax, kDefaultMinutes), SecondsEdit(kSecondsMin, kSecondsMax, kDefaultSeconds),
      CustomMBEdit(kCustomSizeMin, kCustomSizeMax, kDefaultCustomSizeMB),
      AudioBitrateEdit(kBitrateCustomAudioMin, kBitrateCustomAudioMax, kDefaultCustomAudioKbps), flags_(flags),
      asker_(asker), separator_(std::move(decimalSeparator))
{
    PresetsComboBox.items = textsOf(targetPresets);
    FrameComboBox.items = textsOf(frameRates);
    FrameComboBox.index = 0;
    AudioCodecComboBox.items = listOf(bitrateAudioCodecNames);
}

void BitrateModel::FormCreate()
{
    FrameComboBox.select(kDefaultFrameRateIndex);
    CustomSize = false;
    CustomMBEdit.enabled = false;
    PresetsComboBox.enabled = true;
    flags_.DivX4Codec = true;
}

void BitrateModel::check(Toggle& button, Toggle& partner, void (BitrateModel::*handler)())
{
    partner.checked = false;
    if (button.checked)
        return;
    button.checked = true;
    (this->*handler)();
}

void BitrateModel::write(SpinControl& box, long long value, void (BitrateModel::*handler)())
{
    if (box.write(value))
        (this->*handler)();
}

// User actions.

void BitrateModel::MinutesEditChange(std::string_view text)
{
    MinutesEdit.setText(text);
    onMinutesEdit();
}

void BitrateModel::SecondsEditChange(std::string_view text)
{
    SecondsEdit.setText(text);
    onSecondsEdit();
}

void BitrateModel::CustomMBEditChange(std::string_view text)
{
    CustomMBEdit.setText(text);
    onCustomMBEdit();
}

void BitrateModel::AudioBitrateEditChange(std::string_view text)
{
    AudioBitrateEdit.setText(text);
    onAudioBitrateEdit();
}

void BitrateModel::PresetsComboBoxChange(int index)
{
    PresetsComboBox.select(index);
    CalcIt();
}

void BitrateModel::FrameComboBoxChange(int index)
{
    FrameComboBox.select(index);
    SetLabels();
}

void BitrateModel::AudioCodecComboBoxChange(int index)
{
    AudioCodecComboBox.select(index);
    onAudioCodecComboBox();
}

void BitrateModel::AudioComboBoxChange(int index)
{
    AudioComboBox.select(index);
    onAudioComboBox();
}

void BitrateModel::RadioButton1Click()
{
    check(RadioButton1, RadioButton2, &BitrateModel::onRadioButton1);
}

void BitrateModel::RadioButton2Click()
{
    check(RadioButton2, RadioButton1, &BitrateModel::onRadioButton2);
}

void BitrateModel::RadioButton3Click()
{
    check(RadioButton3, RadioButton4, &BitrateModel::onRadioButton3);
}

void BitrateModel::RadioButton4Click()
{
    check(RadioButton4, RadioButton3, &BitrateModel::onRadioButton4);
}

void BitrateModel::RadioButton5Click()
{
    check(RadioButton5, RadioButton6, &BitrateModel::onRadioButton5);
}

void BitrateModel::RadioButton6Click()
{
    check(RadioButton6, RadioButton5, &BitrateModel::onRadioButton6);
}

void BitrateModel::RoundValuesCheckBoxClick(bool checked)
{
    if (RoundValuesCheckBox.checked == checked)
        return;
    RoundValuesCheckBox.checked = checked;
    onRoundValuesCheckBox();
}

void BitrateModel::SaveSettingsCheckClick(bool checked)
{
    SaveSettingsCheck.checked = checked;
}

void BitrateModel::PageEntered()
{
    // The codec may have changed on the other page.
    if (flags_.DivX4Codec)
        check(RadioButton4, RadioButton3, &BitrateModel::onRadioButton4);
    else
        check(RadioButton3, RadioButton4, &BitrateModel::onRadioButton3);
    CalcIt();
}

// The handlers.

void BitrateModel::CalcIt()
{
    // A bad value warns, then goes back to the last accepted one; writing it
    // back recomputes at once, and the rest below runs on that same state.
    checkDuration(
        MinutesEdit, SecondsEdit, Minutes1, Seconds1, TotalSeconds1, asker_,
        [this](long long v) { write(MinutesEdit, v, &BitrateModel::onMinutesEdit); },
        [this](long long v) { write(SecondsEdit, v, &BitrateModel::onSecondsEdit); });

    if (CustomSize) {
        const int c = CustomMBEdit.value();
        if (c < kCustomSizeMin || c > kCustomSizeMax) {
            asker_.warning(customSizeRangeMessage());
            write(CustomMBEdit, TargetMB, &BitrateModel::onCustomMBEdit);
        } else {
            TargetMB = c;
        }
    } else {
        TargetMB = presetTargetMB(PresetsComboBox.index);
    }

    // A chosen file has already set the audio size.
    const int codec = AudioCodecComboBox.index;
    if (codec != BitrateMp3File && codec != BitrateAc3File)
        AudioBytes1 = streamBytes(TotalSeconds1, AudioRate1);

    bitrate_ = computeBitrate(TotalSeconds1, TargetMB, AudioBytes1, flags_.DivX4Codec);
    VideoBytes1 = bitrate_.videoBytes;
    shown_.bitrate = bitrate_;
    shown_.round = RoundValues;
    shown_.computed = true;
    reportStale_ = true;
    SetLabels();
}

void BitrateModel::SetLabels()
{
    FrameRate = frameRateFor(FrameComboBox.index, FrameRate);
    shown_.totalSeconds = TotalSeconds1;
    shown_.audioBytes = AudioBytes1;
    shown_.videoBytes = VideoBytes1;
    shown_.frameRate = FrameRate;
    shown_.audioRate = AudioRate1;
    shown_.targetMB = TargetMB;
    shown_.labelled = true;
    if (const auto kind = presetKind(AudioCodecComboBox.index))
        shown_.caption = std::pair{*kind, AudioComboBox.index};
    reportStale_ = true;
}

const BitrateModel::Report& BitrateModel::report() const
{
    if (!reportStale_)
        return report_;
    reportStale_ = false;
    if (shown_.computed) {
        report_.kbps = bitrateText(shown_.bitrate, shown_.round, separator_);
        report_.audioExceedsTarget = shown_.bitrate.audioExceedsTarget;
    }
    if (shown_.labelled) {
        const Shown& v = shown_;
        BitrateReport r =
            bitrateReport(v.totalSeconds, v.audioBytes, v.videoBytes, v.frameRate, v.audioRate, v.targetMB, separator_);
        report_.time = std::move(r.time);
        report_.audioSize = std::move(r.audioSize);
        report_.videoSize = std::move(r.videoSize);
        report_.memo = std::move(r.memo);
    }
    report_.audioGroup = audioGroupCaption();
    return report_;
}

std::string BitrateModel::audioGroupCaption() const
{
    return shown_.caption ? vennaro::audioGroupCaption(shown_.caption->first, shown_.caption->second)
                          : std::string(kAudioGroupPlainCaption);
}

void BitrateModel::onCustomMBEdit()
{
    const long long v = CustomMBEdit.value();
    if (!customSizeHoldsAudio(AudioBytes1, v)) {
        CustomMBEdit.refused = true;
        return;
    }
    CustomMBEdit.refused = false;
    CalcIt();
}

void BitrateModel::onRadioButton1()
{
    CustomSize = false;
    CustomMBEdit.enabled = false;
    PresetsComboBox.enabled = true;
    check(RadioButton1, RadioButton2, &BitrateModel::onRadioButton1);
    CalcIt();
}

void BitrateModel::onRadioButton2()
{
    CustomSize = true;
    PresetsComboBox.enabled = false;
    CustomMBEdit.enabled = true;
    check(RadioButton2, RadioButton1, &BitrateModel::onRadioButton2);
    CalcIt();
}

void BitrateModel::onRadioButton3()
{
    flags_.DivX4Codec = false;
    CalcIt();
}

void BitrateModel::onRadioButton4()
{
    flags_.DivX4Codec = true;
    CalcIt();
}

void BitrateModel::onRoundValuesCheckBox()
{
    RoundValues = RoundValuesCheckBox.checked;
    CalcIt();
}

void BitrateModel::onAudioCodecComboBox()
{
    switch (AudioCodecComboBox.index) {
    case BitrateMp3:
        AudioComboBox.clear();
        AudioComboBox.enabled = true;
        AudioBitrateEdit.enabled = false;
        AudioComboBox.load(presetList(AudioKind::Mp3).entries, presetList(AudioKind::Mp3).defaultIndex);
        AC3Label.enabled = false;
        AC3Button.visible = false;
        onAudioComboBox();
        break;
    case BitrateWma1:
    case BitrateWma2: {
        AudioComboBox.clear();
        const PresetList wma = presetList(AudioKind::Wma1);  // one list for both versions
        AudioComboBox.load(wma.entries, wma.defaultIndex);
        AC3Label.enabled = false;
        AC3Button.visible = false;
        onAudioComboBox();
        // A typed custom bitrate never applies to WMA.
        check(RadioButton5, RadioButton6, &BitrateModel::onRadioButton5);
        onRadioButton5();
        break;
    }
    case BitrateMp3File:
        if (chooseAudioFile(std::string(kMp3FileFilter), false))
            finishFileChoice();
        break;
    case BitrateAc3File:
        if (chooseAudioFile(std::string(kAc3FileFilter), false))
            finishFileChoice();
        break;
    default:
        break;
    }
}

bool BitrateModel::chooseAudioFile(const std::string& filter, bool again)
{
    if (!again) {
        AudioComboBox.enabled = false;
        AudioBitrateEdit.enabled = false;
        OpenDialog1.filter = filter;
        OpenDialog1.filterIndex = 1;
    }
    // The dialog opens where the last file was, or in the remembered folder.
    const std::string dir = OpenDialog1.fileName.empty() ? LastDir : OpenDialog1.folder;
    const auto file =
        asker_.openFile({std::string(kOpenDialogTitle), OpenDialog1.filter, OpenDialog1.filterIndex, dir});
    if (!file)
        return false;
    OpenDialog1.fileName = file->path;
    OpenDialog1.folder = file->folder;

    AC3Label.enabled = true;
    AC3Label.hint = file->displayPath;
    AC3Label.text = "Audio File: " + file->displayName;

    // Only the size counts; the file is never opened. One that cannot be
    // measured is treated as larger than any target.
    AudioFileSize = file->size.value_or(0);
    if (!file->size || !audioFileFitsTarget(AudioFileSize, TargetMB))
        asker_.warning(again ? kAudioFileTooLargeAgainMessage : kAudioFileTooLargeMessage);
    else
        AudioBytes1 = AudioFileSize;
    onAudioComboBox();
    return true;
}

void BitrateModel::finishFileChoice()
{
    shown_.caption.reset();
    reportStale_ = true;
    AC3Button.visible = true;
}

void BitrateModel::AC3ButtonClick()
{
    AudioComboBox.clear();
    if (chooseAudioFile(OpenDialog1.filter, true))
        BitrateLabel.text = "Audio Bitrate: ";
}

void BitrateModel::onAudioComboBox()
{
    if (const auto kind = presetKind(AudioCodecComboBox.index))
        AudioRate1 = audioByteRate(*kind, AudioComboBox.index);
    CalcIt();
}

void BitrateModel::takeCustomBitrate()
{
    if (AudioBitrateEdit.inRange()) {
        AudioRate1 = customAudioByteRate(AudioBitrateEdit.value());
        AudioBitrateEdit.refused = false;
    } else {
        AudioBitrateEdit.refused = true;
    }
}

void BitrateModel::onAudioBitrateEdit()
{
    if (!AudioBitrateEdit.enabled)
        return;
    takeCustomBitrate();
    CalcIt();
}

void BitrateModel::onRadioButton5()
{
    flags_.CustomAudio = false;
    AudioComboBox.enabled = true;
    AudioBitrateEdit.enabled = false;
    onAudioComboBox();
    CalcIt();
}

void BitrateModel::onRadioButton6()
{
    flags_.CustomAudio = true;
    AudioComboBox.enabled = false;
    AudioCodecComboBox.select(BitrateMp3);
    onAudioCodecComboBox();
    AudioBitrateEdit.enabled = true;
    // The box may still hold a number it refused: that one is not used.
    takeCustomBitrate();
    AudioComboBox.enabled = false;
    CalcIt();
}

// The settings file's steps.

void BitrateModel::restoreCodec(bool divx4)
{
    flags_.DivX4Codec = divx4;
    if (divx4)
        check(RadioButton4, RadioButton3, &BitrateModel::onRadioButton4);
    else
        check(RadioButton3, RadioButton4, &BitrateModel::onRadioButton3);
}

void BitrateModel::restoreMinutes(long long minutes)
{
    write(MinutesEdit, minutes, &BitrateModel::onMinutesEdit);
}

void BitrateModel::restoreSeconds(long long seconds)
{
    write(SecondsEdit, seconds, &BitrateModel::onSecondsEdit);
}

void BitrateModel::restoreTargetSize(bool custom, long long customMB)
{
    CustomSize = custom;
    if (custom) {
        write(CustomMBEdit, customMB, &BitrateModel::onCustomMBEdit);
        onRadioButton2();
    } else {
        onRadioButton1();
    }
}

void BitrateModel::restorePreset(int index)
{
    PresetsComboBox.select(index);
}

void BitrateModel::restoreAudioCodec(int index)
{
    AudioCodecComboBoxChange(index);
}

void BitrateModel::restoreAudioEntry(int index)
{
    AudioComboBoxChange(index);
}

void BitrateModel::restoreCustomAudio(bool custom)
{
    flags_.CustomAudio = custom;
    if (custom)
        check(RadioButton6, RadioButton5, &BitrateModel::onRadioButton6);
    else
        check(RadioButton5, RadioButton6, &BitrateModel::onRadioButton5);
}

void BitrateModel::restoreCustomBitrate(long long kbps)
{
    write(AudioBitrateEdit, kbps, &BitrateModel::onAudioBitrateEdit);
}

void BitrateModel::restoreLastDir(std::string folder)
{
    LastDir = std::move(folder);
}

void BitrateModel::restoreRounding(bool round)
{
    if (round)
        RoundValuesCheckBoxClick(true);
    else
        RoundValues = false;
}

// What a save writes.

std::string BitrateModel::lastDirToSave() const
{
    return OpenDialog1.fileName.empty() ? LastDir : OpenDialog1.folder;
}

bool BitrateModel::customAudioToSave() const
{
    // The custom bitrate never comes back with an AC-3 file.
    return AudioCodecComboBox.index == BitrateAc3File ? false : flags_.CustomAudio;
}

std::array<std::string, 10> BitrateModel::reportLines() const
{
    const Report& r = report();
    return {r.kbps,    r.time,    r.audioGroup, r.audioSize, r.videoSize,
            r.memo[0], r.memo[1], r.memo[2],    r.memo[3],   r.memo[4]};
}

}  // namespace vennaro

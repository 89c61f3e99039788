#include "core/diskspace/diskspacemodel.h"

#include <algorithm>

#include "core/audio/audio.h"
#include "core/facts.h"
#include "core/model/duration.h"

namespace vennaro {

DiskSpaceModel::DiskSpaceModel(SharedFlags& flags, Asker& asker, std::string decimalSeparator)
    : MinutesEdit2(kMinutesMin, kMinutesMax, kDefaultMinutes), SecondsEdit2(kSecondsMin, kSecondsMax, kDefaultSeconds),
      vbSpin(kVideoKbpsMin, kVideoKbpsMax, kDefaultVideoKbps, true),
      AudioBitrateEdit2(kDiskSpaceCustomAudioMin, kDiskSpaceCustomAudioMax, kDefaultCustomAudioKbps),
      vbScrollBar(kDefaultVideoKbps), flags_(flags), asker_(asker), separator_(std::move(decimalSeparator))
{
    AudioCodecComboBox2.items = {diskSpaceAudioCodecNames.begin(), diskSpaceAudioCodecNames.end()};
}

void DiskSpaceModel::check(Toggle& button, Toggle& partner, void (DiskSpaceModel::*handler)())
{
    partner.checked = false;
    if (button.checked)
        return;
    button.checked = true;
    (this->*handler)();
}

void DiskSpaceModel::write(SpinControl& box, long long value, void (DiskSpaceModel::*handler)())
{
    if (box.write(value))
        (this->*handler)();
}

// User actions.

void DiskSpaceModel::MinutesEdit2Change(std::string_view text)
{
    MinutesEdit2.setText(text);
    onDuration();
}

void DiskSpaceModel::SecondsEdit2Change(std::string_view text)
{
    SecondsEdit2.setText(text);
    onDuration();
}

void DiskSpaceModel::vbSpinChange(std::string_view text)
{
    vbSpin.setText(text);
    onVbSpin();
}

void DiskSpaceModel::vbScrollBarMoved(int proposed)
{
    int position = proposed;
    vbScrollBarScroll(position);
    setScrollPosition(position);
    vbScrollBarChange();
}

void DiskSpaceModel::AudioBitrateEdit2Change(std::string_view text)
{
    AudioBitrateEdit2.setText(text);
    onAudioBitrateEdit2();
}

void DiskSpaceModel::AudioCodecComboBox2Change(int index)
{
    AudioCodecComboBox2.select(index);
    onAudioCodecComboBox2();
}

void DiskSpaceModel::AudioComboBox2Change(int index)
{
    AudioComboBox2.select(index);
    onAudioComboBox2();
}

void DiskSpaceModel::RadioButton7Click()
{
    check(RadioButton7, RadioButton8, &DiskSpaceModel::onRadioButton7);
}

void DiskSpaceModel::RadioButton8Click()
{
    check(RadioButton8, RadioButton7, &DiskSpaceModel::onRadioButton8);
}

void DiskSpaceModel::RadioButton9Click()
{
    check(RadioButton9, RadioButton10, &DiskSpaceModel::onRadioButton9);
}

void DiskSpaceModel::RadioButton10Click()
{
    check(RadioButton10, RadioButton9, &DiskSpaceModel::onRadioButton10);
}

void DiskSpaceModel::kbRadioButtonClick()
{
    check(kbRadioButton, mbRadioButton, &DiskSpaceModel::onKb);
}

void DiskSpaceModel::mbRadioButtonClick()
{
    check(mbRadioButton, kbRadioButton, &DiskSpaceModel::onMb);
}

void DiskSpaceModel::PageEntered()
{
    AudioRate2 = audioByteRate(AudioKind::Mp3, presetList(AudioKind::Mp3).defaultIndex);
    if (flags_.DivX4Codec)
        check(RadioButton8, RadioButton7, &DiskSpaceModel::onRadioButton8);
    else
        check(RadioButton7, RadioButton8, &DiskSpaceModel::onRadioButton7);
    if (ShowKB)
        check(kbRadioButton, mbRadioButton, &DiskSpaceModel::onKb);
    else
        check(mbRadioButton, kbRadioButton, &DiskSpaceModel::onMb);
    AudioCodecComboBox2.select(0);
    onAudioCodecComboBox2();
    CalcDiskSpace();
}

// The handlers.

void DiskSpaceModel::CalcDiskSpace()
{
    if (!onScreen_)
        return;
    checkDuration(
        MinutesEdit2, SecondsEdit2, Minutes2, Seconds2, TotalSeconds2, asker_,
        [this](long long v) { write(MinutesEdit2, v, &DiskSpaceModel::onDuration); },
        [this](long long v) { write(SecondsEdit2, v, &DiskSpaceModel::onDuration); });
    space_ = computeDiskSpace(TotalSeconds2, AudioRate2, vbSpin.value(), flags_.DivX4Codec);
    shown_.computed = true;
    shown_.space = space_;
    shown_.showKB = ShowKB;
    reportStale_ = true;
    SetLabels2();
}

void DiskSpaceModel::SetLabels2()
{
    if (!onScreen_)
        return;
    shown_.labelled = true;
    shown_.divx4 = flags_.DivX4Codec;
    shown_.codecIndex = AudioCodecComboBox2.index;
    shown_.totalSeconds = TotalSeconds2;
    shown_.bar = vbScrollBar;
    shown_.audioRate = AudioRate2;
    reportStale_ = true;
}

const DiskSpaceModel::Report& DiskSpaceModel::report() const
{
    if (!reportStale_)
        return report_;
    reportStale_ = false;
    const Shown& v = shown_;
    if (v.computed)
        report_.size = diskSpaceText(v.space, v.showKB, separator_);
    if (v.labelled) {
        const auto summary = diskSpaceSummary(v.divx4, v.codecIndex, v.totalSeconds);
        const auto streams = diskSpaceStreams(v.space, v.bar, v.divx4, v.audioRate, separator_);
        report_.summary.assign(summary.begin(), summary.end());
        report_.streams.assign(streams.begin(), streams.end());
    }
    return report_;
}

void DiskSpaceModel::onRadioButton7()
{
    flags_.DivX4Codec = false;
    CalcDiskSpace();
}

void DiskSpaceModel::onRadioButton8()
{
    flags_.DivX4Codec = true;
    CalcDiskSpace();
}

void DiskSpaceModel::onKb()
{
    ShowKB = true;
    mbRadioButton.checked = false;
    CalcDiskSpace();
}

void DiskSpaceModel::onMb()
{
    ShowKB = false;
    kbRadioButton.checked = false;
    CalcDiskSpace();
}

void DiskSpaceModel::setScrollPosition(int position)
{
    vbScrollBar = std::clamp(position, 0, kVideoScrollMax);
}

void DiskSpaceModel::onVbSpin()
{
    const int v = vbSpin.value();
    if (v >= kVideoKbpsMin && v <= kVideoKbpsMax) {
        if (onScreen_)
            setScrollPosition(v);
    } else if (v < kVideoKbpsMin) {
        write(vbSpin, kVideoKbpsMin, &DiskSpaceModel::onVbSpin);
    } else {
        write(vbSpin, kVideoKbpsMax, &DiskSpaceModel::onVbSpin);
    }
    CalcDiskSpace();
}

void DiskSpaceModel::vbScrollBarScroll(int& position)
{
    // The bar reaches past 6000 but stops there.
    if (position > kVideoKbpsMax)
        position = kVideoKbpsMax;
    else
        write(vbSpin, position, &DiskSpaceModel::onVbSpin);
    CalcDiskSpace();
}

void DiskSpaceModel::vbScrollBarChange()
{
    const int p = vbScrollBar;
    if (p > kVideoKbpsMax)
        setScrollPosition(kVideoKbpsMax);
    else
        write(vbSpin, p, &DiskSpaceModel::onVbSpin);
    CalcDiskSpace();
}

void DiskSpaceModel::onAudioCodecComboBox2()
{
    const int codec = AudioCodecComboBox2.index;
    if (codec < 0)
        return;
    AudioComboBox2.clear();
    if (codec == 0) {
        AudioComboBox2.enabled = true;
        AudioBitrateEdit2.enabled = false;
    }
    const PresetList list = presetList(diskSpaceAudioKind(codec));
    AudioComboBox2.load(list.entries, list.defaultIndex);
    onAudioComboBox2();
    if (codec != 0) {
        check(RadioButton9, RadioButton10, &DiskSpaceModel::onRadioButton9);
        onRadioButton9();
    }
}

void DiskSpaceModel::onAudioComboBox2()
{
    const int codec = AudioCodecComboBox2.index;
    if (codec >= 0)
        AudioRate2 = audioByteRate(diskSpaceAudioKind(codec), AudioComboBox2.index);
    CalcDiskSpace();
}

void DiskSpaceModel::takeCustomBitrate()
{
    if (AudioBitrateEdit2.inRange()) {
        AudioRate2 = customAudioByteRate(AudioBitrateEdit2.value());
        AudioBitrateEdit2.refused = false;
    } else {
        AudioBitrateEdit2.refused = true;
    }
}

void DiskSpaceModel::onAudioBitrateEdit2()
{
    if (!AudioBitrateEdit2.enabled)
        return;
    takeCustomBitrate();
    CalcDiskSpace();
}

void DiskSpaceModel::onRadioButton9()
{
    flags_.CustomAudio = false;
    AudioBitrateEdit2.enabled = false;
    AudioComboBox2.enabled = true;
    onAudioComboBox2();
    CalcDiskSpace();
}

void DiskSpaceModel::onRadioButton10()
{
    flags_.CustomAudio = true;
    AudioCodecComboBox2.select(0);
    onAudioCodecComboBox2();
    AudioBitrateEdit2.enabled = true;
    // The box may still hold a number it refused: that one is not used.
    takeCustomBitrate();
    AudioComboBox2.enabled = false;
    CalcDiskSpace();
}

// The settings file's steps.

void DiskSpaceModel::restoreBarPosition(long long kbps)
{
    // A bar position past the spin box's range would leave the two apart;
    // both stop at 6000 instead.
    setScrollPosition(static_cast<int>(std::clamp<long long>(kbps, INT32_MIN, kVideoKbpsMax)));
    vbScrollBarChange();
}

void DiskSpaceModel::restoreMinutes(long long minutes)
{
    write(MinutesEdit2, minutes, &DiskSpaceModel::onDuration);
}

void DiskSpaceModel::restoreSeconds(long long seconds)
{
    write(SecondsEdit2, seconds, &DiskSpaceModel::onDuration);
}

std::vector<std::string> DiskSpaceModel::reportLines() const
{
    const Report& r = report();
    std::vector<std::string> lines{r.size};
    lines.insert(lines.end(), r.summary.begin(), r.summary.end());
    lines.insert(lines.end(), r.streams.begin(), r.streams.end());
    return lines;
}

}  // namespace vennaro

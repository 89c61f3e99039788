#include "core/diskspace/diskspacemodel.h"

#include <algorithm>

#include "core/audio/audio.h"
#include "core/facts.h"
#include "core/model/duration.h"

namespace vennaro {

DiskSpaceModel::DiskSpaceModel(SharedFlags& flags, Asker& asker, std::string decimalSeparator)
    : minutesBox(kMinutesMin, kMinutesMax, kDefaultMinutes), secondsBox(kSecondsMin, kSecondsMax, kDefaultSeconds),
      videoKbpsBox(kVideoKbpsMin, kVideoKbpsMax, kDefaultVideoKbps, true),
      customAudioBox(kDiskSpaceCustomAudioMin, kDiskSpaceCustomAudioMax, kDefaultCustomAudioKbps),
      videoBar(kDefaultVideoKbps), flags_(flags), asker_(asker), separator_(std::move(decimalSeparator))
{
    audioCodecList.items = {diskSpaceAudioCodecNames.begin(), diskSpaceAudioCodecNames.end()};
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

void DiskSpaceModel::setMinutes(std::string_view text)
{
    minutesBox.setText(text);
    onDuration();
}

void DiskSpaceModel::setSeconds(std::string_view text)
{
    secondsBox.setText(text);
    onDuration();
}

void DiskSpaceModel::setVideoKbps(std::string_view text)
{
    videoKbpsBox.setText(text);
    afterVideoKbps();
}

void DiskSpaceModel::moveVideoBar(int proposed)
{
    int position = proposed;
    barScrolled(position);
    setScrollPosition(position);
    barChanged();
}

void DiskSpaceModel::setCustomAudioKbps(std::string_view text)
{
    customAudioBox.setText(text);
    afterCustomAudioKbps();
}

void DiskSpaceModel::chooseAudioCodec(int index)
{
    audioCodecList.select(index);
    afterAudioCodec();
}

void DiskSpaceModel::chooseAudioEntry(int index)
{
    audioList.select(index);
    afterAudioEntry();
}

void DiskSpaceModel::chooseDivx3()
{
    check(divx3Choice, divx4Choice, &DiskSpaceModel::afterDivx3Chosen);
}

void DiskSpaceModel::chooseDivx4()
{
    check(divx4Choice, divx3Choice, &DiskSpaceModel::afterDivx4Chosen);
}

void DiskSpaceModel::usePresetAudio()
{
    check(presetAudioChoice, customAudioChoice, &DiskSpaceModel::afterPresetAudioChosen);
}

void DiskSpaceModel::useCustomAudio()
{
    check(customAudioChoice, presetAudioChoice, &DiskSpaceModel::afterCustomAudioChosen);
}

void DiskSpaceModel::showKilobytes()
{
    check(kilobytesChoice, megabytesChoice, &DiskSpaceModel::afterKilobytes);
}

void DiskSpaceModel::showMegabytes()
{
    check(megabytesChoice, kilobytesChoice, &DiskSpaceModel::afterMegabytes);
}

void DiskSpaceModel::pageShown()
{
    audioRate_ = audioByteRate(AudioKind::Mp3, presetList(AudioKind::Mp3).defaultIndex);
    if (flags_.divx4)
        check(divx4Choice, divx3Choice, &DiskSpaceModel::afterDivx4Chosen);
    else
        check(divx3Choice, divx4Choice, &DiskSpaceModel::afterDivx3Chosen);
    if (showKB_)
        check(kilobytesChoice, megabytesChoice, &DiskSpaceModel::afterKilobytes);
    else
        check(megabytesChoice, kilobytesChoice, &DiskSpaceModel::afterMegabytes);
    audioCodecList.select(0);
    afterAudioCodec();
    calculate();
}

// The handlers.

void DiskSpaceModel::calculate()
{
    if (!onScreen_)
        return;
    checkDuration(
        minutesBox, secondsBox, minutes_, seconds_, totalSeconds_, asker_,
        [this](long long v) { write(minutesBox, v, &DiskSpaceModel::onDuration); },
        [this](long long v) { write(secondsBox, v, &DiskSpaceModel::onDuration); });
    space_ = computeDiskSpace(totalSeconds_, audioRate_, videoKbpsBox.value(), flags_.divx4);
    shown_.computed = true;
    shown_.space = space_;
    shown_.showKB = showKB_;
    reportStale_ = true;
    updateLabels();
}

void DiskSpaceModel::updateLabels()
{
    if (!onScreen_)
        return;
    shown_.labelled = true;
    shown_.divx4 = flags_.divx4;
    shown_.codecIndex = audioCodecList.index;
    shown_.totalSeconds = totalSeconds_;
    shown_.bar = videoBar;
    shown_.audioRate = audioRate_;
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

void DiskSpaceModel::afterDivx3Chosen()
{
    flags_.divx4 = false;
    calculate();
}

void DiskSpaceModel::afterDivx4Chosen()
{
    flags_.divx4 = true;
    calculate();
}

void DiskSpaceModel::afterKilobytes()
{
    showKB_ = true;
    megabytesChoice.checked = false;
    calculate();
}

void DiskSpaceModel::afterMegabytes()
{
    showKB_ = false;
    kilobytesChoice.checked = false;
    calculate();
}

void DiskSpaceModel::setScrollPosition(int position)
{
    videoBar = std::clamp(position, 0, kVideoScrollMax);
}

void DiskSpaceModel::afterVideoKbps()
{
    const int v = videoKbpsBox.value();
    if (v >= kVideoKbpsMin && v <= kVideoKbpsMax) {
        if (onScreen_)
            setScrollPosition(v);
    } else if (v < kVideoKbpsMin) {
        write(videoKbpsBox, kVideoKbpsMin, &DiskSpaceModel::afterVideoKbps);
    } else {
        write(videoKbpsBox, kVideoKbpsMax, &DiskSpaceModel::afterVideoKbps);
    }
    calculate();
}

void DiskSpaceModel::barScrolled(int& position)
{
    // The bar reaches past 6000 but stops there.
    if (position > kVideoKbpsMax)
        position = kVideoKbpsMax;
    else
        write(videoKbpsBox, position, &DiskSpaceModel::afterVideoKbps);
    calculate();
}

void DiskSpaceModel::barChanged()
{
    const int p = videoBar;
    if (p > kVideoKbpsMax)
        setScrollPosition(kVideoKbpsMax);
    else
        write(videoKbpsBox, p, &DiskSpaceModel::afterVideoKbps);
    calculate();
}

void DiskSpaceModel::afterAudioCodec()
{
    const int codec = audioCodecList.index;
    if (codec < 0)
        return;
    audioList.clear();
    if (codec == 0) {
        audioList.enabled = true;
        customAudioBox.enabled = false;
    }
    const PresetList list = presetList(diskSpaceAudioKind(codec));
    audioList.load(list.entries, list.defaultIndex);
    afterAudioEntry();
    if (codec != 0) {
        check(presetAudioChoice, customAudioChoice, &DiskSpaceModel::afterPresetAudioChosen);
        afterPresetAudioChosen();
    }
}

void DiskSpaceModel::afterAudioEntry()
{
    const int codec = audioCodecList.index;
    if (codec >= 0)
        audioRate_ = audioByteRate(diskSpaceAudioKind(codec), audioList.index);
    calculate();
}

void DiskSpaceModel::takeCustomBitrate()
{
    if (customAudioBox.inRange()) {
        audioRate_ = customAudioByteRate(customAudioBox.value());
        customAudioBox.refused = false;
    } else {
        customAudioBox.refused = true;
    }
}

void DiskSpaceModel::afterCustomAudioKbps()
{
    if (!customAudioBox.enabled)
        return;
    takeCustomBitrate();
    calculate();
}

void DiskSpaceModel::afterPresetAudioChosen()
{
    flags_.customAudio = false;
    customAudioBox.enabled = false;
    audioList.enabled = true;
    afterAudioEntry();
    calculate();
}

void DiskSpaceModel::afterCustomAudioChosen()
{
    flags_.customAudio = true;
    audioCodecList.select(0);
    afterAudioCodec();
    customAudioBox.enabled = true;
    // The box may still hold a number it refused: that one is not used.
    takeCustomBitrate();
    audioList.enabled = false;
    calculate();
}

// The settings file's steps.

void DiskSpaceModel::restoreBarPosition(long long kbps)
{
    // A bar position past the spin box's range would leave the two apart;
    // both stop at 6000 instead.
    setScrollPosition(static_cast<int>(std::clamp<long long>(kbps, INT32_MIN, kVideoKbpsMax)));
    barChanged();
}

void DiskSpaceModel::restoreMinutes(long long minutes)
{
    write(minutesBox, minutes, &DiskSpaceModel::onDuration);
}

void DiskSpaceModel::restoreSeconds(long long seconds)
{
    write(secondsBox, seconds, &DiskSpaceModel::onDuration);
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

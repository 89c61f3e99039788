/*
 * Runs the page as a cascade: a user action writes its control, the matching after... handler
 * updates the audio rate, the unit or the shared codec flag, and calculate recomputes the size.
 * calculate and updateLabels store only a snapshot of the figures; report turns it into text when
 * somebody reads it. Handlers may re-enter one another through write and select, whose result
 * decides whether the next handler runs. The window has to call setOnScreen(true) before
 * pageShown, since calculate returns at once off screen.
 */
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

// A proposed 6100 is cut to 6000 by barScrolled, which then leaves the box alone; the bar takes
// 6000, and barChanged writes that to the box. The position must be stored before barChanged,
// which reads it from videoBar.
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

// The handler runs only when select returns true, as for the other radio buttons of the page.
void DiskSpaceModel::chooseDivx3()
{
    if (select(divx3Choice, divx4Choice))
        afterDivx3Chosen();
}

void DiskSpaceModel::chooseDivx4()
{
    if (select(divx4Choice, divx3Choice))
        afterDivx4Chosen();
}

void DiskSpaceModel::usePresetAudio()
{
    if (select(presetAudioChoice, customAudioChoice))
        afterPresetAudioChosen();
}

void DiskSpaceModel::useCustomAudio()
{
    if (select(customAudioChoice, presetAudioChoice))
        afterCustomAudioChosen();
}

void DiskSpaceModel::showKilobytes()
{
    if (select(kilobytesChoice, megabytesChoice))
        afterKilobytes();
}

void DiskSpaceModel::showMegabytes()
{
    if (select(megabytesChoice, kilobytesChoice))
        afterMegabytes();
}

// Puts the audio side back to the first codec and its default entry on each showing, while the
// codec flag and the unit keep their values and are only shown on their buttons.
void DiskSpaceModel::pageShown()
{
    // Set first because the button handlers below already recompute, before the codec list is
    // reset.
    audioRate_ = audioByteRate(AudioKind::Mp3, presetList(AudioKind::Mp3).defaultIndex);
    if (flags_.divx4) {
        if (select(divx4Choice, divx3Choice))
            afterDivx4Chosen();
    } else if (select(divx3Choice, divx4Choice)) {
        afterDivx3Chosen();
    }
    if (showKB_) {
        if (select(kilobytesChoice, megabytesChoice))
            afterKilobytes();
    } else if (select(megabytesChoice, kilobytesChoice)) {
        afterMegabytes();
    }
    audioCodecList.select(0);
    afterAudioCodec();
    calculate();
}

// The handlers.

void DiskSpaceModel::calculate()
{
    if (!onScreen_)
        return;
    // The lambdas put a value back into a box. When write returns true, onDuration re-enters
    // calculate, so a whole inner pass can finish before the size is computed here.
    checkDuration(
        minutesBox, secondsBox, minutes_, seconds_, totalSeconds_, asker_,
        [this](long long v) {
            if (minutesBox.write(v))
                onDuration();
        },
        [this](long long v) {
            if (secondsBox.write(v))
                onDuration();
        });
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

// Formats at most once per recomputation. The reference is to a member, so its texts change when
// report is called after a later calculate.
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

// The flag is shared with the Bitrate page, but only this page is recomputed here.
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

// Only stores the position and does not run barChanged, so the box can move the bar without
// starting a loop. The upper limit lies past 6000, which the callers handle.
void DiskSpaceModel::setScrollPosition(int position)
{
    videoBar = std::clamp(position, 0, kVideoScrollMax);
}

// Keeps box and bar together. A value of 7000 is rewritten as 6000 and the handler runs again;
// that inner pass finds it in range and moves the bar. Off screen the bar stays where it is.
void DiskSpaceModel::afterVideoKbps()
{
    const int v = videoKbpsBox.value();
    if (v >= kVideoKbpsMin && v <= kVideoKbpsMax) {
        if (onScreen_)
            setScrollPosition(v);
    } else if (v < kVideoKbpsMin) {
        if (videoKbpsBox.write(kVideoKbpsMin))
            afterVideoKbps();
    } else {
        if (videoKbpsBox.write(kVideoKbpsMax))
            afterVideoKbps();
    }
    calculate();
}

void DiskSpaceModel::barScrolled(int& position)
{
    // The bar reaches past 6000 but stops there.
    if (position > kVideoKbpsMax)
        position = kVideoKbpsMax;
    else if (videoKbpsBox.write(position))
        afterVideoKbps();
    calculate();
}

void DiskSpaceModel::barChanged()
{
    const int p = videoBar;
    if (p > kVideoKbpsMax)
        setScrollPosition(kVideoKbpsMax);
    else if (videoKbpsBox.write(p))
        afterVideoKbps();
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
        if (select(presetAudioChoice, customAudioChoice))
            afterPresetAudioChosen();
        // Runs even if the preset button was checked already and select returned false: codecs
        // other than the first take no custom bitrate, so the flag and the box must be cleared in
        // both cases.
        afterPresetAudioChosen();
    }
}

// Overwrites audioRate_ with the preset's rate, so a custom rate has to be taken after this has
// run, not before.
void DiskSpaceModel::afterAudioEntry()
{
    const int codec = audioCodecList.index;
    if (codec >= 0)
        audioRate_ = audioByteRate(diskSpaceAudioKind(codec), audioList.index);
    calculate();
}

// Text typed while the box is disabled stays in it but does not reach the rate until custom audio
// is chosen.
void DiskSpaceModel::afterCustomAudioKbps()
{
    if (!customAudioBox.enabled)
        return;
    takeCustomBitrate(customAudioBox, audioRate_);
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
    // This loads the preset list, sets a preset rate and disables the custom box. Enabling the box
    // and taking its bitrate must therefore come afterwards, or both would be undone.
    afterAudioCodec();
    customAudioBox.enabled = true;
    // The box may still hold a number it refused: that one is not used.
    takeCustomBitrate(customAudioBox, audioRate_);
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

// Off screen this only fills the box; the duration is read from it by the first calculate once the
// page is shown.
void DiskSpaceModel::restoreMinutes(long long minutes)
{
    if (minutesBox.write(minutes))
        onDuration();
}

void DiskSpaceModel::restoreSeconds(long long seconds)
{
    if (secondsBox.write(seconds))
        onDuration();
}

// Gives eleven lines after a computation: the size, three summary lines and seven stream lines.
// Before that there is one empty line.
std::vector<std::string> DiskSpaceModel::reportLines() const
{
    const Report& r = report();
    std::vector<std::string> lines{r.size};
    lines.insert(lines.end(), r.summary.begin(), r.summary.end());
    lines.insert(lines.end(), r.streams.begin(), r.streams.end());
    return lines;
}

}  // namespace vennaro

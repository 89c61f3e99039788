/*
 * Runs the bitrate page without any widgets: user actions and restored settings change boxes,
 * lists and choices, and the matching after... handler brings the rest into line. Most handlers
 * end in calculate, which settles duration, target and audio size, computes the bitrate and calls
 * updateLabels. Both copy their results into shown_ and mark the report stale; report() builds the
 * texts from that copy when asked. The codec and custom-audio flags live in the SharedFlags passed
 * in, so they can change outside this class, and pageShown picks up a changed codec.
 */
#include "core/bitrate/bitratemodel.h"

#include <algorithm>

#include "core/audio/audio.h"
#include "core/facts.h"
#include "core/messages.h"
#include "core/model/duration.h"

namespace vennaro {

namespace {

// Label and pattern pairs divided by bars; the dialog's filterIndex counts these pairs from 1.
constexpr std::string_view kMp3FileFilter = "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*";
constexpr std::string_view kAc3FileFilter = "AC3 files (*.ac3)|*.ac3|All files (*.*)|*.*";
constexpr std::string_view kOpenDialogTitle = "Select Audio File...";

std::vector<std::string> listOf(std::span<const std::string_view> texts)
{
    return {texts.begin(), texts.end()};
}

// Works for any entry type with a text member, here the target presets and the frame rates.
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
    // File entries and an empty selection have no kind. Callers then leave the audio rate and
    // caption as they are.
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
    : minutesBox(kMinutesMin, kMinutesMax, kDefaultMinutes), secondsBox(kSecondsMin, kSecondsMax, kDefaultSeconds),
      customSizeBox(kCustomSizeMin, kCustomSizeMax, kDefaultCustomSizeMB),
      customAudioBox(kBitrateCustomAudioMin, kBitrateCustomAudioMax, kDefaultCustomAudioKbps), flags_(flags),
      asker_(asker), separator_(std::move(decimalSeparator))
{
    // Only fills the lists; no handler runs, so nothing is computed and the asker is not called.
    // The frame rate sits at index 0 until start() selects the default.
    sizePresetList.items = textsOf(targetPresets);
    frameRateList.items = textsOf(frameRates);
    frameRateList.index = 0;
    audioCodecList.items = listOf(bitrateAudioCodecNames);
}

void BitrateModel::start()
{
    // Sets the opening state without calculating. The codec flag is set here but not the DivX
    // choice; pageShown brings the two together.
    frameRateList.select(kDefaultFrameRateIndex);
    customSize_ = false;
    customSizeBox.enabled = false;
    sizePresetList.enabled = true;
    flags_.divx4 = true;
}

// User actions.

void BitrateModel::setMinutes(std::string_view text)
{
    minutesBox.setText(text);
    afterMinutes();
}

void BitrateModel::setSeconds(std::string_view text)
{
    secondsBox.setText(text);
    afterSeconds();
}

void BitrateModel::setCustomSize(std::string_view text)
{
    // The box must take the text first, because the handler reads the number back from it.
    customSizeBox.setText(text);
    afterCustomSize();
}

void BitrateModel::setCustomAudioKbps(std::string_view text)
{
    customAudioBox.setText(text);
    afterCustomAudioKbps();
}

void BitrateModel::choosePreset(int index)
{
    // Recalculates in custom-size mode too, but the preset is ignored there until customSize_ is
    // false.
    sizePresetList.select(index);
    calculate();
}

void BitrateModel::chooseFrameRate(int index)
{
    // The frame rate has no part in the bitrate, so refreshing the labels is enough.
    frameRateList.select(index);
    updateLabels();
}

void BitrateModel::chooseAudioCodec(int index)
{
    audioCodecList.select(index);
    afterAudioCodec();
}

void BitrateModel::chooseAudioEntry(int index)
{
    audioList.select(index);
    afterAudioEntry();
}

void BitrateModel::usePresetSize()
{
    // The handler runs only when select returns true. The other paired choices below work the same
    // way.
    if (select(presetSizeChoice, customSizeChoice))
        afterPresetSizeChosen();
}

void BitrateModel::useCustomSize()
{
    if (select(customSizeChoice, presetSizeChoice))
        afterCustomSizeChosen();
}

void BitrateModel::chooseDivx3()
{
    if (select(divx3Choice, divx4Choice))
        afterDivx3Chosen();
}

void BitrateModel::chooseDivx4()
{
    if (select(divx4Choice, divx3Choice))
        afterDivx4Chosen();
}

void BitrateModel::usePresetAudio()
{
    if (select(presetAudioChoice, customAudioChoice))
        afterPresetAudioChosen();
}

void BitrateModel::useCustomAudio()
{
    if (select(customAudioChoice, presetAudioChoice))
        afterCustomAudioChosen();
}

void BitrateModel::setRounding(bool checked)
{
    // An unchanged check mark must not trigger another calculation and its possible warnings.
    if (roundingBox.checked == checked)
        return;
    roundingBox.checked = checked;
    afterRounding();
}

void BitrateModel::setSaveOnExit(bool checked)
{
    saveOnExitBox.checked = checked;
}

void BitrateModel::pageShown()
{
    // The codec may have changed on the other page.
    if (flags_.divx4) {
        // When the choice has to be switched, its handler already calculates; the call at the end
        // also covers the case where it was right.
        if (select(divx4Choice, divx3Choice))
            afterDivx4Chosen();
    } else if (select(divx3Choice, divx4Choice)) {
        afterDivx3Chosen();
    }
    calculate();
}

// The handlers.

void BitrateModel::calculate()
{
    // A bad value warns, then goes back to the last accepted one; writing it
    // back recomputes at once, and the rest below runs on that same state.
    checkDuration(
        minutesBox, secondsBox, minutes_, seconds_, totalSeconds_, asker_,
        [this](long long v) {
            if (minutesBox.write(v))
                afterMinutes();
        },
        [this](long long v) {
            if (secondsBox.write(v))
                afterSeconds();
        });

    // targetMB_ still holds the last accepted size when the box is out of range. That size is
    // written back, and if the write returns true, afterCustomSize runs inside this call before
    // the rest continues.
    if (customSize_) {
        const int c = customSizeBox.value();
        if (c < kCustomSizeMin || c > kCustomSizeMax) {
            asker_.warning(customSizeRangeMessage());
            if (customSizeBox.write(targetMB_))
                afterCustomSize();
        } else {
            targetMB_ = c;
        }
    } else {
        targetMB_ = presetTargetMB(sizePresetList.index);
    }

    // A chosen file has already set the audio size.
    const int codec = audioCodecList.index;
    // Everything but a file entry is sized from rate and length: 100 seconds at 16000 bytes per
    // second are 1,600,000 bytes. An empty codec selection counts here too, with whatever rate is
    // current.
    if (codec != BitrateMp3File && codec != BitrateAc3File)
        audioBytes_ = streamBytes(totalSeconds_, audioRate_);

    bitrate_ = computeBitrate(totalSeconds_, targetMB_, audioBytes_, flags_.divx4);
    videoBytes_ = bitrate_.videoBytes;
    // The report is built from these copies, so a later change to round_ or another field does not
    // show until the next calculation.
    shown_.bitrate = bitrate_;
    shown_.round = round_;
    shown_.computed = true;
    reportStale_ = true;
    updateLabels();
}

void BitrateModel::updateLabels()
{
    // Passing the current rate as the fallback keeps it when nothing valid is selected.
    frameRate_ = frameRateFor(frameRateList.index, frameRate_);
    shown_.totalSeconds = totalSeconds_;
    shown_.audioBytes = audioBytes_;
    shown_.videoBytes = videoBytes_;
    shown_.frameRate = frameRate_;
    shown_.audioRate = audioRate_;
    shown_.targetMB = targetMB_;
    shown_.labelled = true;
    // File entries have no kind and leave the old caption standing, which is why finishFileChoice
    // clears it.
    if (const auto kind = presetKind(audioCodecList.index))
        shown_.caption = std::pair{*kind, audioList.index};
    reportStale_ = true;
}

// Builds the texts only if something changed since the last call. The returned reference is to
// report_, so a later call may overwrite what it shows; copy it to keep it.
const BitrateModel::Report& BitrateModel::report() const
{
    if (!reportStale_)
        return report_;
    reportStale_ = false;
    // The bitrate and the labels are tracked apart because chooseFrameRate can fill the labels
    // before anything was calculated. The bitrate text then stays as it was.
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
    // The vennaro:: prefix is needed: without it the name would find this member instead of the
    // free function.
    return shown_.caption ? vennaro::audioGroupCaption(shown_.caption->first, shown_.caption->second)
                          : std::string(kAudioGroupPlainCaption);
}

void BitrateModel::afterCustomSize()
{
    // A size no larger than the audio marks the box as refused and stops here, so targetMB_ and
    // the bitrate keep their values. Equal sizes are refused as well.
    const long long v = customSizeBox.value();
    if (!customSizeHoldsAudio(audioBytes_, v)) {
        customSizeBox.refused = true;
        return;
    }
    customSizeBox.refused = false;
    calculate();
}

void BitrateModel::afterPresetSizeChosen()
{
    // restoreTargetSize calls this without touching the choices first, so the select below sets
    // them and the handler runs once more. The recursion relies on select returning false once the
    // choice is already made.
    customSize_ = false;
    customSizeBox.enabled = false;
    sizePresetList.enabled = true;
    if (select(presetSizeChoice, customSizeChoice))
        afterPresetSizeChosen();
    calculate();
}

void BitrateModel::afterCustomSizeChosen()
{
    // The mirror of afterPresetSizeChosen, with the same reliance on select to end the recursion.
    customSize_ = true;
    sizePresetList.enabled = false;
    customSizeBox.enabled = true;
    if (select(customSizeChoice, presetSizeChoice))
        afterCustomSizeChosen();
    calculate();
}

void BitrateModel::afterDivx3Chosen()
{
    // The flag must change before calculate, which reads it to pick 1024 or 1000 bits per kilobit.
    flags_.divx4 = false;
    calculate();
}

void BitrateModel::afterDivx4Chosen()
{
    flags_.divx4 = true;
    calculate();
}

void BitrateModel::afterRounding()
{
    round_ = roundingBox.checked;
    calculate();
}

void BitrateModel::afterAudioCodec()
{
    switch (audioCodecList.index) {
    case BitrateMp3:
        audioList.clear();
        audioList.enabled = true;
        customAudioBox.enabled = false;
        // The list has to be loaded before afterAudioEntry, which turns its selected index into
        // the byte rate.
        audioList.load(presetList(AudioKind::Mp3).entries, presetList(AudioKind::Mp3).defaultIndex);
        audioFileCaption.enabled = false;
        audioFileButton.visible = false;
        afterAudioEntry();
        break;
    case BitrateWma1:
    case BitrateWma2: {
        audioList.clear();
        const PresetList wma = presetList(AudioKind::Wma1);  // one list for both versions
        audioList.load(wma.entries, wma.defaultIndex);
        audioFileCaption.enabled = false;
        audioFileButton.visible = false;
        // V1 and V2 share the entries but not the rates, so the rate is looked up by the codec
        // selected on the page: the default row gives 15999 or 16005.
        afterAudioEntry();
        // A typed custom bitrate never applies to WMA.
        if (select(presetAudioChoice, customAudioChoice))
            afterPresetAudioChosen();
        // Needed even if the choice was already on preset audio, because this branch does not
        // enable the list or disable the custom box itself.
        afterPresetAudioChosen();
        break;
    }
    case BitrateMp3File:
        // If the dialog is cancelled, the codec stays on the file entry, the list and custom box
        // stay disabled, and the audio size keeps its former value.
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
    // A first choice sets the filter and locks the other audio inputs. Choosing again reuses the
    // filter stored then.
    if (!again) {
        audioList.enabled = false;
        customAudioBox.enabled = false;
        fileDialog_.filter = filter;
        fileDialog_.filterIndex = 1;
    }
    // The dialog opens where the last file was, or in the remembered folder.
    const std::string dir = fileDialog_.fileName.empty() ? lastDir_ : fileDialog_.folder;
    const auto file =
        asker_.openFile({std::string(kOpenDialogTitle), fileDialog_.filter, fileDialog_.filterIndex, dir});
    // Returns before anything about the file is stored, so an earlier file and its size stay in
    // force.
    if (!file)
        return false;
    fileDialog_.fileName = file->path;
    fileDialog_.folder = file->folder;

    audioFileCaption.enabled = true;
    audioFileCaption.hint = file->displayPath;
    audioFileCaption.text = "Audio File: " + file->displayName;

    // Only the size counts; the file is never opened. One that cannot be
    // measured is treated as larger than any target.
    audioFileSize_ = file->size.value_or(0);
    // The missing size is tested on its own because it was replaced by 0, which would fit any
    // target. A file that does not fit only warns: audioBytes_ keeps its old value, yet the name
    // is shown and the choice counts as made.
    if (!file->size || !audioFileFitsTarget(audioFileSize_, targetMB_))
        asker_.warning(again ? kAudioFileTooLargeAgainMessage : kAudioFileTooLargeMessage);
    else
        audioBytes_ = audioFileSize_;
    // For a file entry this leaves audioRate_ alone and only recalculates with the new size.
    afterAudioEntry();
    return true;
}

void BitrateModel::finishFileChoice()
{
    // Comes after the calculation, since updateLabels does not touch the caption for a file. The
    // group then reads plain "Audio Options".
    shown_.caption.reset();
    reportStale_ = true;
    audioFileButton.visible = true;
}

void BitrateModel::chooseAudioFileAgain()
{
    audioList.clear();
    // The caption changes only if a file was picked, but the list above is cleared either way.
    if (chooseAudioFile(fileDialog_.filter, true))
        audioBitrateCaption.text = "Audio Bitrate: ";
}

void BitrateModel::afterAudioEntry()
{
    // An index outside the list, such as -1, still gives a rate: the default entry's.
    if (const auto kind = presetKind(audioCodecList.index))
        audioRate_ = audioByteRate(*kind, audioList.index);
    calculate();
}

void BitrateModel::afterCustomAudioKbps()
{
    // A number entered while the box is disabled stays there unused until afterCustomAudioChosen
    // takes it up.
    if (!customAudioBox.enabled)
        return;
    takeCustomBitrate(customAudioBox, audioRate_);
    calculate();
}

void BitrateModel::afterPresetAudioChosen()
{
    // afterAudioEntry puts the rate back to the selected list entry, replacing a custom one.
    flags_.customAudio = false;
    audioList.enabled = true;
    customAudioBox.enabled = false;
    afterAudioEntry();
    calculate();
}

void BitrateModel::afterCustomAudioChosen()
{
    // The order matters: switching to MP3 runs afterAudioCodec, which enables the list, disables
    // the custom box and sets the rate to the default preset, 16000 bytes per second. The custom
    // box and its rate must therefore follow it, and the list has to be disabled again afterwards.
    flags_.customAudio = true;
    audioList.enabled = false;
    audioCodecList.select(BitrateMp3);
    afterAudioCodec();
    customAudioBox.enabled = true;
    // The box may still hold a number it refused: that one is not used.
    takeCustomBitrate(customAudioBox, audioRate_);
    audioList.enabled = false;
    calculate();
}

// The settings file's steps.

void BitrateModel::restoreCodec(bool divx4)
{
    // Set outright, because the handlers run only if the choice really switches.
    flags_.divx4 = divx4;
    if (divx4) {
        if (select(divx4Choice, divx3Choice))
            afterDivx4Chosen();
    } else if (select(divx3Choice, divx4Choice)) {
        afterDivx3Chosen();
    }
}

void BitrateModel::restoreMinutes(long long minutes)
{
    if (minutesBox.write(minutes))
        afterMinutes();
}

void BitrateModel::restoreSeconds(long long seconds)
{
    if (secondsBox.write(seconds))
        afterSeconds();
}

void BitrateModel::restoreTargetSize(bool custom, long long customMB)
{
    // Set before the size is written, so that a calculation started by afterCustomSize reads the
    // box and not the preset list. afterCustomSizeChosen then runs even if the write changed
    // nothing, to set the choices and enabled states.
    customSize_ = custom;
    if (custom) {
        if (customSizeBox.write(customMB))
            afterCustomSize();
        afterCustomSizeChosen();
    } else {
        afterPresetSizeChosen();
    }
}

void BitrateModel::restorePreset(int index)
{
    // Unlike choosePreset this does not calculate; the index takes effect at the next calculation.
    sizePresetList.select(index);
}

void BitrateModel::restoreAudioCodec(int index)
{
    // Must come before restoreAudioEntry, since choosing a preset codec reloads the list and
    // selects its default. A file entry asks for the file, just as when the user picks it.
    chooseAudioCodec(index);
}

void BitrateModel::restoreAudioEntry(int index)
{
    chooseAudioEntry(index);
}

void BitrateModel::restoreCustomAudio(bool custom)
{
    flags_.customAudio = custom;
    if (custom) {
        if (select(customAudioChoice, presetAudioChoice))
            afterCustomAudioChosen();
    } else if (select(presetAudioChoice, customAudioChoice)) {
        afterPresetAudioChosen();
    }
}

void BitrateModel::restoreCustomBitrate(long long kbps)
{
    // The order against restoreCustomAudio is free: the number waits in the box if custom audio is
    // still off.
    if (customAudioBox.write(kbps))
        afterCustomAudioKbps();
}

void BitrateModel::restoreLastDir(std::string folder)
{
    lastDir_ = std::move(folder);
}

void BitrateModel::restoreRounding(bool round)
{
    // Switching rounding on goes through the check box and recalculates; switching it off only
    // clears the value that the next calculation copies.
    if (round)
        setRounding(true);
    else
        round_ = false;
}

// What a save writes.

std::string BitrateModel::lastDirToSave() const
{
    // The same rule the file dialog uses for its starting folder: the last picked file wins over
    // the restored one.
    return fileDialog_.fileName.empty() ? lastDir_ : fileDialog_.folder;
}

bool BitrateModel::customAudioToSave() const
{
    // The custom bitrate never comes back with an AC-3 file.
    return audioCodecList.index == BitrateAc3File ? false : flags_.customAudio;
}

// Ten lines in a fixed order: the bitrate, four labels and the five memo lines. Going through
// report() refreshes stale texts first.
std::array<std::string, 10> BitrateModel::reportLines() const
{
    const Report& r = report();
    return {r.kbps,    r.time,    r.audioGroup, r.audioSize, r.videoSize,
            r.memo[0], r.memo[1], r.memo[2],    r.memo[3],   r.memo[4]};
}

}  // namespace vennaro

// The Bitrate page's behaviour, without a window: its controls, its state
// and its handlers, which run each other as the page's controls would. The
// window shows the controls and hands every user action to the handler of
// the same name; vennaro-calc drives the same handlers from its options.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/bitrate/bitratecalc.h"
#include "core/model/controls.h"

namespace vennaro {

class BitrateModel {
public:
    BitrateModel(SharedFlags& flags, Asker& asker, std::string decimalSeparator);

    // The window's start, before the settings are applied.
    void start();

    // User actions. A spin box's handler gets the box's new text; a list's,
    // the entry chosen; a radio button's runs when it becomes checked.
    void setMinutes(std::string_view text);
    void setSeconds(std::string_view text);
    void setCustomSize(std::string_view text);
    void setCustomAudioKbps(std::string_view text);
    void choosePreset(int index);
    void chooseFrameRate(int index);  // updateLabels
    void chooseAudioCodec(int index);
    void chooseAudioEntry(int index);
    void usePresetSize();
    void useCustomSize();
    void chooseDivx3();
    void chooseDivx4();
    void usePresetAudio();
    void useCustomAudio();
    void setRounding(bool checked);
    void setSaveOnExit(bool checked);
    void chooseAudioFileAgain();
    // The page comes on screen: the shared codec flag shows on its buttons,
    // then everything is recomputed.
    void pageShown();

    // Steps the settings file applies, as its load steps say.
    void calculate();
    void restoreCodec(bool divx4);
    void restoreMinutes(long long minutes);
    void restoreSeconds(long long seconds);
    void restoreTargetSize(bool custom, long long customMB);
    void restorePreset(int index);
    void restoreAudioCodec(int index);
    void restoreAudioEntry(int index);
    void restoreCustomAudio(bool custom);
    void restoreCustomBitrate(long long kbps);
    void restoreLastDir(std::string folder);
    void restoreRounding(bool round);

    // Controls.
    Toggle presetSizeChoice{true}, customSizeChoice, divx3Choice, divx4Choice;
    SpinControl minutesBox, secondsBox, customSizeBox, customAudioBox;
    ListControl sizePresetList, frameRateList, audioCodecList, audioList;
    Toggle presetAudioChoice, customAudioChoice, roundingBox, saveOnExitBox{true};
    Toggle audioFileButton;
    Caption audioFileCaption{"Audio File: ", {}, false};
    Caption audioBitrateCaption{"Bitrate: ", {}, true};

    // What the page shows.
    struct Report {
        std::string kbps = "0 kbps";
        bool audioExceedsTarget = false;  // the figure in red
        std::string time = "Total Time: ";
        std::string audioSize = "Audio Size: ";
        std::string videoSize = "Video Size: ";
        std::string audioGroup = std::string(kAudioGroupPlainCaption);
        std::array<std::string, 5> memo;
    };
    // Made from the figures as the last recomputation left them.
    const Report& report() const;
    // The result and the report in the lines vennaro-calc prints.
    std::array<std::string, 10> reportLines() const;
    // The audio group's caption alone.
    std::string audioGroupCaption() const;

    // The page's state, for the settings file and vennaro-calc.
    std::int32_t acceptedMinutes() const { return minutes_; }
    std::int32_t acceptedSeconds() const { return seconds_; }
    std::uint32_t totalSeconds() const { return totalSeconds_; }
    std::int32_t targetMB() const { return targetMB_; }
    std::int32_t audioRate() const { return audioRate_; }
    std::uint64_t audioBytes() const { return audioBytes_; }
    std::uint64_t videoBytes() const { return videoBytes_; }
    bool customSize() const { return customSize_; }
    bool roundValues() const { return round_; }
    double frameRate() const { return frameRate_; }
    const Bitrate& bitrate() const { return bitrate_; }
    // The audio file chosen in this run (bytes); empty when none was.
    const std::string& chosenFile() const { return fileDialog_.fileName; }
    // "Last Dir" as a save writes it: the chosen file's folder, or the one
    // the settings file gave.
    std::string lastDirToSave() const;
    // The custom flag as a save writes it: never with an AC-3 file.
    bool customAudioToSave() const;

private:
    void updateLabels();
    void afterMinutes() { calculate(); }
    void afterSeconds() { calculate(); }
    void afterCustomSize();
    void afterCustomAudioKbps();
    void afterAudioCodec();
    void afterAudioEntry();
    void afterPresetSizeChosen();
    void afterCustomSizeChosen();
    void afterDivx3Chosen();
    void afterDivx4Chosen();
    void afterPresetAudioChosen();
    void afterCustomAudioChosen();
    void afterRounding();
    bool chooseAudioFile(const std::string& filter, bool again);
    void finishFileChoice();

    SharedFlags& flags_;
    Asker& asker_;
    std::string separator_;
    Bitrate bitrate_;

    // The report's texts are made when they are read, from what calculate and
    // updateLabels saw: a cascade of recomputations formats only once.
    struct Shown {
        Bitrate bitrate;
        bool round = false;
        bool computed = false;  // until the first calculate, the start texts
        std::uint32_t totalSeconds = 0;
        std::uint64_t audioBytes = 0, videoBytes = 0;
        double frameRate = 0;
        std::int32_t audioRate = 0, targetMB = 0;
        bool labelled = false;                             // until the first updateLabels, the start texts
        std::optional<std::pair<AudioKind, int>> caption;  // nothing: the plain caption
    } shown_;
    mutable Report report_;
    mutable bool reportStale_ = false;

    // What the page keeps between its handlers.
    std::int32_t minutes_ = 0;
    std::int32_t seconds_ = 0;  // last accepted seconds, restored on a bad value
    std::uint32_t totalSeconds_ = 0;
    bool customSize_ = false;
    std::int32_t targetMB_ = 0;
    std::int32_t audioRate_ = 0;
    std::uint64_t audioBytes_ = 0;
    std::uint64_t videoBytes_ = 0;
    bool round_ = false;
    double frameRate_ = 0;
    std::uint64_t audioFileSize_ = 0;
    std::string lastDir_;  // bytes, as the settings file had it
    struct {
        std::string filter = "AC-3 Dolby Digital (*.ac3)|*.ac3|MPEG Layer-3 (*.mp3)|*.mp3|All Files|*.*";
        int filterIndex = 1;
        std::string fileName;  // the last chosen file (bytes), empty until one is chosen
        std::string folder;    // its folder (bytes), with a trailing separator
    } fileDialog_;
};

}  // namespace vennaro

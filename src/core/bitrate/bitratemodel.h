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
    void FormCreate();

    // User actions. A spin box's handler gets the box's new text; a list's,
    // the entry chosen; a radio button's runs when it becomes checked.
    void MinutesEditChange(std::string_view text);
    void SecondsEditChange(std::string_view text);
    void CustomMBEditChange(std::string_view text);
    void AudioBitrateEditChange(std::string_view text);
    void PresetsComboBoxChange(int index);
    void FrameComboBoxChange(int index);  // SetLabels
    void AudioCodecComboBoxChange(int index);
    void AudioComboBoxChange(int index);
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void RadioButton6Click();
    void RoundValuesCheckBoxClick(bool checked);
    void SaveSettingsCheckClick(bool checked);
    void AC3ButtonClick();
    // The page comes on screen: the shared codec flag shows on its buttons,
    // then everything is recomputed.
    void PageEntered();

    // Steps the settings file applies, as its load steps say.
    void CalcIt();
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
    Toggle RadioButton1{true}, RadioButton2, RadioButton3, RadioButton4;
    SpinControl MinutesEdit, SecondsEdit, CustomMBEdit, AudioBitrateEdit;
    ListControl PresetsComboBox, FrameComboBox, AudioCodecComboBox, AudioComboBox;
    Toggle RadioButton5, RadioButton6, RoundValuesCheckBox, SaveSettingsCheck{true};
    Toggle AC3Button;
    Caption AC3Label{"Audio File: ", {}, false};
    Caption BitrateLabel{"Bitrate: ", {}, true};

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
    std::int32_t acceptedMinutes() const { return Minutes1; }
    std::int32_t acceptedSeconds() const { return Seconds1; }
    std::uint32_t totalSeconds() const { return TotalSeconds1; }
    std::int32_t targetMB() const { return TargetMB; }
    std::int32_t audioRate() const { return AudioRate1; }
    std::uint64_t audioBytes() const { return AudioBytes1; }
    std::uint64_t videoBytes() const { return VideoBytes1; }
    bool customSize() const { return CustomSize; }
    bool roundValues() const { return RoundValues; }
    double frameRate() const { return FrameRate; }
    const Bitrate& bitrate() const { return bitrate_; }
    // The audio file chosen in this run (bytes); empty when none was.
    const std::string& chosenFile() const { return OpenDialog1.fileName; }
    // "Last Dir" as a save writes it: the chosen file's folder, or the one
    // the settings file gave.
    std::string lastDirToSave() const;
    // The custom flag as a save writes it: never with an AC-3 file.
    bool customAudioToSave() const;

private:
    void SetLabels();
    void onMinutesEdit() { CalcIt(); }
    void onSecondsEdit() { CalcIt(); }
    void onCustomMBEdit();
    void onAudioBitrateEdit();
    void onAudioCodecComboBox();
    void onAudioComboBox();
    void onRadioButton1();
    void onRadioButton2();
    void onRadioButton3();
    void onRadioButton4();
    void onRadioButton5();
    void onRadioButton6();
    void onRoundValuesCheckBox();
    // Checks `button` (its partner unchecks); its handler runs when it was unchecked.
    void check(Toggle& button, Toggle& partner, void (BitrateModel::*handler)());
    // A value written into a box; its handler runs when the shown text changes.
    void write(SpinControl& box, long long value, void (BitrateModel::*handler)());
    bool chooseAudioFile(const std::string& filter, bool again);
    void finishFileChoice();
    void takeCustomBitrate();

    SharedFlags& flags_;
    Asker& asker_;
    std::string separator_;
    Bitrate bitrate_;

    // The report's texts are made when they are read, from what CalcIt and
    // SetLabels saw: a cascade of recomputations formats only once.
    struct Shown {
        Bitrate bitrate;
        bool round = false;
        bool computed = false;  // until the first CalcIt, the start texts
        std::uint32_t totalSeconds = 0;
        std::uint64_t audioBytes = 0, videoBytes = 0;
        double frameRate = 0;
        std::int32_t audioRate = 0, targetMB = 0;
        bool labelled = false;                             // until the first SetLabels, the start texts
        std::optional<std::pair<AudioKind, int>> caption;  // nothing: the plain caption
    } shown_;
    mutable Report report_;
    mutable bool reportStale_ = false;

    // The Part's state.
    std::int32_t Minutes1 = 0;
    std::int32_t Seconds1 = 0;  // last accepted seconds, restored on a bad value
    std::uint32_t TotalSeconds1 = 0;
    bool CustomSize = false;
    std::int32_t TargetMB = 0;
    std::int32_t AudioRate1 = 0;
    std::uint64_t AudioBytes1 = 0;
    std::uint64_t VideoBytes1 = 0;
    bool RoundValues = false;
    double FrameRate = 0;
    std::uint64_t AudioFileSize = 0;
    std::string LastDir;  // bytes, as the settings file had it
    struct {
        std::string filter = "AC-3 Dolby Digital (*.ac3)|*.ac3|MPEG Layer-3 (*.mp3)|*.mp3|All Files|*.*";
        int filterIndex = 1;
        std::string fileName;  // the last chosen file (bytes), empty until one is chosen
        std::string folder;    // its folder (bytes), with a trailing separator
    } OpenDialog1;
};

}  // namespace vennaro

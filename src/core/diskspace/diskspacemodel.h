// The Disk Space page's behaviour, without a window: its controls, its
// state and its handlers. Nothing is computed while the page is not on
// screen; the window says when it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/diskspace/diskspacecalc.h"
#include "core/model/controls.h"

namespace vennaro {

class DiskSpaceModel {
public:
    DiskSpaceModel(SharedFlags& flags, Asker& asker, std::string decimalSeparator);

    // The page is on screen, or no longer; nothing is computed off screen.
    void setOnScreen(bool onScreen) { onScreen_ = onScreen; }
    bool onScreen() const { return onScreen_; }

    // User actions, as on the Bitrate page.
    void MinutesEdit2Change(std::string_view text);
    void SecondsEdit2Change(std::string_view text);
    void vbSpinChange(std::string_view text);
    // The user moved the bar (arrows, page, keys, thumb) to `proposed`: the
    // scroll handler may move it, then the bar takes it and the change
    // handler runs.
    void vbScrollBarMoved(int proposed);
    void AudioBitrateEdit2Change(std::string_view text);
    void AudioCodecComboBox2Change(int index);
    void AudioComboBox2Change(int index);
    void RadioButton7Click();
    void RadioButton8Click();
    void RadioButton9Click();
    void RadioButton10Click();
    void kbRadioButtonClick();
    void mbRadioButtonClick();
    // Runs each time the page comes on screen.
    void PageEntered();

    // The page's computation and its report (nothing while off screen).
    void CalcDiskSpace();

    // The settings file's steps.
    void restoreShowKB(bool showKB) { ShowKB = showKB; }
    void restoreBarPosition(long long kbps);  // then the bar's change handler
    void restoreMinutes(long long minutes);
    void restoreSeconds(long long seconds);

    // Controls.
    Toggle RadioButton7, RadioButton8;
    SpinControl MinutesEdit2, SecondsEdit2, vbSpin, AudioBitrateEdit2;
    int vbScrollBar;  // the bar's position
    Toggle RadioButton9{true}, RadioButton10, kbRadioButton, mbRadioButton;
    ListControl AudioCodecComboBox2, AudioComboBox2;

    // What the page shows: the figure and the two memos.
    // (All empty until the page is first computed.)
    struct Report {
        std::string size;
        std::vector<std::string> summary;
        std::vector<std::string> streams;
    };
    // Made from the figures as the last recomputation left them.
    const Report& report() const;
    std::vector<std::string> reportLines() const;

    // State, for the settings file and vennaro-calc.
    bool showKB() const { return ShowKB; }
    std::int32_t acceptedMinutes() const { return Minutes2; }
    std::int32_t acceptedSeconds() const { return Seconds2; }
    std::uint32_t totalSeconds() const { return TotalSeconds2; }
    std::int32_t audioRate() const { return AudioRate2; }
    const DiskSpace& space() const { return space_; }
    // The codec button the page's entry step checks and gives the focus.
    bool focusOnDivX4() const { return flags_.DivX4Codec; }

private:
    void SetLabels2();
    void onDuration() { CalcDiskSpace(); }
    void onVbSpin();
    void vbScrollBarScroll(int& position);
    void vbScrollBarChange();
    void setScrollPosition(int position);
    void onAudioBitrateEdit2();
    void onAudioCodecComboBox2();
    void onAudioComboBox2();
    void onRadioButton7();
    void onRadioButton8();
    void onRadioButton9();
    void onRadioButton10();
    void onKb();
    void onMb();
    void takeCustomBitrate();
    void check(Toggle& button, Toggle& partner, void (DiskSpaceModel::*handler)());
    void write(SpinControl& box, long long value, void (DiskSpaceModel::*handler)());

    SharedFlags& flags_;
    Asker& asker_;
    std::string separator_;
    bool onScreen_ = false;
    DiskSpace space_;

    // The report's texts are made when read, from what the last
    // CalcDiskSpace and SetLabels2 saw.
    struct Shown {
        bool computed = false, labelled = false;
        DiskSpace space;
        bool showKB = false, divx4 = false;
        int codecIndex = -1;
        std::uint32_t totalSeconds = 0;
        std::int32_t bar = 0, audioRate = 0;
    } shown_;
    mutable Report report_;
    mutable bool reportStale_ = false;

    // The Part's state.
    std::int32_t Minutes2 = 0;
    std::int32_t Seconds2 = 0;  // last accepted seconds, restored on a bad value
    std::uint32_t TotalSeconds2 = 0;
    std::int32_t AudioRate2 = 0;
    bool ShowKB = false;
};

}  // namespace vennaro

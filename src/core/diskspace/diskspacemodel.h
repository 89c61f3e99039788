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
    void setMinutes(std::string_view text);
    void setSeconds(std::string_view text);
    void setVideoKbps(std::string_view text);
    // The user moved the bar (arrows, page, keys, thumb) to `proposed`: the
    // scroll handler may move it, then the bar takes it and the change
    // handler runs.
    void moveVideoBar(int proposed);
    void setCustomAudioKbps(std::string_view text);
    void chooseAudioCodec(int index);
    void chooseAudioEntry(int index);
    void chooseDivx3();
    void chooseDivx4();
    void usePresetAudio();
    void useCustomAudio();
    void showKilobytes();
    void showMegabytes();
    // Runs each time the page comes on screen.
    void pageShown();

    // The page's computation and its report (nothing while off screen).
    void calculate();

    // The settings file's steps.
    void restoreShowKB(bool showKB) { showKB_ = showKB; }
    void restoreBarPosition(long long kbps);  // then the bar's change handler
    void restoreMinutes(long long minutes);
    void restoreSeconds(long long seconds);

    // Controls.
    Toggle divx3Choice, divx4Choice;
    SpinControl minutesBox, secondsBox, videoKbpsBox, customAudioBox;
    int videoBar;  // the bar's position
    Toggle presetAudioChoice{true}, customAudioChoice, kilobytesChoice, megabytesChoice;
    ListControl audioCodecList, audioList;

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
    bool showKB() const { return showKB_; }
    std::int32_t acceptedMinutes() const { return minutes_; }
    std::int32_t acceptedSeconds() const { return seconds_; }
    std::uint32_t totalSeconds() const { return totalSeconds_; }
    std::int32_t audioRate() const { return audioRate_; }
    const DiskSpace& space() const { return space_; }
    // The codec button the page's entry step checks and gives the focus.
    bool focusOnDivX4() const { return flags_.divx4; }

private:
    void updateLabels();
    void onDuration() { calculate(); }
    void afterVideoKbps();
    void barScrolled(int& position);
    void barChanged();
    void setScrollPosition(int position);
    void afterCustomAudioKbps();
    void afterAudioCodec();
    void afterAudioEntry();
    void afterDivx3Chosen();
    void afterDivx4Chosen();
    void afterPresetAudioChosen();
    void afterCustomAudioChosen();
    void afterKilobytes();
    void afterMegabytes();

    SharedFlags& flags_;
    Asker& asker_;
    std::string separator_;
    bool onScreen_ = false;
    DiskSpace space_;

    // The report's texts are made when read, from what the last
    // calculate and updateLabels saw.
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

    // What the page keeps between its handlers.
    std::int32_t minutes_ = 0;
    std::int32_t seconds_ = 0;  // last accepted seconds, restored on a bad value
    std::uint32_t totalSeconds_ = 0;
    std::int32_t audioRate_ = 0;
    bool showKB_ = false;
};

}  // namespace vennaro

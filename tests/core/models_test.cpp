// The pages' behaviour without a window: tables of user actions and what the
// page shows afterwards, the cascades and warnings included.
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#include "core/calculators.h"
#include "core/encode/choices.h"
#include "core/settings/settingstable.h"

using namespace vennaro;

namespace {

// Records warnings; answers the file dialog from a queue (empty: cancelled).
class RecordingAsker : public Asker {
public:
    // The text is copied into a string, because a view gives no promise to outlive the call.
    void warning(std::string_view text) override { warnings.emplace_back(text); }
    std::optional<ChosenFile> openFile(const FileRequest& request) override
    {
        // Recorded before the queue is looked at, so a cancelled request is counted as well. The
        // empty check has to come before front(), which is undefined on an empty deque.
        requests.push_back(request);
        if (files.empty())
            return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }

    std::vector<std::string> warnings;
    std::vector<FileRequest> requests;
    // Used up first in, first out. An entry without a value also reads as a cancelled dialog.
    std::deque<std::optional<ChosenFile>> files;
};

// A size without a value plays a file that could not be measured. The folder is always /music/,
// which lets a test tell the folder of a chosen file from one restored beforehand.
ChosenFile fileOfSize(std::optional<std::uint64_t> size, const std::string& name = "song.mp3")
{
    return {"/music/" + name, "/music/", "/music/" + name, name, size};
}

// A normal box adds nothing, so its expected text is the bare value. Otherwise " disabled" comes
// before " red", each with its own leading space, as in "192 disabled" or "7 red".
std::string flags(bool enabled, bool refused = false)
{
    return std::string(enabled ? "" : " disabled") + (refused ? " red" : "");
}

// What the Bitrate page shows, by name.
std::map<std::string, std::string> screen(const BitrateModel& m)
{
    const auto& r = m.report();
    // Colour and state are joined to the text, so one string comparison covers them all. The two
    // radios are joined as well: both checked would read "presetscustom" and neither would read
    // "", so expecting "presets" also proves the other one clear. The audio list reads as item
    // count and index: "0 #-1 disabled" is an empty list with nothing selected.
    std::map<std::string, std::string> s = {
        {"kbps", r.kbps + (r.audioExceedsTarget ? " red" : "")},
        {"time", r.time},
        {"group", r.audioGroup},
        {"audio", r.audioSize},
        {"video", r.videoSize},
        {"minutes", m.minutesBox.text()},
        {"seconds", m.secondsBox.text()},
        {"custom size", m.customSizeBox.text() + flags(m.customSizeBox.enabled, m.customSizeBox.refused)},
        {"custom audio", m.customAudioBox.text() + flags(m.customAudioBox.enabled, m.customAudioBox.refused)},
        {"audio list", std::to_string(m.audioList.items.size()) + " #" + std::to_string(m.audioList.index) +
                           flags(m.audioList.enabled)},
        {"audio codec", std::to_string(m.audioCodecList.index)},
        {"radios",
         std::string(m.presetAudioChoice.checked ? "presets" : "") + (m.customAudioChoice.checked ? "custom" : "")},
        {"file caption", m.audioFileCaption.text + flags(m.audioFileCaption.enabled)},
        {"file button", m.audioFileButton.visible ? "shown" : "hidden"},
        {"bitrate caption", m.audioBitrateCaption.text},
    };
    // Memo lines are numbered from 0, so "memo3" is the fourth line of the report.
    for (std::size_t i = 0; i < r.memo.size(); ++i)
        s["memo" + std::to_string(i)] = r.memo[i];
    return s;
}

// Runs one action written as "<what> <value>" on the Bitrate model.
void act(BitrateModel& m, RecordingAsker& asker, const std::string& action)
{
    // The first word picks the action and the rest of the line is its value. An action without a
    // value, such as "divx3", leaves the value empty.
    std::istringstream in(action);
    std::string what, value;
    in >> what;
    std::getline(in >> std::ws, value);
    // Converted only in the branches that call it, since std::stoi throws on text that is no
    // number. Edits such as "minutes abc" must reach the model as typed.
    const auto number = [&] {
        return std::stoi(value);
    };
    // "file" only queues an answer for the dialog, so it has to stand before the "codec" or
    // "again" action that opens it. FAIL() returns from the function it stands in, which is why
    // this one returns void.
    if (what == "minutes")
        m.setMinutes(value);
    else if (what == "seconds")
        m.setSeconds(value);
    else if (what == "size")
        m.setCustomSize(value);
    else if (what == "kbps")
        m.setCustomAudioKbps(value);
    else if (what == "preset")
        m.choosePreset(number());
    else if (what == "frames")
        m.chooseFrameRate(number());
    else if (what == "codec")
        m.chooseAudioCodec(number());
    else if (what == "entry")
        m.chooseAudioEntry(number());
    else if (what == "custom-size")
        m.useCustomSize();
    else if (what == "preset-size")
        m.usePresetSize();
    else if (what == "divx3")
        m.chooseDivx3();
    else if (what == "presets")
        m.usePresetAudio();
    else if (what == "custom-audio")
        m.useCustomAudio();
    else if (what == "round")
        m.setRounding(value == "on");
    else if (what == "file")
        asker.files.push_back(fileOfSize(value == "unmeasured" ? std::nullopt : std::optional(std::stoull(value))));
    else if (what == "again")
        m.chooseAudioFileAgain();
    else
        FAIL() << "unknown action " << action;
}

// A window's first start without a settings file.
struct BitrateFixture {
    // Declared before the calculators, because members are built in this order and the next one is
    // handed this object.
    RecordingAsker asker;
    Calculators calc{asker, "."};
    BitrateFixture()
    {
        // Loading from an empty profile puts the defaults in place: 90 minutes, a 650 MB target
        // and 320 kbps audio. The calculation comes last, so that the report already reflects them
        // when a case with no actions reads it.
        calc.bitrate.start();
        loadSettings(ProfileFile(), calc.bitrate, calc.disk);
        calc.bitrate.calculate();
    }
};

}  // namespace

TEST(BitrateModel, ActionsAndWhatThePageShows)
{
    // The expected map names only the entries a case cares about, while the warnings are compared
    // in full: a case that lists none requires that none appeared.
    struct Case {
        const char* name;
        std::vector<std::string> actions;
        std::map<std::string, std::string> expected;
        std::vector<std::string> warnings = {};
    };
    // A refused number returns to the last accepted one, not to the default. Typing 4, 40, 401
    // ends at 40, thus 2400 seconds, whereas a single edit to 0 falls back to the initial 90. Text
    // that is no number is not refused: it counts as 1 minute and gives no warning.
    const std::string minutesWarning = "Value must be between 1 and 400!";
    const std::string secondsWarning = "Value must be between 0 and 59!";
    // The warning is for numbers outside the range only. 205 MB is within it, but its 214958080
    // bytes are less than the 216000000 of audio, so the box turns red without a warning and the
    // 923 kbps from 800 MB stay. The upper limit, 4096 MB, is exactly 2^32 bytes, one more than 32
    // unsigned bits can hold.
    const std::string sizeWarning = "Custom filesize must be between 1 and 4096 MBytes!";
    // The first row by hand: 5400 s at 40000 bytes/sec is 216000000 bytes of audio, which leaves
    // 465574400 of the 681574400 bytes in 650 MB; over 5400 s that is 689.74 kbps, shown as 690.
    // DivX 3 divides by 1024 instead of 1000: 110217.48 bytes/sec read 881.74 kbps, but 861.07
    // with it. A chosen file fixes the audio size: (681574400 - 200000000) / 6000 s gives 642
    // kbps. After a cancelled dialog the old 205.99 MB stay, even at 60 minutes. The refused file
    // is one byte over the target.
    const Case cases[] = {
        {"the first start",
         {},
         {{"kbps", "690 kbps"},
          {"time", "Total Time: 5400 seconds"},
          {"group", "Audio Options - 48KHz, Stereo"},
          {"audio", "Audio Size: 205.99 MBytes"},
          {"video", "Video Size: 444.01 MBytes"},
          {"memo1", "Frame Size (Video): 3448 bytes/frame"},
          {"memo3", "Audio Bitrate: 40000 bytes/sec"},
          {"radios", "presets"},
          {"file button", "hidden"}}},
        {"128 kbps, unrounded, DivX 3", {"entry 5", "round off", "divx3"}, {{"kbps", "861.07 kbps"}}},
        {"minutes 0 in one edit: back to 90",
         {"minutes 0"},
         {{"minutes", "90"}, {"kbps", "690 kbps"}},
         {minutesWarning}},
        {"401 digit by digit: back to 40",
         {"minutes 4", "minutes 40", "minutes 401"},
         {{"minutes", "40"}, {"time", "Total Time: 2400 seconds"}},
         {minutesWarning}},
        {"a number past 32 bits is out of range", {"minutes 99999999999"}, {{"minutes", "90"}}, {minutesWarning}},
        {"seconds 75 after 7: back to 7",
         {"seconds 7", "seconds 75"},
         {{"seconds", "7"}, {"time", "Total Time: 5407 seconds"}},
         {secondsWarning}},
        {"text that is no number reads as the minimum", {"minutes abc"}, {{"time", "Total Time: 60 seconds"}}},
        {"custom size 5000 after 800: back to 800",
         {"custom-size", "size 800", "size 5000"},
         {{"custom size", "800"}, {"kbps", "923 kbps"}},
         {sizeWarning}},
        {"a custom size below the audio turns red and changes nothing",
         {"custom-size", "size 800", "size 205"},
         {{"custom size", "205 red"}, {"kbps", "923 kbps"}}},
        {"the custom size up to 4096 MB, no wrap",
         {"custom-size", "size 4096", "minutes 1", "round off"},
         {{"kbps", "572342.31 kbps"}}},
        {"WMA v1: its list, 128 kbps, presets",
         {"codec 2"},
         {{"audio list", "14 #3"},
          {"memo3", "Audio Bitrate: 15999 bytes/sec"},
          {"radios", "presets"},
          {"kbps", "882 kbps"},
          {"group", "Audio Options - 44.1KHz, Stereo"}}},
        {"custom 192, then 500 and 7: red, 24000 kept",
         {"custom-audio", "kbps 192", "kbps 500", "kbps 7"},
         {{"custom audio", "7 red"},
          {"memo3", "Audio Bitrate: 24000 bytes/sec"},
          {"kbps", "818 kbps"},
          {"audio list", "15 #5 disabled"},
          {"radios", "custom"}}},
        {"back to custom with a refused number: it is not used",
         {"custom-audio", "kbps -1234", "presets", "custom-audio"},
         {{"memo3", "Audio Bitrate: 16000 bytes/sec"}, {"custom audio", "-1234 red"}}},
        {"WMA never keeps a typed bitrate",
         {"custom-audio", "kbps 192", "codec 3"},
         {{"radios", "presets"}, {"custom audio", "192 disabled"}, {"memo3", "Audio Bitrate: 16005 bytes/sec"}}},
        {"an MP3 file freezes the audio size",
         {"file 200000000", "codec 1", "minutes 100"},
         {{"kbps", "642 kbps"},
          {"file caption", "Audio File: song.mp3"},
          {"file button", "shown"},
          {"group", "Audio Options"},
          {"memo3", "Audio Bitrate: 40000 bytes/sec"},
          {"audio list", "15 #0 disabled"}}},
        {"a file larger than the target is refused, twice",
         {"file 681574401", "codec 4", "file 681574401", "again"},
         {{"kbps", "690 kbps"}, {"bitrate caption", "Audio Bitrate: "}, {"audio list", "0 #-1 disabled"}},
         {"Audio filesize can't be larger than media size.", "Audio filesize can't be larger than media size!"}},
        {"a file that cannot be measured counts as too large",
         {"file unmeasured", "codec 1"},
         {{"kbps", "690 kbps"}},
         {"Audio filesize can't be larger than media size."}},
        {"the dialog cancelled: the last audio size counts",
         {"codec 4", "minutes 60"},
         {{"audio", "Audio Size: 205.99 MBytes"},
          {"audio list", "15 #0 disabled"},
          {"custom audio", "128 disabled"},
          {"file caption", "Audio File:  disabled"}}},
        {"audio larger than the target: 0 in red",
         {"minutes 400"},
         {{"kbps", "0 kbps red"}, {"video", "Video Size: 0.00 MBytes"}}},
        {"the frame rate changes only the frame lines",
         {"custom-size", "size 100", "frames 4"},
         {{"memo0", "Frame Count: 161837 frames"}, {"kbps", "690 kbps"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no typed value, queued file or warning carries over to
        // the next.
        BitrateFixture f;
        for (const auto& a : c.actions)
            act(f.calc.bitrate, f.asker, a);
        const auto shown = screen(f.calc.bitrate);
        // at() throws on a name the screen map lacks, so a misspelt key fails the test instead of
        // comparing with an empty string.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(shown.at(key), value) << key;
        // Compares text, number and order. The two messages about a too large file differ only in
        // their last character, which shows whether the first choice or the repeated one raised
        // them.
        EXPECT_EQ(f.asker.warnings, c.warnings);
    }
}

TEST(BitrateModel, TheFileDialogAsksWhereAndWithWhat)
{
    BitrateFixture f;
    // Gives the first request a folder other than /music/, so the two requests below cannot be
    // mixed up.
    f.calc.bitrate.restoreLastDir("/srv/audio/");
    f.asker.files.push_back(fileOfSize(1000, "a.ac3"));
    f.calc.bitrate.chooseAudioCodec(BitrateAc3File);
    f.calc.bitrate.chooseAudioFileAgain();  // cancelled
    // Must stop the test on failure, because the lines below index both requests.
    ASSERT_EQ(f.asker.requests.size(), 2u);
    EXPECT_EQ(f.asker.requests[0].title, "Select Audio File...");
    EXPECT_EQ(f.asker.requests[0].filter, "AC3 files (*.ac3)|*.ac3|All files (*.*)|*.*");
    EXPECT_EQ(f.asker.requests[0].initialDir, "/srv/audio/");
    // Again: where the last file was, with the filter it had.
    EXPECT_EQ(f.asker.requests[1].initialDir, "/music/");
    EXPECT_EQ(f.asker.requests[1].filter, f.asker.requests[0].filter);
    // The cancelled second dialog leaves the folder of the last chosen file in place.
    EXPECT_EQ(f.calc.bitrate.lastDirToSave(), "/music/");
}

TEST(DiskSpaceModel, ActionsAndWhatThePageShows)
{
    struct Case {
        const char* name;
        std::vector<std::string> actions;
        // Filled for the first case alone; the other cases are checked by figure, bar and
        // warnings.
        std::vector<std::string> lines;  // the figure and both memos; empty: not checked
        std::string figure;
        // Checked twice below, as the bar's position and as the text of the kbps box, so the two
        // controls have to agree.
        int bar;
        std::vector<std::string> warnings = {};
    };
    // The size is the sum of both streams: 5400 s at 125000 + 16000 bytes/sec is 761400000 bytes,
    // or 726.13 MB. DivX 3 counts a kilobit as 1024 bits, so 1000 kbps become 128000 bytes/sec and
    // the sum 741.58 MB. AC-3 does likewise: 448 kbps are 57344 bytes/sec. A custom 640 counts by
    // 1000, as 80000 bytes/sec; 641 is refused and leaves that rate in use. Video rates are held
    // between 0 and 6000.
    const Case cases[] = {
        {"entering with the defaults",
         {},
         {"726.13 MB", "Video Codec: DivX 4", "Audio Codec: MPEG Layer-3", "Total Time: 5400 seconds",
          "Stream Sizes:", "Video Size: 643.73 MB (659179.69 KB)", "Audio Size: 82.40 MB (84375.00 KB)", " ",
          "Stream Bitrates:", "Video Bitrate: 125000 bytes/sec", "Audio Bitrate: 16000 bytes/sec"},
         "726.13 MB",
         1000},
        {"KB", {"kb"}, {}, "743555 KB", 1000},
        {"DivX 3", {"divx3"}, {}, "741.58 MB", 1000},
        {"AC-3 at 448 kbps", {"codec 3"}, {}, "939.04 MB", 1000},
        {"custom 640, then 641: red, kept", {"custom", "audio 640", "audio 641"}, {}, "1055.72 MB", 1000},
        {"a bitrate of 0 is the audio alone", {"spin 0"}, {}, "82.40 MB", 0},
        {"7000 typed goes back to 6000", {"spin 7000"}, {}, "3944.78 MB", 6000},
        {"the bar stops at 6000", {"bar 6100"}, {}, "3944.78 MB", 6000},
        {"the spin box wraps nowhere by itself: -5 is 0", {"spin -5"}, {}, "82.40 MB", 0},
        {"minutes 401: back",
         {"minutes 100", "minutes 401"},
         {},
         "806.81 MB",
         1000,
         {"Value must be between 1 and 400!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAsker asker;
        Calculators calc(asker, ".");
        // Set before the page is shown, since the first case expects DivX 4 without any action.
        calc.flags.divx4 = true;
        DiskSpaceModel& d = calc.disk;
        // Comes before everything else, because the page neither calculates nor warns while it is
        // off screen.
        d.setOnScreen(true);
        d.pageShown();
        for (const auto& action : c.actions) {
            std::istringstream in(action);
            std::string what, value;
            in >> what >> value;
            if (what == "kb")
                d.showKilobytes();
            else if (what == "divx3")
                d.chooseDivx3();
            else if (what == "codec")
                d.chooseAudioCodec(std::stoi(value));
            else if (what == "custom")
                d.useCustomAudio();
            else if (what == "audio")
                d.setCustomAudioKbps(value);
            else if (what == "spin")
                d.setVideoKbps(value);
            else if (what == "bar")
                d.moveVideoBar(std::stoi(value));
            else if (what == "minutes")
                d.setMinutes(value);
        }
        // An empty list means "not checked" here, not "no lines expected".
        if (!c.lines.empty()) {
            EXPECT_EQ(d.reportLines(), c.lines);
        }
        EXPECT_EQ(d.report().size, c.figure);
        EXPECT_EQ(d.videoBar, c.bar);
        EXPECT_EQ(d.videoKbpsBox.text(), std::to_string(c.bar));
        EXPECT_EQ(asker.warnings, c.warnings);
    }
}

TEST(DiskSpaceModel, NothingIsComputedOffScreen)
{
    RecordingAsker asker;
    Calculators calc(asker, ".");
    DiskSpaceModel& d = calc.disk;
    // The setters run without setOnScreen(true), so 0 minutes passes silently, and the report
    // stays a single empty line.
    d.setMinutes("0");  // would warn on screen
    d.setVideoKbps("2500");
    d.chooseAudioCodec(3);
    EXPECT_TRUE(asker.warnings.empty());
    EXPECT_TRUE(d.reportLines() == std::vector<std::string>{""});
    EXPECT_EQ(d.videoBar, 1000);  // the bar follows only on screen
}

TEST(Settings, TheTableDrivesLoadingAndSavingAndSavingChangesNothing)
{
    RecordingAsker asker;
    Calculators calc(asker, ".");
    calc.bitrate.start();
    // Each value tests one rule of loading: 0x10 is read as hexadecimal 16, "Custom" overrides the
    // stored codec index, and 9999 kbps is cut to 6000.
    const ProfileFile stored = ProfileFile::parse("[Movie Length]\nMinutes=0x10\n[Audio Options]\nCustom=1\n"
                                                  "Custom Bitrate=192\nCodec Index=4\n[Page 2 Settings]\nKbps=9999\n");
    loadSettings(stored, calc.bitrate, calc.disk);
    calc.bitrate.calculate();
    EXPECT_EQ(calc.bitrate.minutesBox.text(), "16");
    // "Custom" switches the codec to MP3 and uses the typed bitrate.
    EXPECT_EQ(calc.bitrate.audioCodecList.index, BitrateMp3);
    // 192 kbps * 1000 / 8 = 24000 bytes/sec.
    EXPECT_EQ(calc.bitrate.audioRate(), 24000);
    EXPECT_EQ(calc.disk.videoBar, 6000);
    ASSERT_EQ(asker.requests.size(), 1u);  // the stored AC-3 file is asked for again

    // With an AC-3 file chosen, "Custom" is saved clear, but stays set.
    calc.bitrate.chooseAudioCodec(BitrateAc3File);
    // Checked before saving, so that the check after it proves saving left the flag alone.
    ASSERT_TRUE(calc.flags.customAudio);
    ProfileFile saved;
    saveSettings(saved, calc.bitrate, calc.disk, calc.flags);
    EXPECT_TRUE(calc.flags.customAudio);
    // The fallback of -1 tells a key that was never written from one written as 0.
    EXPECT_EQ(saved.readInteger("Audio Options", "Custom", -1), 0);
    // Every key of the table, in the table's order, the Encode page's too.
    encode::saveEncodeChoices(saved, {});
    std::string order;
    // Walks the table rather than the profile, so the string shows the table's order and leaves
    // out keys that were not saved. Minutes and Seconds appear twice because two sections each
    // have their own.
    for (const SettingKey* key : kSettingKeys)
        if (saved.find(key->section, key->key))
            order += std::string(key->key) + ";";
    EXPECT_EQ(order, "DivX4;Minutes;Seconds;Custom Size;Presets;Bitrate Index;Codec Index;Custom;Custom Bitrate;"
                     "Last Dir;Save;Round;Show KB;Kbps;Minutes;Seconds;"
                     "Target;Container;VideoCodec;Height;Audio;AudioKbps;Crop;Deinterlace;AudioTracks;Subtitles;"
                     "OutputFolder;SourceFolder;");
}

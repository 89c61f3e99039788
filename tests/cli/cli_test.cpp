/*
 * Runs the command line tool inside the test process and checks its exit code, stdout and stderr.
 * calc() hands the arguments to cli::run with two string streams and returns all three results as
 * a CalcRun. sparseFile() makes input whose length is what matters. OwnSettingsFolder is
 * registered before main() starts and points VENNARO_SETTINGS_DIR at a temporary folder for the
 * whole run, which the targets tests rely on. Several tests loop over a table of argument lists
 * and expected text. Code 0 goes with a report, 2 with refused input, 3 with audio that leaves no
 * room for video.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "cli/commands.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/run.h"
#include "core/format/utf8.h"
#include "core/messages.h"

using namespace vennaro;

namespace {

struct CalcRun {
    int code;
    std::string out;
    std::string err;
};

// The arguments leave out the program's name: the command, such as "bitrate", comes first. The
// separator is the decimal mark, passed in so that a test can ask for a comma whatever locale the
// machine has.
CalcRun calc(std::vector<std::string> args, std::string_view separator = ".")
{
    std::ostringstream out, err;
    const int code = cli::run(args, out, err, separator);
    return {code, out.str(), err.str()};
}

// A sparse file: its size costs no disk space.
std::filesystem::path sparseFile(const std::string& name, std::uintmax_t size)
{
    const auto path = std::filesystem::temp_directory_path() / name;
    // Opening for writing creates the file or empties one left by an earlier run; resize_file then
    // sets the length, and the new bytes read as zeros. The caller removes the file.
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
    return path;
}

// The commands that read [Targets] read them from a settings folder of this
// run's own, never from one beside the test program or the user's.
class OwnSettingsFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vennaro-cli-XXXXXX").string();
        // mkdtemp() makes the folder and writes its real name over the X's, so it needs a buffer
        // it may change; from here on pattern holds the finished path. A fatal failure in SetUp
        // keeps googletest from running the tests, so none of them falls back to other settings.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("VENNARO_SETTINGS_DIR", pattern.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("VENNARO_SETTINGS_DIR");
        std::error_code ec;
        // With an error code this does not throw, so a folder that cannot be removed does not fail
        // the run at its end.
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

// Initialising this constant is what registers the environment. googletest takes ownership of the
// object and deletes it, so nothing here may. The pointer is not read again, hence maybe_unused.
[[maybe_unused]] const auto* const kOwnSettingsFolder = ::testing::AddGlobalTestEnvironment(new OwnSettingsFolder);

}  // namespace

// The default film, worked through: 665600 KB are 681574400 bytes; audio at 16000 bytes a second
// for 5400 seconds takes 86400000 of them, and 595174400 stay for video. That is 881.74 kbps,
// rounded to 882. Over 135000 frames it is 4408.7 bytes a frame, which is cut to 4408, not
// rounded.
TEST(Cli, BitrateReportsThePageLines)
{
    const CalcRun r = calc({"bitrate", "--audio-index", "5"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "882 kbps\n"
                     "Total Time: 5400 seconds\n"
                     "Audio Options - 44.1KHz, Stereo\n"
                     "Audio Size: 82.40 MBytes\n"
                     "Video Size: 567.60 MBytes\n"
                     "Frame Count: 135000 frames\n"
                     "Frame Size (Video): 4408 bytes/frame\n"
                     "Frame Size (Audio): 640 bytes/frame\n"
                     "Audio Bitrate: 16000 bytes/sec\n"
                     "Total Project Size: 665600 KBytes\n");
}

// The sum the other way round, from bitrates to a size. Video at 125000 bytes a second for 5400
// seconds is 675000000 bytes, or 659179.69 KB; with 84375 KB of audio that makes 743554.69, shown
// as 743555. The line between the two groups holds one blank and is not empty.
TEST(Cli, DiskSpaceReportsThePageLines)
{
    const CalcRun r = calc({"diskspace", "--kb"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "743555 KB\n"
                     "Video Codec: DivX 4\n"
                     "Audio Codec: MPEG Layer-3\n"
                     "Total Time: 5400 seconds\n"
                     "Stream Sizes:\n"
                     "Video Size: 643.73 MB (659179.69 KB)\n"
                     "Audio Size: 82.40 MB (84375.00 KB)\n"
                     " \n"
                     "Stream Bitrates:\n"
                     "Video Bitrate: 125000 bytes/sec\n"
                     "Audio Bitrate: 16000 bytes/sec\n");
}

TEST(Cli, OptionsReachTheFigures)
{
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
        std::string otherLine;
    };
    // With --divx3 a kilobit counts 1024 bits: the 881740 bits a second left for video read as 861
    // instead of 882, and the 1000 kbps diskspace starts from become 128000 bytes a second instead
    // of 125000. What an audio index means depends on the codec: 0 leaves 690 kbps for video by
    // default and 850 with wma2.
    const Case cases[] = {
        {{"bitrate", "--divx3"}, "861 kbps", "Video Size: 567.60 MBytes"},
        {{"bitrate", "--exact"}, "881.74 kbps", "Total Time: 5400 seconds"},
        {{"bitrate", "--preset", "2"}, "959 kbps", "Total Project Size: 716800 KBytes"},
        {{"bitrate", "--audio-index=0"}, "690 kbps", "Audio Options - 48KHz, Stereo"},
        {{"bitrate", "--audio", "wma1", "--exact"}, "881.75 kbps", "Audio Bitrate: 15999 bytes/sec"},
        {{"bitrate", "--audio", "wma2", "--audio-index", "0"}, "850 kbps", "Audio Options - 48kHz, Stereo"},
        {{"bitrate", "--audio-kbps", "192"}, "818 kbps", "Audio Options - 44.1KHz, Stereo"},
        {{"bitrate", "--minutes", "1", "--seconds", "40", "--fps", "4"}, "54398 kbps", "Frame Count: 2996 frames"},
        {{"bitrate", "--size", "4096"}, "6235 kbps", "Total Project Size: 4194304 KBytes"},
        {{"diskspace", "--divx3"}, "741.58 MB", "Video Bitrate: 128000 bytes/sec"},
        {{"diskspace", "--audio", "ac3"}, "939.04 MB", "Audio Codec: AC3 Dolby Digital"},
        {{"diskspace", "--audio", "ac3", "--audio-index", "9"}, "643.73 MB", "Audio Bitrate: 0 bytes/sec"},
        {{"diskspace", "--audio-kbps", "640"}, "1055.72 MB", "Audio Bitrate: 80000 bytes/sec"},
        {{"diskspace", "--kbps", "0"}, "82.40 MB", "Video Bitrate: 0 bytes/sec"},
    };
    for (const auto& c : cases) {
        // This names the case in a failure, so a row needs a command and at least one more
        // argument.
        SCOPED_TRACE(c.args[1]);
        const CalcRun r = calc(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine);
        EXPECT_NE(r.out.find(c.otherLine + "\n"), std::string::npos) << r.out;
    }
}

TEST(Cli, RefusedInputPrintsOneLineAndNothingOnStdout)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;  // exact, or a prefix when it ends with '*'
    };
    // Two kinds of answer: minutes, seconds or a custom size out of range get a plain message
    // without the program's name, while text that is no number gets the prefixed one. The long row
    // of nines still counts as a number out of range, not as bad text. The last row expects a long
    // argument cut to its first 48 and last 16 characters.
    const Case cases[] = {
        {{"bitrate", "--minutes", "0"}, "Value must be between 1 and 400!\n"},
        {{"diskspace", "--minutes", "401"}, "Value must be between 1 and 400!\n"},
        {{"bitrate", "--minutes", "99999999999999999999999"}, "Value must be between 1 and 400!\n"},
        {{"bitrate", "--seconds", "60"}, "Value must be between 0 and 59!\n"},
        {{"diskspace", "--seconds", "-1"}, "Value must be between 0 and 59!\n"},
        {{"bitrate", "--size", "5000"}, "Custom filesize must be between 1 and 4096 MBytes!\n"},
        {{"bitrate", "--minutes", "abc"}, "vennaro-calc: --minutes must be a whole number from 1 to 400 (got 'abc')\n"},
        {{"bitrate", "--preset", "12"}, "vennaro-calc: --preset must be a whole number from 0 to 11 (got '12')\n"},
        {{"bitrate", "--fps", "1.5"}, "vennaro-calc: --fps must be a whole number from 0 to 5 (got '1.5')\n"},
        {{"bitrate", "--audio-index", "15"},
         "vennaro-calc: --audio-index must be a whole number from 0 to 14 (got '15')\n"},
        {{"bitrate", "--audio", "wma1", "--audio-index", "14"},
         "vennaro-calc: --audio-index must be a whole number from 0 to 13*"},
        {{"bitrate", "--audio", "ac3"}, "vennaro-calc: --audio must be one of mp3, wma1, wma2 (got 'ac3')\n"},
        {{"bitrate", "--audio-kbps", "449"}, "vennaro-calc: --audio-kbps must be a whole number from 8 to 448*"},
        {{"diskspace", "--audio-kbps", "7"}, "vennaro-calc: --audio-kbps must be a whole number from 8 to 640*"},
        {{"diskspace", "--kbps", "6001"}, "vennaro-calc: --kbps must be a whole number from 0 to 6000*"},
        {{"bitrate", "--preset", "1", "--size", "700"}, "vennaro-calc: --preset and --size cannot be used together\n"},
        {{"bitrate", "--divx3", "--divx4"}, "vennaro-calc: --divx3 and --divx4 cannot be used together\n"},
        {{"bitrate", "--kbps", "1"}, "vennaro-calc: unknown option --kbps (see --help)\n"},
        {{"bitrate", "--minutes"}, "vennaro-calc: --minutes needs a value\n"},
        {{"bitrate", "--exact=1"}, "vennaro-calc: --exact takes no value\n"},
        {{"bitrate", "90"}, "vennaro-calc: unexpected argument '90' (see --help)\n"},
        {{"frobnicate"}, "vennaro-calc: unknown command 'frobnicate'*"},
        {{"bitrate", "--audio-file", "/nonexistent/a.mp3"},
         "vennaro-calc: --audio-file: no such file: /nonexistent/a.mp3\n"},
        {{"bitrate", "--audio-file", "/"}, "vennaro-calc: --audio-file: not a regular file: /\n"},
        {{"bitrate", "--audio-file", "/dev/null"}, "vennaro-calc: --audio-file: not a regular file: /dev/null\n"},
        // The user's values stay on one line, and short.
        {{"bitrate", "--minutes", "1\n2"},
         "vennaro-calc: --minutes must be a whole number from 1 to 400 (got '1\\n2')\n"},
        {{"bitrate", "--audio", "\x1b[31mred"},
         "vennaro-calc: --audio must be one of mp3, wma1, wma2 (got '\\x1b[31mred')\n"},
        {{"bitrate", std::string(5000, 'x')},
         "vennaro-calc: unexpected argument '" + std::string(48, 'x') + "..." + std::string(16, 'x') +
             "' (see --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CalcRun r = calc(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // The star is left out on both sides. If stderr is shorter than the expected start,
        // substr() gives what there is and the comparison fails. back() needs a character, so no
        // row may have an empty err.
        if (c.err.back() == '*')
            EXPECT_EQ(r.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1));
        else
            EXPECT_EQ(r.err, c.err);
        // Matters most for the rows with a star, whose text after the prefix is not compared: a
        // second line would slip through there.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
}

// The file's length replaces the sum of bitrate and time: 681574400 bytes of target less 200000000
// leave 481574400 for video, 713 kbps over 5400 seconds. The caption line ends right after "Audio
// Options", with no sampling rate or channels.
TEST(Cli, AudioFileSizeIsTheAudioStream)
{
    const auto fits = sparseFile("vennaro-cli-200M.mp3", 200000000);
    CalcRun r = calc({"bitrate", "--audio-file", fits.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "713 kbps");
    EXPECT_NE(r.out.find("\nAudio Options\n"), std::string::npos);
    EXPECT_NE(r.out.find("Audio Bitrate: 37037 bytes/sec\n"), std::string::npos);  // size / seconds

    // One byte over the target: refused. Over 4 GiB must not wrap into range.
    const auto over = sparseFile("vennaro-cli-over.ac3", 650ull * 1048576 + 1);
    r = calc({"bitrate", "--audio-file", over.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Audio filesize can't be larger than media size.\n");
    // Cut to 32 bits this length would read as 1000 bytes and pass. In full it is 1000 bytes over
    // the target, as 4096 MiB are exactly 2^32 bytes.
    const auto huge = sparseFile("vennaro-cli-huge.ac3", (1ull << 32) + 1000);
    r = calc({"bitrate", "--size", "4096", "--audio-file", huge.string()});
    EXPECT_EQ(r.code, 2);
    std::filesystem::remove(fits);
    std::filesystem::remove(over);
    std::filesystem::remove(huge);
}

// Audio index 0 takes 40000 bytes a second, so 400 minutes need 960000000 bytes where the target
// has 681574400. Unlike a refusal with code 2, the report is still printed, with the video figures
// held at zero instead of going negative.
TEST(Cli, AudioLargerThanTargetReportsZerosAndExitsThree)
{
    const CalcRun r = calc({"bitrate", "--minutes", "400", "--audio-index", "0"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "Audio is larger than the target size.\n");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0 kbps");
    EXPECT_NE(r.out.find("Video Size: 0.00 MBytes\n"), std::string::npos);
    EXPECT_NE(r.out.find("Frame Size (Video): 0 bytes/frame\n"), std::string::npos);
}

// A comma as separator changes the text lines, also those inside the JSON, but not the JSON
// numbers, where a comma would end the value.
TEST(Cli, JsonAndLocaleSeparator)
{
    CalcRun r = calc({"bitrate", "--exact", "--json"}, ",");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out.find("\"bitrate_kbps\":882,"), std::string::npos);
    EXPECT_NE(r.out.find("\"bitrate_exact\":881.739"), std::string::npos);  // a point, whatever the locale
    EXPECT_NE(r.out.find("\"lines\":[\"881,74 kbps\""), std::string::npos);

    // 675000000 bytes of video and 86400000 of audio are 761400000 bytes, or 726.1276 MiB. The
    // search stops after three decimals and leaves further digits open.
    r = calc({"diskspace", "--json"});
    EXPECT_NE(r.out.find("\"size\":726.127"), std::string::npos);
    EXPECT_NE(r.out.find("\"total_bytes\":761400000,"), std::string::npos);

    r = calc({"bitrate"}, ",");
    EXPECT_NE(r.out.find("Audio Size: 82,40 MBytes\n"), std::string::npos);
}

// This is the bitrate sum with the container's own bytes taken off first: 681574400 less 86400000
// of audio and 8485575 of overhead leaves 586688825 bytes, the 559.51 MBytes of the Video Size
// line.
TEST(Cli, FitTakesTheContainerOff)
{
    CalcRun r = calc({"fit", "--container", "avi"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The prediction less audio and overhead is 586467000 bytes of video, exactly 1.5 percent more
    // than 856 kbps makes in 5400 seconds (577800000). The bitrate shown is thus lower than the
    // video budget alone would give.
    EXPECT_EQ(r.out.substr(0, r.out.find("Total Time")), "856 kbps\n"
                                                         "Container Overhead: 8485575 bytes\n"
                                                         "Predicted File Size: 681352575 bytes\n");
    // The rest is the bitrate report, with the smaller video budget.
    EXPECT_NE(r.out.find("\nAudio Options - 44.1KHz, Stereo\nAudio Size: 82.40 MBytes\nVideo Size: 559.51 MBytes\n"),
              std::string::npos);
    // Ten lines of the bitrate report and the two that stand after its first.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12);

    r = calc({"fit", "--container", "mkv", "--margin", "2.5", "--exact", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"margin_percent\":2.5,"), std::string::npos);
    // 5400 seconds at 44100 samples a second, in AAC frames of 1024 samples, are 232558.6 frames,
    // counted as 232559.
    EXPECT_NE(r.out.find("\"audio_frames\":232559,"), std::string::npos);  // AAC at 44.1 kHz

    r = calc({"fit", "--container", "avi", "--minutes", "400", "--audio-index", "0"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "Audio and container overhead are larger than the target size.\n");

    // The list's type is spelled out because the loop cannot deduce one from nested braces. An
    // option with two values that runs out of arguments gets another message than one written with
    // an equals sign, which can carry a single value.
    for (const auto& [args, err] : std::initializer_list<std::pair<std::vector<std::string>, std::string>>{
             {{"fit"}, "vennaro-calc: --container is needed: avi, mkv or mp4\n"},
             {{"fit", "--container", "ogg"}, "vennaro-calc: --container must be one of avi, mkv, mp4 (got 'ogg')\n"},
             {{"fit", "--container", "avi", "--margin", "100"},
              "vennaro-calc: --margin must be a percentage from 0 up to 100 (got '100')\n"},
             {{"fit", "--container", "avi", "--margin", "x"},
              "vennaro-calc: --margin must be a percentage from 0 up to 100 (got 'x')\n"},
             {{"fit", "--container", "avi", "--ffmpeg", "in.nut"}, "vennaro-calc: --ffmpeg needs 2 values\n"},
             {{"fit", "--container", "avi", "--ffmpeg=in.nut"}, "vennaro-calc: --ffmpeg takes 2 values\n"},
             {{"fit", "--container", "avi", "--ffmpeg", "in.nut", "two\nlines.avi"},
              "vennaro-calc: --ffmpeg: file names with control characters are not supported\n"},
             {{"fit", "--container", "avi", "--minutes", "0"}, "Value must be between 1 and 400!\n"}}) {
        SCOPED_TRACE(args.back());
        r = calc(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
    }
}

TEST(Cli, FitPrintsFfmpegCommandsQuotedForTheShell)
{
    CalcRun r =
        calc({"fit", "--container", "avi", "--divx3", "--audio-index", "12", "--ffmpeg", "my film.nut", "it's.avi"});
    // Fatal, because stoi() below throws on an empty output.
    ASSERT_EQ(r.code, 0) << r.err;
    // stoi() reads the number at the start of the first line and stops at the blank before "kbps".
    // The -b:v option takes bits a second, and with --divx3 a kilobit is 1024 bits. Both passes
    // must carry this same figure.
    const std::string bits = std::to_string(std::stoi(r.out) * 1024);
    // The pass log lives in a private temporary folder, which goes afterwards.
    EXPECT_NE(r.out.find("\npasslog=$(mktemp -d)\n"
                         "ffmpeg -y -i 'file:my film.nut' -map 0:v:0 -c:v mpeg4 -vtag DIVX -b:v " +
                         bits + " -pass 1 -passlogfile \"$passlog/pass\" -an -f null /dev/null\n"),
              std::string::npos)
        << r.out;
    // 24 kbps MP3 is 22 kHz mono in the caption table.
    EXPECT_NE(r.out.find(" -map 0:a:0 -c:v mpeg4 -vtag DIVX -b:v " + bits +
                         " -pass 2 -passlogfile \"$passlog/pass\" -c:a libmp3lame -b:a 24k -ar 22050 -ac 1 "
                         "'file:it'\\''s.avi'\nrm -r -- \"$passlog\"\n"),
              std::string::npos)
        << r.out;

    r = calc({"fit", "--container", "mp4", "--audio", "wma2", "--audio-index", "13", "--ffmpeg", "a.nut", "b.mp4"});
    EXPECT_NE(r.out.find("-c:v libx264 -preset medium"), std::string::npos);
    EXPECT_NE(r.out.find(" -an file:b.mp4\n"), std::string::npos);  // "0 kbps": no audio at all

    // Names ffmpeg would read as an option or a protocol are files to it.
    r = calc({"fit", "--container", "mkv", "--ffmpeg", "-i.nut", "http:x.mkv"});
    EXPECT_NE(r.out.find(" -i file:-i.nut "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" file:http:x.mkv\n"), std::string::npos) << r.out;
}

// No printed command carries a NUL: a reader of NUL-ended commands
// (parallel -0) would run what follows it as a command of its own. Every
// command is made of shell words; the commands' inputs refuse NUL before,
// so the words are the last guard.
TEST(Cli, NoCommandWordHoldsANul)
{
    // A single-quoted word cannot hold a single quote, so the quotes are closed, an escaped one is
    // added and they are opened again. The line break needs nothing beyond the quotes.
    EXPECT_EQ(cli::shellWord("it's a\nfilm"), "'it'\\''s a\nfilm'");
    // The lengths are given because a string built from a plain literal would end before its first
    // NUL, and the test would then quote harmless words.
    for (const std::string& word : {std::string("/a\0touch x #", 13), std::string("\0", 1), std::string("a\0", 2)}) {
        try {
            cli::shellWord(word);
            ADD_FAILURE() << "a word with a NUL was quoted";
        } catch (const cli::Refusal& r) {
            EXPECT_NE(r.message.find("holds a NUL byte and cannot be a word of a command"), std::string::npos)
                << r.message;
        }
    }
}

// Where the locale uses a comma, 1.5 and 1,5 mean the same. Equal outputs alone could also mean
// that the option was ignored, so the result is compared with a run without --margin too.
TEST(Cli, MarginInTheLocalesWay)
{
    const CalcRun point = calc({"fit", "--container", "mkv", "--margin", "1.5"}, ",");
    const CalcRun comma = calc({"fit", "--container", "mkv", "--margin", "1,5"}, ",");
    EXPECT_EQ(comma.code, 0) << comma.err;
    EXPECT_EQ(comma.out, point.out);
    EXPECT_NE(comma.out, calc({"fit", "--container", "mkv"}, ",").out);
    EXPECT_EQ(calc({"fit", "--container", "mkv", "--margin", "1,5"}).code, 2);  // no comma where the point is used
}

TEST(Cli, JsonIsAlwaysValid)
{
    const auto odd = std::filesystem::temp_directory_path() / "vennaro-cli-M\xfcsik \xff\"q\".mp3";
    std::ofstream(odd).close();
    std::filesystem::resize_file(odd, 1000);
    const CalcRun r = calc({"bitrate", "--audio-file", odd.string(), "--json"});
    // Removed before the checks, as a failed ASSERT leaves the test at once.
    std::filesystem::remove(odd);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(vennaro::isUtf8(r.out));
    EXPECT_NE(r.out.find("M\\ufffdsik \\ufffd\\\"q\\\".mp3\""), std::string::npos) << r.out;
    std::string hex;
    // Two digits for each byte, the high half first: fc gives "fc". The bytes must be unsigned,
    // since a negative char would shift to a negative index.
    for (const unsigned char c : odd.string())
        hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    EXPECT_NE(r.out.find("\"path_hex\":\"" + hex + "\""), std::string::npos);
}

TEST(Cli, HelpAndVersion)
{
    for (auto args : {std::vector<std::string>{"--help"},
                      {"bitrate", "--help"},
                      {"fit", "--help"},
                      {"diskspace", "--help"},
                      {"encode", "--help"},
                      {"targets", "--help"}}) {
        const CalcRun r = calc(args);
        EXPECT_EQ(r.code, 0);
        // rfind() with position 0 can match only at the very start, so this asks whether the text
        // begins with the usage line.
        EXPECT_EQ(r.out.rfind("Usage: vennaro-calc", 0), 0u);
    }
    EXPECT_EQ(calc({"--version"}).out, "vennaro-calc 2.0\n");
    EXPECT_EQ(calc({}).code, 2);
}

// Refused before anything runs: nothing on stdout, one line, exit 2. The
// encodes themselves are tested end to end with ffmpeg.
TEST(Cli, EncodeRefusesBadInput)
{
    const auto source = sparseFile("vennaro-cli-source.mkv", 1000);
    // Its 10 bytes are checked again after the rows, to show that a refused encode leaves a file
    // already at the output path alone.
    const auto existing = sparseFile("vennaro-cli-existing.mkv", 10);
    const std::string src = source.string();
    const std::string out = (std::filesystem::temp_directory_path() / "vennaro-cli-out.mkv").string();
    const std::string avi = (std::filesystem::temp_directory_path() / "vennaro-cli-out.avi").string();
    struct Case {
        std::vector<std::string> args;
        std::string err;  // a prefix when it ends with '*'
    };
    // In a part name %n is the part's number: "%n.mkv" makes 1.mkv the first part. In "film.cd%n"
    // the text after the point is taken for an extension, so that name is refused too.
    const Case cases[] = {
        {{"encode", src}, "vennaro-calc: encode needs SOURCE and OUTPUT (see encode --help)\n"},
        {{"encode", src, out, "third"}, "vennaro-calc: several films need --output-dir (see encode --help)\n"},
        {{"encode", src, "--plan"}, "vennaro-calc: --target is needed*"},
        {{"encode", src, "--skip-unreadable"}, "vennaro-calc: --skip-unreadable is for several films*"},
        // Only the folder's last part is made: a mistyped parent is named.
        {{"encode", src, "--output-dir", "/nonexistent-folder/out", "--target", "1MB"},
         "vennaro-calc: --output-dir cannot make the folder '/nonexistent-folder/out': no such file or directory\n"},
        {{"analyze", src}, "vennaro-calc: --stats DIR is needed*"},
        {{"analyze", "--stats", "x"}, "vennaro-calc: analyze needs at least one FILM*"},
        {{"plan", "--target", "1MB"}, "vennaro-calc: plan needs the folder*"},
        {{"plan", "/", "--target", "1MB", "--commands"}, "vennaro-calc: --commands needs --output-dir*"},
        {{"plan", "/nonexistent-folder", "--target", "1MB"},
         "vennaro-calc: cannot open the folder '/nonexistent-folder': no such file or directory\n"},
        {{"plan", "/", "--target", "1MB", "--null"}, "vennaro-calc: --null is for --commands\n"},
        {{"encode", src, out}, "vennaro-calc: --target is needed*"},
        {{"encode", src, out, "--target", "10 megs"}, "vennaro-calc: --target must be a size such as 700MB*"},
        {{"encode", src, out, "--target", "0"}, "vennaro-calc: --target must be a size*"},
        {{"encode", src, "out.webm", "--target", "dvd5"},
         "vennaro-calc: the container cannot be told from 'out.webm'; add --container mkv, mp4 or avi\n"},
        {{"encode", src, out, "--target", "dvd5", "--container", "ogg"},
         "vennaro-calc: --container must be one of mkv, mp4, avi (got 'ogg')\n"},
        {{"encode", src, out, "--target", "dvd5", "--video-codec", "h264"},
         "vennaro-calc: --video-codec must be one of x264, x265, vp9, av1, divx4, divx3 (got 'h264')\n"},
        {{"encode", src, out, "--target", "dvd5", "--video-codec", "divx3"},
         "vennaro-calc: divx3 does not go in MKV; choose x264, x265, vp9 or av1\n"},
        {{"encode", src, "x.avi", "--target", "dvd5", "--audio-kbps", "384"},
         "vennaro-calc: --audio-kbps must be a whole number from 8 to 320*"},
        {{"encode", src, out, "--target", "dvd5", "--audio", "copy", "--audio-kbps", "96"},
         "vennaro-calc: --audio and --audio-kbps cannot be used together\n"},
        {{"encode", src, out, "--target", "dvd5", "--audio", "192"},
         "vennaro-calc: --audio must be copy or none (got '192'); a bitrate goes to --audio-kbps\n"},
        {{"encode", src, out, "--target", "dvd5", "--height", "8"},
         "vennaro-calc: --height must be a whole number from 16 to 4320*"},
        {{"encode", src, existing.string(), "--target", "dvd5"},
         "vennaro-calc: '" + existing.string() + "' exists; add --force to replace it\n"},
        {{"encode", src, src, "--target", "dvd5", "--force"}, "vennaro-calc: '" + src + "' is the source file*"},
        {{"encode", "/nonexistent.mkv", out, "--target", "dvd5"},
         "vennaro-calc: cannot read '/nonexistent.mkv': no such file or directory\n"},
        // A part is named for what it holds, never as the subtitles beside it are.
        {{"encode", src, avi, "--target", "2xcd700", "--part-name", "%n.srt"},
         "vennaro-calc: --part-name must end in .avi, the parts' container, or leave the extension out (got "
         "'%n.srt')\n"},
        {{"encode", src, avi, "--target", "2xcd700", "--part-name", "film.cd%n"},
         "vennaro-calc: --part-name must end*"},
        {{"encode", src, avi, "--target", "2xcd700", "--part-name", "%n.mkv"},
         "vennaro-calc: the part '" + std::filesystem::path(avi).parent_path().string() +
             "/1.mkv' is named for MKV, but holds AVI; name the parts .avi\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const CalcRun r = calc(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        if (c.err.back() == '*')
            EXPECT_EQ(r.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1));
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
    EXPECT_EQ(std::filesystem::file_size(existing), 10u);
    EXPECT_FALSE(std::filesystem::exists(out));

    // Without ffmpeg the encode says what to install.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    // The path saved above is a copy, because setenv() may change the text getenv() pointed to.
    // PATH is put back right after this run, before the checks, so that later tests find their
    // programs again.
    const CalcRun r = calc({"encode", src, out, "--target", "dvd5"});
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "vennaro-calc: ffmpeg was not found; install the ffmpeg package\n");
    std::filesystem::remove(source);
    std::filesystem::remove(existing);
}

// With --json every end of encode, analyze and plan is one object on
// stdout: its exit, the error, and what it was to write where that is known.
TEST(Cli, EveryRefusalIsOneJsonObject)
{
    const auto source = sparseFile("vennaro-cli-json.mkv", 1000);
    const std::string src = source.string();
    const auto empty = std::filesystem::temp_directory_path() / "vennaro-cli-empty";
    std::filesystem::create_directory(empty);
    // The permissions are replaced, not added to, so the mode is 0700 whatever the umask gave or
    // an earlier run left; create_directory() is content with a folder that is already there.
    std::filesystem::permissions(empty, std::filesystem::perms::owner_all);
    const std::string dashed = (std::filesystem::temp_directory_path() / "--out.mkv").string();
    // An empty output means that the field is not checked for that row. The error is matched from
    // the opening quote of its JSON string, without a closing one, so its start is enough.
    struct Case {
        std::vector<std::string> args;
        std::string command, output, error;  // the error's start
    } cases[] = {
        {{"plan", "/nonexistent-folder", "--target", "1MB", "--json"}, "plan", "", "cannot open the folder"},
        {{"plan", empty.string(), "--target", "1MB", "--json"}, "plan", "", "no film was measured into"},
        {{"plan", empty.string(), "--target", "1MB", "--commands", "--json"}, "plan", "", "--commands needs"},
        {{"plan", empty.string(), "--target", "1MB", "--output-dir", "/o", "--json"}, "plan", "/o", "no film was"},
        {{"encode", src, "/x/out.mkv", "--json"}, "encode", "/x/out.mkv", "--target is needed"},
        // A folder that is there: the film itself is what is refused.
        {{"encode", "--json", "--target", "1MB", "--", src, dashed}, "encode", dashed, "'" + src},
        {{"encode", src, "--output-dir=/nonexistent-folder/o", "--target", "1MB", "--json"}, "encode",
         "/nonexistent-folder/o", "--output-dir cannot make"},
        {{"analyze", src, "--json"}, "analyze", "", "--stats DIR is needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.error);
        const CalcRun r = calc(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out.rfind("{\"command\":\"" + c.command + "\"", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\"exit\":2"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"error\":\"" + c.error), std::string::npos) << r.out;
        if (!c.output.empty()) {
            EXPECT_NE(r.out.find("\"output\":\"" + c.output + "\""), std::string::npos) << r.out;
        }
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    std::filesystem::remove(source);
    // remove() takes a folder only when it is empty and throws otherwise, so a plan that left
    // something in it makes the test fail here.
    std::filesystem::remove(empty);
}

// The user's own targets come from the settings folder the environment names.
TEST(Cli, TargetsReadTheSettingsFolderGiven)
{
    const std::filesystem::path ini = std::filesystem::path(std::getenv("VENNARO_SETTINGS_DIR")) / "vennaro.ini";
    // The stream is a temporary: it is closed, and its text written out, at the end of this
    // statement, before the run reads the file.
    std::ofstream(ini) << "[Targets]\nmine=10MiB\n";
    const CalcRun r = calc({"targets"});
    std::filesystem::remove(ini);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("mine           10485760"), std::string::npos) << r.out;
    // With the file gone the name must be gone too, so a run may not keep targets from the one
    // before.
    EXPECT_EQ(calc({"targets"}).out.find("mine "), std::string::npos);
}

TEST(Cli, TargetsListsEveryNameWithItsBytes)
{
    const CalcRun r = calc({"targets"});
    EXPECT_EQ(r.code, 0);
    // Sizes in GiB are cut to two decimals, not rounded: 4700372992 bytes are 4.3776 GiB and show
    // as 4.37. The FAT32 limit, one byte short of 4 GiB, shows as 3.99 and not as 4.00, which
    // would not fit.
    EXPECT_NE(r.out.find("dvd5         4700372992     4.37 GiB  DVD, one layer\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fat32        4294967295     3.99 GiB  the largest file on FAT32\n"), std::string::npos);
    // The Bitrate page's presets: one file for each CD, whose MB are MiB.
    EXPECT_NE(r.out.find("2x700MB      1468006400     1.36 GiB  2 CDs of 700 MB\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1x654MB       685768704   654.00 MiB  a CD of 654 MB\n"), std::string::npos) << r.out;
    const CalcRun j = calc({"targets", "--json"});
    EXPECT_NE(j.out.find(R"({"name":"bd50","bytes":50050629632,"parts":1,"part_bytes":50050629632,)"
                         R"("note":"Blu-ray, two layers","built_in":true})"),
              std::string::npos)
        << j.out;
    // 702 MiB are 736100352 bytes for one part, and "bytes" is the sum over all three.
    EXPECT_NE(j.out.find(R"({"name":"3x702MB","bytes":2208301056,"parts":3,"part_bytes":736100352,)"),
              std::string::npos)
        << j.out;
}

// A command printed for a shell gives back every byte of a name, through a
// real shell, and shows nothing a terminal would act on: an escape that
// sets the window's title, a bell, a byte of no character, a C1 control, a
// mark that turns the line around.
TEST(Cli, ShellWordsGiveBackTheirBytesAndShowPlainly)
{
    // One literal is split before "31m" because a hex escape takes in every hex digit that follows
    // it: written in one piece, the 3 and the 1 would become part of the escape. The lone "-n" and
    // the "$(reboot)" check that a word is neither read as an option nor run.
    for (const std::string& word :
         {std::string("plain.mkv"), std::string("it's here.mkv"), std::string(""), std::string("\x1b]0;owned\x07.mkv"),
          std::string("\x1b"), std::string("'\x1b'"), std::string("M\xfcsik \xff.mkv"),
          std::string("csi \xc2\x9b"
                      "31m"),
          std::string("\xe2\x80\xae"
                      "vkm.exe"),
          std::string("a\tb\rc\x7f"), std::string("-n"), std::string("$(reboot)`x`\"\\")}) {
        SCOPED_TRACE(shown(word));
        const std::string quoted = cli::shellWord(word);
        // shown() must give the quoted word back unchanged, so the quoting itself has to spell out
        // whatever a terminal would act on.
        EXPECT_EQ(shown(quoted, std::string::npos), quoted);
        // popen() passes the line to the system's shell, which undoes the quoting. printf %s adds
        // no newline and leaves backslashes in its argument alone, so what comes back can be
        // compared byte for byte.
        FILE* shell = ::popen(("printf %s " + quoted).c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string back;
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
            back.append(buffer, n);
        // pclose() waits for the shell and returns its status, so a line the shell could not parse
        // shows here.
        EXPECT_EQ(::pclose(shell), 0);
        EXPECT_EQ(back, word);
    }
}

// Refused before anything was made, an encode's JSON still has every field,
// empty where there is nothing: no size of a file never made. A name that
// is not UTF-8 has its exact bytes beside its shown form.
TEST(Cli, RefusedJsonIsCompleteAndNamesItsFileExactly)
{
    const auto source = sparseFile("vennaro-cli-nofilm.mkv", 1000);
    const std::string odd = (std::filesystem::temp_directory_path() / "vennaro-cli-M\xfcsik\xff.mkv").string();
    std::string hex;
    for (const unsigned char c : odd)
        hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    // Refused by its options, and refused by the job once ffprobe read the source.
    for (const auto& args : {std::vector<std::string>{"encode", source.string(), odd, "--json"},
                             {"encode", source.string(), odd, "--target", "1MB", "--json"}}) {
        SCOPED_TRACE(args.size());
        const CalcRun r = calc(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_TRUE(isUtf8(r.out));
        const std::string shownOdd =
            (std::filesystem::temp_directory_path() / "vennaro-cli-M\\ufffdsik\\ufffd.mkv").string();
        EXPECT_NE(r.out.find("\"output\":\"" + shownOdd + "\",\"output_hex\":\"" + hex + "\","), std::string::npos)
            << r.out;
        // A figure that is not known is null and a list without entries is [], so a reader finds
        // the same fields as after a finished encode. The comma in most searches pins the whole
        // value: null and not a number, [] and not a list with something in it.
        for (const char* field : {"\"bytes\":null,", "\"video_kbps\":null,", "\"tries\":[],", "\"left_out\":[],",
                                  "\"beside\":[],", "\"parts\":[],", "\"seconds\":null,", "\"lines\":[]"})
            EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
    }
    std::filesystem::remove(source);
}

// The bitrate fit shows makes a file at or under the target, whatever the
// length, size and container: it is cut down, never rounded up.
TEST(Cli, FitPredictsAFileAtOrUnderTheTarget)
{
    // The target repeats the size in the arguments as bytes: 4u << 20 is 4 MiB. For 4096 MiB the
    // shift needs 64 bits, since the result, 2^32, would be 0 in a 32-bit unsigned.
    struct Case {
        std::vector<std::string> args;
        std::uint64_t target;
    } cases[] = {
        {{"--minutes", "1", "--size", "4", "--container", "avi"}, 4u << 20},
        {{"--minutes", "1", "--size", "4", "--container", "mp4"}, 4u << 20},
        {{"--minutes", "1", "--size", "4", "--container", "mkv", "--exact"}, 4u << 20},
        {{"--minutes", "1", "--seconds", "7", "--size", "5", "--container", "avi", "--divx3"}, 5u << 20},
        {{"--minutes", "90", "--preset", "2", "--container", "avi"}, 700u << 20},
        {{"--minutes", "137", "--size", "4096", "--container", "mp4", "--audio-kbps", "448"}, 4096ull << 20},
        {{"--minutes", "3", "--size", "7", "--container", "mkv", "--audio", "wma2", "--exact", "--divx3"}, 7u << 20},
        {{"--minutes", "45", "--size", "650", "--container", "avi", "--margin", "1.5"}, 650u << 20},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fit", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[1] + " min, " + c.args.back());
        const CalcRun r = calc(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto at = r.out.find("\"predicted_file_size\":");
        ASSERT_NE(at, std::string::npos) << r.out;
        // The searched key with its quotes and colon is 22 characters long, so this starts at the
        // first digit; stoull() stops at the first character that is no digit.
        const std::uint64_t predicted = std::stoull(r.out.substr(at + 22));
        EXPECT_LE(predicted, c.target);
        // The lower bound keeps a uselessly small bitrate from passing. For 4 MiB the file must be
        // over 4068471 bytes, about 97 percent; dividing first drops the remainder, which hardly
        // moves the bound.
        EXPECT_GT(predicted, c.target / 100 * 97);
    }
}

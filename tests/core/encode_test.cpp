// Encoding to fit without ffmpeg: sizes and names, ffprobe's answers, the
// budget and corrections, progress lines, and whole jobs driven by stand-in
// steps that write files of chosen sizes into a real folder.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <random>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>

#include "core/encode/choices.h"
#include "core/encode/encodemodel.h"
#include "core/encode/filmset.h"
#include "core/encode/folder.h"
#include "core/encode/job.h"
#include "core/encode/parts.h"
#include "core/encode/progress.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/settings/profile.h"
#include "support/files.h"

using namespace vennaro;
using namespace vennaro::encode;
namespace fs = std::filesystem;

namespace {

TEST(TargetSize, UnitsNamesAndRefusals)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"700000000", 700000000},
        {"10MiB", 10485760},
        {"10 mib", 10485760},
        {"10MB", 10000000},  // MB is never MiB
        {"10mb", 10000000},
        {"4.7GB", 4700000000},
        {"4.7 GiB", 5046586572},  // a part of a byte is dropped
        {"1.5kB", 1500},
        {"0.5KiB", 512},
        {".5MB", 500000},
        {"2GB", 2000000000},
        {"10.9", 10},
        {"  8MiB  ", 8388608},
        {"9223372036854775808", 9223372036854775808ull},
        {"9223372036854775809", std::nullopt},
        {"99999999999999999999999GB", std::nullopt},
        {"0", std::nullopt},
        {"0.0001B", std::nullopt},
        {"", std::nullopt},
        {"MiB", std::nullopt},
        {".", std::nullopt},
        {"10 M", std::nullopt},
        {"10TB", std::nullopt},
        {"-5MB", std::nullopt},
        {"1e6", std::nullopt},
        {"10MiBs", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseSize(c.text), c.bytes);
    }
    EXPECT_EQ(parseSize("4,7GB", ","), 4700000000u);
    EXPECT_EQ(parseSize("4,7GB", "."), std::nullopt);
}

TEST(TargetSize, BuiltInAndUserNames)
{
    const auto profile = ProfileFile::parse("[Targets]\r\n"
                                            "discord = 10MiB\r\n"
                                            "DVD5=1GB\r\n"
                                            "700MB=5MB\r\n"
                                            "odd=lots\r\n"
                                            "discord=20MiB\r\n"
                                            "stick=7.5GB\r\n"
                                            "[Other]\r\n"
                                            "x=1MB\r\n");
    const UserTargets user = userTargets(profile);
    ASSERT_EQ(user.targets.size(), 2u);
    EXPECT_EQ(user.targets[0].name, "discord");
    EXPECT_EQ(user.targets[0].bytes, 10485760u);
    EXPECT_EQ(user.targets[1].bytes, 7500000000u);
    EXPECT_EQ(user.problems,
              (std::vector<std::string>{"DVD5: a built-in target keeps its size", "700MB: a name cannot be a size",
                                        "odd: 'lots' is not a size", "discord: named twice; the first counts"}));

    const auto all = allTargets(user);
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"cd650", 681574400},  {"CD700", 734003200},  {"dvd5", 4700372992},  {"dvd9", 8543666176},
        {"bd25", 25025314816}, {"bd50", 50050629632}, {"fat32", 4294967295}, {" discord ", 10485760},
        {"Stick", 7500000000}, {"700MB", 700000000},  {"x", std::nullopt},   {"dvd", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(resolveTarget(c.text, all), c.bytes);
    }
}

TEST(TargetSize, NamelessTwiceAndManyUserTargets)
{
    const UserTargets odd =
        userTargets(ProfileFile::parse("[Targets]\n=5MB\n  = 7MB\nMail=25MB\nmail=30MB\nMAIL=1GB\n"));
    ASSERT_EQ(odd.targets.size(), 1u);
    EXPECT_EQ(odd.targets[0].bytes, 25000000u);
    EXPECT_EQ(odd.problems,
              (std::vector<std::string>{"'=5MB': a target needs a name", "'=7MB': a target needs a name",
                                        "mail: named twice; the first counts", "MAIL: named twice; the first counts"}));
    EXPECT_EQ(resolveTarget("", allTargets(odd)), std::nullopt);
    EXPECT_EQ(resolveTarget("  ", allTargets(odd)), std::nullopt);

    // A long list reads in linear time: 40,000 names in well under a second.
    std::string text = "[Targets]\n";
    for (int i = 0; i < 40000; ++i)
        text += "t" + std::to_string(i) + "=" + std::to_string(i + 1) + "MB\n";
    text += "T7=1GB\n";
    const auto started = std::chrono::steady_clock::now();
    const UserTargets many = userTargets(ProfileFile::parse(text));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(many.targets.size(), 40000u);
    EXPECT_EQ(many.problems, std::vector<std::string>{"T7: named twice; the first counts"});
    // Sanitizers slow every step several times over; a quadratic reading
    // took 6.65 s without them, a linear one some 0.1 s, or 0.9 s with every
    // core busy with other tests.
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(took, std::chrono::milliseconds(4000));
#else
    EXPECT_LT(took, std::chrono::milliseconds(2000));
#endif
}

TEST(TargetSize, WrittenSizesSplitAndComeBackAsWritten)
{
    const auto split = splitSize(" 4,7 GB ", ",");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->number, "4,7");
    EXPECT_EQ(split->unit.name, "GB");
    EXPECT_EQ(splitSize("12")->unit.name, "B");
    EXPECT_EQ(splitSize("10mib")->unit.name, "MiB");
    EXPECT_FALSE(splitSize("GB"));
    EXPECT_FALSE(splitSize("10 MiBs"));
    // What the page remembers reads back to the same bytes.
    for (const auto& [hundredths, unit, text] : {std::tuple{470ull, "GB", "4.7GB"},
                                                 {70000ull, "MiB", "700MiB"},
                                                 {1ull, "kB", "0.01kB"},
                                                 {205ull, "B", "2.05B"}}) {
        EXPECT_EQ(writtenSize(hundredths, unit), text);
        EXPECT_TRUE(parseSize(text));
    }
    EXPECT_EQ(parseSize(writtenSize(470, "GB")), 4'700'000'000u);
}

TEST(TargetSize, TextNeverRoundsAFitUp)
{
    EXPECT_EQ(binarySizeText(10485760), "10.00 MiB");
    EXPECT_EQ(binarySizeText(10485759, 10485760), "9.99 MiB");  // cut, so a fit never reads as the target
    EXPECT_EQ(binarySizeText(1023), "1023 B");
    EXPECT_EQ(binarySizeText(4700372992), "4.37 GiB");
    // Under a hundredth of the unit, a smaller unit: never "0.00 GiB".
    EXPECT_EQ(binarySizeText(900000, 4700372992), "0.85 MiB");
    EXPECT_EQ(binarySizeText(8126464, 50050629632), "7.75 MiB");
    EXPECT_EQ(binarySizeText(10737419, 1073741824), "0.01 GiB");
    EXPECT_EQ(binarySizeText(0, 1073741824), "0.00 GiB");
    // A limit written in decimal units is shown in them; anything else in binary ones.
    EXPECT_EQ(sizeTextLike(4999999, 5000000), "4.99 MB");
    EXPECT_EQ(sizeTextLike(5000000, 5000000), "5.00 MB");
    EXPECT_EQ(sizeTextLike(4700372992, 4700372992), "4.37 GiB");
    EXPECT_EQ(sizeTextLike(8192000, 8192000), "7.81 MiB");  // both 1000s and KiB: binary
    EXPECT_EQ(sizeTextLike(999, 1000), "0.99 kB");
    // On its own scale, in the target's units: a file's byte count never picks them.
    EXPECT_EQ(sizeTextInUnitsOf(326417, 500000), "326.41 kB");
    EXPECT_EQ(sizeTextInUnitsOf(326000, 524288), "318.35 KiB");
    EXPECT_EQ(sizeTextInUnitsOf(50000000, 4700000000), "50.00 MB");
    EXPECT_EQ(sizeTextInUnitsOf(999, 4700000000), "999 B");
}

const char* kProbe = R"({
    "streams": [
        {"index": 0, "codec_name": "mjpeg", "codec_type": "video", "width": 600, "height": 600,
         "avg_frame_rate": "0/0", "r_frame_rate": "90000/1", "disposition": {"attached_pic": 1}},
        {"index": 1, "codec_name": "h264", "codec_type": "video", "width": 1920, "height": 1080,
         "r_frame_rate": "24000/1001", "avg_frame_rate": "24000/1001", "disposition": {"attached_pic": 0}},
        {"index": 2, "codec_name": "ac3", "codec_type": "audio", "sample_rate": "48000", "channels": 6,
         "tags": {"language": ")"
                     "d\xfft"
                     R"("}},
        {"index": 3, "codec_name": "aac", "codec_type": "audio", "sample_rate": "44100", "channels": 2}
    ],
    "format": {"duration": "5400.023000"}
})";

TEST(Probe, ReadsTheFilmAndSkipsCoverPictures)
{
    const auto parsed = parseProbe(kProbe);
    ASSERT_TRUE(std::holds_alternative<ProbeInfo>(parsed)) << std::get<std::string>(parsed);
    const auto& p = std::get<ProbeInfo>(parsed);
    EXPECT_EQ(p.durationMicros, 5400023000);
    EXPECT_EQ(p.video.index, 1);
    EXPECT_EQ(p.video.width, 1920);
    EXPECT_EQ(p.video.frameRate.num, 24000);
    EXPECT_EQ(p.video.frameRate.den, 1001);
    ASSERT_EQ(p.audio.size(), 2u);
    EXPECT_EQ(p.audio[0].channels, 6);
    EXPECT_EQ(p.audio[0].language, "d\xEF\xBF\xBDt");  // a stray byte does not spoil the answer
    EXPECT_EQ(p.audio[1].sampleRate, 44100);
}

TEST(Probe, ReadsEveryTrackChapterAndAttachment)
{
    // As ffprobe answers for a film of two sound languages, two SubRip
    // tracks and an ASS one with its font, a PGS track, and chapters.
    const auto parsed = parseProbe(R"({"streams":[
        {"index":0,"codec_type":"video","codec_name":"h264","width":320,"height":240,"avg_frame_rate":"25/1"},
        {"index":1,"codec_type":"audio","codec_name":"aac","channels":2,"disposition":{"default":1,"forced":0},
         "tags":{"language":"eng"}},
        {"index":2,"codec_type":"audio","codec_name":"ac3","channels":6,"disposition":{"default":0},
         "tags":{"language":"deu","title":"German dub"}},
        {"index":3,"codec_type":"subtitle","codec_name":"subrip","disposition":{"default":1},"tags":{"language":"eng"}},
        {"index":4,"codec_type":"subtitle","codec_name":"subrip","disposition":{"forced":1},"tags":{"language":"deu"}},
        {"index":5,"codec_type":"subtitle","codec_name":"ass","extradata_size":514},
        {"index":6,"codec_type":"subtitle","codec_name":"hdmv_pgs_subtitle","tags":{"language":"fra"}},
        {"index":7,"codec_type":"attachment","codec_name":"ttf","extradata_size":759720,
         "tags":{"filename":"font.ttf","mimetype":"application/x-truetype-font"}}],
      "chapters":[{"start_time":"0.000000","end_time":"3.000000","tags":{"title":"Start"}},
                  {"start_time":"3.000000","end_time":"6.000000","tags":{"title":"Middle"}},
                  {"start_time":"9.000000","end_time":"12.000000","tags":{"title":"After the end"}},
                  {"start_time":"6.000000","end_time":"8.000000"}],
      "format":{"duration":"8.023000"}})");
    ASSERT_TRUE(std::holds_alternative<ProbeInfo>(parsed));
    const ProbeInfo& p = std::get<ProbeInfo>(parsed);
    ASSERT_EQ(p.audio.size(), 2u);
    EXPECT_TRUE(p.audio[0].isDefault);
    EXPECT_EQ(p.audio[1].language, "deu");
    EXPECT_EQ(p.audio[1].title, "German dub");
    EXPECT_EQ(p.audio[1].channels, 6);
    ASSERT_EQ(p.subtitles.size(), 4u);
    EXPECT_TRUE(p.subtitles[0].text() && p.subtitles[1].text() && p.subtitles[2].text());
    EXPECT_FALSE(p.subtitles[3].text());
    EXPECT_TRUE(p.subtitles[1].forced);
    EXPECT_EQ(p.subtitles[3].index, 6);
    EXPECT_EQ(p.subtitles[2].headerBytes, 514u);  // ASS's styles
    EXPECT_EQ(p.subtitles[0].headerBytes, 0u);
    ASSERT_EQ(p.chapters.size(), 3u);  // one beyond the film's end is none
    EXPECT_EQ(p.chapters[1].title, "Middle");
    EXPECT_EQ(p.chapters[2].startMicros, 6000000);
    ASSERT_EQ(p.attachments.size(), 1u);
    EXPECT_EQ(p.attachments[0].fileName, "font.ttf");
    EXPECT_EQ(p.attachments[0].bytes, 759720u);
}

TEST(Probe, RefusesWhatCannotBeEncoded)
{
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"", "ffprobe gave no readable answer"},
        {"[1,2]", "ffprobe gave no readable answer"},
        {R"({"streams":[{"index":0,"codec_type":"audio"}],"format":{"duration":"3.0"}})", "it has no video stream"},
        {R"({"streams":[{"index":0,"codec_type":"video","width":0,"height":0,"avg_frame_rate":"25/1"}]})",
         "its video has no picture size"},
        {R"({"streams":[{"index":0,"codec_type":"video","width":8,"height":8,"avg_frame_rate":"0/0"}]})",
         "its video has no frame rate"},
        {R"({"streams":[{"index":0,"codec_type":"video","width":8,"height":8,"avg_frame_rate":"25/1"}],
             "format":{"duration":"N/A"}})",
         "its length is not known"},
        {R"({"streams":[{"index":0,"codec_type":"video","width":8,"height":8,"avg_frame_rate":"25/1"}],
             "format":{"duration":"-3.5"}})",
         "its length is not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto parsed = parseProbe(c.json);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), c.reason);
    }
    // The video stream's own length stands in for the file's.
    const auto parsed = parseProbe(R"({"streams":[{"index":0,"codec_type":"video","width":8,"height":8,
        "avg_frame_rate":"25/1","duration":"2.5"}],"format":{}})");
    ASSERT_TRUE(std::holds_alternative<ProbeInfo>(parsed));
    EXPECT_EQ(std::get<ProbeInfo>(parsed).durationMicros, 2500000);
}

TEST(Probe, TurnedPicturesPixelShapesAndLateAudio)
{
    struct Case {
        const char* name;
        const char* video;  // the video stream's extra fields
        int rotation;
        PictureSize decoded, shown, at360;
    } cases[] = {
        {"plain", R"("sample_aspect_ratio": "1:1")", 0, {640, 360}, {640, 360}, {640, 360}},
        {"a phone held upright",
         R"("side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}])",
         270,
         {360, 640},
         {360, 640},
         {202, 360}},
        {"the old tag", R"("tags": {"rotate": "90"})", 90, {360, 640}, {360, 640}, {202, 360}},
        {"upside down", R"("side_data_list": [{"rotation": 180}])", 180, {640, 360}, {640, 360}, {640, 360}},
        {"an odd angle is no turn", R"("side_data_list": [{"rotation": 45}])", 0, {640, 360}, {640, 360}, {640, 360}},
        {"wide pixels", R"("sample_aspect_ratio": "4:3")", 0, {640, 360}, {853, 360}, {854, 360}},
        {"unknown shape", R"("sample_aspect_ratio": "0:1")", 0, {640, 360}, {640, 360}, {640, 360}},
        {"turned wide pixels",
         R"("sample_aspect_ratio": "4:3", "tags": {"rotate": "270"})",
         270,
         {360, 640},
         {360, 853},
         {152, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = std::string(R"({"streams":[{"index":0,"codec_type":"video","width":640,"height":360,)"
                                             R"("avg_frame_rate":"25/1",)") +
                                 c.video + R"(}],"format":{"duration":"3.0"}})";
        const auto parsed = parseProbe(json);
        ASSERT_TRUE(std::holds_alternative<ProbeInfo>(parsed));
        const VideoInfo& v = std::get<ProbeInfo>(parsed).video;
        EXPECT_EQ(v.rotation, c.rotation);
        const auto same = [](PictureSize a, PictureSize b) {
            return a.width == b.width && a.height == b.height;
        };
        EXPECT_TRUE(same(decodedSize(v), c.decoded)) << decodedSize(v).width << "x" << decodedSize(v).height;
        EXPECT_TRUE(same(shownSize(v), c.shown)) << shownSize(v).width << "x" << shownSize(v).height;
        EXPECT_TRUE(same(scaledTo(shownSize(v), 360), c.at360)) << scaledTo(shownSize(v), 360).width;
    }

    const auto late = std::get<ProbeInfo>(parseProbe(
        R"({"streams":[{"index":0,"codec_type":"video","width":64,"height":64,"avg_frame_rate":"25/1",
            "start_time":"-0.021000"},{"index":1,"codec_type":"audio","codec_name":"mp3","start_time":"1.977000",
            "bit_rate":"64000"}],"format":{"duration":"6.0"}})"));
    EXPECT_EQ(late.video.startMicros, -21000);
    EXPECT_EQ(late.audio[0].startMicros, 1977000);
    EXPECT_EQ(late.audio[0].bitsPerSecond, 64000);
    EXPECT_EQ(late.audioDelayMicros(), 1998000);
    ProbeInfo early = late;
    early.audio[0].startMicros = -500000;
    EXPECT_EQ(early.audioDelayMicros(), 0);
}

TEST(Probe, AudioEachContainerHoldsAsItIs)
{
    struct Case {
        const char* codec;
        bool mkv, mp4, avi;
    } cases[] = {
        {"aac", true, true, false},        {"mp3", true, true, true},        {"ac3", true, true, true},
        {"eac3", true, true, false},       {"dts", true, false, true},       {"opus", true, true, false},
        {"vorbis", true, false, false},    {"flac", true, false, false},     {"alac", true, true, false},
        {"pcm_s16le", true, false, true},  {"pcm_s24le", true, false, true}, {"pcm_u8", true, false, true},
        {"pcm_s16be", true, false, false}, {"truehd", true, false, false},
    };
    ProbeInfo info;
    info.audio.resize(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        info.audio[0].codec = c.codec;
        EXPECT_EQ(!checkAudioCopy(Container::Mkv, info), c.mkv);
        EXPECT_EQ(!checkAudioCopy(Container::Mp4, info), c.mp4);
        EXPECT_EQ(!checkAudioCopy(Container::Avi, info), c.avi);
    }
    info.audio[0].codec = "pcm_s16le";
    EXPECT_EQ(
        *checkAudioCopy(Container::Mp4, info),
        "MP4 cannot hold pcm_s16le audio as it is; it takes aac, mp3, mp2, ac3, eac3, opus or alac: re-encode the "
        "audio or choose another container");
    // Of several tracks, one the container cannot hold is left out; only
    // when every chosen one is, is the copy refused.
    ProbeInfo two = info;
    two.audio.push_back(info.audio[0]);
    two.audio[0].index = 1;
    two.audio[1].index = 2;
    two.audio[1].codec = "aac";
    EXPECT_FALSE(checkAudioCopy(Container::Mp4, two, TrackChoice{}));
    EXPECT_FALSE(checkAudioCopy(Container::Mp4, two, {TrackChoice::Kind::List, {2}}));
    EXPECT_TRUE(checkAudioCopy(Container::Mp4, two, {TrackChoice::Kind::List, {1}}));
    // Late audio in AVI is padded with silence of its own kind; DTS has no encoder to make it with.
    info.video.startMicros = 0;
    info.audio[0].startMicros = 2000000;
    info.audio[0].sampleRate = 48000;
    info.audio[0].channels = 2;
    for (const char* padded : {"pcm_s16le", "mp3", "mp2", "ac3"}) {
        info.audio[0].codec = padded;
        EXPECT_FALSE(checkAudioCopy(Container::Avi, info)) << padded;
    }
    info.audio[0].codec = "dts";
    EXPECT_EQ(*checkAudioCopy(Container::Avi, info), "the audio starts 2.00 s after the picture, and AVI cannot move "
                                                     "copied dts audio: re-encode it or choose MKV or MP4");
    EXPECT_FALSE(checkAudioCopy(Container::Mkv, info));  // Matroska keeps the start as it is
}

TEST(Probe, PacketSums)
{
    const auto sum = sumPackets("0,100\n1,20\n0,5,\n1,7\r\n\n", 0);
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->bytes, 105u);
    EXPECT_EQ(sum->packets, 2u);
    EXPECT_EQ(sumPackets("0,100\n1,20\n", 1)->bytes, 20u);
    EXPECT_EQ(sumPackets("", 0)->bytes, 0u);
    EXPECT_FALSE(sumPackets("0,100\nnonsense\n", 0));
    EXPECT_FALSE(sumPackets("0,-4\n", 0));
}

// Each stream's stretch from its packets' times: the decoding time where
// a packet has no other, a start before 0, packets out of order.
TEST(Probe, StreamSpans)
{
    const auto spans = readStreamSpans("stream_index=0|pts_time=0.080000|dts_time=-0.040000|duration_time=0.040000\n"
                                       "stream_index=0|pts_time=N/A|dts_time=1.000000|duration_time=0.040000\n"
                                       "stream_index=0|pts_time=0.000000|dts_time=0.000000|duration_time=N/A\n"
                                       "stream_index=1|pts_time=-0.021000|dts_time=-0.021000|duration_time=0.021000\r\n"
                                       "stream_index=1|pts_time=69.979000|dts_time=69.979000|duration_time=0.021000\n"
                                       "stream_index=2|pts_time=N/A|dts_time=N/A|duration_time=N/A\n\n");
    ASSERT_TRUE(spans);
    EXPECT_EQ(spans->size(), 2u);
    EXPECT_EQ(spans->at(0).startMicros, 0);
    EXPECT_EQ(spans->at(0).endMicros, 1040000);
    EXPECT_EQ(spans->at(1).startMicros, -21000);
    EXPECT_EQ(spans->at(1).endMicros, 70000000);
    for (const char* unreadable : {"0,100\n", "stream_index=x|pts_time=1.0\n", "stream_index=0|size=100\n"})
        EXPECT_FALSE(readStreamSpans(unreadable)) << unreadable;
}

TEST(Plan, FirstBudgetCountsAudioAndContainer)
{
    const Rational fps{25, 1};
    AudioBudget aac{AudioMode::Encode, 128, 48000, {}};
    // 60 s, 10 MiB: AAC 128 kbps = 960000 B in 2813 frames; 1500 video frames; the video gets 99 % of what
    // they leave.
    const Budget b = firstBudget(10485760, 60000000, fps, Container::Mkv, aac);
    EXPECT_EQ(b.audioBytes, 960000u);
    EXPECT_EQ(b.audioFrames, 2813u);
    EXPECT_EQ(b.videoFrames, 1500u);
    EXPECT_EQ(b.overheadBytes, 31710u);  // 788 + 7.3 x 1500 + 7.1 x 2813
    EXPECT_EQ(b.videoBytes, 9399109);    // 99 % of 10485760 - 960000 - 31710
    EXPECT_EQ(b.videoBitsPerSecond, 1253214);

    // Copied audio counts its real bytes and packets; MP3 frames in AVI are 1152 samples at most 48 kHz.
    AudioBudget copy{AudioMode::Copy, 0, 48000, {777777, 1234}};
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Mkv, copy).audioBytes, 777777u);
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Mkv, copy).audioFrames, 1234u);
    // The same copied track counted as one of the kept streams costs the same; each further stream costs more.
    const Budget one = firstBudget(10485760, 60000000, fps, Container::Mkv, copy);
    KeptStreams kept{777777, 1234, {}};
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Mkv, kept).videoBitsPerSecond, one.videoBitsPerSecond);
    kept.bytes += 500000;
    kept.more.audioTracks = 1;
    kept.more.audioFrames = 1000;
    const Budget two = firstBudget(10485760, 60000000, fps, Container::Mkv, kept);
    EXPECT_EQ(two.audioBytes, 1277777u);
    EXPECT_GT(two.overheadBytes, one.overheadBytes);
    EXPECT_NEAR(static_cast<double>(one.videoBytes - two.videoBytes),
                0.99 * static_cast<double>(500000 + two.overheadBytes - one.overheadBytes), 1.0);
    AudioBudget mp3{AudioMode::Encode, 128, 96000, {}};
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Avi, mp3).audioFrames, 2500u);

    // Exact lengths: 30000/1001 fps for 10.01 s is 300 frames.
    EXPECT_EQ(firstBudget(10485760, 10010000, {30000, 1001}, Container::Mp4, AudioBudget{}).videoFrames, 300u);

    // An encoder that delivers 1 % less is asked for that much more.
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Mkv, aac, 0.99).videoBitsPerSecond, 1265873);

    // Audio alone over the target: nothing left for video.
    const Budget none = firstBudget(100000, 60000000, fps, Container::Mkv, aac);
    EXPECT_LE(none.videoBytes, 0);
    EXPECT_EQ(none.videoBitsPerSecond, 0);
}

TEST(Plan, CorrectionsAimAtTheTarget)
{
    const std::uint64_t target = 10000000;
    EXPECT_TRUE(closeEnough(target, target));
    EXPECT_TRUE(closeEnough(9800000, target));
    EXPECT_FALSE(closeEnough(9799999, target));
    EXPECT_FALSE(closeEnough(target + 1, target));
    EXPECT_TRUE(outOfPicture(4949999, target));  // under half the aim of 9.9 MB
    EXPECT_FALSE(outOfPicture(4950000, target));

    // 2 % over with 1 MB of other streams: the video shrinks to land on 99 %.
    const std::int64_t next = correctedBitrate(1000000, 9200000, 10200000, target);
    EXPECT_EQ(next, 968478);  // 1000000 x (9909999 - 1000000) / 9200000: the rest and 99 % of what it leaves
    EXPECT_EQ(correctedBitrate(1000000, 0, 10200000, target), 0);
    EXPECT_EQ(correctedBitrate(1000000, 100, 10200000, target), 0);  // the rest alone is over
}

TEST(Plan, BitsPerPixelAndTheSuggestedHeight)
{
    const Rational fps{25, 1};
    const PictureSize hd{1920, 1080};
    EXPECT_NEAR(bitsPerPixel(2592000, hd, fps), 0.05, 1e-12);
    EXPECT_EQ(suggestedHeight(2592000, hd, fps, VideoCodec::X264), std::nullopt);  // not low
    EXPECT_EQ(suggestedHeight(2000000, hd, fps, VideoCodec::X264), 720);
    EXPECT_EQ(suggestedHeight(400000, hd, fps, VideoCodec::X264), 360);
    EXPECT_EQ(suggestedHeight(100000, hd, fps, VideoCodec::X264), std::nullopt);          // nothing reaches it
    EXPECT_EQ(suggestedHeight(200000, {640, 360}, fps, VideoCodec::X264), std::nullopt);  // nothing smaller to offer

    EXPECT_EQ(scaledTo(hd, 720).width, 1280);
    EXPECT_EQ(scaledTo({720, 576}, 361).height, 362);  // even
    EXPECT_EQ(scaledTo({1440, 1080}, 480).width, 640);
    EXPECT_EQ(evenSize({321, 241}).width, 320);
}

TEST(Progress, ReadsBlocksInAnyPieces)
{
    ProgressReader r(20000000);
    const std::string text = "frame=10\nout_time_us=5000000\nspeed=2.5x\nprogress=continue\n"
                             "out_time_us=N/A\nspeed=N/A\nprogress=continue\n"
                             "out_time_us=20000000\nspeed= 3x\nprogress=end\n";
    std::vector<Progress> seen;
    for (std::size_t i = 0; i < text.size(); i += 7)
        if (r.feed(std::string_view(text).substr(i, 7)))
            seen.push_back(r.current());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(seen[0].fraction, 0.25);
    EXPECT_DOUBLE_EQ(*seen[0].secondsLeft, 6);
    EXPECT_EQ(progressText("Pass 1 of 2", seen[0]), "Pass 1 of 2: 25 %, 2.5x, 0:06 left");
    EXPECT_EQ(progressText("Pass 1 of 2", seen[1]), "Pass 1 of 2: 25 %");  // speed not known: no time left
    EXPECT_EQ(progressText("Pass 2 of 2", seen[2]), "Pass 2 of 2: 100 %, 3.0x, 0:00 left");
    EXPECT_EQ(clockText(3725), "1:02:05");
}

// ---- whole jobs -----------------------------------------------------------

using test::entries;
using test::TempFolder;
using test::writeFile;

const char* kClip = R"({"streams":[{"index":0,"codec_type":"video","width":320,"height":240,
    "avg_frame_rate":"25/1"},{"index":1,"codec_type":"audio","sample_rate":"48000","channels":2}],
    "format":{"duration":"60.000000"}})";

// Plays ffmpeg and ffprobe: each pass that makes a file writes the next
// size from `sizes` (or what `response` gives for its bitrate) into the
// file it was given; 960000 bytes of it are audio, 30000 the container's.
struct StandIn {
    std::deque<std::uint64_t> sizes;
    std::function<std::uint64_t(std::int64_t)> response;
    std::vector<std::int64_t> bitrates;
    std::vector<StepKind> kinds;
    std::string written;
    fs::path writtenFolder;
    fs::perms writtenMode{};
    std::string probe = kClip;
    std::string sample;  // what each look at the picture says on its standard error
    std::int64_t reached = 0;  // how far the first pass says it got
    int failAt = -1;           // a step index that fails
    std::string failure = "[libx264] something broke\nConversion failed!\n";
    int signal = 0;
    int failCode = 1;
    std::string sourcePackets = "1,400000\n1,400000\n";  // what counting the source's packets finds
    std::uint64_t besideBytes = 3000;                     // each subtitle file written beside the film
    std::uint64_t trialBytes = 5000;                      // what the kept subtitles and chapters take, made alone
    std::vector<std::vector<std::string>> trials;
    std::vector<std::vector<std::string>> besides;
    std::vector<std::string> chapterTexts;  // each part's chapters, as given to ffmpeg

    StepEnd operator()(const Step& s)
    {
        const int index = static_cast<int>(kinds.size());
        kinds.push_back(s.kind);
        if (index == failAt && s.kind == StepKind::SecondPass && failCode == 0) {
            // Says it failed, yet ends with status 0, a cut file left behind.
            writeFile(s.arguments.back().substr(5), 9500000);
            return {0, "", failure};
        }
        if (index == failAt)
            return {signal ? -1 : failCode, "", failure, signal};
        switch (s.kind) {
        case StepKind::Probe:
            return {0, probe, ""};
        case StepKind::SamplePicture:
            return {0, "", sample};
        case StepKind::PrepareAudio:
            return {0, "", ""};
        case StepKind::CountAudio:
            return {0, sourcePackets, ""};
        case StepKind::FirstPass: {
            // x264's statistics at a constant quality: what the film took there.
            const auto log = std::find(s.arguments.begin(), s.arguments.end(), "-passlogfile");
            if (const auto crf = std::find(s.arguments.begin(), s.arguments.end(), "-crf"); crf != s.arguments.end())
                firstQualities.push_back(*(crf + 1));
            if (counted > 0 && log != s.arguments.end() &&
                std::find(s.arguments.begin(), s.arguments.end(), "-crf") != s.arguments.end())
                std::ofstream(*(log + 1) + "-0.log")
                    << "#options: 320x240\nin:0 out:0 type:I dur:2 q:16.00 aq:14.57 tex:" << counted * 8 - 1000
                    << " mv:600 misc:400 imb:300 pmb:0 smb:0 d:- ref:;\n";
            return {0, "", "", 0, reached};
        }
        case StepKind::MeasurePass: {
            // The film at the common quality, and x264's statistics beside the pass log.
            writeFile(s.arguments.back().substr(5), measured);
            const auto log = std::find(s.arguments.begin(), s.arguments.end(), "-passlogfile");
            if (log != s.arguments.end())
                for (const char* suffix : {"-0.log", "-0.log.mbtree"})
                    writeFile(*(log + 1) + suffix, 100);
            return {0, "", "", 0, reached};
        }
        case StepKind::SecondPass:
        case StepKind::BestQuality: {
            const auto b = std::find(s.arguments.begin(), s.arguments.end(), "-b:v");
            const std::int64_t bps = b == s.arguments.end() ? 0 : std::stoll(*(b + 1));
            bitrates.push_back(bps);
            if (sizes.empty())
                sizes.push_back(response(bps));
            written = s.arguments.back().substr(5);  // after "file:"
            writeFile(written, sizes.front());
            // Where the name really leads, while the folder is there.
            std::error_code ec;
            writtenFolder = fs::read_symlink(fs::path(written).parent_path(), ec);
            writtenMode = fs::status(fs::path(written).parent_path()).permissions();
            return {0, "", ""};
        }
        case StepKind::Scenes:
        case StepKind::ChunkMeasure:
        case StepKind::ChunkPass:
        case StepKind::Join:
        case StepKind::ChunkStreams:
        case StepKind::CountStreams:
            if (!chunked) {
                ADD_FAILURE() << "a short film is made whole";
                return {1, "", "not expected here"};
            }
            return chunkStep(s);
        case StepKind::SizeTry: {
            const std::uint64_t size = sizes.front();
            sizes.pop_front();
            lastSize = size;
            return {0, "0," + std::to_string(size - 960000 - 30000) + "\n1,960000\n", ""};
        }
        case StepKind::ListPackets: {
            // The film that was measured, as 1500 frames (a keyframe every 25)
            // each followed by its audio.
            packets.clear();
            const std::uint64_t frame = (lastSize - 960000 - 30000) / 1500;
            std::string list;
            for (int i = 0; i < 1500; ++i) {
                packets.push_back(frame + 640);
                list += "stream_index=0|pts_time=" + std::to_string(i / 25.0) + "|size=" + std::to_string(frame) +
                        "|flags=" + (i % gop == 0 ? "K_" : "__") +
                        "\nstream_index=1|pts_time=" + std::to_string(i / 25.0) + "|size=640|flags=K_\n";
            }
            return {0, list, ""};
        }
        case StepKind::PartChapters: {
            // The part again, a little larger for its chapters; what they were.
            const auto meta = std::find(s.arguments.begin(), s.arguments.end(), "ffmetadata");
            std::ifstream in((meta + 2)->substr(5));
            chapterTexts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            const auto part = std::find(s.arguments.begin(), s.arguments.end(), "-i");
            writeFile(s.arguments.back().substr(5), fs::file_size((part + 1)->substr(5)) + 300);
            return {0, "", ""};
        }
        case StepKind::Beside:
            besides.push_back(s.arguments);
            writeFile(s.arguments.back().substr(5), besideBytes);
            return {0, "", ""};
        case StepKind::FixedTrial: {
            // The kept subtitles and chapters beside a picture, then the picture alone.
            std::vector<std::string> files;
            for (const std::string& a : s.arguments)
                if (a.starts_with("file:"))
                    files.push_back(a.substr(5));
            trials.push_back(s.arguments);
            writeFile(files.at(1), 900 + trialBytes);
            writeFile(files.at(2), 900);
            return {0, "", ""};
        }
        case StepKind::Cut: {
            // Each part: its frames' bytes and Matroska's.
            const auto at = std::find(s.arguments.begin(), s.arguments.end(), "-segment_frames");
            std::vector<std::size_t> starts = {0};
            std::istringstream frames(*(at + 1));
            for (std::string f; std::getline(frames, f, ',');)
                starts.push_back(std::stoul(f));
            starts.push_back(packets.size());
            const std::string pattern = s.arguments.back().substr(5);
            for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
                std::uint64_t bytes =
                    containerOverhead(Container::Mkv, starts[k + 1] - starts[k], starts[k + 1] - starts[k]) + cutExtra;
                for (std::size_t i = starts[k]; i < starts[k + 1]; ++i)
                    bytes += packets[i];
                cutFiles.push_back(pattern.substr(0, pattern.size() - 2) + std::to_string(k));
                writeFile(cutFiles.back(), bytes);
            }
            return {0, "", ""};
        }
        }
        return {};
    }

    std::uint64_t lastSize = 0;
    std::vector<std::uint64_t> packets;
    std::vector<std::string> cutFiles;
    std::uint64_t cutExtra = 0;        // what the real muxer writes beyond the model
    int gop = 25;                      // a keyframe every so many frames
    std::uint64_t measured = 3000000;  // the film's video at the common quality
    std::uint64_t counted = 0;         // what x264's first pass counts at its quality (0: no statistics)
    // Chunks: each measure's file, and the least a chunk's second pass makes whatever it is asked.
    bool chunked = false;
    std::uint64_t chunkMeasure = 20000000;
    std::uint64_t chunkFloor = 0;
    int chunkFirstPasses = 0;  // made anew at a chunk's share

    StepEnd chunkStep(const Step& s)
    {
        const std::string& last = s.arguments.back();
        const std::string out = last.starts_with("file:") ? last.substr(5) : last;
        const auto after = [&](const char* option) {
            return *(std::find(s.arguments.begin(), s.arguments.end(), option) + 1);
        };
        switch (s.kind) {
        case StepKind::ChunkStreams:
            writeFile(out, 960000);
            return {0, "", ""};
        case StepKind::CountStreams:
            return {0, "1,480000\n1,480000\n", ""};
        case StepKind::Scenes: {
            // 90 s at 25 fps, the scene changing every 30 s.
            std::string lines;
            for (int i = 0; i < 2250; ++i)
                lines += "frame:" + std::to_string(i) + " pts:" + std::to_string(i * 40) +
                         " pts_time:" + std::to_string(i / 25.0) +
                         "\nlavfi.scene_score=" + (i % 750 == 0 ? "0.9" : "0.01") + "\n";
            return {0, lines, ""};
        }
        case StepKind::ChunkMeasure: {
            writeFile(out, chunkMeasure);
            // A line for each of its pictures.
            const std::string log = after("-passlogfile");
            const std::uint64_t frames = std::stoull(after("-frames:v"));
            std::ofstream stats(log + "-0.log");
            stats << "#options: 320x240\n";
            for (std::uint64_t i = 0; i < frames; ++i)
                stats << "in:" << i << " out:" << i << " type:P dur:2 q:16.00 aq:14.57 tex:"
                      << chunkMeasure * 8 / frames - 100 << " mv:60 misc:40 imb:3 pmb:0 smb:0 d:- ref:0 ;\n";
            writeFile(log + "-0.log.mbtree", 100);
            return {0, "", ""};
        }
        case StepKind::ChunkPass: {
            const auto pass = std::find(s.arguments.begin(), s.arguments.end(), "-pass");
            if (pass != s.arguments.end() && *(pass + 1) == "1")
                ++chunkFirstPasses;
            const std::int64_t bps = std::stoll(after("-b:v"));
            bitrates.push_back(bps);
            const std::uint64_t asked = static_cast<std::uint64_t>(bps) * std::stoull(after("-frames:v")) / 25 / 8;
            writeFile(out, std::max(asked, chunkFloor));
            return {0, "", ""};
        }
        case StepKind::Join: {
            // The chunks listed, one after the other, with the streams and the container's bytes.
            std::ifstream list((std::find(s.arguments.begin(), s.arguments.end(), "-safe") + 3)->substr(5));
            std::uint64_t bytes = 960000 + 30000;
            for (std::string line; std::getline(list, line);)
                bytes += fs::file_size(line.substr(6, line.size() - 7));  // file '...'
            writeFile(out, bytes);
            sizes.push_front(bytes);
            return {0, "", ""};
        }
        default:
            return {1, "", "not expected here"};
        }
    }
    std::vector<std::string> firstQualities;  // each first pass's CRF
};

struct Ran {
    Outcome outcome;
    std::string message;
    Report report;
};

Ran runJob(Request r, StandIn& standIn)
{
    Job job(std::move(r), {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"});
    while (const Step* s = job.next()) {
        // As the driver says which step ended.
        StepEnd e = standIn(*s);
        e.kind = s->kind;
        e.item = s->item;
        job.finished(e);
    }
    return {job.outcome(), job.message(), job.report()};
}

class JobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = folder.path / "film.mkv";
        writeFile(source, 1000);
        output = folder.path / "out.mkv";
        request.source = source.string();
        request.output = output.string();
        request.targetBytes = 10000000;
        request.choices.audioKbps = 128;
        // The picture is looked at in tests of its own.
        request.choices.crop.mode = CropOption::Mode::None;
        request.choices.deinterlace = DeinterlaceMode::Off;
    }
    // A film whose first pass counts `counted` and whose passes make files of `sizes`.
    Ran runCounted(StandIn& standIn, std::uint64_t counted, const std::vector<std::uint64_t>& sizes)
    {
        fs::remove(output);
        standIn.counted = counted;
        standIn.sizes.assign(sizes.begin(), sizes.end());
        return runJob(request, standIn);
    }
    // The steps expected after the probe, with it.
    static std::vector<StepKind> probedThen(std::vector<StepKind> kinds)
    {
        kinds.insert(kinds.begin(), StepKind::Probe);
        return kinds;
    }

    TempFolder folder;
    fs::path source, output;
    Request request;
};

TEST_F(JobTest, TriesUntilTheFileFits)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> sizes;  // of each try
        Outcome outcome;
        std::uint64_t bytes;  // the output's, or the smallest try
        int corrections;
    } cases[] = {
        {"first try fits", {9900000}, Outcome::Fits, 9900000, 0},
        {"over, then fits", {10100000, 9910000}, Outcome::Fits, 9910000, 1},
        {"far under, then fits", {9000000, 9890000}, Outcome::Fits, 9890000, 1},
        {"under after three corrections: the largest fit",
         {9000000, 9500000, 9650000, 9700000},
         Outcome::Fits,
         9700000,
         3},
        {"a fit, then over: the fit stays", {9000000, 10300000, 10100000, 10050000}, Outcome::Fits, 9000000, 3},
        {"never fits", {10500000, 10200000, 10100000, 10050000}, Outcome::DoesNotFit, 10050000, 3},
        {"over and stuck: no more tries", {10500000, 10450000}, Outcome::DoesNotFit, 10450000, 1},
        {"a still picture: no more bits are asked for", {2000000}, Outcome::Fits, 2000000, 0},
        {"far under, yet moving", {6000000, 9850000}, Outcome::Fits, 9850000, 1},
        {"exactly the target", {10000000}, Outcome::Fits, 10000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        StandIn standIn;
        standIn.sizes.assign(c.sizes.begin(), c.sizes.end());
        const Ran ran = runJob(request, standIn);
        EXPECT_EQ(ran.outcome, c.outcome) << ran.message;
        EXPECT_EQ(ran.report.bytes, c.bytes);
        EXPECT_EQ(ran.report.corrections, c.corrections);
        EXPECT_EQ(ran.report.passes, 1 + static_cast<int>(c.sizes.size()));
        EXPECT_TRUE(standIn.sizes.empty());
        if (c.outcome == Outcome::Fits) {
            EXPECT_EQ(fs::file_size(output), c.bytes);
            EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.mkv", "out.mkv"}));
        } else {
            EXPECT_EQ(entries(folder.path), std::vector<std::string>{"film.mkv"});
        }
        // Each correction moves the bitrate the way the last try asks.
        for (std::size_t i = 1; i < standIn.bitrates.size(); ++i)
            EXPECT_EQ(standIn.bitrates[i]<standIn.bitrates[i - 1], c.sizes[i - 1]> 9900000);
    }
}

TEST_F(JobTest, StepsAndWhatTheyTouch)
{
    StandIn standIn;
    standIn.sizes = {9900000};
    request.choices.audio = AudioMode::Copy;
    const Ran ran = runJob(request, standIn);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(standIn.kinds, (std::vector<StepKind>{StepKind::Probe, StepKind::CountAudio, StepKind::FirstPass,
                                                    StepKind::SecondPass, StepKind::SizeTry}));
    // The try was written beside the output, in a hidden folder only this
    // process can enter, which ffmpeg reaches through the handle it inherits.
    EXPECT_EQ(fs::path(standIn.written).parent_path().string().rfind("/proc/self/fd/", 0), 0u) << standIn.written;
    EXPECT_EQ(standIn.writtenFolder.parent_path(), folder.path);
    EXPECT_EQ(standIn.writtenFolder.filename().string().rfind("." + runMark(), 0), 0u) << standIn.writtenFolder;
    EXPECT_EQ(standIn.writtenMode & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::file_size(source), 1000u);  // the source is only read
    EXPECT_EQ(resultText(ran.outcome, ran.report), "Fits: 9.90 MB of 10.00 MB \u2014 2 passes");
}

TEST_F(JobTest, FailuresLeaveNothingBehind)
{
    for (int failAt : {0, 1, 2, 3}) {
        SCOPED_TRACE(failAt);
        StandIn standIn;
        standIn.sizes = {9900000};
        standIn.failAt = failAt;
        const Ran ran = runJob(request, standIn);
        EXPECT_EQ(ran.outcome, failAt == 0 ? Outcome::Refused : Outcome::Failed);
        EXPECT_NE(ran.message.find(failAt == 0 ? "cannot be read as a film: [libx264] something broke"
                                               : "Conversion failed!"),
                  std::string::npos)
            << ran.message;
        EXPECT_EQ(entries(folder.path), std::vector<std::string>{"film.mkv"});
    }
}

TEST_F(JobTest, ABitrateTheEncoderRefusesDoesNotFit)
{
    StandIn standIn;
    standIn.failAt = 2;  // the second pass
    standIn.failure = "[mpeg4 @ 0x1] requested bitrate is too low\n";
    const Ran ran = runJob(request, standIn);
    EXPECT_EQ(ran.outcome, Outcome::DoesNotFit);
    EXPECT_NE(ran.message.find("cannot go as low as"), std::string::npos) << ran.message;
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"film.mkv"});

    // After a try that fitted, that try is the file.
    StandIn second;
    second.sizes = {9000000};
    second.failAt = 4;  // the correction's second pass
    second.failure = standIn.failure;
    const Ran kept = runJob(request, second);
    EXPECT_EQ(kept.outcome, Outcome::Fits) << kept.message;
    EXPECT_EQ(fs::file_size(output), 9000000u);
}

TEST_F(JobTest, CancelRemovesTheTryAndThePassLogs)
{
    Job job(request, {"ffmpeg", "ffprobe"});
    StandIn standIn;
    standIn.sizes = {9900000};
    std::string passLog;
    while (const Step* s = job.next()) {
        if (s->kind == StepKind::SecondPass) {
            // Cancelled while the second pass runs, with its file half written.
            writeFile(s->arguments.back().substr(5), 5000);
            const auto at = std::find(s->arguments.begin(), s->arguments.end(), "-passlogfile");
            passLog = *(at + 1);
            writeFile(passLog + "-0.log", 100);
            job.cancel();
            break;
        }
        job.finished(standIn(*s));
    }
    EXPECT_EQ(job.outcome(), Outcome::Cancelled);
    EXPECT_EQ(job.next(), nullptr);
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"film.mkv"});
    ASSERT_FALSE(passLog.empty());
    EXPECT_FALSE(fs::exists(fs::path(passLog).parent_path()));
}

TEST_F(JobTest, RefusalsBeforeAnythingRuns)
{
    const auto refused = [&](Request r) {
        StandIn standIn;
        const Ran ran = runJob(std::move(r), standIn);
        EXPECT_TRUE(standIn.kinds.empty());
        EXPECT_EQ(ran.outcome, Outcome::Refused);
        return ran.message;
    };
    writeFile(output, 50);
    EXPECT_NE(refused(request).find("exists; add --force"), std::string::npos);
    EXPECT_EQ(fs::file_size(output), 50u);

    Request same = request;
    same.output = source.string();
    same.replace = true;
    EXPECT_NE(refused(same).find("is the source file"), std::string::npos);
    // Also through a link, and through a hard link.
    fs::create_symlink(source, folder.path / "link.mkv");
    same.output = (folder.path / "link.mkv").string();
    EXPECT_NE(refused(same).find("is the source file"), std::string::npos);
    fs::create_hard_link(source, folder.path / "hard.mkv");
    same.output = (folder.path / "hard.mkv").string();
    EXPECT_NE(refused(same).find("is the source file"), std::string::npos);

    Request missing = request;
    missing.source = (folder.path / "nothing.mkv").string();
    EXPECT_NE(refused(missing).find("no such file"), std::string::npos);
    Request intoFolder = request;
    intoFolder.output = folder.path.string();
    EXPECT_NE(refused(intoFolder).find("is a folder"), std::string::npos);
    Request noFolder = request;
    noFolder.output = (folder.path / "gone" / "out.mkv").string();
    EXPECT_NE(refused(noFolder).find("cannot write in"), std::string::npos);
    Request codec = request;
    codec.choices.container = Container::Avi;
    EXPECT_EQ(refused(codec), "x264 does not go in AVI; choose divx4 or divx3");
    Request loud = request;
    loud.choices.container = Container::Avi;
    loud.choices.video = VideoCodec::Divx4;
    loud.choices.audioKbps = 384;
    EXPECT_EQ(refused(loud), "the audio bitrate must be from 8 to 320 kbps for MP3 in AVI");
}

TEST_F(JobTest, ReplacingKeepsTheLinkAndTheMode)
{
    const fs::path real = folder.path / "real.mkv";
    writeFile(real, 50);
    ::chmod(real.c_str(), 0640);
    fs::remove(output);
    fs::create_symlink("real.mkv", output);
    request.replace = true;
    StandIn standIn;
    standIn.sizes = {9900000};
    const Ran ran = runJob(request, standIn);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_TRUE(fs::is_symlink(output));
    EXPECT_EQ(fs::file_size(real), 9900000u);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0640));
}

TEST_F(JobTest, AFileThatAppearsMeanwhileIsKept)
{
    StandIn standIn;
    standIn.sizes = {9900000};
    Job job(request, {"ffmpeg", "ffprobe"});
    while (const Step* s = job.next()) {
        if (s->kind == StepKind::SizeTry)
            writeFile(output, 77);  // someone else's file takes the name
        job.finished(standIn(*s));
    }
    EXPECT_EQ(job.outcome(), Outcome::Refused);
    EXPECT_EQ(fs::file_size(output), 77u);
    EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.mkv", "out.mkv"}));
}

TEST_F(JobTest, NoRoomForVideo)
{
    request.targetBytes = 500000;  // less than the audio alone
    StandIn standIn;
    const Ran ran = runJob(request, standIn);
    EXPECT_EQ(ran.outcome, Outcome::DoesNotFit);
    EXPECT_EQ(standIn.kinds, std::vector<StepKind>{StepKind::Probe});
    EXPECT_EQ(ran.report.passes, 0);
    EXPECT_NE(resultText(ran.outcome, ran.report).find("the audio and the container alone take"), std::string::npos);
}

TEST_F(JobTest, CorrectionsCloseInInsteadOfBouncing)
{
    // An encoder whose files grow faster than its bitrate around the
    // target (as MPEG-4 ASP does): scaled from the last try alone, the
    // tries went 111 %, 88 %, 113 %, 87 %; closed in from both sides they land.
    StandIn standIn;
    standIn.response = [](std::int64_t bps) {
        const long double ramp = std::clamp((bps - 900000) / 300000.0L, 0.0L, 1.0L);
        return 990000 + static_cast<std::uint64_t>(bps * 60 / 8 * (0.85L + 0.3L * ramp));
    };
    const Ran ran = runJob(request, standIn);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(ran.report.tries, (std::vector<std::uint64_t>{11148673, 8774426, 9870542}));
    EXPECT_EQ(ran.report.corrections, 2);
}

TEST(Plan, TheNextBitrateAfterTriesOnBothSides)
{
    // Each try holds 1000000 bytes beside its video: aim 9909999 (those and
    // 99 % of the 9000000 left, as a double, cut).
    const std::uint64_t target = 10000000;
    struct Case {
        const char* name;
        std::vector<Try> tries;
        std::int64_t next;
    } cases[] = {
        {"one over: scaled", {{1000000, 10200000, 9200000}}, 968478},
        {"one under: scaled", {{1000000, 9000000, 8000000}}, 1113749},
        {"over, then under: between them where the line meets the aim",
         {{1200000, 11000000, 10000000}, {1000000, 9000000, 8000000}},
         1090999},
        {"the closest on each side count, not the first",
         {{1000000, 9000000, 8000000}, {1050000, 9200000, 8200000}, {1100000, 10400000, 9400000}},
         1079583},  // 1050000 + 50000 * 0.71 / 1.2
        {"over twice after an under: the kept under end's pull is halved",
         {{1000000, 9000000, 8000000}, {1200000, 11000000, 10000000}, {1150000, 10300000, 9300000}},
         1080769},  // 1000000 + 150000 * 0.455 / 0.845, not 0.91 / 1.3
        {"under three times after an over: a quarter of the over end's pull",
         {{1200000, 11000000, 10000000},
          {1000000, 9000000, 8000000},
          {1050000, 9300000, 8300000},
          {1080000, 9500000, 8500000}},
         1152087},  // 1080000 + 120000 * 0.41 / (0.41 + 1.09 / 4)
        {"the line would meet the aim at an end: kept off it",
         {{1000000, 9890000, 8890000}, {1010000, 12000000, 11000000}},
         1000500},
        {"a bitrate already tried: nothing better", {{1000001, 10990000, 10000000}, {1000000, 9000000, 8000000}}, 0},
        {"nothing left for video", {{1000000, 10900000, 100}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextBitrate(c.tries, target), c.next);
    }
}

TEST_F(JobTest, TheFirstPassMeasuresTheBestQuality)
{
    // x264's first pass runs at its best quality and counts what the film
    // takes there, some 20 % off: a target that may hold that gets the film
    // at its best, kept when it fits; the second pass follows only when the
    // film needs more, from the same first pass. 60 s: 960000 bytes of audio.
    using K = StepKind;
    struct Case {
        const char* name;
        std::uint64_t target;
        std::uint64_t counted;             // by the first pass, the video at the best quality
        std::vector<std::uint64_t> sizes;  // of each file made
        std::vector<StepKind> kinds;       // after the probe
        bool bestQuality;
        std::uint64_t bestQualityBytes;  // 0: counted, not made
        std::string result;
    } cases[] = {
        {"a short clip onto 10 MiB: its best quality takes 1.74 MiB, and is the film",
         10485760,
         800000,
         {1824779},
         {K::FirstPass, K::BestQuality, K::SizeTry},
         true,
         1824779,
         "Fits: the film needs only 1.74 MiB at the best quality; 1.74 MiB of 10.00 MiB used"},
        {"the same onto 10 MB: the film's size in MB too",
         10000000,
         800000,
         {1824779},
         {K::FirstPass, K::BestQuality, K::SizeTry},
         true,
         1824779,
         "Fits: the film needs only 1.82 MB at the best quality; 1.82 MB of 10.00 MB used"},
        {"the largest target",
         9223372036854775807u,
         800000,
         {1824779},
         {K::FirstPass, K::BestQuality, K::SizeTry},
         true,
         1824779,
         ""},
        {"counted under, made over the target: the second pass from the first pass's statistics",
         10000000,
         9500000,
         {10700000, 9900000},
         {K::FirstPass, K::BestQuality, K::SizeTry, K::SecondPass, K::SizeTry},
         false,
         10700000,
         "Fits: 9.90 MB of 10.00 MB \u2014 3 passes"},
        {"the film needs far more than the target: no pass at the best quality",
         10000000,
         20000000,
         {9900000},
         {K::FirstPass, K::SecondPass, K::SizeTry},
         false,
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        request.targetBytes = c.target;
        StandIn standIn;
        const Ran ran = runCounted(standIn, c.counted, c.sizes);
        ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
        EXPECT_EQ(standIn.kinds, probedThen(c.kinds));
        EXPECT_EQ(ran.report.bestQuality, c.bestQuality);
        EXPECT_EQ(fs::file_size(output), c.sizes.back());
        if (c.bestQualityBytes) {
            EXPECT_TRUE(ran.report.bestQualityMade);
            EXPECT_EQ(ran.report.bestQualityBytes, c.bestQualityBytes);
        } else {
            // Counted: the video, the audio and the container.
            EXPECT_FALSE(ran.report.bestQualityMade);
            EXPECT_GT(ran.report.bestQualityBytes, c.counted + 960000);
            EXPECT_LT(ran.report.bestQualityBytes, c.counted + 960000 + 100000);
        }
        // Never more than the best quality takes.
        for (const std::int64_t bps : standIn.bitrates)
            EXPECT_LT(bps, static_cast<std::int64_t>(c.counted * 8 / 60));
        if (!c.result.empty()) {
            EXPECT_EQ(resultText(ran.outcome, ran.report), c.result);
        }
    }
}

TEST_F(JobTest, APoorTargetIsCountedNearItsQuality)
{
    // Some 0.07 bits per pixel: the first pass runs coarser than the best,
    // where the second pass reads its statistics best, and the best quality
    // is reckoned from there by the film's own fall (x264's texture halves
    // in some 5.5 steps): a film that may hold it at its best is made so.
    // One counted far from its bitrate gets a first pass at the bitrate.
    request.targetBytes = 2000000;
    const struct {
        std::uint64_t counted;
        std::vector<std::uint64_t> sizes;
        std::vector<StepKind> kinds;
    } cases[] = {
        {800000, {1980000}, {StepKind::FirstPass, StepKind::SecondPass, StepKind::SizeTry}},
        {300000, {1980000}, {StepKind::FirstPass, StepKind::FirstPass, StepKind::SecondPass, StepKind::SizeTry}},
        {100000, {1600000}, {StepKind::FirstPass, StepKind::BestQuality, StepKind::SizeTry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        StandIn standIn;
        const Ran ran = runCounted(standIn, c.counted, c.sizes);
        ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
        EXPECT_EQ(standIn.kinds, probedThen(c.kinds));
        EXPECT_EQ(standIn.firstQualities, std::vector<std::string>{"29"});
        if (c.kinds[1] != StepKind::BestQuality) {
            // About 5.2 times the count, with the audio and the container.
            EXPECT_GT(ran.report.bestQualityBytes, c.counted * 51 / 10 + 960000);
            EXPECT_LT(ran.report.bestQualityBytes, c.counted * 53 / 10 + 960000 + 100000);
        }
    }
}

TEST_F(JobTest, ALongFilmInChunks)
{
    // 90 s cut at its scene changes into two chunks, measured, made at
    // their shares and joined within the target; a share far from what its
    // chunk took at the measure gets a first pass of its own first. Chunks
    // the encoder cannot make small enough (each at least 6 MB, where 10 MB
    // hold the whole) stay over after their corrections: the film is made
    // whole instead, and fits.
    request.chunks = ChunkMode::Auto;
    request.jobs = 2;
    using K = StepKind;
    const struct {
        const char* name;
        std::uint64_t measure;  // each chunk's
        std::uint64_t floor;
        int chunks;
        int firstPasses;
    } cases[] = {
        {"the chunks fit", 7000000, 0, 2, 0},
        {"measured far finer than their shares", 20000000, 0, 2, 2},
        {"the chunks stay over: made whole", 20000000, 6000000, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        StandIn standIn;
        standIn.chunked = true;
        standIn.chunkMeasure = c.measure;
        standIn.chunkFloor = c.floor;
        standIn.probe = std::regex_replace(std::string(kClip), std::regex("60.000000"), "90.000000");
        standIn.response = [](std::int64_t) { return std::uint64_t{9900000}; };
        const Ran ran = runJob(request, standIn);
        ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
        EXPECT_EQ(ran.report.chunks, c.chunks);
        const auto count = [&](K kind) { return std::count(standIn.kinds.begin(), standIn.kinds.end(), kind); };
        EXPECT_EQ(count(K::ChunkMeasure), 2);
        EXPECT_GE(count(K::Join), 1);
        EXPECT_EQ(standIn.chunkFirstPasses, c.firstPasses);
        EXPECT_LE(fs::file_size(output), request.targetBytes);
        EXPECT_GE(fs::file_size(output), request.targetBytes * 98 / 100);
        if (c.chunks == 0) {
            EXPECT_EQ(std::vector<K>(standIn.kinds.end() - 3, standIn.kinds.end()),
                      (std::vector<K>{K::FirstPass, K::SecondPass, K::SizeTry}));
            EXPECT_EQ(chunksText(ran.report), "none, made whole");
        }
        // Nothing of the chunks is left beside the film.
        EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.mkv", "out.mkv"}));
    }
}

TEST_F(JobTest, KeptChunksAreUsedUnlessDamaged)
{
    // A run that fails at its first chunk's second pass keeps the chunks,
    // but measures that chunk anew next time (its statistics may be what
    // the encoder could not read); statistics cut short are measured anew
    // too; a stage asking for a chunk that is not there removes nothing; a
    // run of one job at a time still uses what is kept, and a fit takes it away.
    request.chunks = ChunkMode::Auto;
    request.jobs = 2;
    const auto chunked = [&] {
        StandIn s;
        s.chunked = true;
        s.response = [](std::int64_t) { return std::uint64_t{9900000}; };
        s.probe = std::regex_replace(std::string(kClip), std::regex("60.000000"), "90.000000");
        return s;
    };
    const auto store = [&] {
        for (const auto& e : fs::directory_iterator(folder.path))
            if (e.path().filename().string().starts_with(".out.mkv.vennaro-chunks-"))
                return e.path();
        return fs::path();
    };
    StandIn first = chunked();
    first.failAt = 6;  // probe, streams, their count, scenes, two measures: the first chunk's second pass
    ASSERT_EQ(runJob(request, first).outcome, Outcome::Failed);
    ASSERT_EQ(first.kinds.back(), StepKind::ChunkPass);
    const fs::path kept = store();
    ASSERT_FALSE(kept.empty());
    EXPECT_FALSE(fs::exists(kept / "m-0000.need"));
    EXPECT_TRUE(fs::exists(kept / "m-0001.need"));

    Request stage = request;
    stage.onlyChunk = 7;
    stage.chunkBytes = 1000;
    StandIn none = chunked();
    const Ran refused = runJob(stage, none);
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_EQ(refused.message, "there is no chunk 7; the film has 2");
    EXPECT_TRUE(fs::exists(kept / "m-0001.need"));

    fs::resize_file(kept / "m-0001-0.log", fs::file_size(kept / "m-0001-0.log") / 2);
    // A link left at the name the first chunk is measured into is not written through.
    TempFolder elsewhere;
    writeFile(elsewhere.path / "victim", 7);
    fs::create_symlink(elsewhere.path / "victim", kept / "m-0000.mkv");
    request.jobs = 1;
    StandIn again = chunked();
    const Ran ran = runJob(request, again);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(ran.report.chunks, 2);
    EXPECT_EQ(std::count(again.kinds.begin(), again.kinds.end(), StepKind::Scenes), 0);
    EXPECT_EQ(std::count(again.kinds.begin(), again.kinds.end(), StepKind::ChunkMeasure), 2);
    EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.mkv", "out.mkv"}));
    EXPECT_EQ(fs::file_size(elsewhere.path / "victim"), 7u);

    // Kept chunks and a film made whole: the fit takes them away.
    fs::remove(output);
    request.jobs = 2;
    StandIn failing = chunked();
    failing.failAt = 6;
    ASSERT_EQ(runJob(request, failing).outcome, Outcome::Failed);
    ASSERT_FALSE(store().empty());
    request.chunks = ChunkMode::Off;
    StandIn whole;
    whole.response = [](std::int64_t) { return std::uint64_t{9900000}; };
    whole.probe = chunked().probe;
    ASSERT_EQ(runJob(request, whole).outcome, Outcome::Fits);
    EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.mkv", "out.mkv"}));
}

// Before an encode the window guesses what the film takes at the best
// quality, and says it is a guess; after one, it says what was measured,
// for this film with these choices only.
TEST(EncodeForecast, AGuessUntilMeasured)
{
    EncodeModel m;
    m.setFilm("/films/clip.mkv");
    m.filmRead(std::get<ProbeInfo>(parseProbe(kClip)), 1000000);  // 60 s of 320 x 240
    ASSERT_TRUE(m.chooseTarget("bd50"));
    EXPECT_EQ(m.forecast().text,
              "Rough guess until measured: at most about 83.34 MiB at the best quality, made once so.");
    Report made;
    made.bestQualityBytes = 1824779;
    made.bestQualityMade = true;
    made.bestQuality = true;
    m.encodeEnded(Outcome::Fits, made, "", "/films/out.mkv");
    EXPECT_EQ(m.forecast().text, "The film takes 1.74 MiB at the best quality (measured), made once so.");
    // Beside a target in MB, in MB.
    ASSERT_TRUE(m.chooseTarget("10MB"));
    EXPECT_EQ(m.forecast().text, "The film takes 1.82 MB at the best quality (measured), made once so.");
    // A target below it: the bitrate, and what the best quality takes beside it.
    ASSERT_TRUE(m.chooseTarget("1500KiB"));
    EXPECT_TRUE(m.forecast().text.starts_with("About "));
    EXPECT_TRUE(m.forecast().text.ends_with(" The film takes 1.74 MiB at the best quality (measured)."))
        << m.forecast().text;
    // Counted by a first pass: about.
    Report counted;
    counted.bestQualityBytes = 3000000;
    m.encodeEnded(Outcome::Fits, counted, "", "/films/out.mkv");
    EXPECT_TRUE(m.forecast().text.ends_with(" The film takes about 2.86 MiB at the best quality (counted by a first "
                                            "pass)."))
        << m.forecast().text;
    // Other choices, or another film: a guess again.
    ASSERT_TRUE(m.chooseTarget("bd50"));
    m.chooseHeight(120);
    EXPECT_TRUE(m.forecast().text.starts_with("Rough guess until measured: ")) << m.forecast().text;
    m.chooseHeight(std::nullopt);
    EXPECT_NE(m.forecast().text.find("counted by a first pass"), std::string::npos);
    m.chooseContainer(Container::Avi);
    EXPECT_TRUE(m.forecast().text.starts_with("Rough guess until measured: ")) << m.forecast().text;
}

// The result says how a film was made in chunks, and that one long enough
// for them was made whole; of a short film, a codec never made so, or a
// film cut for several media (never made so), nothing.
TEST(EncodeResult, ChunksAreToldWhereTheyWereUsedOrToBeExpected)
{
    struct Case {
        const char* what;
        Outcome outcome;
        double seconds;
        VideoCodec video;
        int chunks;
        int resumed;
        int redone;
        const char* target;
        std::string line;
    } cases[] = {
        {"chunked", Outcome::Fits, 5400, VideoCodec::X264, 12, 0, 0, "700MB", "Chunks: 12, 2 at a time"},
        {"resumed and mended", Outcome::Fits, 5400, VideoCodec::X265, 12, 7, 2, "700MB",
         "Chunks: 12, 2 at a time; 7 made by an earlier run; 2 made again to fit"},
        {"long, made whole", Outcome::Fits, 60, VideoCodec::Divx3, 0, 0, 0, "700MB", "Chunks: none, made whole"},
        {"too short for chunks", Outcome::Fits, 59.9, VideoCodec::X264, 0, 0, 0, "700MB", ""},
        {"a codec never chunked", Outcome::Fits, 5400, VideoCodec::Vp9, 0, 0, 0, "700MB", ""},
        {"two media", Outcome::Fits, 5400, VideoCodec::X264, 0, 0, 0, "2x700MB", ""},
        {"missed, after tries", Outcome::DoesNotFit, 5400, VideoCodec::X264, 12, 0, 0, "700MB",
         "Chunks: 12, 2 at a time"},
        {"stopped", Outcome::Cancelled, 5400, VideoCodec::X264, 12, 3, 0, "700MB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EncodeModel m;
        m.setFilm("/films/clip.mkv");
        m.filmRead(std::get<ProbeInfo>(parseProbe(kClip)), 1000000);
        ASSERT_TRUE(m.chooseTarget(c.target));
        Report r;
        r.seconds = c.seconds;
        r.video = c.video;
        r.chunks = c.chunks;
        r.jobs = c.chunks > 0 ? 2 : 1;
        r.chunksResumed = c.resumed;
        r.chunksRedone = c.redone;
        r.tries = {600000000};
        m.encodeEnded(c.outcome, r, "", "/films/out.mkv");
        EXPECT_EQ(m.result().chunks, c.line);
    }
}

// Only a size the user typed is marked for being too small: a listed
// medium as small is chosen in the list, not typed in the field.
TEST(EncodeForecast, ACustomSizeTooSmallForTheFilm)
{
    struct Case {
        const char* name;
        std::function<void(EncodeModel&)> choose;
        bool possible;
        bool marked;
    } cases[] = {
        {"a size the audio alone fills", [](EncodeModel& m) { m.chooseCustomSize(50000, "kB"); }, false, true},
        {"the same size without audio",
         [](EncodeModel& m) {
             m.chooseCustomSize(50000, "kB");
             m.chooseAudio(AudioMode::None);
         },
         true, false},
        {"a size of no bytes", [](EncodeModel& m) { m.chooseCustomSize(1, "B"); }, false, true},
        {"a size that fits", [](EncodeModel& m) { m.chooseCustomSize(500, "MiB"); }, true, false},
        {"a listed medium as small", [](EncodeModel& m) { ASSERT_TRUE(m.chooseTarget("tiny")); }, false, false},
        {"two of a size typed", [](EncodeModel& m) { ASSERT_TRUE(m.chooseTarget("2x300kB")); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeModel m;
        m.setUserTargets(userTargets(ProfileFile::parse("[Targets]\ntiny=500kB\n")));
        m.setFilm("/films/clip.mkv");
        m.filmRead(std::get<ProbeInfo>(parseProbe(kClip)), 1000000);  // 60 s with sound
        c.choose(m);
        const Forecast f = m.forecast();
        EXPECT_EQ(f.possible, c.possible) << f.text;
        EXPECT_EQ(m.customSizeTooSmall(), c.marked) << f.text;
    }
    // No film yet: nothing to measure the size against.
    EncodeModel none;
    none.chooseCustomSize(1, "B");
    EXPECT_FALSE(none.customSizeTooSmall());
}

TEST_F(JobTest, ATargetBeyondWhatTheCodecUses)
{
    // A codec whose first pass counts nothing (MPEG-4 ASP): beyond the bits
    // per pixel that heavy noise takes at its best, one pass at the best
    // quality, no bitrate.
    request.output = (folder.path / "out.avi").string();
    output = request.output;
    request.choices.container = Container::Avi;
    request.choices.video = VideoCodec::Divx4;
    request.targetBytes = 734003200;
    StandIn standIn;
    standIn.sizes = {8126464};
    const Ran ran = runJob(request, standIn);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(standIn.kinds, (std::vector<StepKind>{StepKind::Probe, StepKind::BestQuality, StepKind::SizeTry}));
    EXPECT_EQ(standIn.bitrates, std::vector<std::int64_t>{0});
    EXPECT_TRUE(ran.report.bestQuality);
    EXPECT_EQ(ran.report.passes, 1);
    EXPECT_EQ(fs::file_size(output), 8126464u);
    EXPECT_EQ(resultText(ran.outcome, ran.report),
              "Fits: the film needs only 7.75 MiB at the best quality; 7.75 MiB of 700.00 MiB used");
    // A film that needs more than the target even so: the two passes follow.
    // (A 64 x 48 picture: 10 MB are some 17 bits per pixel.)
    fs::remove(output);
    request.targetBytes = 10000000;
    StandIn busy;
    busy.probe = R"({"streams":[{"index":0,"codec_type":"video","width":64,"height":48,"avg_frame_rate":"25/1"},
        {"index":1,"codec_type":"audio","sample_rate":"48000","channels":2}],"format":{"duration":"60.0"}})";
    busy.sizes = {12000000, 9900000};
    const Ran again = runJob(request, busy);
    ASSERT_EQ(again.outcome, Outcome::Fits) << again.message;
    EXPECT_EQ(busy.kinds, (std::vector<StepKind>{StepKind::Probe, StepKind::BestQuality, StepKind::SizeTry,
                                                 StepKind::FirstPass, StepKind::SecondPass, StepKind::SizeTry}));
    EXPECT_FALSE(again.report.bestQuality);
    EXPECT_EQ(again.report.passes, 3);
    EXPECT_EQ(fs::file_size(output), 9900000u);
}

TEST_F(JobTest, WhatTheFilmTurnsOutToBe)
{
    {
        SCOPED_TRACE("a header that claims 60 s of a film of 6 s: the first pass measures it");
        StandIn standIn;
        standIn.reached = 6000000;
        standIn.counted = 50000000;  // far more than the target at the best quality
        standIn.sizes = {9900000};
        Job job(request, {"ffmpeg", "ffprobe"});
        std::int64_t counted = 0;
        while (const Step* s = job.next()) {
            if (s->kind == StepKind::SecondPass)
                counted = job.durationMicros();
            job.finished(standIn(*s));
        }
        ASSERT_EQ(job.outcome(), Outcome::Fits) << job.message();
        EXPECT_EQ(counted, 6000000);  // the second pass's progress counts against the real length
        EXPECT_EQ(job.report().seconds, 6.0);
        // Ten times the bitrate the header's length allowed.
        const Budget claimed =
            firstBudget(10000000, 60000000, {25, 1}, Container::Mkv, {AudioMode::Encode, 128, 48000, {}});
        EXPECT_GT(standIn.bitrates.at(0), 9 * claimed.videoBitsPerSecond);
    }
    {
        SCOPED_TRACE(
            "a target a little above the audio, under it and the container: the least video the encoder makes");
        fs::remove(output);
        request.targetBytes = 991000;  // the audio is 960000 bytes, the container's some 31700
        StandIn standIn;
        standIn.sizes = {990500};
        const Ran ran = runJob(request, standIn);
        EXPECT_EQ(ran.outcome, Outcome::Fits) << ran.message;
        EXPECT_EQ(standIn.bitrates, std::vector<std::int64_t>{1000});
    }
}

// The first pass reads the video alone. Where it ends far from the length
// the probe gave, every stream is read to its end: the film is as long as
// its longest kept stream, and a video that ends well before its sound is
// given its bitrate over its own length.
TEST_F(JobTest, TheFilmIsAsLongAsItsLongestStream)
{
    const std::string hd = R"({"streams":[{"index":0,"codec_type":"video","width":1920,"height":1080,
        "avg_frame_rate":"25/1"},{"index":1,"codec_type":"audio","sample_rate":"48000","channels":2}],
        "format":{"duration":"60.000000"}})";
    // The packets' times, as ffprobe lists them: the video's up to `video`
    // seconds, the sound's up to `sound`.
    const auto packets = [](double video, double sound) {
        std::string lines;
        const auto line = [&](int stream, double at, double length) {
            lines += "stream_index=" + std::to_string(stream) + "|pts_time=" + std::to_string(at) +
                     "|dts_time=N/A|duration_time=" + std::to_string(length) + "\n";
        };
        for (double at = 0; at + 0.04 <= video + 1e-9; at += 0.04)
            line(0, at, 0.04);
        for (double at = 0; at + 1 <= sound + 1e-9; at += 1)
            line(1, at, 1);
        return lines;
    };
    struct Case {
        const char* name;
        std::int64_t reached;  // where the first pass's clock stopped
        std::string ends;      // what reading every stream to its end finds
        double seconds;
        double video;         // the video's own seconds
        double bitrateShare;  // of the second pass's, against the whole film's (0: not compared)
    } cases[] = {
        {"a film whole", 0, "", 60, 60, 1},
        {"half as much video as sound", 29920000, packets(30, 60), 60, 30, 2},
        {"a header that claims 60 s of 6", 5920000, packets(6, 6), 6, 6, 0},
        {"ends that cannot be read: the pass's clock stands", 5920000, "1,400000\n", 5.92, 5.92, 0},
    };
    std::int64_t whole = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        StandIn standIn;
        standIn.probe = hd;
        standIn.reached = c.reached;
        standIn.sourcePackets = c.ends;
        standIn.sizes = {9900000};
        const Ran ran = runJob(request, standIn);
        ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
        EXPECT_NEAR(ran.report.seconds, c.seconds, 0.001);
        EXPECT_EQ(std::count(standIn.kinds.begin(), standIn.kinds.end(), StepKind::CountAudio), c.reached ? 1 : 0);
        ASSERT_EQ(standIn.bitrates.size(), 1u);
        if (!whole)
            whole = standIn.bitrates[0];
        if (c.bitrateShare > 0) {
            EXPECT_NEAR(static_cast<double>(standIn.bitrates[0]) / static_cast<double>(whole), c.bitrateShare,
                        c.bitrateShare * 0.02);
        }
        // Reported over the film: what its file spends on video each second.
        EXPECT_NEAR(static_cast<double>(ran.report.videoBitsPerSecond),
                    static_cast<double>(standIn.bitrates[0]) * c.video / c.seconds, 1);
    }

    // A still picture with a minute of sound: made at the best quality, the
    // length and the video's bitrate the sound's.
    StandIn still;
    still.probe = hd;
    still.reached = 80000;
    still.sourcePackets = packets(0.04, 60);
    still.sizes = {1200000};
    fs::remove(output);
    const Ran ran = runJob(request, still);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(ran.report.seconds, 60.0);
    EXPECT_TRUE(ran.report.bestQuality);
    EXPECT_EQ(ran.report.videoBitsPerSecond, (1200000 - 960000 - 30000) * 8 / 60);
}

TEST_F(JobTest, AFailedCorrectionKeepsTheTryThatFitted)
{
    struct Case {
        const char* name;
        std::string failure;
        int signal;
        int exitCode = 1;
    } cases[] = {
        {"a full disk", "av_interleaved_write_frame(): No space left on device\n", 0},
        {"a full disk that ffmpeg ends with status 0",
         "Error writing trailer of file:try-4: No space left on device\nError closing file file:try-4: No space left "
         "on device\n",
         0, 0},
        {"a crash", "malloc(): corrupted top size\n", SIGABRT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        StandIn standIn;
        standIn.sizes = {9000000};  // fits, but far under: a correction follows, and fails
        standIn.failAt = 4;
        standIn.failure = c.failure;
        standIn.signal = c.signal;
        standIn.failCode = c.exitCode;
        const Ran ran = runJob(request, standIn);
        ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
        EXPECT_EQ(fs::file_size(output), 9000000u);
        EXPECT_NE(ran.report.note.find("the best try so far was kept"), std::string::npos) << ran.report.note;
        EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.mkv", "out.mkv"}));
    }
    // Without a try that fitted, a crash is ffmpeg failing, not a stop.
    fs::remove(output);
    StandIn crash;
    crash.failAt = 2;
    crash.failure = "malloc(): corrupted top size\n";
    crash.signal = SIGABRT;
    const Ran ran = runJob(request, crash);
    EXPECT_EQ(ran.outcome, Outcome::Failed);
    EXPECT_EQ(ran.message, "ffmpeg failed: it crashed (Aborted):\nmalloc(): corrupted top size");
    EXPECT_EQ(resultText(ran.outcome, ran.report), "Failed; no file was written");
}

TEST_F(JobTest, NoTryMadeSaysSo)
{
    StandIn standIn;
    standIn.failAt = 2;
    standIn.failure = "[mpeg4 @ 0x1] requested bitrate is too low\n";
    const Ran ran = runJob(request, standIn);
    ASSERT_EQ(ran.outcome, Outcome::DoesNotFit);
    EXPECT_TRUE(ran.report.tries.empty());
    EXPECT_EQ(resultText(ran.outcome, ran.report),
              "Does not fit: no try could be made \u2014 2 passes; no file was written");
}

const char* kTurnedClip = R"({"streams":[{"index":0,"codec_type":"video","width":640,"height":360,
    "avg_frame_rate":"30/1","side_data_list":[{"rotation":-90}]},{"index":1,"codec_type":"audio",
    "codec_name":"pcm_s16le","sample_rate":"48000","channels":2,"start_time":"2.000000"}],
    "format":{"duration":"60.000000"}})";

// The arguments of the first step of a kind, and what ran before it.
std::vector<std::string> argumentsOf(StepKind kind, Request r, StandIn& standIn)
{
    Job job(std::move(r), {"ffmpeg", "ffprobe"});
    std::vector<std::string> found;
    while (const Step* s = job.next()) {
        if (s->kind == kind && found.empty())
            found = s->arguments;
        job.finished(standIn(*s));
    }
    return found;
}

bool holds(const std::vector<std::string>& args, std::initializer_list<std::string_view> run)
{
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

TEST_F(JobTest, BlackBarsAndFieldsAreLookedForFirst)
{
    // Each look at the picture says what ffmpeg's cropdetect and idet say
    // after it names its output; the first and second passes then crop and
    // make frames of fields alike, and the report names what was done.
    const std::string output = "Output #0, null, to 'pipe:':\n";
    const std::string letterbox =
        "[Parsed_cropdetect_1 @ 0x1] x1:0 x2:319 y1:52 y2:187 w:320 h:136 x:0 y:52 crop=320:136:0:52\n";
    const std::string topFirst =
        "[Parsed_idet_0 @ 0x2] Multi frame detection: TFF: 24 BFF: 0 Progressive: 1 Undetermined: 0\n";
    struct Case {
        const char* name;
        std::string sample;
        CropOption crop;
        DeinterlaceMode deinterlace;
        int looks;           // at the picture, before the first pass
        std::string filter;  // the passes' -vf; empty: none
        std::string line;
    } cases[] = {
        {"letterboxed and interlaced", output + letterbox + topFirst, {}, DeinterlaceMode::Auto, kPictureSamples,
         "bwdif=mode=send_frame:parity=tff:deint=all,crop=320:136:0:52",
         "320\u00d7136 of 320\u00d7240, black bars cropped, deinterlaced"},
        {"nothing to find", output, {}, DeinterlaceMode::Auto, kPictureSamples, "", "320\u00d7240"},
        {"forged before the output is named", letterbox + topFirst + output, {}, DeinterlaceMode::Auto,
         kPictureSamples, "", "320\u00d7240"},
        {"the user's crop, fields left", output + topFirst, {CropOption::Mode::Given, {200, 101, 11, 20}},
         DeinterlaceMode::Off, 0, "crop=200:100:10:20", "200\u00d7100 of 320\u00d7240, cropped"},
        {"left alone", output + letterbox, {CropOption::Mode::None, {}}, DeinterlaceMode::Off, 0, "", "320\u00d7240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn standIn;
        standIn.sample = c.sample;
        standIn.sizes = {9900000};
        Request r = request;
        r.choices.crop = c.crop;
        r.choices.deinterlace = c.deinterlace;
        r.replace = true;
        const Ran ran = runJob(r, standIn);
        EXPECT_EQ(ran.outcome, Outcome::Fits) << ran.message;
        EXPECT_EQ(std::count(standIn.kinds.begin(), standIn.kinds.end(), StepKind::SamplePicture), c.looks);
        EXPECT_EQ(ran.report.pictureLine, c.line);
        for (const StepKind kind : {StepKind::FirstPass, StepKind::SecondPass}) {
            StandIn again;
            again.sample = c.sample;
            again.sizes = {9900000};
            const auto args = argumentsOf(kind, r, again);
            const auto vf = std::find(args.begin(), args.end(), "-vf");
            EXPECT_EQ(vf == args.end() ? std::string() : *(vf + 1), c.filter);
        }
    }
    // A crop outside the picture is refused before any pass.
    StandIn standIn;
    Request r = request;
    r.choices.crop = {CropOption::Mode::Given, {320, 240, 2, 0}};
    r.replace = true;
    const Ran ran = runJob(r, standIn);
    EXPECT_EQ(ran.outcome, Outcome::Refused);
    EXPECT_NE(ran.message.find("--crop: "), std::string::npos) << ran.message;
}

// The window looks at the picture before Start and hands what it found
// to the encode, which then does not look again; without it, it looks.
TEST_F(JobTest, SamplesGivenAreTakenInsteadOfLookingAgain)
{
    const std::string letterboxRun = "Output #0, null, to 'pipe:':\n"
                                     "[Parsed_cropdetect_1 @ 0x1] x1:0 x2:319 y1:52 y2:187 crop=320:136:0:52\n";
    PictureSamples letterbox;
    letterbox.edges.assign(kPictureSamples, PictureEdges{0, 319, 52, 187});
    const PictureSamples nothing;
    const CropOption found, kept{CropOption::Mode::None, {}};
    const std::string cropped = "320\u00d7136 of 320\u00d7240, black bars cropped";
    struct Case {
        const char* name;
        CropOption crop;
        std::optional<PictureSamples> given;
        std::string sample;  // what a look of the job's own finds
        int looks;
        std::string filter;
        std::string line;
        std::optional<PictureSamples> samples;  // what the job says it found
    } cases[] = {
        {"not given: looked at", found, std::nullopt, letterboxRun, kPictureSamples, "crop=320:136:0:52", cropped,
         letterbox},
        {"given: taken as they are", found, letterbox, "", 0, "crop=320:136:0:52", cropped, letterbox},
        {"given, found nothing", found, nothing, letterboxRun, 0, "", "320\u00d7240", nothing},
        {"needed none: given ones go unused", kept, letterbox, letterboxRun, 0, "", "320\u00d7240", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r = request;
        r.choices.crop = c.crop;
        r.choices.deinterlace = c.crop.mode == CropOption::Mode::Auto ? DeinterlaceMode::Auto : DeinterlaceMode::Off;
        r.pictureSamples = c.given;
        r.replace = true;
        StandIn standIn;
        standIn.sample = c.sample;
        standIn.sizes = {9900000};
        Job job(r, {"ffmpeg", "ffprobe"});
        std::string filter = "none";
        while (const Step* s = job.next()) {
            if (s->kind == StepKind::FirstPass) {
                const auto vf = std::find(s->arguments.begin(), s->arguments.end(), "-vf");
                filter = vf == s->arguments.end() ? std::string() : *(vf + 1);
            }
            job.finished(standIn(*s));
        }
        EXPECT_EQ(job.outcome(), Outcome::Fits) << job.message();
        EXPECT_EQ(std::count(standIn.kinds.begin(), standIn.kinds.end(), StepKind::SamplePicture), c.looks);
        EXPECT_EQ(filter, c.filter);
        EXPECT_EQ(job.report().pictureLine, c.line);
        EXPECT_EQ(job.pictureSamples(), c.samples);
    }
}

// Before Start the Encode page says what the encode will do to the
// picture, and forecasts the bits for the picture the encode keeps: a
// letterboxed film's are the same as a film of its picture alone.
TEST(EncodeForecast, ThePictureTheEncodeWillMake)
{
    const auto probe = [](int height) {
        return std::get<ProbeInfo>(parseProbe(
            R"({"streams":[{"index":0,"codec_type":"video","width":1920,"height":)" + std::to_string(height) +
            R"(,"avg_frame_rate":"25/1"},{"index":1,"codec_type":"audio","sample_rate":"48000","channels":2}],
            "format":{"duration":"600.000000"}})"));
    };
    PictureSamples letterbox;
    letterbox.edges.assign(kPictureSamples, PictureEdges{0, 1919, 140, 939});
    letterbox.fields = {0, 0, 400, 0, 400, 0, 0};

    EncodeModel m;
    EXPECT_EQ(m.pictureText(), "");
    m.setFilm("/films/wide.mkv");
    ASSERT_TRUE(m.chooseTarget("cd700"));
    EXPECT_FALSE(m.needsPictureSamples());  // not read yet
    m.filmRead(probe(1080), 1000000);
    EXPECT_TRUE(m.needsPictureSamples());
    EXPECT_EQ(m.pictureText(), "Picture: looking for black bars\u2026");
    const std::string uncropped = m.forecast().text;
    EXPECT_FALSE(m.request("/films/out.mkv", false).pictureSamples);
    // Another film's samples, come late, are passed by.
    m.pictureSampled("/films/other.mkv", letterbox);
    EXPECT_TRUE(m.needsPictureSamples());

    m.pictureSampled("/films/wide.mkv", letterbox);
    EXPECT_FALSE(m.needsPictureSamples());
    EXPECT_EQ(m.pictureText(), "Picture: 1920\u00d7800 of 1920\u00d71080, black bars cropped");
    EXPECT_EQ(m.request("/films/out.mkv", false).pictureSamples, letterbox);

    EncodeModel alone;
    alone.setFilm("/films/narrow.mkv");
    ASSERT_TRUE(alone.chooseTarget("cd700"));
    alone.filmRead(probe(800), 1000000);
    alone.crop.mode = CropOption::Mode::None;
    alone.deinterlace = DeinterlaceMode::Off;
    EXPECT_FALSE(alone.needsPictureSamples());
    EXPECT_EQ(alone.pictureText(), "Picture: 1920\u00d7800");
    // Low for H.264 or not, and the height that does better counted on the picture kept.
    for (const char* target : {"cd700", "100MB"}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(m.chooseTarget(target));
        ASSERT_TRUE(alone.chooseTarget(target));
        EXPECT_EQ(m.forecast().text, alone.forecast().text);
    }
    EXPECT_NE(m.forecast().text.find(" lines reach "), std::string::npos) << m.forecast().text;
    ASSERT_TRUE(m.chooseTarget("cd700"));
    EXPECT_NE(m.forecast().text, uncropped);

    // The choices decide the line; the samples stay.
    m.crop.mode = CropOption::Mode::None;
    EXPECT_EQ(m.pictureText(), "Picture: 1920\u00d71080");
    EXPECT_EQ(m.forecast().text, uncropped);
    m.crop = {CropOption::Mode::Given, {1920, 1081, 0, 0}};
    EXPECT_EQ(m.pictureText(), "");
    EXPECT_EQ(m.forecast().text, "The crop 1920:1081:0:0 reaches outside the picture of 1920\u00d71080.");
    EXPECT_FALSE(m.forecast().possible);
    m.crop = {CropOption::Mode::Given, {1920, 800, 0, 140}};
    m.deinterlace = DeinterlaceMode::On;
    EXPECT_EQ(m.pictureText(), "Picture: 1920\u00d7800 of 1920\u00d71080, cropped, deinterlaced");

    // Read again, or another film: looked at anew.
    m.crop = {};
    m.deinterlace = DeinterlaceMode::Auto;
    m.filmRead(probe(1080), 1000001);
    EXPECT_TRUE(m.needsPictureSamples());
    m.pictureSampled("/films/wide.mkv", letterbox);
    m.setFilm("/films/other.mkv");
    m.filmRead(probe(1080), 1000000);
    EXPECT_TRUE(m.needsPictureSamples());
    m.crop.mode = CropOption::Mode::None;
    EXPECT_EQ(m.pictureText(), "Picture: looking for interlaced fields\u2026");
    // No look makes that crop possible: nothing is awaited.
    m.crop = {CropOption::Mode::Given, {1920, 1081, 0, 0}};
    EXPECT_EQ(m.pictureText(), "");
}

TEST_F(JobTest, ThePictureAsShownAndTheAudioInStep)
{
    StandIn standIn;
    standIn.probe = kTurnedClip;
    standIn.sizes = {9900000};
    request.choices.height = 360;
    // A phone's upright picture, 360 lines high: 202 wide, square pixels.
    const auto turned = argumentsOf(StepKind::SecondPass, request, standIn);
    EXPECT_TRUE(holds(turned, {"-vf", "scale=202:360,setsar=1"}));
    // AVI keeps no timestamps: re-encoded audio starts with silence where the source's starts late,
    fs::remove(output);
    request.choices.height.reset();
    request.choices.container = Container::Avi;
    request.choices.video = VideoCodec::Divx4;
    StandIn avi;
    avi.probe = kTurnedClip;
    avi.sizes = {9900000};
    const auto encoded = argumentsOf(StepKind::SecondPass, request, avi);
    EXPECT_TRUE(holds(encoded, {"-c:a", "libmp3lame", "-b:a", "128k", "-af", "aresample=async=1:first_pts=0"}));
    // and copied PCM is made again without loss, padded the same way.
    fs::remove(output);
    request.choices.audio = AudioMode::Copy;
    StandIn pcm;
    pcm.probe = kTurnedClip;
    pcm.sizes = {9900000};
    const auto copied = argumentsOf(StepKind::SecondPass, request, pcm);
    EXPECT_TRUE(holds(copied, {"-c:a", "pcm_s16le", "-af", "aresample=async=1:first_pts=0"}));

    // Copied MP3 gets MP3 silence before it, joined as it is.
    fs::remove(output);
    std::string mp3 = kTurnedClip;
    mp3.replace(mp3.find("pcm_s16le"), 9, "mp3");
    StandIn joined;
    joined.probe = mp3;
    joined.sizes = {9900000};
    Job job(request, {"ffmpeg", "ffprobe"});
    std::vector<std::string> second;
    while (const Step* s = job.next()) {
        if (s->kind == StepKind::SecondPass)
            second = s->arguments;
        job.finished(joined(*s));
    }
    ASSERT_EQ(job.outcome(), Outcome::Fits) << job.message();
    EXPECT_EQ(joined.kinds, (std::vector<StepKind>{StepKind::Probe, StepKind::PrepareAudio, StepKind::PrepareAudio,
                                                   StepKind::CountAudio, StepKind::FirstPass, StepKind::SecondPass,
                                                   StepKind::SizeTry}));
    const auto input = std::find(std::find(second.begin(), second.end(), "-i") + 1, second.end(), "-i") + 1;
    ASSERT_LT(input, second.end());
    EXPECT_EQ(input->rfind("concat:", 0), 0u) << *input;
    EXPECT_TRUE(holds(second, {"-map", "1:0"}));
    EXPECT_TRUE(holds(second, {"-c:a", "copy"}));
}

TEST_F(JobTest, EveryKeptTrackIsMadeAndCounted)
{
    // Two audio tracks, a SubRip track and two chapters.
    ProbeInfo film = std::get<ProbeInfo>(parseProbe(kClip));
    film.audio[0].codec = "ac3";
    film.audio[0].language = "eng";
    AudioInfo deu = film.audio[0];
    deu.index = 2;
    deu.codec = "aac";
    deu.language = "deu";
    film.audio.push_back(deu);
    film.subtitles = {SubtitleInfo{3, "subrip", "eng", "", false, false, 0}};
    film.chapters = {{0, 30000000, "One"}, {30000000, 60000000, "Two"}};
    const std::string packets = "1,400000\n2,300000\n3,2000\n3,2000\n0,5\n";
    const struct Case {
        const char* name;
        AudioMode audio;
        const char* audioTracks;
        const char* subtitles;
        bool counted;                                // the source's streams are counted first
        std::vector<std::vector<std::string>> held;  // runs of words in the second pass
        std::vector<std::string> notHeld;
        std::string refusal;
        std::vector<std::string> leftOut = {};
    } cases[] = {
        {"all kept, audio made",
         AudioMode::Encode,
         "all",
         "all",
         true,
         {{"-map", "0:0"},
          {"-map", "0:1", "-map", "0:2", "-map", "0:3"},
          {"-c:a:1", "aac"},
          {"-c:s:0", "copy"},
          {"-map_chapters", "0"}},
         {"-an", "-c:a"},
         ""},
        {"all kept, audio copied",
         AudioMode::Copy,
         "all",
         "none",
         true,
         {{"-map", "0:1", "-map", "0:2"}, {"-c:a:0", "copy"}, {"-c:a:1", "copy"}},
         {"0:3"},
         "",
         {"left out: 1 subtitle track (not chosen)"}},
        // Encoded audio and chapters are reckoned, not counted.
        {"one chosen",
         AudioMode::Encode,
         "deu",
         "none",
         false,
         {{"-map", "0:2"}, {"-c:a:0", "aac"}, {"-map_chapters", "0"}},
         {"0:1", "0:3"},
         "",
         {"left out: 1 audio track (not chosen)", "left out: 1 subtitle track (not chosen)"}},
        {"no stream 5",
         AudioMode::Encode,
         "5",
         "all",
         false,
         {},
         {},
         "stream 5 is no audio track of this film; its audio tracks are 1 and 2"},
    };
    std::int64_t oneTrackBitrate = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r = request;
        r.choices.audio = c.audio;
        r.choices.audioTracks = std::get<TrackChoice>(parseTrackChoice(c.audioTracks));
        r.choices.subtitles = std::get<TrackChoice>(parseTrackChoice(c.subtitles));
        fs::remove(output);
        StandIn standIn;
        standIn.sizes = {9900000};
        standIn.sourcePackets = packets;
        Job job(r, {"ffmpeg", "ffprobe"}, film);
        std::vector<std::string> second, count;
        while (const Step* s = job.next()) {
            if (s->kind == StepKind::SecondPass && second.empty())
                second = s->arguments;
            if (s->kind == StepKind::CountAudio)
                count = s->arguments;
            job.finished(standIn(*s));
        }
        if (!c.refusal.empty()) {
            EXPECT_EQ(job.outcome(), Outcome::Refused);
            EXPECT_EQ(job.message(), c.refusal);
            EXPECT_TRUE(standIn.kinds.empty());
            continue;
        }
        ASSERT_EQ(job.outcome(), Outcome::Fits) << job.message();
        EXPECT_EQ(job.report().leftOut, c.leftOut);
        EXPECT_FALSE(job.report().tracks.empty());
        // Counted all at once: every stream's packets, none chosen.
        EXPECT_EQ(!count.empty(), c.counted);
        if (c.counted) {
            EXPECT_EQ(count, packetSumArguments("ffprobe", source.string()));
        }
        for (const auto& run : c.held)
            EXPECT_NE(std::search(second.begin(), second.end(), run.begin(), run.end()), second.end())
                << ::testing::PrintToString(run) << " in " << ::testing::PrintToString(second);
        for (const std::string& word : c.notHeld)
            EXPECT_EQ(std::find(second.begin(), second.end(), word), second.end()) << word;
        // Each kept stream takes its bytes from the video's.
        ASSERT_FALSE(standIn.bitrates.empty());
        if (std::string(c.name) == "one chosen")
            oneTrackBitrate = standIn.bitrates.front();
    }
    // With two tracks made at 128 kbps, the video gets at least a track's less than with one.
    Request both = request;
    fs::remove(output);
    StandIn all;
    all.sizes = {9900000};
    all.sourcePackets = packets;
    Job job(both, {"ffmpeg", "ffprobe"}, film);
    while (const Step* s = job.next())
        job.finished(all(*s));
    ASSERT_FALSE(all.bitrates.empty());
    EXPECT_LT(all.bitrates.front(), oneTrackBitrate - 128000);
    // The subtitles and chapters were made once alone, beside a picture of
    // their own and without the audio: what they took is what they cost.
    ASSERT_EQ(all.trials.size(), 1u);
    EXPECT_TRUE(holds(all.trials[0], {"-map", "0:3"}));
    EXPECT_TRUE(holds(all.trials[0], {"-map_chapters", "0"}));
    EXPECT_FALSE(holds(all.trials[0], {"-map", "0:1"}));
    fs::remove(output);
    StandIn larger;
    larger.sizes = {9900000};
    larger.sourcePackets = packets;
    larger.trialBytes += 600000;
    Job again(both, {"ffmpeg", "ffprobe"}, film);
    while (const Step* s = again.next())
        again.finished(larger(*s));
    ASSERT_FALSE(larger.bitrates.empty());
    EXPECT_NEAR(static_cast<double>(all.bitrates.front() - larger.bitrates.front()), 600000 * 0.99 * 8 / 60, 2);
    EXPECT_EQ(job.report().tracks,
              "Audio: English, AC-3 2.0, as AAC 2.0 at 128 kbps; German, AAC 2.0, as AAC 2.0 at 128 kbps. "
              "Subtitles: English, SubRip, copied. 2 chapters.");

    // AVI keeps one track, made as it always was, and the subtitles beside
    // it; the rest is named.
    Request avi = request;
    avi.output = (folder.path / "out.avi").string();
    avi.choices.container = Container::Avi;
    avi.choices.video = VideoCodec::Divx4;
    StandIn one;
    one.sizes = {9900000};
    one.sourcePackets = packets;
    Job aviJob(avi, {"ffmpeg", "ffprobe"}, film);
    std::vector<std::string> second;
    while (const Step* s = aviJob.next()) {
        if (s->kind == StepKind::SecondPass)
            second = s->arguments;
        aviJob.finished(one(*s));
    }
    ASSERT_EQ(aviJob.outcome(), Outcome::Fits) << aviJob.message();
    EXPECT_TRUE(holds(second, {"-map", "0:1", "-c:v"}));
    EXPECT_TRUE(holds(second, {"-c:a", "libmp3lame"}));
    EXPECT_EQ(aviJob.report().leftOut,
              (std::vector<std::string>{"left out: 1 audio track (AVI keeps one: its players play the first)",
                                        "left out: 2 chapters (AVI cannot hold them)"}));
    EXPECT_TRUE(fs::is_regular_file(folder.path / "out.srt"));
}

TEST_F(JobTest, SubtitlesBesideAnAviFilmShareItsMedia)
{
    ProbeInfo film = std::get<ProbeInfo>(parseProbe(kClip));
    film.subtitles = {SubtitleInfo{3, "subrip", "eng", "", false, false, 0},
                      SubtitleInfo{4, "ass", "deu", "", false, false, 900}};
    const std::string packets = "1,400000\n3,2000\n3,2000\n4,1500\n0,5\n";
    request.output = (folder.path / "film.avi").string();
    request.choices.container = Container::Avi;
    request.choices.video = VideoCodec::Divx4;
    const auto encode = [&](const Request& r, StandIn& standIn) {
        standIn.sourcePackets = packets;
        Job job(r, {"ffmpeg", "ffprobe"}, film);
        while (const Step* s = job.next())
            job.finished(standIn(*s));
        return Ran{job.outcome(), job.message(), job.report()};
    };

    // Without subtitles, for the room they take.
    Request bare = request;
    bare.choices.subtitles = TrackChoice{TrackChoice::Kind::None, {}};
    StandIn plain;
    plain.sizes = {9900000};
    ASSERT_EQ(encode(bare, plain).outcome, Outcome::Fits);
    fs::remove(request.output);

    StandIn one;
    one.sizes = {9900000};
    const Ran single = encode(request, one);
    ASSERT_EQ(single.outcome, Outcome::Fits) << single.message;
    EXPECT_EQ(entries(folder.path),
              (std::vector<std::string>{"film.avi", "film.deu.srt", "film.eng.srt", "film.mkv"}));
    ASSERT_EQ(single.report.beside.size(), 2u);
    EXPECT_EQ(single.report.beside[0].name, (folder.path / "film.eng.srt").string());
    EXPECT_EQ(single.report.beside[1].bytes, 3000u);
    EXPECT_EQ(single.report.bytes, fs::file_size(folder.path / "film.avi") + 6000);
    EXPECT_LE(single.report.bytes, request.targetBytes);
    // The film gives the subtitles their room: less video than without them.
    ASSERT_FALSE(one.bitrates.empty());
    EXPECT_LT(one.bitrates.front(), plain.bitrates.front());
    ASSERT_EQ(one.besides.size(), 2u);
    EXPECT_TRUE(holds(one.besides[0], {"-map", "0:3", "-c:s", "srt"}));
    EXPECT_FALSE(holds(one.besides[0], {"-ss"}));
    EXPECT_NE(single.report.tracks.find("beside as film.eng.srt"), std::string::npos) << single.report.tracks;

    // A subtitle file that is there already is refused before anything runs.
    for (const char* n : {"film.avi", "film.deu.srt"})
        fs::remove(folder.path / n);
    writeFile(folder.path / "film.eng.srt", 7);
    StandIn refused;
    const Ran kept = encode(request, refused);
    EXPECT_EQ(kept.outcome, Outcome::Refused);
    EXPECT_NE(kept.message.find("film.eng.srt' exists; add --force"), std::string::npos) << kept.message;
    EXPECT_EQ(std::count(refused.kinds.begin(), refused.kinds.end(), StepKind::FirstPass), 0);
    EXPECT_EQ(fs::file_size(folder.path / "film.eng.srt"), 7u);

    // A film named by a link: its subtitles would land beside the link's
    // target, where no one asked for them; refused, nothing written there.
    TempFolder other;
    writeFile(other.path / "real.deu.srt", 5);
    fs::remove(folder.path / "film.eng.srt");
    fs::create_symlink(other.path / "real.avi", request.output);
    Request linkedFilm = request;
    linkedFilm.replace = true;
    StandIn throughLink;
    const Ran viaLink = encode(linkedFilm, throughLink);
    EXPECT_EQ(viaLink.outcome, Outcome::Refused);
    EXPECT_NE(viaLink.message.find("is a link; subtitles are written beside a film only"), std::string::npos)
        << viaLink.message;
    EXPECT_EQ(entries(other.path), std::vector<std::string>{"real.deu.srt"});
    EXPECT_EQ(fs::file_size(other.path / "real.deu.srt"), 5u);
    fs::remove(request.output);
    writeFile(folder.path / "film.eng.srt", 7);

    // Replaced, a link at the name is replaced, never written through.
    fs::remove(folder.path / "film.eng.srt");
    TempFolder elsewhere;
    writeFile(elsewhere.path / "theirs", 11);
    fs::create_symlink(elsewhere.path / "theirs", folder.path / "film.eng.srt");
    Request forced = request;
    forced.replace = true;
    StandIn linked;
    linked.sizes = {9900000};
    ASSERT_EQ(encode(forced, linked).outcome, Outcome::Fits);
    EXPECT_FALSE(fs::is_symlink(folder.path / "film.eng.srt"));
    EXPECT_EQ(fs::file_size(elsewhere.path / "theirs"), 11u);
    for (const char* n : {"film.avi", "film.eng.srt", "film.deu.srt"})
        fs::remove(folder.path / n);

    // On two media each part has its own, timed from the part's start, and
    // each medium holds its part and its subtitles.
    Request two = request;
    two.targetBytes = 5000000;
    two.parts = 2;
    StandIn cut;
    cut.sizes = {9860000};
    const Ran parts = encode(two, cut);
    ASSERT_EQ(parts.outcome, Outcome::Fits) << parts.message;
    EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.cd1.avi", "film.cd1.deu.srt", "film.cd1.eng.srt",
                                                              "film.cd2.avi", "film.cd2.deu.srt", "film.cd2.eng.srt",
                                                              "film.mkv"}));
    ASSERT_EQ(parts.report.parts.size(), 2u);
    ASSERT_EQ(cut.besides.size(), 6u);  // each track whole, for the room it takes; then each part's
    const auto startOf = [](const std::vector<std::string>& run) {
        const auto ss = std::find(run.begin(), run.end(), "-ss");
        return ss == run.end() ? -1.0 : std::stod(*(ss + 1));
    };
    EXPECT_DOUBLE_EQ(startOf(cut.besides[0]), -1);
    EXPECT_DOUBLE_EQ(startOf(cut.besides[2]), 0);
    EXPECT_NEAR(startOf(cut.besides[4]), parts.report.parts[1].start, 1e-6);
    EXPECT_GT(parts.report.parts[1].start, 0);
    for (const PartReport& p : parts.report.parts) {
        EXPECT_EQ(fs::file_size(p.name), p.bytes);
        EXPECT_LE(p.bytes + 6000, 5000000u);
    }
}

TEST_F(JobTest, AudioTheContainerCannotHoldIsRefusedBeforeAnyPass)
{
    request.choices.container = Container::Mp4;
    request.choices.audio = AudioMode::Copy;
    StandIn standIn;
    standIn.probe = kTurnedClip;
    const Ran ran = runJob(request, standIn);
    EXPECT_EQ(ran.outcome, Outcome::Refused);
    EXPECT_EQ(standIn.kinds, std::vector<StepKind>{StepKind::Probe});
    EXPECT_EQ(ran.message.rfind("MP4 cannot hold pcm_s16le audio as it is", 0), 0u) << ran.message;
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"film.mkv"});
}

// What the probe alone refuses is refused right after it, with the
// picture to be looked for bars and fields (the choices' defaults):
// nothing else runs first, and nothing is left behind.
TEST_F(JobTest, RefusalsFromTheProbeComeBeforeAnyLook)
{
    const std::string opus = R"({"streams":[{"index":0,"codec_type":"video","width":320,"height":240,
        "avg_frame_rate":"25/1"},{"index":1,"codec_type":"audio","codec_name":"opus","sample_rate":"48000",
        "channels":2}],"format":{"duration":"60.000000"}})";
    const std::string tiny = R"({"streams":[{"index":0,"codec_type":"video","width":8,"height":8,
        "avg_frame_rate":"25/1"}],"format":{"duration":"60.000000"}})";
    const auto with = [&](auto change) {
        Request r = request;
        r.choices.crop = {};
        r.choices.deinterlace = DeinterlaceMode::Auto;
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        Request request;
        std::string probe;
        Outcome outcome;
        std::string message;  // its start
    } cases[] = {
        {"copied audio the container cannot hold", with([](Request& r) {
             r.choices.container = Container::Avi;
             r.choices.video = VideoCodec::Divx4;
             r.choices.audio = AudioMode::Copy;
         }),
         opus, Outcome::Refused, "AVI cannot hold opus audio as it is"},
        {"a track the film does not have", with([](Request& r) {
             r.choices.audioTracks = {TrackChoice::Kind::List, {7}};
         }),
         kClip, Outcome::Refused, "stream 7 is no audio track of this film"},
        {"a crop outside the picture", with([](Request& r) {
             r.choices.crop = {CropOption::Mode::Given, {320, 240, 2, 0}};
         }),
         kClip, Outcome::Refused, "--crop: the crop 320:240:2:0 reaches outside"},
        {"a picture too small for the codec", with([](Request& r) { r.choices.video = VideoCodec::X265; }), tiny,
         Outcome::Refused, "x265 makes no picture smaller than 16\u00d716, and this one is 8\u00d78"},
        {"a stage for chunks of a codec made whole", with([](Request& r) {
             r.choices.video = VideoCodec::Vp9;
             r.chunkCommands = true;
         }),
         kClip, Outcome::Refused, "vp9 is not made in chunks"},
        // 60 s of 128 kbps AAC is 960000 bytes.
        {"encoded audio that fills the target", with([](Request& r) { r.targetBytes = 950000; }), kClip,
         Outcome::DoesNotFit, std::string(kStreamsExceedTargetMessage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn standIn;
        standIn.probe = c.probe;
        standIn.sizes = {9900000};
        fs::remove(output);
        const Ran ran = runJob(c.request, standIn);
        EXPECT_EQ(ran.outcome, c.outcome);
        EXPECT_EQ(ran.message.rfind(c.message, 0), 0u) << ran.message;
        EXPECT_EQ(standIn.kinds, std::vector<StepKind>{StepKind::Probe});
        EXPECT_EQ(entries(folder.path), std::vector<std::string>{"film.mkv"});
    }
    // Counted from the probe's length, a target just above the audio still gets its try.
    StandIn standIn;
    standIn.sizes = {995000};
    const Ran ran = runJob(with([](Request& r) { r.targetBytes = 1000000; }), standIn);
    EXPECT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(std::count(standIn.kinds.begin(), standIn.kinds.end(), StepKind::SamplePicture), kPictureSamples);
}

TEST_F(JobTest, LinksAndWhatDeadRunsLeft)
{
    // A link to nothing is written through only when asked to.
    fs::create_symlink(folder.path / "elsewhere.mkv", output);
    StandIn refused;
    const Ran ran = runJob(request, refused);
    EXPECT_EQ(ran.outcome, Outcome::Refused);
    EXPECT_NE(ran.message.find("which does not exist; add --force"), std::string::npos) << ran.message;
    EXPECT_FALSE(fs::exists(folder.path / "elsewhere.mkv"));
    fs::remove(output);

    // A run killed outright left its folders; a later one clears them, and
    // only those of runs that are gone, and only its own user's.
    const std::string gone =
        "vennaro-" + std::to_string(0x3ffffffe) + "@" + runMark().substr(runMark().find('@') + 1) + "abcdef";
    fs::create_directory(folder.path / ("." + gone));
    writeFile(folder.path / ("." + gone) / "try-1", 100);
    fs::create_directory(folder.path / ("." + runMark() + "living"));
    fs::create_directory(folder.path / ".vennaro-1@otherhost-abcdef");
    StandIn standIn;
    standIn.sizes = {9900000};
    ASSERT_EQ(runJob(request, standIn).outcome, Outcome::Fits);
    std::vector<std::string> kept = {"." + runMark() + "living", ".vennaro-1@otherhost-abcdef", "film.mkv", "out.mkv"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(folder.path), kept);
}

}  // namespace

TEST(EncodeChoices, EveryChoiceReadsBackAndBadValuesKeepDefaults)
{
    for (Container c : {Container::Mkv, Container::Mp4, Container::Avi}) {
        for (AudioMode a : {AudioMode::Encode, AudioMode::Copy, AudioMode::None}) {
            ProfileFile profile = ProfileFile::parse("[Settings]\nkept=1\n");
            EncodeChoices saved;
            saved.target = "4.7GB";
            saved.choices.container = c;
            saved.choices.audio = a;
            saved.choices.audioKbps = 96;
            saved.outputFolder = "/films/out";
            saved.sourceFolder = "/films";
            saved.choices.video = c == Container::Avi ? VideoCodec::Divx3 : VideoCodec::Vp9;
            saved.choices.height = 480;
            saveEncodeChoices(profile, saved);
            const EncodeChoices back = loadEncodeChoices(ProfileFile::parse(profile.text()));
            EXPECT_EQ(back.target, "4.7GB");
            EXPECT_EQ(back.choices.container, c) << profile.text();
            EXPECT_EQ(back.choices.audio, a);
            EXPECT_EQ(back.choices.audioKbps, 96);
            EXPECT_EQ(back.outputFolder, "/films/out");
            EXPECT_EQ(back.sourceFolder, "/films");
            EXPECT_EQ(back.choices.video, saved.choices.video);
            EXPECT_EQ(back.choices.height, 480);
            EXPECT_EQ(profile.text().rfind("[Settings]\nkept=1\n", 0), 0u);
        }
    }
    const EncodeChoices odd =
        loadEncodeChoices(ProfileFile::parse("[Encode]\nContainer=ogg\nAudio=loud\nAudioKbps=9999\n"));
    EXPECT_EQ(odd.choices.container, Container::Mkv);
    EXPECT_EQ(odd.choices.audio, AudioMode::Encode);
    EXPECT_EQ(odd.choices.audioKbps, 128);
}

TEST(EncodeChoices, OptionsReadBackAndBadOnesAreRefused)
{
    // Every choice written as options and read back, as a plan's commands do.
    const Choices cases[] = {
        {},
        {Container::Mp4,
         VideoCodec::Av1,
         AudioMode::Copy,
         128,
         720,
         {CropOption::Mode::None, {}},
         DeinterlaceMode::On,
         {},
         {}},
        {Container::Avi,
         VideoCodec::Divx3,
         AudioMode::Encode,
         320,
         std::nullopt,
         {CropOption::Mode::Given, {640, 272, 0, 104}},
         DeinterlaceMode::Off,
         {},
         {}},
        {Container::Mkv, VideoCodec::Vp9, AudioMode::None, 128, 16, {}, DeinterlaceMode::Auto, {}, {}},
        {Container::Mkv,
         VideoCodec::X264,
         AudioMode::Copy,
         128,
         std::nullopt,
         {},
         DeinterlaceMode::Auto,
         {TrackChoice::Kind::List, {std::string("deu"), 3, std::string("eng")}},
         {TrackChoice::Kind::None, {}}},
        {Container::Mp4,
         VideoCodec::X265,
         AudioMode::Encode,
         96,
         std::nullopt,
         {},
         DeinterlaceMode::Auto,
         {TrackChoice::Kind::None, {}},
         {TrackChoice::Kind::List, {2}}},
    };
    for (const Choices& c : cases) {
        const std::vector<std::string> words = choiceOptions(c);
        Choices back;
        for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
            ASSERT_TRUE(words[i].starts_with("--"));
            EXPECT_EQ(chooseOption(back, words[i].substr(2), words[i + 1]), std::nullopt) << words[i];
        }
        EXPECT_TRUE(back.makeAlike(c)) << ::testing::PrintToString(words);
        // And through a settings section.
        ProfileFile file;
        writeChoices(file, "Encode", c);
        std::string problem;
        EXPECT_TRUE(readChoices(ProfileFile::parse(file.text()), "Encode", &problem).makeAlike(c)) << file.text();
        EXPECT_EQ(problem, "");
    }
    const struct {
        std::vector<std::pair<std::string, std::string>> options;
        std::string refusal;
    } bad[] = {
        {{{"container", "ogg"}}, "--container must be one of mkv, mp4, avi (got 'ogg')"},
        {{{"container", "avi"}, {"video-codec", "x264"}}, "x264 does not go in AVI; choose divx4 or divx3"},
        {{{"video-codec", "h264"}}, "--video-codec must be one of x264, x265, vp9, av1, divx4, divx3 (got 'h264')"},
        {{{"audio", "encode"}}, "--audio must be copy or none (got 'encode'); a bitrate goes to --audio-kbps"},
        {{{"container", "avi"}, {"audio-kbps", "384"}},
         "--audio-kbps must be a whole number from 8 to 320 (got '384')"},
        {{{"audio-kbps", "12x"}}, "--audio-kbps must be a whole number from 8 to 512 (got '12x')"},
        {{{"height", ""}}, "--height must be a whole number from 16 to 4320 (got '')"},
        {{{"height", "-480"}}, "--height must be a whole number from 16 to 4320 (got '-480')"},
        {{{"deinterlace", "yes"}}, "--deinterlace must be auto, on or off (got 'yes')"},
        {{{"crop", "0:800:0:0"}}, "--crop: the crop '0:800:0:0' has no width or no height"},
        {{{"audio-tracks", "english"}},
         "--audio-tracks: 'english' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {{{"subtitles", "eng,,deu"}}, "--subtitles: an empty item in the list 'eng,,deu'"},
        {{{"subtitles", "eng,none"}}, "--subtitles: 'none' stands alone, not in a list"},
        {{{"audio-tracks", ""}},
         "--audio-tracks: give all, none, or a list of languages and stream numbers such as "
         "eng,deu or 1,3"},
    };
    for (const auto& b : bad) {
        Choices c;
        std::optional<std::string> refusal;
        for (const auto& [option, value] : b.options)
            if (!refusal)
                refusal = chooseOption(c, option, value);
        EXPECT_EQ(refusal.value_or("taken"), b.refusal);
    }
    // Tracks chosen differently are not made alike; a track choice that
    // cannot be read back from a file is named.
    Choices german;
    german.audioTracks = {TrackChoice::Kind::List, {std::string("deu")}};
    EXPECT_FALSE(german.makeAlike(Choices{}));
    Choices noSubtitles;
    noSubtitles.subtitles.kind = TrackChoice::Kind::None;
    EXPECT_FALSE(noSubtitles.makeAlike(Choices{}));
    std::string problem;
    const Choices read =
        readChoices(ProfileFile::parse("[Encode]\nAudioTracks=deu\nSubtitles=en glish\n"), "Encode", &problem);
    EXPECT_EQ(read.audioTracks, german.audioTracks);
    EXPECT_EQ(read.subtitles, TrackChoice{});
    EXPECT_EQ(problem, "Subtitles='en glish' is out of range or no value");
    // A container that cannot hold the codec takes its own.
    Choices moved;
    moved.video = VideoCodec::Vp9;
    EXPECT_EQ(chooseOption(moved, "container", "avi"), std::nullopt);
    EXPECT_EQ(moved.video, VideoCodec::Divx4);
}

TEST(EncodeChoices, SourceFactsAndTheSuggestedName)
{
    ProbeInfo info;
    info.durationMicros = 5'400'040'000;
    info.video.width = 1920;
    info.video.height = 1080;
    info.video.frameRate = {24000, 1001};
    EXPECT_EQ(sourceFacts(info, 4'700'000'000),
              (std::vector<std::string>{"Length: 1:30:00.04", "Picture: 1920 x 1080, 23.976 fps", "Audio: none",
                                        "Size: 4.37 GiB"}));
    info.audio = {AudioInfo{}, AudioInfo{}};
    info.audio[0].codec = "ac3";
    info.audio[0].channels = 6;
    info.audio[0].language = "eng";
    EXPECT_EQ(sourceFacts(info, 1).at(2), "Audio: ac3, 6 channels, eng (1 more)");

    EXPECT_EQ(suggestedOutputName("/films/Holiday.2026.mkv", "cd700", Container::Mp4), "Holiday.2026 (fits cd700).mp4");
    EXPECT_EQ(suggestedOutputName(".hidden", "10MiB", Container::Avi), ".hidden (fits 10MiB).avi");
    EXPECT_EQ(suggestedOutputName("a", "1/2GB", Container::Mkv), "a (fits 1-2GB).mkv");
}

TEST(TargetParts, SeveralOfAMedium)
{
    // A user's target may itself be several media of a size, never of a name.
    const UserTargets user =
        userTargets(ProfileFile::parse("[Targets]\nmail=25MB\n2xfoo=1MB\nsticks=2x4GB\nmails=2xmail\nmany=10x1MB\n"));
    EXPECT_EQ(user.problems,
              (std::vector<std::string>{"2xfoo: a name cannot start with a number (2xmail is two of mail)",
                                        "mails: '2xmail' is not a size", "many: '10x1MB' is not a size"}));
    const auto all = allTargets(user);
    struct Case {
        const char* text;
        int parts;
        std::uint64_t partBytes;
        bool disc;
    } cases[] = {
        {"2x700MB", 2, 734003200, false},  // the Bitrate page's preset: MB of 1,048,576 bytes
        {"3x702mb", 3, 736100352, false},
        {"3xcd700", 3, 734003200, false},
        {"2xdvd5", 2, 4700372992, true},
        {"2 x DVD9", 2, 8543666176, true},
        {"2\u00d7bd25", 2, 25025314816, true},
        {"2x4.7GB", 2, 4700000000, false},
        // Blanks and "×" change nothing: still the preset, never 2 × 700,000,000 bytes.
        {"2x700 MB", 2, 734003200, false},
        {"2 x 700MB", 2, 734003200, false},
        {"2 \u00d7 700 mb", 2, 734003200, false},
        {"1xcd650", 1, 681574400, false},
        {"9x1MiB", 9, 1048576, false},
        {"2xmail", 2, 25000000, false},
        {"sticks", 2, 4000000000, false},
        {"STICKS", 2, 4000000000, false},
        {"cd700", 1, 734003200, false},
        {"10MB", 1, 10000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = resolveTargetParts(c.text, all);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->parts, c.parts);
        EXPECT_EQ(t->partBytes, c.partBytes);
        EXPECT_EQ(t->disc, c.disc);
    }
    EXPECT_EQ(resolveTarget("2x700MB", all), 1468006400u);
    // One text, one size, wherever it is written; the set named plainly.
    const UserTargets cds = userTargets(ProfileFile::parse("[Targets]\ncds=2 x 700MB\nmail=25MB\n"));
    ASSERT_TRUE(cds.problems.empty());
    const auto withCds = allTargets(cds);
    for (const auto& [text, label] : std::vector<std::pair<std::string, std::string>>{
             {"2x700MB", "2 \u00d7 cd700 (700.00 MiB each)"},
             {"2 \u00d7 700 MB", "2 \u00d7 cd700 (700.00 MiB each)"},
             {"cds", "cds: 2 \u00d7 cd700 (700.00 MiB each)"},
             {"2xmail", "2 \u00d7 mail (23.84 MiB each)"},
             {"mail", "mail (23.84 MiB)"},
             {"2x654MB", "2 \u00d7 654MiB (654.00 MiB each)"},
             {"4.7GB", "4.7GB (4.37 GiB)"},
             {"2xdvd5", "2 \u00d7 dvd5 (4.37 GiB each)"},
         }) {
        SCOPED_TRACE(text);
        const auto t = resolveTargetParts(text, withCds);
        ASSERT_TRUE(t);
        EXPECT_EQ(targetLabel(*t), label);
        // What the label names is the same size again.
        const auto again = resolveTargetParts(std::to_string(t->parts) + "x" + t->medium, withCds);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->totalBytes(), t->totalBytes());
    }
    for (const char* bad :
         {"0xcd700", "10xcd700", "2x", "2x2x700MB", "x700MB", "2xnothing", "2 700MB", "2xx", "2xsticks"}) {
        SCOPED_TRACE(bad);
        std::string problem;
        EXPECT_FALSE(resolveTargetParts(bad, all, ".", &problem));
        EXPECT_EQ(problem.empty(), std::string_view(bad) != "0xcd700" && std::string_view(bad) != "10xcd700");
    }
    std::string problem;
    resolveTargetParts("10xcd700", all, ".", &problem);
    EXPECT_EQ(problem, "a target has from 1 to 9 parts");
    // Names: the parts beside the output, CDs or discs, or the user's own.
    EXPECT_EQ(*partNames("/films/film.avi", {2, 1, "cd700", false}, "", Container::Avi),
              (std::vector<std::string>{"/films/film.cd1.avi", "/films/film.cd2.avi"}));
    EXPECT_EQ(*partNames("film.mkv", {3, 1, "dvd5", true}, "", Container::Mkv),
              (std::vector<std::string>{"film.disc1.mkv", "film.disc2.mkv", "film.disc3.mkv"}));
    EXPECT_EQ(*partNames("/films/film.mkv", {2, 1, "dvd5", true}, "Holiday part %n.mkv", Container::Mkv),
              (std::vector<std::string>{"/films/Holiday part 1.mkv", "/films/Holiday part 2.mkv"}));
    std::string why;
    EXPECT_FALSE(partNames("film.mkv", {2, 1, "x", false}, "part.mkv", Container::Mkv, &why));
    EXPECT_EQ(why, "--part-name needs %n where the part's number goes");
    // Every %n is the number; %% is a % of the name; a pattern with a folder is in OUTPUT's folder.
    for (const auto& [pattern, first] : std::vector<std::pair<std::string, std::string>>{
             {"x%n%n.mkv", "/films/x11.mkv"},
             {"100%%n %n.mkv", "/films/100%n 1.mkv"},
             {"sub/p%n.mkv", "/films/sub/p1.mkv"},
             {"/elsewhere/p%n.mkv", "/elsewhere/p1.mkv"},
         }) {
        SCOPED_TRACE(pattern);
        const auto names = partNames("/films/film.mkv", {2, 1, "cd700", false}, pattern, Container::Mkv);
        ASSERT_TRUE(names);
        EXPECT_EQ(names->front(), first);
    }
    EXPECT_FALSE(partNames("film.mkv", {2, 1, "x", false}, "only%%n.mkv", Container::Mkv));
    // The parts' names say what they hold.
    Request r;
    r.source = "film.mkv";
    r.output = "/films/film.mkv";
    r.targetBytes = 1000000;
    r.parts = 2;
    r.choices.audioKbps = 128;
    r.partPattern = "y%n.avi";
    EXPECT_EQ(checkRequest(r).value_or(""),
              "the part '/films/y1.avi' is named for AVI, but holds MKV; name the parts .mkv");
    r.partPattern = "y%n.mkv";
    EXPECT_FALSE(checkRequest(r));
}

// Every part is named for what it holds: an extension is added where there
// is none, and no other is taken - a part named .srt would be taken for the
// subtitles beside it, and they for it.
TEST(TargetParts, EveryPartEndsInItsContainersExtension)
{
    const std::string wrong = "--part-name must end in .avi, the parts' container, or leave the extension out";
    struct Case {
        std::string output, pattern;
        Container container;
        std::string first;  // the first part's name, or the refusal's start
    } cases[] = {
        {"/films/film.avi", "%n.srt", Container::Avi, wrong + " (got '%n.srt')"},
        {"/films/film.avi", "film.cd%n", Container::Avi, wrong},
        {"/films/film.avi", "Part %n of Dr. Who", Container::Avi, wrong},
        {"/films/film.mkv", "y%n.avi", Container::Mkv, "the part '/films/y1.avi' is named for AVI"},
        {"/films/film.avi", "Holiday %n", Container::Avi, "/films/Holiday 1.avi"},
        {"/films/film.avi", "sub/p%n", Container::Avi, "/films/sub/p1.avi"},
        {"/films/film.avi", "%n.AVI", Container::Avi, "/films/1.AVI"},
        {"/films/film.mp4", "p%n.m4v", Container::Mp4, "/films/p1.m4v"},
        {"/films/film", "", Container::Avi, "/films/film.cd1.avi"},
        {"/films/film.srt", "", Container::Avi, "/films/film.srt.cd1.avi"},
        {"/films/film.2024", "", Container::Mkv, "/films/film.2024.cd1.mkv"},
        {"/films/film.M4V", "", Container::Mp4, "/films/film.cd1.M4V"},
        {"/films/film.avi", "", Container::Mkv, "the part '/films/film.cd1.avi' is named for AVI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " " + c.pattern);
        std::string why;
        const auto names = partNames(c.output, {2, 1, "cd700", false}, c.pattern, c.container, &why);
        if (c.first.starts_with('/')) {
            ASSERT_TRUE(names) << why;
            EXPECT_EQ(names->front(), c.first);
            EXPECT_EQ(containerForName(names->back()), c.container);
        } else {
            EXPECT_FALSE(names);
            EXPECT_EQ(why.substr(0, c.first.size()), c.first);
        }
    }
}

// A film as its packets: `frames` video frames of `frameBytes` at 25 fps,
// a keyframe every `gop` frames (keyframes weigh four frames), each frame
// followed by an audio packet of 400 bytes.
std::vector<Packet> film(std::size_t frames, std::uint64_t frameBytes, std::size_t gop)
{
    std::vector<Packet> p;
    for (std::size_t i = 0; i < frames; ++i) {
        const bool key = i % gop == 0;
        p.push_back({0, key ? 4 * frameBytes : frameBytes, static_cast<double>(i) / 25, key});
        p.push_back({1, 400, static_cast<double>(i) / 25, true});
    }
    return p;
}

TEST(CutPoints, WhereThePartsAreCut)
{
    // 1000 frames of 2000 bytes (keyframes 8000) with 400 of audio: some
    // 2.66 MB in Matroska, for two media of 1.4 MB.
    const std::uint64_t medium = 1400000;
    const std::uint64_t margin = partMargin(Container::Mkv, medium);
    EXPECT_EQ(margin, 1304u);
    EXPECT_EQ(partMargin(Container::Mp4, medium), 6624u);
    {
        SCOPED_TRACE("keyframes every second: cut at the last that fills the first medium");
        const auto p = film(1000, 2000, 25);
        const CutPoints plan = findCuts(p, 2, medium, Container::Mkv, margin);
        ASSERT_EQ(plan.parts.size(), 2u) << plan.problem;
        EXPECT_TRUE(plan.keyframesWanted.empty());
        EXPECT_EQ(plan.parts[0].firstFrame, 0u);
        // At frame 525 (a keyframe) the first part holds 525 x 2400 + 21 x 6000
        // bytes and 8348 of Matroska's: 1394348, under the limit of 1398696;
        // at 550 it is over.
        EXPECT_EQ(plan.parts[1].firstFrame, 525u);
        EXPECT_EQ(plan.parts[0].frames + plan.parts[1].frames, 1000u);
        EXPECT_EQ(plan.parts[0].audioPackets + plan.parts[1].audioPackets, 1000u);
        EXPECT_LE(plan.parts[0].bytes, medium - margin);
        EXPECT_GE(plan.parts[0].bytes, medium * 97 / 100);
        EXPECT_LE(plan.parts[1].bytes, medium - margin);
        EXPECT_EQ(plan.parts[0].bytes, 1394348u);
        EXPECT_DOUBLE_EQ(plan.parts[1].start, 21.0);
        EXPECT_DOUBLE_EQ(plan.parts[0].end, 21.0);
        EXPECT_DOUBLE_EQ(plan.parts[1].end, 40.0);
    }
    {
        SCOPED_TRACE("three parts");
        const CutPoints plan = findCuts(film(1500, 2000, 25), 3, medium, Container::Mkv, margin);
        ASSERT_EQ(plan.parts.size(), 3u);
        for (const auto& part : plan.parts)
            EXPECT_LE(part.bytes, medium - margin);
        EXPECT_EQ(plan.parts[0].frames + plan.parts[1].frames + plan.parts[2].frames, 1500u);
    }
}

// Films whose cuts need keyframes made, less video, or fewer media.
TEST(CutPoints, KeyframesMadeVideoLoweredMediaLeftEmpty)
{
    const std::uint64_t medium = 1400000;
    const std::uint64_t margin = partMargin(Container::Mkv, medium);
    const auto madeAt = [](std::vector<Packet> p, std::vector<std::size_t> frames) {
        for (std::size_t f : frames)
            p[2 * f].key = true;
        return p;
    };
    // 2000 bytes a frame with 400 of audio, keyframes 8000: 2414.4 bytes
    // a frame in Matroska, and 6788 more for the part.
    struct Case {
        const char* name;
        std::vector<Packet> film;
        int media;
        std::vector<std::size_t> firstFrames;  // of the cut that fits as the keyframes are; none: no cut
        bool filled;
        std::vector<double> wanted;  // keyframes to make
        double share;                // the video's share with them (at most; above `share - 0.01`)
        double shareAsIs;            // and with the keyframes as they are
    } cases[] = {
        // The limit is 1398696; a part that ends at a made keyframe aims half
        // a percent under it (1391696): 573 frames and the keyframe's 6000.
        // As it is, the film fits one medium with half its video.
        {"one keyframe at the start: one is made where the first medium is full",
         film(1000, 2000, 1000),
         2,
         {},
         false,
         {573 / 25.0 - 0.001},
         1,
         0.491},
        {"the keyframe made: the cut is there", madeAt(film(1000, 2000, 1000), {573}), 2, {0, 573}, true, {}, 1, 1},
        // 578 frames take 1402311 bytes: 3614 of their video too many.
        {"a keyframe made a frame beyond the limit: the one before is made",
         madeAt(film(1000, 2000, 1000), {578}),
         2,
         {},
         false,
         {573 / 25.0 - 0.001},
         1,
         0.997},
        // Keyframes every 5 frames, 3.85 MB for 2.8: the keyframes there
        // are do, with less video.
        {"more than the media hold: less video, the cuts kept", film(1000, 2150, 5), 2, {}, false, {}, 0.693, 0.693},
        // A keyframe at 400 and none after: the first part would fill 70 %;
        // the film still fits, the last part taking the rest.
        {"a cut that fits but leaves a medium emptier: a fuller one is wanted",
         madeAt(film(850, 2000, 1000), {400}),
         2,
         {0, 400},
         false,
         {573 / 25.0 - 0.001},
         1,
         1},
        {"a still picture fits on one medium of two: one part", film(1000, 20, 250), 2, {0}, true, {}, 1, 1},
        {"on two media of three", film(900, 2000, 25), 3, {0, 525}, true, {}, 1, 1},
        {"a film too short for its media: as many parts as it needs", film(2, 2000, 25), 3, {0}, true, {}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CutPoints plan = findCuts(c.film, c.media, medium, Container::Mkv, margin);
        EXPECT_EQ(plan.problem, "");
        std::vector<std::size_t> firstFrames;
        std::size_t frames = 0;
        for (const PartCut& p : plan.parts) {
            firstFrames.push_back(p.firstFrame);
            frames += p.frames;
            EXPECT_LE(p.bytes, medium - margin);
        }
        EXPECT_EQ(firstFrames, c.firstFrames);
        if (!plan.parts.empty()) {
            EXPECT_EQ(frames, c.film.size() / 2);
        }
        EXPECT_EQ(plan.filled, c.filled);
        ASSERT_EQ(plan.keyframesWanted.size(), c.wanted.size());
        for (std::size_t k = 0; k < c.wanted.size(); ++k)
            EXPECT_NEAR(plan.keyframesWanted[k], c.wanted[k], 1e-9) << k;
        EXPECT_LE(plan.videoShare, c.share);
        EXPECT_GT(plan.videoShare, c.share - 0.01);
        EXPECT_LE(plan.shareAsIs, c.shareAsIs);
        EXPECT_GT(plan.shareAsIs, c.shareAsIs - 0.01);
    }

    // Audio alone larger than the media: nothing helps.
    std::vector<Packet> loud;
    for (int i = 0; i < 3; ++i) {
        loud.push_back({0, 2000, i / 25.0, i == 0});
        loud.push_back({1, 1000000, i / 25.0, true});
    }
    EXPECT_EQ(findCuts(loud, 2, medium, Container::Mkv, margin).problem,
              "the film cannot be cut onto 2 media, however low its video");

    // B-pictures: stored after the picture they lean on, shown before it.
    // The keyframe at frame 8 closes what is shown before it, which the
    // file holds before it too; a keyframe made at a stored-early P-picture
    // is asked for at its own time, and counts the B-pictures shown before.
    std::vector<Packet> reordered;
    const int shown[] = {0, 4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15};
    for (int i : shown)
        reordered.push_back({0, 100000, i / 25.0, i % 8 == 0});
    const CutPoints atKey = findCuts(reordered, 2, 1000000, Container::Mkv, 1000);
    ASSERT_EQ(atKey.parts.size(), 2u);
    EXPECT_EQ(atKey.parts[1].firstFrame, 8u);  // frames 0 to 7, all stored before it
    EXPECT_DOUBLE_EQ(atKey.parts[1].start, 8 / 25.0);
    const CutPoints made = findCuts(reordered, 2, 1200000, Container::Mkv, 1000);
    ASSERT_EQ(made.keyframesWanted.size(), 1u);
    // Frames 0 to 10 in 1.2 MB, less the room kept: the keyframe goes on 10 or 11.
    EXPECT_GE(made.keyframesWanted[0], 10 / 25.0 - 0.001);
}

TEST(CutPoints, ReadsThePacketList)
{
    // Read from ffprobe's packet list, in file order.
    const auto read = parsePacketList("stream_index=0|pts_time=0.080000|dts_time=0.000000|size=2547|flags=K__\n"
                                      "stream_index=1|pts_time=0.000000|dts_time=0.000000|size=417|flags=K__\n"
                                      "stream_index=0|pts_time=N/A|dts_time=0.040000|size=300|flags=___\n");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    EXPECT_TRUE((*read)[0].key);
    EXPECT_DOUBLE_EQ((*read)[0].seconds, 0.08);
    EXPECT_DOUBLE_EQ((*read)[2].seconds, 0.04);  // no pts: its decoding time
    EXPECT_FALSE((*read)[2].key);
    EXPECT_FALSE(parsePacketList("stream_index=x|size=3\n"));
}

namespace {

TEST_F(JobTest, OneFilmOnTwoMedia)
{
    // 60 s on two media of 5 MB: one film for 10 MB less a second header
    // and both margins, cut where the first medium is full.
    request.targetBytes = 5000000;
    request.parts = 2;
    request.output = (folder.path / "film.mkv").string();
    StandIn standIn;
    standIn.sizes = {9860000};
    const Ran ran = runJob(request, standIn);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(standIn.kinds, (std::vector<StepKind>{StepKind::Probe, StepKind::FirstPass, StepKind::SecondPass,
                                                    StepKind::SizeTry, StepKind::ListPackets, StepKind::Cut}));
    EXPECT_EQ(entries(folder.path), (std::vector<std::string>{"film.cd1.mkv", "film.cd2.mkv", "film.mkv"}));
    ASSERT_EQ(ran.report.parts.size(), 2u);
    std::uint64_t total = 0;
    std::size_t frames = 0;
    for (const PartReport& p : ran.report.parts) {
        EXPECT_EQ(fs::file_size(p.name), p.bytes);
        EXPECT_LE(p.bytes, 5000000u);
        EXPECT_EQ(p.mediumBytes, 5000000u);
        total += p.bytes;
        frames += p.frames;
    }
    EXPECT_GE(ran.report.parts[0].bytes, 4850000u);  // at least 97 % of its medium
    EXPECT_EQ(frames, 1500u);
    EXPECT_EQ(ran.report.bytes, total);
    EXPECT_EQ(ran.report.targetBytes, 10000000u);
    EXPECT_DOUBLE_EQ(ran.report.parts[0].start, 0);
    EXPECT_DOUBLE_EQ(ran.report.parts[1].start, ran.report.parts[0].end);

    // Where the muxer writes more than the model says, the film is cut again with more room.
    for (const char* n : {"film.cd1.mkv", "film.cd2.mkv"})
        fs::remove(folder.path / n);
    StandIn heavier;
    heavier.sizes = {9860000};
    heavier.cutExtra = 30000;
    heavier.gop = 1;
    const Ran again = runJob(request, heavier);
    ASSERT_EQ(again.outcome, Outcome::Fits) << again.message;
    EXPECT_GE(std::count(heavier.kinds.begin(), heavier.kinds.end(), StepKind::Cut), 2);
    for (const PartReport& p : again.report.parts)
        EXPECT_LE(p.bytes, 5000000u);

    // Parts already there are refused, and nothing is written.
    StandIn refused;
    const Ran exists = runJob(request, refused);
    EXPECT_EQ(exists.outcome, Outcome::Refused);
    EXPECT_NE(exists.message.find("film.cd1.mkv' exists; add --force"), std::string::npos) << exists.message;
    EXPECT_TRUE(refused.kinds.empty());
}

// Two media of 5 MB: what is written, what the result and the note say,
// when the film needs only one, a correction or the cut meets a full disk.
TEST_F(JobTest, SeveralMediaEndAsTheyReallyEnded)
{
    using K = StepKind;
    const std::string full = "av_interleaved_write_frame(): No space left on device\nConversion failed!\n";
    struct Case {
        const char* name;
        std::vector<std::uint64_t> sizes;
        int failAt;  // the step that fails, and how
        int failCode;
        Outcome outcome;
        std::vector<std::string> written;
        std::string result;  // its start
        std::string note;    // its start; empty: none
        std::string message;
    } cases[] = {
        {"a film that fits one medium of the two: one file",
         {3000000},
         -1,
         1,
         Outcome::Fits,
         {"film.cd1.mkv"},
         "Fits on 1 of the 2 media: 1 part of 5.00 MB, 3.00 MB in all",
         "",
         ""},
        {"a correction meets a full disk: the try that fitted is cut",
         {9000000},
         4,
         1,
         Outcome::Fits,
         {"film.cd1.mkv", "film.cd2.mkv"},
         "Fits: 2 parts of 5.00 MB",
         "a correction failed (Conversion failed!); the best try so far was kept",
         ""},
        {"the cut meets a full disk: a write error, nothing kept",
         {9860000},
         5,
         1,
         Outcome::Failed,
         {},
         "Failed; no file was written",
         "",
         "ffmpeg failed (exit status 1):\nav_interleaved_write_frame(): No space left on device\nConversion failed!"},
        {"the cut meets a full disk, ffmpeg says so and ends with 0",
         {9860000},
         5,
         0,
         Outcome::Failed,
         {},
         "Failed; no file was written",
         "",
         "ffmpeg failed (exit status 1):\nav_interleaved_write_frame(): No space left on device\nConversion failed!"},
        {"a correction meets a full disk, and then the cut: nothing kept, no note",
         {9000000},
         4,
         1,
         Outcome::Failed,
         {},
         "Failed; no file was written",
         "",
         "ffmpeg failed (exit status 1):\nav_interleaved_write_frame(): No space left on device\nConversion failed!"},
    };
    request.targetBytes = 5000000;
    request.parts = 2;
    request.output = (folder.path / "film.mkv").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {"film.cd1.mkv", "film.cd2.mkv"})
            fs::remove(folder.path / n);
        StandIn standIn;
        standIn.sizes.assign(c.sizes.begin(), c.sizes.end());
        standIn.failAt = c.failAt;
        standIn.failCode = c.failCode;
        standIn.failure = full;
        // The last case: the cut fails too.
        const bool both = std::string(c.name).find("and then the cut") != std::string::npos;
        Job job(request, {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"});
        while (const Step* s = job.next()) {
            const bool cut = s->kind == K::Cut;
            job.finished(both && cut ? StepEnd{1, "", full} : standIn(*s));
        }
        EXPECT_EQ(job.outcome(), c.outcome) << job.message();
        std::vector<std::string> expected = c.written;
        expected.push_back("film.mkv");  // the source
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(folder.path), expected);
        EXPECT_TRUE(resultText(job.outcome(), job.report()).starts_with(c.result))
            << resultText(job.outcome(), job.report());
        EXPECT_TRUE(job.report().note.starts_with(c.note) && (c.note.empty() == job.report().note.empty()))
            << job.report().note;
        EXPECT_EQ(job.message(), c.message);
        EXPECT_EQ(job.report().parts.size(), c.written.size());
    }
}

// ---- several films ----------------------------------------------------------

FilmMeasure filmOf(double minutes, std::uint64_t videoBytes, int kbps = 128)
{
    FilmMeasure m;
    m.source = "/films/" + std::to_string(videoBytes) + ".mkv";
    m.durationMicros = static_cast<std::int64_t>(minutes * 60e6);
    m.frameRate = {25, 1};
    m.picture = m.shape = {720, 404};
    m.videoBytes = videoBytes;
    m.choices.audio = AudioMode::Encode;
    m.choices.audioKbps = kbps;
    m.sampleRate = 48000;
    m.hasAudio = true;
    return m;
}

TEST(FilmSet, SharesFollowWhatEachFilmTakes)
{
    const Target dvd5{1, 4700372992, "dvd5", true};
    const auto bytesPerSecond = [](const FilmShare& f, const FilmMeasure& m) {
        return static_cast<double>(f.targetBytes) / static_cast<double>(m.durationMicros);
    };
    // Two equal films: equal shares, the medium full to the byte (less rounding).
    const std::vector<FilmMeasure> twins = {filmOf(45, 900000000), filmOf(45, 900000000)};
    SetPlan plan = planFilmSet(twins, dvd5);
    ASSERT_TRUE(plan.problem.empty()) << plan.problem;
    EXPECT_EQ(plan.films[0].targetBytes, plan.films[1].targetBytes);
    EXPECT_LE(plan.totalBytes(), dvd5.totalBytes());
    EXPECT_GE(plan.totalBytes() + 2, dvd5.totalBytes());

    // A still picture and heavy noise of one length: the noise gets more per second.
    const std::vector<FilmMeasure> stillAndNoise = {filmOf(20, 30000000), filmOf(20, 1500000000)};
    plan = planFilmSet(stillAndNoise, dvd5);
    EXPECT_GT(bytesPerSecond(plan.films[1], stillAndNoise[1]), 5 * bytesPerSecond(plan.films[0], stillAndNoise[0]));
    EXPECT_GT(plan.films[1].videoBitsPerSecond, plan.films[0].videoBitsPerSecond);

    // Never more than the target, whatever the films.
    for (const auto& films : {std::vector<FilmMeasure>{filmOf(1, 1), filmOf(200, 1)},
                              std::vector<FilmMeasure>{filmOf(0.5, 123456789), filmOf(90, 7), filmOf(3, 99999)},
                              std::vector<FilmMeasure>(9, filmOf(22, 400000000, 320))}) {
        const SetPlan p = planFilmSet(films, dvd5);
        ASSERT_TRUE(p.problem.empty()) << p.problem;
        EXPECT_LE(p.totalBytes(), dvd5.totalBytes());
        EXPECT_GE(p.totalBytes() + films.size(), dvd5.totalBytes());
    }

    // Audio that alone fills the target: said, with how much it takes.
    const std::vector<FilmMeasure> loud(3, filmOf(120, 1000, 320));
    plan = planFilmSet(loud, Target{1, 600000000, "600MB", false});
    EXPECT_EQ(plan.problem,
              "the audio alone takes about 834.59 MiB of 572.20 MiB: choose a larger target or less audio");
}

// With a second measure each, the films are shared for equal quality: a
// noisy film, whose size falls fast as the quantizer rises, gives up more
// than its first measure says, a still one less. A second measure with
// figures no film has refuses the measure; one of an earlier version has none.
TEST(FilmSet, SecondMeasuresShareForEqualQuality)
{
    const Target cd{1, 700000000, "700MB", false};
    std::vector<FilmMeasure> films = {filmOf(40, 900000000), filmOf(40, 900000000)};
    const SetPlan even = planFilmSet(films, cd);
    EXPECT_EQ(even.films[0].targetBytes, even.films[1].targetBytes);
    films[0].fit = SizeAtQuality{20, films[0].videoBytes, 26.0, 420000000};  // noisy: halves in six steps
    films[1].fit = SizeAtQuality{20, films[1].videoBytes, 26.0, 850000000};  // still: barely falls
    const SetPlan plan = planFilmSet(films, cd);
    ASSERT_TRUE(plan.problem.empty()) << plan.problem;
    EXPECT_LT(plan.films[0].targetBytes * 2, plan.films[1].targetBytes);
    EXPECT_LE(plan.totalBytes(), cd.totalBytes());
    EXPECT_GE(plan.totalBytes() + 2, cd.totalBytes());
    // One film without it: all in proportion.
    films[1].fit.reset();
    EXPECT_EQ(planFilmSet(films, cd).films[0].targetBytes, even.films[0].targetBytes);

    films[1].fit = SizeAtQuality{20.5, films[1].videoBytes, 26.5, 850000000};
    films[1].source = "/films/still.mkv";
    const auto back = parseMeasure(measureText(films[1]));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->fit);
    EXPECT_DOUBLE_EQ(back->fit->quality, 20.5);
    EXPECT_EQ(back->fit->quality2, 26.5);
    EXPECT_EQ(back->fit->bytes2, 850000000u);
    std::string text = measureText(films[1]);
    const auto at = text.find("SecondMeasure=");
    for (const char* bad : {"20/26/0", "20/19/5", "nan/26/5", "20/26/900000001", "20/26/5x", "20/26"}) {
        std::string changed = text;
        changed.replace(at, text.find('\n', at) - at, std::string("SecondMeasure=") + bad);
        std::string problem;
        EXPECT_FALSE(parseMeasure(changed, &problem)) << bad;
        EXPECT_NE(problem.find("SecondMeasure"), std::string::npos) << problem;
    }
    films[1].fit.reset();
    EXPECT_FALSE(parseMeasure(measureText(films[1]))->fit);
}

TEST(FilmSet, RefusedOnlyWhenTheFilmsCannotFit)
{
    // Three 15-second films with 128 kbps each: the audio is half the
    // target. The noise needs so much at the common quality that a
    // sixteenth of it for each would not fit; each film still gets at
    // least what its encoder makes of a still picture, and the set is planned.
    std::vector<FilmMeasure> films = {filmOf(0.25, 20000), filmOf(0.25, 3000000), filmOf(0.25, 40000000)};
    films[0].source = "/films/still.mkv";
    films[1].source = "/films/moving.mkv";
    films[2].source = "/films/noisy.mkv";
    SetPlan plan = planFilmSet(films, Target{1, 1500000, "1500kB", false});
    ASSERT_TRUE(plan.problem.empty()) << plan.problem;
    EXPECT_LE(plan.totalBytes(), 1500000u);
    for (std::size_t i = 0; i < films.size(); ++i)
        EXPECT_GE(plan.films[i].targetBytes, 375u * 32) << i;
    // Room for the audio but not for the least picture: which films need what, and how much is missing.
    plan = planFilmSet(films, Target{1, 780000, "780kB", false});
    EXPECT_EQ(plan.problem, "the films need at least 763.25 KiB (still.mkv 254.41 KiB, moving.mkv 254.41 KiB, "
                            "noisy.mkv 254.41 KiB: their audio, container and the least picture their encoder "
                            "makes), 1.53 KiB more than the 761.71 KiB there: choose a larger target or less audio");
    // Less than the audio: the audio is named, truthfully.
    plan = planFilmSet(films, Target{1, 500000, "500kB", false});
    EXPECT_EQ(plan.problem,
              "the audio alone takes about 728.09 KiB of 488.28 KiB: choose a larger target or less audio");

    // Subtitles beside a film, or more kept tracks, are named for what they take - never as the audio.
    const struct {
        std::uint64_t beside;
        std::optional<KeptStreams> streams;
        std::uint64_t target;
        const char* problem;
    } causes[] = {
        {900000, std::nullopt, 1500000,
         "the subtitles beside the films and the audio alone take about 1.56 MiB of 1.43 MiB: choose a larger "
         "target, fewer subtitles or less audio"},
        {100000, std::nullopt, 500000,
         "the audio and the subtitles beside the films alone take about 825.75 KiB of 488.28 KiB: choose a larger "
         "target, less audio or fewer subtitles"},
        {0, KeptStreams{2000000, 700, {1, 700, 1, 30, 0, 0, 0, 0}}, 1500000,
         "the kept tracks alone take about 2.39 MiB of 1.43 MiB: choose a larger target or fewer tracks"},
        {740000, std::nullopt, 1500000,
         "the films need at least 1.45 MiB (still.mkv 254.41 KiB, moving.mkv 254.41 KiB, noisy.mkv 977.07 KiB: "
         "their audio, container, the subtitles beside them and the least picture their encoder makes), 21.06 KiB "
         "more than the 1.43 MiB there: choose a larger target, less audio or fewer subtitles"},
    };
    for (const auto& c : causes) {
        std::vector<FilmMeasure> more = films;
        more[2].besideBytes = c.beside;
        more[2].streams = c.streams;
        EXPECT_EQ(planFilmSet(more, Target{1, c.target, "", false}).problem, c.problem);
    }
}

TEST(FilmSet, FilmsOnSeveralMedia)
{
    const Target twoDvds{2, 4700372992, "dvd5", true};
    struct Case {
        const char* name;
        std::vector<std::uint64_t> needs;  // video at the common quality, 40 minutes each
        Target target;
        std::vector<int> discs;
        std::vector<int> parts;
    } cases[] = {
        {"the largest first, each on the least full", {5000, 4000, 3000, 2000}, twoDvds, {1, 2, 2, 1}, {1, 1, 1, 1}},
        {"one film over three media", {5000}, {3, 734003200, "cd700", false}, {1}, {3}},
        {"the media left go to the film that needs the most on each",
         {9000, 2000},
         {3, 734003200, "cd700", false},
         {1, 3},
         {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FilmMeasure> films;
        for (const std::uint64_t n : c.needs)
            films.push_back(filmOf(40, n * 100000));
        const SetPlan plan = planFilmSet(films, c.target);
        ASSERT_TRUE(plan.problem.empty()) << plan.problem;
        std::vector<std::uint64_t> onDisc(static_cast<std::size_t>(c.target.parts) + 1, 0);
        for (std::size_t i = 0; i < films.size(); ++i) {
            EXPECT_EQ(plan.films[i].disc, c.discs[i]) << i;
            EXPECT_EQ(plan.films[i].parts, c.parts[i]) << i;
            onDisc[static_cast<std::size_t>(plan.films[i].disc)] +=
                plan.films[i].targetBytes * static_cast<std::uint64_t>(plan.films[i].parts);
        }
        for (std::size_t d = 1; d < onDisc.size(); ++d)
            EXPECT_LE(onDisc[d], c.target.partBytes * static_cast<std::uint64_t>(c.target.parts)) << d;
        EXPECT_LE(plan.totalBytes(), c.target.totalBytes());
    }
}

TEST(PartChapters, EachPartHoldsItsStretchTimedFromItsStart)
{
    const std::vector<ChapterInfo> chapters = {
        {0, 20000000, "One"}, {20000000, 45000000, "Two = two; #2\nnew line \\"}, {45000000, 60000000, "Three"}};
    const auto text = [&](std::int64_t from, std::int64_t to) { return partChapterText(chapters, from, to); };
    EXPECT_EQ(text(0, 30000000), ";FFMETADATA1\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=20000000\ntitle=One\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=20000000\nEND=30000000\n"
                                 "title=Two \\= two\\; \\#2 new line \\\\\n");
    // The part begins inside "Two": it holds it from its own start.
    EXPECT_EQ(text(30000000, 60000000), ";FFMETADATA1\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=15000000\n"
                                        "title=Two \\= two\\; \\#2 new line \\\\\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=15000000\nEND=30000000\ntitle=Three\n");
    // A cut exactly at a chapter's start, and a stretch without chapters.
    EXPECT_EQ(text(45000000, 60000000),
              ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=15000000\ntitle=Three\n");
    EXPECT_EQ(text(60000000, 70000000), "");
    EXPECT_EQ(partChapterText({}, 0, 10), "");
}

TEST_F(JobTest, EachPartKeepsItsOwnChapters)
{
    ProbeInfo film = std::get<ProbeInfo>(parseProbe(kClip));
    film.chapters = {{0, 20000000, "One"}, {20000000, 45000000, "Two"}, {45000000, 60000000, "Three"}};
    request.targetBytes = 5000000;
    request.parts = 2;
    request.output = (folder.path / "film.mkv").string();
    StandIn standIn;
    standIn.sizes = {9860000};
    Job job(request, {"ffmpeg", "ffprobe"}, film);
    while (const Step* s = job.next())
        job.finished(standIn(*s));
    ASSERT_EQ(job.outcome(), Outcome::Fits) << job.message();
    ASSERT_EQ(standIn.chapterTexts.size(), 2u);
    const auto& parts = job.report().parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(standIn.chapterTexts[0].rfind(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\n", 0), 0u);
    EXPECT_NE(standIn.chapterTexts[1].find("START=0\n"), std::string::npos);
    // What lands on each medium is the part with its chapters, within it.
    for (const PartReport& p : parts) {
        EXPECT_EQ(fs::file_size(p.name), p.bytes);
        EXPECT_LE(p.bytes, 5000000u);
    }
}

TEST(FilmSet, MeasuresAreKeptAsWritten)
{
    FilmMeasure m = filmOf(3, 4242);
    m.source = "/films/odd\nname \\ here\t\r.mkv ";
    m.sourceBytes = 5000000;
    m.sourceModified = 1765800000;
    m.choices.height = 720;
    m.statsKept = true;
    const auto back = parseMeasure(measureText(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->source, m.source);
    EXPECT_TRUE(back->sameChoices(m));
    EXPECT_EQ(back->videoBytes, 4242u);
    EXPECT_EQ(back->picture.width, 720);
    EXPECT_TRUE(back->statsKept);
    // Other choices, a changed film, and files that are not whole measures.
    FilmMeasure other = m;
    other.choices.height.reset();
    EXPECT_FALSE(back->sameChoices(other));
    other = m;
    other.sourceModified += 1;
    EXPECT_FALSE(back->sameChoices(other));
    const std::string text = measureText(m);
    for (const std::string& bad : {text.substr(0, text.size() - 1), text.substr(0, text.size() / 2), std::string(),
                                   "[Measure]\nMicros=-5\n" + text.substr(10), text + "VideoCodec=x265\n",
                                   text + "Container=avi\n", text + "half a line\n"}) {
        EXPECT_FALSE(parseMeasure(bad)) << bad;
    }
    // Measures kept before the codec's key had the settings file's name.
    std::string older = text;
    older.replace(older.find("VideoCodec="), 11, "Video=");
    const auto old = parseMeasure(older);
    ASSERT_TRUE(old) << older;
    EXPECT_TRUE(old->sameChoices(m));
    EXPECT_NE(measureKey("/a/film.mkv"), measureKey("/b/film.mkv"));
    EXPECT_EQ(measureKey("/a/Le film (1).mkv").substr(0, 12), "Le_film__1_-");

    // A film's further tracks and the files beside it come back as written.
    FilmMeasure tracks = m;
    tracks.streams = KeptStreams{900000, 1400, {2, 2800, 3, 120, 4, 40, 1, 30}};
    tracks.besideBytes = 5000;
    const auto withTracks = parseMeasure(measureText(tracks));
    ASSERT_TRUE(withTracks);
    ASSERT_TRUE(withTracks->streams);
    EXPECT_EQ(withTracks->streams->bytes, 900000u);
    EXPECT_EQ(withTracks->streams->more.subtitlePackets, 120u);
    EXPECT_EQ(withTracks->streams->more.attachmentTagBytes, 30u);
    EXPECT_EQ(withTracks->besideBytes, 5000u);
    EXPECT_FALSE(back->streams);
}

TEST(FilmSet, AFilmsFurtherTracksTakeFromItsOwnShare)
{
    // Two films alike but for a second sound track and subtitles: the
    // first keeps as much video as the other, and its share is larger by
    // what its further tracks take.
    FilmMeasure plain = filmOf(1, 5000000), more = filmOf(1, 5000000);
    plain.source = "/films/a.mkv";
    more.source = "/films/b.mkv";
    const std::uint64_t track = 128000 / 8 * 60;
    const Budget one = firstBudget(10000000, plain.durationMicros, plain.frameRate, plain.choices.container,
                                   audioBudgetOf(plain));
    more.streams = KeptStreams{one.audioBytes + track + 30000, 2813, {1, 2813, 2, 200, 3, 30, 0, 0}};
    const std::vector<FilmMeasure> films = {plain, more};
    const SetPlan plan = planFilmSet(films, {1, 20000000, "", false});
    ASSERT_TRUE(plan.problem.empty()) << plan.problem;
    EXPECT_GT(plan.films[1].targetBytes, plan.films[0].targetBytes + track);
    EXPECT_LT(plan.films[1].targetBytes, plan.films[0].targetBytes + track + 60000);
    EXPECT_LE(plan.totalBytes(), 20000000u);
}

TEST(FilmSet, DamagedMeasuresAreNamed)
{
    // Every measure that cannot be used is named with the reason, never
    // dropped in silence, nor believed when its figures are absurd.
    TempFolder folder;
    TempFolder films;
    // Measures are of films that are there, as they were measured: the
    // second name is a link of the first, of one size and time.
    const std::string film = (films.path / "good.mkv").string(), crlfFilm = (films.path / "crlf.mkv").string();
    writeFile(film, 5000);
    ASSERT_EQ(::link(film.c_str(), crlfFilm.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(film.c_str(), &st), 0);
    FilmMeasure good = filmOf(1, 4242);
    good.source = film;
    good.sourceBytes = 5000;
    good.sourceModified = st.st_mtime;
    const std::string text = measureText(good);
    const auto replaced = [&](const std::string& key, const std::string& value) {
        const auto at = text.find(key + "=");
        return text.substr(0, at) + key + "=" + value + text.substr(text.find('\n', at));
    };
    std::string random(300, '\0');
    std::mt19937 bytes(7);
    for (char& c : random)
        c = static_cast<char>(bytes());
    std::string crlf;
    for (const char c : replaced("Source", crlfFilm))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* file;
        std::string text;
        const char* problem;  // empty: read
    } cases[] = {
        {"a-good.measure", text, ""},
        {"b-crlf.measure", crlf, ""},  // as an editor on another system saves it
        {"c-random.measure", random, "it is no measure (it does not start with [Measure])"},
        {"d-nan.measure", replaced("VideoBytes", "nan"), "VideoBytes='nan' is out of range or no value"},
        {"e-negative.measure", replaced("Micros", "-60000000"), "Micros='-60000000' is out of range or no value"},
        {"f-cut.measure", text.substr(0, text.size() / 2), "it is cut short"},
        {"g-option.measure", replaced("Source", "--output-dir=/elsewhere"),
         "Source='--output-dir=/elsewhere' is out of range or no value"},
        {"h-huge.measure", replaced("VideoBytes", "79374015491999"),
         "VideoBytes=79374015491999 is more than any encode of the film takes"},
        {"i-loud.measure", replaced("CopiedAudio", "148513146626093/9"),
         "CopiedAudio=148513146626093 is more than any sound of the film takes"},
        {"j-copy.measure", text, ""},  // below
        {"m-streams.measure", replaced("Source", "/films/m.mkv") + "Streams=1/2/3\n",
         "Streams='1/2/3' is out of range or no value"},
        {"n-streams.measure", replaced("Source", "/films/n.mkv") + "Streams=99999999999999/0/0/0/0/0/0/0/0/0\n",
         "Streams='99999999999999/0/0/0/0/0/0/0/0/0' is out of range or no value"},
        // A film gone, no file, or changed since.
        {"o-gone.measure", replaced("Source", (films.path / "gone.mkv").string()), ""},
        {"p-fifo.measure", replaced("Source", (films.path / "fifo.mkv").string()), ""},
        {"q-folder.measure", replaced("Source", films.path.string()), ""},
        {"r-longer.measure", replaced("SourceBytes", "4999"), ""},
        {"s-touched.measure", replaced("SourceModified", std::to_string(st.st_mtime - 1)), ""},
    };
    for (const auto& c : cases)
        std::ofstream(folder.path / c.file, std::ios::binary) << c.text;
    ASSERT_EQ(::mkfifo((folder.path / "k-fifo.measure").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((films.path / "fifo.mkv").c_str(), 0600), 0);
    fs::create_symlink(folder.path / "a-good.measure", folder.path / "l-link.measure");

    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    const KeptMeasures kept = readMeasures(fd);  // returns: the FIFO does not hold it
    ::close(fd);
    std::vector<std::string> read;
    for (const FilmMeasure& m : kept.measures)
        read.push_back(m.source);
    EXPECT_EQ(read, (std::vector<std::string>{crlfFilm, film}));
    std::map<std::string, std::string> problems;
    for (const MeasureProblem& p : kept.problems)
        problems[p.file] = p.problem;
    for (const auto& c : cases) {
        if (*c.problem) {
            EXPECT_EQ(problems[c.file], c.problem) << c.file;
        }
    }
    EXPECT_EQ(problems["j-copy.measure"], "it measures the same film as a-good.measure ('" + film + "')");
    EXPECT_EQ(problems["k-fifo.measure"], "it is not a regular file");
    EXPECT_EQ(problems["l-link.measure"], "it is a link, not a file");
    const std::string its = "its film '" + films.path.string();
    EXPECT_EQ(problems["o-gone.measure"], its + "/gone.mkv' cannot be read: no such file or directory");
    EXPECT_EQ(problems["p-fifo.measure"], its + "/fifo.mkv' is not a file");
    EXPECT_EQ(problems["q-folder.measure"], its + "' is not a file");
    EXPECT_EQ(problems["r-longer.measure"], its + "/good.mkv' changed since it was measured (it holds 5000 bytes, "
                                                  "SourceBytes=4999)");
    EXPECT_EQ(problems["s-touched.measure"], its + "/good.mkv' changed since it was measured");
    EXPECT_EQ(problems.size(), 17u);
}

// A measure is data from outside: no field holds a control byte raw, and
// no figure goes beyond what the film could be. Each is refused by its key.
// A film's name with such bytes in it is escaped, and comes back whole.
TEST(FilmSet, EveryFieldOfAMeasureIsCheckedAsText)
{
    FilmMeasure good = filmOf(1, 4242);
    good.source = "/films/good.mkv";
    good.sourceBytes = 5000000;
    good.streams = KeptStreams{900000, 1400, {2, 2800, 3, 120, 4, 40, 1, 30}};
    good.besideBytes = 5000;
    good.fit = SizeAtQuality{20.5, 4242, 26.5, 2000};
    const std::string text = measureText(good);
    ASSERT_TRUE(parseMeasure(text));
    const auto replaced = [&](const std::string& key, const std::string& value) {
        const auto at = text.find("\n" + key + "=") + 1;
        return text.substr(0, at) + key + "=" + value + text.substr(text.find('\n', at));
    };

    int keys = 0;
    for (std::size_t at = text.find('\n') + 1; at < text.size(); at = text.find('\n', at) + 1, ++keys) {
        const std::string key = text.substr(at, text.find('=', at) - at);
        const std::size_t value = at + key.size() + 1;
        for (const char c : {'\0', '\x01', '\t', '\r', '\x1b', '\x7f'}) {
            std::string changed = text;
            changed.insert(value, 1, c);
            std::string problem;
            EXPECT_FALSE(parseMeasure(changed, &problem)) << key << " " << int(c);
            EXPECT_EQ(problem, key + " holds a control byte") << int(c);
        }
    }
    EXPECT_EQ(keys, 24);
    std::string problem;
    EXPECT_FALSE(parseMeasure(text + "no\x01value\n", &problem));
    EXPECT_EQ(problem, "a line holds a control byte");

    const struct {
        const char* key;
        const char* value;
        const char* problem;  // empty: read
    } figures[] = {
        {"Source", "/films/a\\x00b.mkv", "Source='/films/a\\x00b.mkv' is out of range or no value"},
        {"Source", "/films/", "Source='/films/' is out of range or no value"},
        {"Source", "/films/a\\x01\\x1b\\x7fb.mkv", ""},
        {"SourceBytes", "18446744073701551615", "SourceBytes='18446744073701551615' is out of range or no value"},
        {"SourceBytes", "1125899906842625", "SourceBytes='1125899906842625' is out of range or no value"},
        {"SourceBytes", "1125899906842624", ""},
        {"VideoBytes", "18446744073709551615", "VideoBytes='18446744073709551615' is out of range or no value"},
        {"CopiedAudio", "18446744073709551615/7", "CopiedAudio='18446744073709551615/7' is out of range or no value"},
        {"Beside", "18446744073709551615", "Beside='18446744073709551615' is out of range or no value"},
        {"Beside", "13000001", "Beside='13000001' is out of range or no value"},
        {"Streams", "18446744073709551615/1400/2/2800/3/120/4/40/1/30",
         "Streams='18446744073709551615/.../3/120/4/40/1/30' is out of range or no value"},
        {"Micros", "1", "Micros=1 is shorter than one picture of the film"},
        {"Micros", "39998", "Micros=39998 is shorter than one picture of the film"},
        {"Micros", "39999", ""},
    };
    for (const auto& f : figures) {
        std::string why;
        const auto m = parseMeasure(replaced(f.key, f.value), &why);
        EXPECT_EQ(why, f.problem) << f.key << "=" << f.value;
        EXPECT_EQ(m.has_value(), !*f.problem) << f.key << "=" << f.value;
    }

    FilmMeasure odd = good;
    for (int c = 1; c < 0x20; ++c)
        odd.source += static_cast<char>(c);
    odd.source += "\x7f.mkv";
    const std::string oddText = measureText(odd);
    EXPECT_EQ(
        std::count_if(oddText.begin(), oddText.end(), [](char c) { return c != '\n' && (c < 0x20 || c == 0x7f); }), 0);
    const auto back = parseMeasure(oddText);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->source, odd.source);
}

// Who else may write into a folder, as its access lists say - written as
// the kernel keeps them, on a real folder: another user, or a group of
// others, with write the mask leaves; or the list what is made in it takes.
TEST(Folder, WritersThroughAnAccessListAreNamed)
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const auto bytesOf = [](std::vector<Entry> entries) {
        // In the order the kernel keeps: by kind, then by id.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return std::tie(a.tag, a.id) < std::tie(b.tag, b.id); });
        std::string bytes;
        const auto le = [&](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                bytes += static_cast<char>(v >> (8 * i) & 0xff);
        };
        le(2, 4);
        for (const Entry& e : entries) {
            le(e.tag, 2);
            le(e.perm, 2);
            le(e.id, 4);
        }
        return bytes;
    };
    enum : std::uint16_t { UserObj = 1, User = 2, GroupObj = 4, Group = 8, Mask = 16, Other = 32 };
    // Someone who is not this user nor root, and a group that is not this user's.
    const std::uint32_t other = ::geteuid() == 65534 ? 65533 : 65534;
    const std::uint32_t others = ::getegid() == 65534 ? 65533 : 65534;
    const passwd* p = ::getpwuid(other);
    const std::string otherName = p ? std::string(p->pw_name) : std::to_string(other);
    const struct group* g = ::getgrgid(others);
    const std::string othersName = g ? std::string(g->gr_name) : std::to_string(others);
    const auto with = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id, std::uint16_t mask) {
        return std::vector<Entry>{{UserObj, 7, 0}, {tag, perm, id}, {GroupObj, 0, 0}, {Mask, mask, 0}, {Other, 0, 0}};
    };
    const struct {
        const char* name;
        std::vector<Entry> access, made;
        std::string problem;  // empty: trusted
    } cases[] = {
        {"another user may write",
         with(User, 7, other, 7),
         {},
         "can be written into by the user " + otherName + ", through its access list"},
        {"the mask takes the write away", with(User, 7, other, 5), {}, ""},
        {"another user may only read", with(User, 5, other, 7), {}, ""},
        {"this user named again", with(User, 7, ::geteuid(), 7), {}, ""},
        {"root named", with(User, 7, 0, 7), {}, ""},
        {"a group of others may write",
         with(Group, 3, others, 7),
         {},
         "can be written into by the group " + othersName + ", through its access list"},
        {"what is made in it would be another's",
         {},
         with(User, 6, other, 7),
         "lets the user " + otherName + " write into what is made in it, through its default access list"},
        {"what is made in it is masked", {}, with(User, 7, other, 4), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_EQ(::chmod(folder.path.c_str(), 0700), 0);
        const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (const auto& [name, entries] :
             {std::pair{"system.posix_acl_access", &c.access}, std::pair{"system.posix_acl_default", &c.made}}) {
            const std::string bytes = bytesOf(*entries);
            if (!entries->empty() && ::fsetxattr(fd, name, bytes.data(), bytes.size(), 0) != 0) {
                const int error = errno;
                ::close(fd);
                if (error == ENOTSUP)
                    GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
                FAIL() << name << ": " << std::strerror(error);
            }
        }
        EXPECT_EQ(untrustedBy(fd).value_or(""), c.problem);
        ::close(fd);
    }
}

TEST_F(JobTest, AMeasuredFilmSkipsItsFirstPass)
{
    const fs::path stats = folder.path / "stats";
    fs::create_directory(stats);
    Request measure = request;
    measure.output.clear();
    measure.targetBytes = 0;
    measure.statsFolder = stats.string();
    measure.measureOnly = true;
    StandIn measuring;
    measuring.measured = 2500000;
    const Ran measured = runJob(measure, measuring);
    ASSERT_EQ(measured.outcome, Outcome::Fits) << measured.message;
    ASSERT_TRUE(measured.report.measure);
    EXPECT_EQ(measured.report.measure->videoBytes, 2500000u);
    EXPECT_EQ(measuring.kinds, (std::vector<StepKind>{StepKind::Probe, StepKind::MeasurePass}));
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(stats))
        kept.push_back(e.path().filename().string());
    std::sort(kept.begin(), kept.end());
    const std::string key = measureKey(source.string());
    EXPECT_EQ(kept, (std::vector<std::string>{key + "-0.log", key + "-0.log.mbtree", key + ".measure"}));

    // The encode with the same choices starts at its second pass.
    request.statsFolder = stats.string();
    StandIn encoding;
    encoding.sizes = {9900000};
    const Ran ran = runJob(request, encoding);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_TRUE(ran.report.keptFirstPass);
    EXPECT_EQ(std::count(encoding.kinds.begin(), encoding.kinds.end(), StepKind::FirstPass), 0);
    EXPECT_EQ(ran.report.passes, 1);

    // Other choices: the statistics do not serve, the first pass is made.
    fs::remove(output);
    request.choices.height = 480;
    StandIn scaled;
    scaled.sizes = {9900000};
    const Ran own = runJob(request, scaled);
    ASSERT_EQ(own.outcome, Outcome::Fits) << own.message;
    EXPECT_FALSE(own.report.keptFirstPass);
    EXPECT_EQ(std::count(scaled.kinds.begin(), scaled.kinds.end(), StepKind::FirstPass), 1);
}

}  // namespace

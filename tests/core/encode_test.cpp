// Encoding to fit without ffmpeg: sizes and names, ffprobe's answers, the
// budget and corrections, progress lines, and whole jobs driven by stand-in
// steps that write files of chosen sizes into a real folder.
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "core/encode/choices.h"
#include "core/encode/job.h"
#include "core/encode/progress.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/settings/profile.h"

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
    EXPECT_EQ(user.problems.size(), 3u);  // DVD5, 700MB, odd; the second discord is not read at all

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
    EXPECT_EQ(binarySizeText(900000, 4700372992), "0.00 GiB");
    // A limit written in decimal units is shown in them; anything else in binary ones.
    EXPECT_EQ(sizeTextLike(4999999, 5000000), "4.99 MB");
    EXPECT_EQ(sizeTextLike(5000000, 5000000), "5.00 MB");
    EXPECT_EQ(sizeTextLike(4700372992, 4700372992), "4.37 GiB");
    EXPECT_EQ(sizeTextLike(8192000, 8192000), "7.81 MiB");  // both 1000s and KiB: binary
    EXPECT_EQ(sizeTextLike(999, 1000), "0.99 kB");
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

TEST(Plan, FirstBudgetCountsAudioAndContainer)
{
    const Rational fps{25, 1};
    AudioPlan aac{AudioMode::Encode, 128, 48000, {}};
    // 60 s, 10 MiB: aim 99 % = 10380902 B; AAC 128 kbps = 960000 B in 2813 frames; 1500 video frames.
    const Budget b = firstBudget(10485760, 60000000, fps, Container::Mkv, aac);
    EXPECT_EQ(b.audioBytes, 960000u);
    EXPECT_EQ(b.audioFrames, 2813u);
    EXPECT_EQ(b.videoFrames, 1500u);
    EXPECT_EQ(b.overheadBytes, containerOverhead(Container::Mkv, 1500, 2813));
    EXPECT_EQ(b.videoBytes, 10380902 - 960000 - static_cast<std::int64_t>(b.overheadBytes));
    EXPECT_EQ(b.videoBitsPerSecond, b.videoBytes * 8 / 60);

    // Copied audio counts its real bytes and packets; MP3 frames in AVI are 1152 samples at most 48 kHz.
    AudioPlan copy{AudioMode::Copy, 0, 48000, {777777, 1234}};
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Mkv, copy).audioBytes, 777777u);
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Mkv, copy).audioFrames, 1234u);
    AudioPlan mp3{AudioMode::Encode, 128, 96000, {}};
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Avi, mp3).audioFrames, 2500u);

    // Exact lengths: 30000/1001 fps for 10.01 s is 300 frames.
    EXPECT_EQ(firstBudget(10485760, 10010000, {30000, 1001}, Container::Mp4, {}).videoFrames, 300u);

    // An encoder that delivers 1 % less is asked for that much more.
    EXPECT_EQ(firstBudget(10485760, 60000000, fps, Container::Mkv, aac, 0.99).videoBitsPerSecond,
              static_cast<std::int64_t>(b.videoBytes * 8 / 60.0L / 0.99));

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
    EXPECT_EQ(next, static_cast<std::int64_t>(1000000.0L * (9900000 - 1000000) / 9200000));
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

class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "vennaro-job-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

void writeFile(const fs::path& p, std::size_t bytes)
{
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const char* kClip = R"({"streams":[{"index":0,"codec_type":"video","width":320,"height":240,
    "avg_frame_rate":"25/1"},{"index":1,"codec_type":"audio","sample_rate":"48000","channels":2}],
    "format":{"duration":"60.000000"}})";

// Plays ffmpeg and ffprobe: each second pass writes the next size from
// `sizes` (audio: 960000 bytes of it) into the file it was given.
struct StandIn {
    std::deque<std::uint64_t> sizes;
    std::vector<std::int64_t> bitrates;
    std::vector<StepKind> kinds;
    std::string written;
    int failAt = -1;  // a step index that fails
    std::string failure = "[libx264] something broke\nConversion failed!\n";

    StepEnd operator()(const Step& s)
    {
        const int index = static_cast<int>(kinds.size());
        kinds.push_back(s.kind);
        if (index == failAt)
            return {1, "", failure};
        switch (s.kind) {
        case StepKind::Probe:
            return {0, kClip, ""};
        case StepKind::CountAudio:
            return {0, "1,400000\n1,400000\n", ""};
        case StepKind::FirstPass:
            return {0, "", ""};
        case StepKind::SecondPass: {
            const auto b = std::find(s.arguments.begin(), s.arguments.end(), "-b:v");
            bitrates.push_back(std::stoll(*(b + 1)));
            written = s.arguments.back().substr(5);  // after "file:"
            writeFile(written, sizes.front());
            return {0, "", ""};
        }
        case StepKind::Measure: {
            const std::uint64_t size = sizes.front();
            sizes.pop_front();
            return {0, "0," + std::to_string(size - 960000 - 30000) + "\n1,960000\n", ""};
        }
        }
        return {};
    }
};

struct Ran {
    Outcome outcome;
    std::string message;
    Report report;
};

Ran runJob(Request r, StandIn& standIn)
{
    Job job(std::move(r), {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"});
    while (const Step* s = job.next())
        job.finished(standIn(*s));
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
        request.audioKbps = 128;
    }
    Folder folder;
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
    request.audio = AudioMode::Copy;
    const Ran ran = runJob(request, standIn);
    ASSERT_EQ(ran.outcome, Outcome::Fits) << ran.message;
    EXPECT_EQ(standIn.kinds, (std::vector<StepKind>{StepKind::Probe, StepKind::CountAudio, StepKind::FirstPass,
                                                    StepKind::SecondPass, StepKind::Measure}));
    // The try was written beside the output, under a hidden temporary name.
    const fs::path tried(standIn.written);
    EXPECT_EQ(tried.parent_path(), folder.path);
    EXPECT_EQ(tried.filename().string().rfind(".out.mkv.", 0), 0u);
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
    codec.container = Container::Avi;
    EXPECT_EQ(refused(codec), "x264 does not go in AVI; choose divx4 or divx3");
    Request loud = request;
    loud.container = Container::Avi;
    loud.video = VideoCodec::Divx4;
    loud.audioKbps = 384;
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
        if (s->kind == StepKind::Measure)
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

}  // namespace

TEST(EncodeChoices, EveryChoiceReadsBackAndBadValuesKeepDefaults)
{
    for (Container c : {Container::Mkv, Container::Mp4, Container::Avi}) {
        for (AudioMode a : {AudioMode::Encode, AudioMode::Copy, AudioMode::None}) {
            ProfileFile profile = ProfileFile::parse("[Settings]\nkept=1\n");
            saveEncodeChoices(profile, {"4.7GB", c, a, 96, "/films/out", "/films"});
            const EncodeChoices back = loadEncodeChoices(ProfileFile::parse(profile.text()));
            EXPECT_EQ(back.target, "4.7GB");
            EXPECT_EQ(back.container, c) << profile.text();
            EXPECT_EQ(back.audio, a);
            EXPECT_EQ(back.audioKbps, 96);
            EXPECT_EQ(back.outputFolder, "/films/out");
            EXPECT_EQ(back.sourceFolder, "/films");
            EXPECT_EQ(profile.text().rfind("[Settings]\nkept=1\n", 0), 0u);
        }
    }
    const EncodeChoices odd =
        loadEncodeChoices(ProfileFile::parse("[Encode]\nContainer=ogg\nAudio=loud\nAudioKbps=9999\n"));
    EXPECT_EQ(odd.container, Container::Mkv);
    EXPECT_EQ(odd.audio, AudioMode::Encode);
    EXPECT_EQ(odd.audioKbps, 0);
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

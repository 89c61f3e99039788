/*
 * Checks the path from playing time, target size and audio size to a video bitrate and the report
 * built around it. The bytes left for video come from computeBitrate and are passed on to
 * bitrateReport, so an error in the first shows up in the second as well. Worked examples cover
 * the ordinary cases, and separate tests cover a 4 GB target, audio that fills or exceeds the
 * target, and the preset tables.
 */
#include <gtest/gtest.h>

#include "core/audio/audio.h"
#include "core/bitrate/bitratecalc.h"

using namespace vennaro;

namespace {

struct Example {
    const char* name;
    std::uint32_t seconds;
    std::int32_t targetMB;
    // Given apart from the rate, since an audio file's size need not be seconds times rate. In the
    // 200,000,000 byte example the audio frame size follows these bytes (200000000 / 135000 =
    // 1481), while the bitrate line still shows 16000.
    std::uint64_t audioBytes;
    std::int32_t audioRate;
    // Picks the size of a kilobit in the result: 1000 bits when true, 1024 when false. The first
    // two examples leave the same 595174400 video bytes over 5400 seconds, which gives 881.74 and
    // 861.07.
    bool divx4;
    double fps;
    const char* rounded;
    const char* exact;
    const char* audioSize;
    const char* videoSize;
    // The frame figures are cut, not rounded: 595174400 / 135000 is 4408.7 and shows as 4408. At
    // 29.97 fps, 100 seconds show as 2996 frames, but the bytes per frame are divided by the uncut
    // product of about 2997: 679974400 / 2997 gives 226885, where 2996 would give 226960.
    std::array<const char*, 5> memo;
};

// The worked examples: 90:00 unless said otherwise, 25 fps.
const Example kExamples[] = {
    {"mp3 128, 650 MB",
     5400,
     650,
     5400ull * 16000,
     16000,
     true,
     25.0,
     "882 kbps",
     "881.74 kbps",
     "Audio Size: 82.40 MBytes",
     "Video Size: 567.60 MBytes",
     {"Frame Count: 135000 frames", "Frame Size (Video): 4408 bytes/frame", "Frame Size (Audio): 640 bytes/frame",
      "Audio Bitrate: 16000 bytes/sec", "Total Project Size: 665600 KBytes"}},
    {"mp3 128, divx 3",
     5400,
     650,
     5400ull * 16000,
     16000,
     false,
     25.0,
     "861 kbps",
     "861.07 kbps",
     "Audio Size: 82.40 MBytes",
     "Video Size: 567.60 MBytes",
     {"Frame Count: 135000 frames", "Frame Size (Video): 4408 bytes/frame", "Frame Size (Audio): 640 bytes/frame",
      "Audio Bitrate: 16000 bytes/sec", "Total Project Size: 665600 KBytes"}},
    {"mp3 128, 1x700MB",
     5400,
     700,
     5400ull * 16000,
     16000,
     true,
     25.0,
     "959 kbps",
     "959.41 kbps",
     "Audio Size: 82.40 MBytes",
     "Video Size: 617.60 MBytes",
     {"Frame Count: 135000 frames", "Frame Size (Video): 4797 bytes/frame", "Frame Size (Audio): 640 bytes/frame",
      "Audio Bitrate: 16000 bytes/sec", "Total Project Size: 716800 KBytes"}},
    {"first start: mp3 320",
     5400,
     650,
     5400ull * 40000,
     40000,
     true,
     25.0,
     "690 kbps",
     "689.74 kbps",
     "Audio Size: 205.99 MBytes",
     "Video Size: 444.01 MBytes",
     {"Frame Count: 135000 frames", "Frame Size (Video): 3448 bytes/frame", "Frame Size (Audio): 1600 bytes/frame",
      "Audio Bitrate: 40000 bytes/sec", "Total Project Size: 665600 KBytes"}},
    {"wma v1 128",
     5400,
     650,
     86394600,
     15999,
     true,
     25.0,
     "882 kbps",
     "881.75 kbps",
     "Audio Size: 82.39 MBytes",
     "Video Size: 567.61 MBytes",
     {"Frame Count: 135000 frames", "Frame Size (Video): 4408 bytes/frame", "Frame Size (Audio): 639 bytes/frame",
      "Audio Bitrate: 15999 bytes/sec", "Total Project Size: 665600 KBytes"}},
    {"mp3 192",
     5400,
     650,
     5400ull * 24000,
     24000,
     true,
     25.0,
     "818 kbps",
     "817.74 kbps",
     "Audio Size: 123.60 MBytes",
     "Video Size: 526.40 MBytes",
     {"Frame Count: 135000 frames", "Frame Size (Video): 4088 bytes/frame", "Frame Size (Audio): 960 bytes/frame",
      "Audio Bitrate: 24000 bytes/sec", "Total Project Size: 665600 KBytes"}},
    {"mp3 file of 200,000,000 bytes",
     5400,
     650,
     200000000,
     16000,
     true,
     25.0,
     "713 kbps",
     "713.44 kbps",
     "Audio Size: 190.73 MBytes",
     "Video Size: 459.27 MBytes",
     {"Frame Count: 135000 frames", "Frame Size (Video): 3567 bytes/frame", "Frame Size (Audio): 1481 bytes/frame",
      "Audio Bitrate: 16000 bytes/sec", "Total Project Size: 665600 KBytes"}},
    {"1:40 at 29.97 fps",
     100,
     650,
     100ull * 16000,
     16000,
     true,
     29.97,
     "54398 kbps",
     "54397.95 kbps",
     "Audio Size: 1.53 MBytes",
     "Video Size: 648.47 MBytes",
     {"Frame Count: 2996 frames", "Frame Size (Video): 226885 bytes/frame", "Frame Size (Audio): 533 bytes/frame",
      "Audio Bitrate: 16000 bytes/sec", "Total Project Size: 665600 KBytes"}},
};

}  // namespace

TEST(Bitrate, WorkedExamples)
{
    for (const auto& e : kExamples) {
        SCOPED_TRACE(e.name);
        // The video bytes found here feed the report below, so the bitrate and the size lines are
        // checked against one result.
        const Bitrate b = computeBitrate(e.seconds, e.targetMB, e.audioBytes, e.divx4);
        EXPECT_FALSE(b.audioExceedsTarget);
        EXPECT_EQ(bitrateText(b, true, "."), e.rounded);
        EXPECT_EQ(bitrateText(b, false, "."), e.exact);
        const BitrateReport r =
            bitrateReport(e.seconds, e.audioBytes, b.videoBytes, e.fps, e.audioRate, e.targetMB, ".");
        EXPECT_EQ(r.time, "Total Time: " + std::to_string(e.seconds) + " seconds");
        EXPECT_EQ(r.audioSize, e.audioSize);
        EXPECT_EQ(r.videoSize, e.videoSize);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(r.memo[i], e.memo[i]) << "memo line " << i;
    }
}

// 4096 MB is 2^32 bytes, one more than 32 bits can hold, so a 32-bit product would become 0. The
// comma passed as separator must reach the size line.
TEST(Bitrate, FourGigabyteTargetDoesNotWrap)
{
    const std::uint64_t audio = 5400ull * 16000;
    const Bitrate b = computeBitrate(5400, 4096, audio, true);
    EXPECT_EQ(b.videoBytes, 4096ull * 1048576 - audio);
    EXPECT_EQ(bitrateText(b, true, "."), "6235 kbps");
    const BitrateReport r = bitrateReport(5400, audio, b.videoBytes, 25.0, 16000, 4096, ",");
    EXPECT_EQ(r.videoSize, "Video Size: 4013,60 MBytes");
    EXPECT_EQ(r.memo[4], "Total Project Size: 4194304 KBytes");
}

TEST(Bitrate, AudioLargerThanTargetLeavesNoVideo)
{
    // 400 minutes of 320 kbps MP3 is about 915 MB: more than one CD.
    const std::uint64_t audio = 24000ull * 40000;
    const Bitrate b = computeBitrate(24000, 650, audio, true);
    EXPECT_TRUE(b.audioExceedsTarget);
    // The byte counts are unsigned, so a plain subtraction of 960000000 from 681574400 would wrap
    // to a huge size. The result is 0 instead, and the bitrate texts follow from it.
    EXPECT_EQ(b.videoBytes, 0u);
    EXPECT_EQ(bitrateText(b, true, "."), "0 kbps");
    EXPECT_EQ(bitrateText(b, false, "."), "0.00 kbps");

    // Exactly the target still fits, with nothing left for video.
    const Bitrate exact = computeBitrate(60, 1, kBytesPerMB, true);
    // Zero video bytes alone don't tell the two cases apart. Only the flag does, and it needs
    // audio strictly larger than the target.
    EXPECT_FALSE(exact.audioExceedsTarget);
    EXPECT_EQ(exact.videoBytes, 0u);
}

// The caption is a fixed prefix followed by the preset's sample-rate text. With no selection that
// text is empty, and the prefix keeps its trailing space.
TEST(Bitrate, AudioGroupCaptionNamesThePresetsSampleRate)
{
    EXPECT_EQ(audioGroupCaption(AudioKind::Mp3, 5), "Audio Options - 44.1KHz, Stereo");
    EXPECT_EQ(audioGroupCaption(AudioKind::Wma1, 1), "Audio Options - 44.1KHz, Stereo");
    EXPECT_EQ(audioGroupCaption(AudioKind::Wma2, 0), "Audio Options - 48kHz, Stereo");
    EXPECT_EQ(audioGroupCaption(AudioKind::Mp3, -1), "Audio Options - ");
}

TEST(Bitrate, PresetAndFrameRateTables)
{
    // Both -1 and 12 give 650, the same as row 0, so a missing selection still yields a usable
    // target.
    const std::pair<int, std::int32_t> presets[] = {{0, 650}, {3, 702}, {4, 1300}, {11, 2106}, {-1, 650}, {12, 650}};
    for (auto [index, mb] : presets)
        EXPECT_EQ(presetTargetMB(index), mb) << index;
    EXPECT_EQ(targetPresets[9].text, "3x654MB");
    EXPECT_EQ(frameRates[kDefaultFrameRateIndex].text, "25.000 fps");
    // The second argument is a fallback: row 1 ignores the 0 and gives its own rate, while 6 and
    // -1 return what was passed in. The comparison is exact, so the table must hold the same
    // double as this literal.
    EXPECT_EQ(frameRateFor(1, 0), 23.976);
    EXPECT_EQ(frameRateFor(6, 24.0), 24.0);
    EXPECT_EQ(frameRateFor(-1, 30.0), 30.0);
}

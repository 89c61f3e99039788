/*
 * Pins the disk space calculator to exact output strings. Each case computes sizes from a film's
 * seconds, audio rate and video bitrate, then passes that result to the text functions, which take
 * the decimal separator as an argument. The stream lines are also given the rates and the codec
 * flag again, so their bitrates can differ from those behind the sizes.
 */
#include <gtest/gtest.h>

#include "core/diskspace/diskspacecalc.h"

using namespace vennaro;

TEST(DiskSpace, WorkedExamples)
{
    struct Case {
        const char* name;
        std::uint32_t seconds;
        // In bytes per second, unlike kbps below: 16000 is 128 kbit/s of MP3.
        std::int32_t audioRate;
        std::int32_t kbps;
        // Sets the size of a kilobit: 1000 kbps is 125000 bytes/sec when true (1000 bits), 128000
        // when false (1024 bits).
        bool divx4;
        const char* mb;
        const char* kb;
        const char* video;
        const char* audio;
        const char* videoRate;
    };
    // First case: 5400 s x 125000 is 659179.69 KB of video, 5400 x 16000 is 84375 KB of audio,
    // together 743555 KB or 726.13 MB. The half KB case adds 7.5 to 1875 and prints 1882, not
    // 1883. The last totals 20448225280 bytes, more than 32 bits hold.
    const Case cases[] = {
        {"mp3 128, divx 4", 5400, 16000, 1000, true, "726.13 MB", "743555 KB", "Video Size: 643.73 MB (659179.69 KB)",
         "Audio Size: 82.40 MB (84375.00 KB)", "Video Bitrate: 125000 bytes/sec"},
        {"mp3 128, divx 3", 5400, 16000, 1000, false, "741.58 MB", "759375 KB", "Video Size: 659.18 MB (675000.00 KB)",
         "Audio Size: 82.40 MB (84375.00 KB)", "Video Bitrate: 128000 bytes/sec"},
        {"ac-3 448", 5400, 57344, 1000, true, "939.04 MB", "961580 KB", "Video Size: 643.73 MB (659179.69 KB)",
         "Audio Size: 295.31 MB (302400.00 KB)", "Video Bitrate: 125000 bytes/sec"},
        {"no video: the audio alone", 5400, 16000, 0, true, "82.40 MB", "84375 KB", "Video Size: 0.00 MB (0.00 KB)",
         "Audio Size: 82.40 MB (84375.00 KB)", "Video Bitrate: 0 bytes/sec"},
        {"an exact half KB rounds to even", 60, 32000, 1, false, "1.84 MB", "1882 KB", "Video Size: 0.01 MB (7.50 KB)",
         "Audio Size: 1.83 MB (1875.00 KB)", "Video Bitrate: 128 bytes/sec"},
        {"longest film at the top rate", 24059, 81920, 6000, false, "19500.95 MB", "19968970 KB",
         "Video Size: 17621.34 MB (18044250.00 KB)", "Audio Size: 1879.61 MB (1924720.00 KB)",
         "Video Bitrate: 768000 bytes/sec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskSpace mb = computeDiskSpace(c.seconds, c.audioRate, c.kbps, c.divx4);
        EXPECT_EQ(diskSpaceText(mb, false, "."), c.mb);
        EXPECT_EQ(diskSpaceText(mb, true, "."), c.kb);
        const auto streams = diskSpaceStreams(mb, c.kbps, c.divx4, c.audioRate, ".");
        EXPECT_EQ(streams[0], "Stream Sizes:");
        EXPECT_EQ(streams[1], c.video);
        EXPECT_EQ(streams[2], c.audio);
        EXPECT_EQ(streams[3], " ");
        EXPECT_EQ(streams[4], "Stream Bitrates:");
        EXPECT_EQ(streams[5], c.videoRate);
        EXPECT_EQ(streams[6], "Audio Bitrate: " + std::to_string(c.audioRate) + " bytes/sec");
    }
}

TEST(DiskSpace, VideoBitrateLineFollowsTheScrollBarAndTheSeparatorTheLocale)
{
    const DiskSpace s = computeDiskSpace(5400, 16000, 1000, true);
    // The bar can stand past 6000 while the spin box still says 1000.
    EXPECT_EQ(diskSpaceStreams(s, 6100, true, 16000, ".")[5], "Video Bitrate: 762500 bytes/sec");
    // 6100 x 1024 / 8, while the sizes in s still come from 1000 kbps.
    EXPECT_EQ(diskSpaceStreams(s, 6100, false, 16000, ".")[5], "Video Bitrate: 780800 bytes/sec");
    EXPECT_EQ(diskSpaceText(s, false, ","), "726,13 MB");
}

TEST(DiskSpace, SummaryLines)
{
    using Lines = std::array<std::string, 3>;
    EXPECT_EQ(diskSpaceSummary(true, 0, 5400),
              (Lines{"Video Codec: DivX 4", "Audio Codec: MPEG Layer-3", "Total Time: 5400 seconds"}));
    EXPECT_EQ(diskSpaceSummary(false, 3, 61)[0], "Video Codec: DivX 3");
    EXPECT_EQ(diskSpaceSummary(false, 1, 61)[1], "Audio Codec: DivX WMA v1");
    EXPECT_EQ(diskSpaceSummary(false, 2, 61)[1], "Audio Codec: DivX WMA v2");
    EXPECT_EQ(diskSpaceSummary(false, 3, 61)[1], "Audio Codec: AC3 Dolby Digital");
    // No codec chosen (-1) reads the same as index 0.
    EXPECT_EQ(diskSpaceSummary(false, -1, 61)[1], "Audio Codec: MPEG Layer-3");
    EXPECT_EQ(diskSpaceSummary(false, 3, 61)[2], "Total Time: 61 seconds");
}

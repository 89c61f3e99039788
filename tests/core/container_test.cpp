#include <cmath>
#include <gtest/gtest.h>

#include "core/fit/container.h"

using namespace vennaro;

TEST(ContainerModel, OverheadFollowsTheFittedFigures)
{
    struct Case {
        const char* name;
        Container container;
        std::uint64_t videoFrames;
        std::uint64_t audioFrames;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        // 60 s at 25 fps with 44.1 kHz MP3 (AVI) or AAC (Matroska, MP4).
        {"avi, a minute", Container::Avi, 1500, 2297, 10100 + 36750 + 57425},
        {"mkv, a minute", Container::Mkv, 1500, 2584, 30084},  // 788 + 10950 + 18346.4
        {"mp4, a minute", Container::Mp4, 1500, 2584, 1247 + 45000 + 10336},
        // 90 minutes: the AVI costs about 8 MB, enough to miss a CD.
        {"avi, 90 minutes", Container::Avi, 135000, 206719, 10100 + 3307500 + 5167975},
        {"nothing but the header", Container::Avi, 0, 0, 10100},
        {"mkv, video only", Container::Mkv, 3, 0, 810},  // 788 + 21.9
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(containerOverhead(c.container, c.videoFrames, c.audioFrames), c.bytes);
    }
}

TEST(ContainerModel, FurtherStreamsAddTheirShare)
{
    // Without further streams, the figures above exactly.
    for (Container c : {Container::Avi, Container::Mkv, Container::Mp4})
        for (auto [v, a] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {3, 0}, {1500, 2584}, {135000, 206719}})
            EXPECT_EQ(containerOverhead(c, v, a, MoreStreams{}), containerOverhead(c, v, a)) << containerName(c) << v;

    // A second audio track of 2815 frames, two subtitle tracks of 30
    // packets, three chapters titled 11 bytes in all, a font whose name
    // and type take 35 bytes.
    const MoreStreams more{1, 2815, 2, 60, 3, 11, 1, 35};
    struct Case {
        Container container;
        std::uint64_t bytes;
    } cases[] = {
        // 31725.5 + 19986.5 + 500 + 2040 + (22 + 90 + 11) + (12 + 22 + 35)
        {Container::Mkv, 54443},
        // 57507 + 46447.5 + 1400 + 1320 + (596 + 69 + 22) = 107361.5, halves to even; MP4 holds no attached files
        {Container::Mp4, 107362},
        // 10100 + 36750 + 70375 + 4242 + 70375; AVI holds neither subtitles nor chapters
        {Container::Avi, 191842},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containerOverhead(c.container, 1500, 2815, more), c.bytes) << containerName(c.container);
    // Chapters and attached files cost a list of their own only when there are some.
    EXPECT_EQ(containerOverhead(Container::Mkv, 0, 0, MoreStreams{0, 0, 0, 0, 1, 0, 0, 0}), 788u + 22 + 30);
    EXPECT_EQ(containerOverhead(Container::Mp4, 0, 0, MoreStreams{0, 0, 0, 0, 0, 0, 0, 5}), 1247u);

    // Files ffmpeg 5.1 made, a minute of H.264 at 25 fps with 48 kHz AAC:
    // their container bytes (the file less every packet) within 5 %.
    struct Measured {
        const char* name;
        Container container;
        std::uint64_t audioFrames;
        MoreStreams more;
        std::uint64_t bytes;
    } measured[] = {
        {"mkv, two audio tracks", Container::Mkv, 2815, {1, 2815}, 51145},
        {"mkv, three audio tracks", Container::Mkv, 2815, {2, 5630}, 71010},
        {"mkv, 400 SubRip packets", Container::Mkv, 2814, {0, 0, 1, 400}, 31272 + 14001},
        {"mkv, 30 chapters", Container::Mkv, 2814, {0, 0, 0, 0, 30, 300}, 31272 + 1218},
        {"mp4, two audio tracks", Container::Mp4, 2815, {1, 2815}, 104040},
        {"mp4, three audio tracks", Container::Mp4, 2815, {2, 5630}, 149621},
    };
    for (const auto& m : measured) {
        const auto model = static_cast<double>(containerOverhead(m.container, 1500, m.audioFrames, m.more));
        EXPECT_NEAR(model, static_cast<double>(m.bytes), 0.05 * static_cast<double>(m.bytes)) << m.name;
    }
}

TEST(ContainerModel, FramesAndSampleRates)
{
    EXPECT_EQ(videoFrameCount(60, 25.0), 1500u);
    EXPECT_EQ(videoFrameCount(100, 29.97), 2996u);                   // as the report counts them
    EXPECT_EQ(audioFrameCount(60, 44100, AudioStream::Mp3), 2297u);  // 2296.875: a part frame is a frame
    EXPECT_EQ(audioFrameCount(60, 44100, AudioStream::Aac), 2584u);
    EXPECT_EQ(audioFrameCount(5400, 48000, AudioStream::Ac3), 168750u);
    EXPECT_EQ(audioFrameCount(60, 44100, AudioStream::None), 0u);

    struct Case {
        const char* caption;
        std::uint32_t rate;
        int channels;
    };
    const Case cases[] = {{"48KHz, Stereo", 48000, 2}, {"44.1kHz, Stereo", 44100, 2}, {"44.1KHz, Mono", 44100, 1},
                          {"32KHz, Stereo", 32000, 2}, {"22KHz, Stereo", 22050, 2},   {"16KHz, Mono", 16000, 1},
                          {"11KHz, Mono", 11025, 1},   {"0KHz, No Audio", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto f = audioFormatFromCaption(c.caption);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->sampleRate, c.rate);
        EXPECT_EQ(f->channels, c.channels);
    }
    EXPECT_FALSE(audioFormatFromCaption(""));
    EXPECT_FALSE(audioFormatFromCaption("7KHz"));
    EXPECT_EQ(containerNamed("mkv"), Container::Mkv);
    EXPECT_FALSE(containerNamed("AVI"));
}

TEST(ContainerModel, FitTakesTheContainerOffTheTarget)
{
    const std::uint64_t audio = 5400ull * 16000;
    Fit fit = computeFit(5400, 650, 0, audio, 8278796, true, true);
    EXPECT_EQ(fit.budgetBytes, 650ull * 1048576);
    EXPECT_EQ(fit.bitrate.videoBytes, 650ull * 1048576 - audio - 8278796);
    EXPECT_EQ(fit.bitrate.rounded, 869);
    EXPECT_EQ(fit.predictedFileSize, 869ull * 1000 / 8 * 5400 + audio + 8278796);
    EXPECT_LE(fit.predictedFileSize, fit.budgetBytes);

    // Without the container it is the plain bitrate, cut down: 881.74 kbps is 881, not 882.
    EXPECT_EQ(computeFit(5400, 650, 0, audio, 0, true, true).bitrate.rounded,
              static_cast<std::int32_t>(computeBitrate(5400, 650, audio, true).kbps));
    EXPECT_EQ(computeBitrate(5400, 650, audio, true).rounded, 882);

    fit = computeFit(5400, 650, 1, audio, 0, false, false);
    EXPECT_EQ(fit.budgetBytes, 674758656u);  // 99 % of 650 MB
    EXPECT_EQ(fit.bitrate.exact, std::floor((674758656.0 - audio) / 1024 * 8 / 5400 * 100) / 100);

    fit = computeFit(60, 1, 0, 1000000, 100000, true, true);
    EXPECT_TRUE(fit.bitrate.audioExceedsTarget);
    EXPECT_EQ(fit.bitrate.videoBytes, 0u);
    EXPECT_EQ(fit.bitrate.rounded, 0);
}

// The bitrate shown is the highest that fits - in whole kbps, or hundredths
// with --exact - for the encoder as it usually delivers: its file, as
// predicted, is at or under the budget, and a step more would not be.
TEST(ContainerModel, FitIsTheHighestBitrateThatFits)
{
    struct Case {
        std::uint32_t seconds;
        std::int32_t targetMB;
        double margin;
        std::uint64_t audioBytes, overheadBytes;
        bool divx4, rounded;
        double delivered;
    } cases[] = {
        {60, 4, 0, 960000, 104275, true, true, 1.015},  // 411.6 kbps for MPEG-4 ASP in AVI
        {60, 4, 0, 960000, 30084, true, true, 1},       // 427.9
        {60, 4, 0, 960000, 56583, true, false, 1},      // 424.4
        {60, 5, 0, 960000, 104275, false, true, 1.015},     {5400, 650, 0, 86400000, 8485575, true, true, 1.015},
        {5400, 700, 2.5, 86400000, 30084, false, false, 1}, {1, 1, 0, 16000, 10100, true, true, 1.015},
        {24000, 4096, 0, 0, 99000, true, true, 1},          {7, 3, 33.3, 100000, 6000, true, false, 1.015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, " + std::to_string(c.targetMB) + " MB");
        const Fit fit =
            computeFit(c.seconds, c.targetMB, c.margin, c.audioBytes, c.overheadBytes, c.divx4, c.rounded, c.delivered);
        ASSERT_FALSE(fit.bitrate.audioExceedsTarget);
        const std::uint64_t taken = c.audioBytes + c.overheadBytes;
        const auto predicted = [&](long double bits) {
            return static_cast<std::uint64_t>(std::ceil(bits * c.seconds * c.delivered / 8)) + taken;
        };
        const std::int64_t kilobit = c.divx4 ? 1000 : 1024;
        const long double shown = c.rounded ? fit.bitrate.rounded : std::round(fit.bitrate.exact * 100) / 100;
        EXPECT_EQ(fit.videoBitsPerSecond, static_cast<std::int64_t>(std::floor(shown * kilobit + 1e-6)));
        EXPECT_EQ(fit.predictedFileSize, predicted(fit.videoBitsPerSecond));
        EXPECT_LE(fit.predictedFileSize, fit.budgetBytes);
        EXPECT_GT(predicted(static_cast<long double>(shown + (c.rounded ? 1 : 0.01L)) * kilobit), fit.budgetBytes);
    }
}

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
        {"avi, a minute", Container::Avi, 1500, 2297, 10040 + 36750 + 55128},
        {"mkv, a minute", Container::Mkv, 1500, 2584, 30084},  // 788 + 10950 + 18346.4
        {"mp4, a minute", Container::Mp4, 1500, 2584, 1247 + 45000 + 10336},
        // 90 minutes: the AVI costs about 8 MB, enough to miss a CD.
        {"avi, 90 minutes", Container::Avi, 135000, 206719, 10040 + 3307500 + 4961256},
        {"nothing but the header", Container::Avi, 0, 0, 10040},
        {"mkv, video only", Container::Mkv, 3, 0, 810},  // 788 + 21.9
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(containerOverhead(c.container, c.videoFrames, c.audioFrames), c.bytes);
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

    // Without the container it is the plain bitrate.
    EXPECT_EQ(computeFit(5400, 650, 0, audio, 0, true, true).bitrate.rounded,
              computeBitrate(5400, 650, audio, true).rounded);

    fit = computeFit(5400, 650, 1, audio, 0, false, false);
    EXPECT_EQ(fit.budgetBytes, 674758656u);  // 99 % of 650 MB
    EXPECT_NEAR(fit.bitrate.exact, (674758656.0 - audio) / 1024 * 8 / 5400, 1e-9);

    fit = computeFit(60, 1, 0, 1000000, 100000, true, true);
    EXPECT_TRUE(fit.bitrate.audioExceedsTarget);
    EXPECT_EQ(fit.bitrate.videoBytes, 0u);
    EXPECT_EQ(fit.bitrate.rounded, 0);
}

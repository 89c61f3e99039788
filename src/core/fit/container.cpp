/*
 * Estimates the bytes a container adds to a film and works out the video bitrate that fills a
 * target size. The frame counts from videoFrameCount and audioFrameCount suit containerOverhead,
 * whose result goes into computeFit together with the audio's bytes. computeFit takes both off the
 * budget, gives the rest to the video and predicts the file's size. No state is kept between
 * calls.
 */
#include "core/fit/container.h"

#include <cmath>
#include <string>

#include "core/format/numfmt.h"

namespace vennaro {

// Compares with containerName's own spellings, so the two agree in both directions. The match is
// exact: "MKV" finds nothing.
std::optional<Container> containerNamed(std::string_view name)
{
    for (Container c : {Container::Avi, Container::Mkv, Container::Mp4})
        if (name == containerName(c))
            return c;
    return std::nullopt;
}

std::string_view containerName(Container container)
{
    switch (container) {
    case Container::Avi:
        return "avi";
    case Container::Mkv:
        return "mkv";
    case Container::Mp4:
        return "mp4";
    }
    return {};
}

int samplesPerFrame(AudioStream stream)
{
    switch (stream) {
    case AudioStream::Mp3:
        return 1152;
    case AudioStream::Ac3:
        return 1536;
    case AudioStream::Aac:
        return 1024;
    case AudioStream::None:
        break;
    }
    // No audio gives 0, which audioFrameCount must test for before it divides.
    return 0;
}

// Reads what stands before the unit, so "44.1KHz Mono" gives 44100 and one channel. The number
// must match exactly: "48 kHz" leaves "48 " with its space and is refused. "22" and "11" stand for
// 22050 and 11025.
std::optional<AudioFormat> audioFormatFromCaption(std::string_view caption)
{
    const auto k = caption.find("KHz");
    const auto small = caption.find("kHz");
    const auto unit = k != std::string_view::npos ? k : small;
    if (unit == std::string_view::npos || unit == 0)
        return std::nullopt;
    const std::string number(caption.substr(0, unit));
    std::uint32_t rate;
    if (number == "48")
        rate = 48000;
    else if (number == "44.1")
        rate = 44100;
    else if (number == "32")
        rate = 32000;
    else if (number == "22")
        rate = 22050;
    else if (number == "16")
        rate = 16000;
    else if (number == "11")
        rate = 11025;
    else if (number == "0")
        return AudioFormat{0, 0};
    else
        return std::nullopt;
    // A caption that does not say "Mono" counts as stereo.
    const bool mono = caption.find("Mono") != std::string_view::npos;
    return AudioFormat{rate, mono ? 1 : 2};
}

// A part of a frame is cut off: 10 seconds at 23.976 give 239, not 240. A negative rate gives 0.
std::uint64_t videoFrameCount(std::uint32_t seconds, double fps)
{
    const std::int64_t frames = truncateToInt(static_cast<long double>(seconds) * static_cast<long double>(fps));
    return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

std::uint64_t audioFrameCount(std::uint32_t seconds, std::uint32_t sampleRate, AudioStream stream)
{
    const int perFrame = samplesPerFrame(stream);
    if (perFrame == 0 || sampleRate == 0)
        return 0;
    // Widened before multiplying: 100,000 seconds at 48000 are 4,800,000,000 samples, more than 32
    // bits hold.
    const std::uint64_t samples = static_cast<std::uint64_t>(seconds) * sampleRate;
    // Rounds up, as the last samples need a frame of their own: 480,000 samples in frames of 1152
    // make 417.
    return (samples + static_cast<std::uint64_t>(perFrame) - 1) / static_cast<std::uint64_t>(perFrame);
}

namespace {

// A fixed part plus a cost for each frame. An AVI with 1000 video and 1000 audio frames comes to
// 10100 + 24500 + 25000 = 59600 bytes.
long double modelBytes(Container container, std::uint64_t videoFrames, std::uint64_t audioFrames)
{
    const auto v = static_cast<long double>(videoFrames);
    const auto a = static_cast<long double>(audioFrames);
    switch (container) {
    case Container::Avi:
        return 10100 + 24.5L * v + 25 * a;
    case Container::Mkv:
        return 788 + 7.3L * v + 7.1L * a;
    case Container::Mp4:
        return 1247 + 30 * v + 4 * a;
    }
    return 0;
}

// The fixed cost of chapters or attachments is charged only when there are some: in an MKV two
// chapters with 20 title bytes cost 22 + 60 + 20 = 102. What a container's sum does not name, such
// as subtitles in an AVI, adds nothing.
long double moreBytes(Container container, const MoreStreams& m)
{
    const auto n = [](std::uint64_t count) {
        return static_cast<long double>(count);
    };
    switch (container) {
    case Container::Avi:
        return 4242 * n(m.audioTracks) + 25 * n(m.audioFrames);
    case Container::Mkv:
        return 7.1L * n(m.audioFrames) + 250 * n(m.subtitleTracks) + 34 * n(m.subtitlePackets) +
               (m.chapters > 0 ? 22 + 30 * n(m.chapters) + n(m.chapterTitleBytes) : 0) +
               (m.attachments > 0 ? 12 + 22 * n(m.attachments) + n(m.attachmentTagBytes) : 0);
    case Container::Mp4:
        return 16.5L * n(m.audioFrames) + 700 * n(m.subtitleTracks) + 22 * n(m.subtitlePackets) +
               (m.chapters > 0 ? 596 + 23 * n(m.chapters) + 2 * n(m.chapterTitleBytes) : 0);
    }
    return 0;
}

}  // namespace

std::uint64_t containerOverhead(Container container, std::uint64_t videoFrames, std::uint64_t audioFrames)
{
    return static_cast<std::uint64_t>(roundHalfEven(modelBytes(container, videoFrames, audioFrames)));
}

std::uint64_t containerOverhead(Container container, std::uint64_t videoFrames, std::uint64_t audioFrames,
                                const MoreStreams& more)
{
    // Added before rounding, so the fractions of both sums are rounded once.
    return static_cast<std::uint64_t>(
        roundHalfEven(modelBytes(container, videoFrames, audioFrames) + moreBytes(container, more)));
}

Fit computeFit(std::uint32_t seconds, std::int32_t targetMB, double marginPercent, std::uint64_t audioBytes,
               std::uint64_t overheadBytes, bool divx4, bool roundValues, double delivered)
{
    Fit fit;
    const long double target = static_cast<long double>(targetMB > 0 ? targetMB : 0) * kBytesPerMB;
    // Cut down, never up: 650 MB less a margin of 1 percent is 674,758,656 bytes. A negative
    // target counts as 0.
    fit.budgetBytes = static_cast<std::uint64_t>(std::floor(target * (100 - marginPercent) / 100));
    fit.overheadBytes = overheadBytes;

    // The container's bytes come off the budget like the audio's.
    const std::uint64_t taken = audioBytes + overheadBytes;
    fit.bitrate = bitrateFor(fit.budgetBytes, taken, seconds, divx4);
    fit.predictedFileSize = taken;
    // With no room for video or no length there is no rate to refine, and the predicted size stays
    // at audio plus overhead.
    if (fit.bitrate.audioExceedsTarget || seconds == 0)
        return fit;
    // The video as the encoder delivers it at `bits` per second.
    const long double share = delivered > 0 ? delivered : 1;
    // `share` is the part of the asked rate that the encoder delivers. At 1,000,000 bits per
    // second, 5400 seconds and a share of 0.5 this gives 337,500,000 bytes; a part of a byte
    // counts as a whole one.
    const auto videoAt = [&](std::int64_t bits) {
        return static_cast<std::uint64_t>(std::ceil(static_cast<long double>(bits) * seconds * share / 8));
    };
    const std::int64_t kilo = kilobit(divx4);
    // Hundredths of a kbps, cut down; a step lower where the division's
    // last bit would still tip it over.
    std::int64_t hundredths = truncateToInt(fit.bitrate.kbps * 100 / share);
    // Rounding drops to whole kbps: 123456 hundredths become 123400, which is 1,234,000 bits per
    // second where kilo is 1000, instead of 1,234,560.
    const auto bitsOf = [&](std::int64_t h) {
        return (roundValues ? h / 100 * 100 : h) * kilo / 100;
    };
    while (hundredths > 0 && videoAt(bitsOf(hundredths)) > fit.bitrate.videoBytes)
        --hundredths;
    // Divided by the share, so kbps too is the rate to ask for and not the one delivered: a share
    // below 1 raises it.
    fit.bitrate.kbps /= share;
    fit.bitrate.rounded = static_cast<std::int32_t>(hundredths / 100);
    fit.bitrate.exact = static_cast<double>(hundredths) / 100;
    fit.videoBitsPerSecond = bitsOf(hundredths);
    // Predicted from the rate really asked for, so whole kbps show up as a slightly smaller file.
    fit.predictedFileSize = videoAt(fit.videoBitsPerSecond) + taken;
    return fit;
}

}  // namespace vennaro

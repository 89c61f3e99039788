/*
 * Plans the video bitrate that makes a file land just under a target size, and corrects it from
 * the results of real tries. firstBudget counts audio and container overhead and gives the
 * remainder to the video; after an encode, closeEnough judges the file and nextBitrate proposes
 * another bitrate from the tries so far. Bitrate functions return 0 when they have nothing useful
 * to propose. The last functions weigh a bitrate against the picture size and suggest a smaller
 * height. Sizes are in bytes, durations in microseconds, and there is no state between calls.
 */
#include "core/encode/budget.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/facts.h"

namespace vennaro::encode {

namespace {

// Counts whole units only: 10 seconds at 30000/1001 per second give 299.7, so 299. A negative
// duration gives 0.
std::uint64_t frames(std::int64_t durationMicros, std::int64_t perSecondNum, std::int64_t perSecondDen)
{
    const long double n = static_cast<long double>(durationMicros) * perSecondNum / (perSecondDen * 1e6L);
    return n > 0 ? static_cast<std::uint64_t>(std::floor(n)) : 0;
}

}  // namespace

// The safety margin is taken only from the part that can still vary. Fixed bytes are known exactly
// and are not scaled; once they fill the target, the target itself is returned.
std::uint64_t aimBytes(std::uint64_t targetBytes, std::uint64_t fixedBytes)
{
    if (fixedBytes >= targetBytes)
        return targetBytes;
    return fixedBytes +
           static_cast<std::uint64_t>(std::floor(static_cast<long double>(targetBytes - fixedBytes) * kFitAimShare));
}

// What the aim leaves for the video once the rest is counted.
static Budget videoBudget(Budget b, std::uint64_t targetBytes, std::int64_t durationMicros, double delivered);

Budget firstBudget(std::uint64_t targetBytes, std::int64_t durationMicros, Rational frameRate, Container container,
                   const AudioBudget& audio, double delivered)
{
    Budget b;
    b.videoFrames = frames(durationMicros, frameRate.num, frameRate.den);
    switch (audio.mode) {
    case AudioMode::None:
        break;
    case AudioMode::Copy:
        b.audioBytes = audio.copied.bytes;
        b.audioFrames = audio.copied.packets;
        break;
    case AudioMode::Encode: {
        const AudioStream stream = container == Container::Avi ? AudioStream::Mp3 : AudioStream::Aac;
        // An unknown sample rate counts as 48000, and MP3 is held to that at most, so the frame
        // count below fits the stream that will be written.
        int rate = audio.sampleRate > 0 ? audio.sampleRate : 48000;
        if (stream == AudioStream::Mp3)
            rate = std::min(rate, 48000);
        // 128 kbps for 60 seconds is 16,000 bytes times 60, or 960,000 bytes.
        b.audioBytes = static_cast<std::uint64_t>(
            std::llround(static_cast<long double>(audio.kbps) * 1000 / 8 * durationMicros / 1e6L));
        const std::uint64_t samples = frames(durationMicros, rate, 1);
        const auto perFrame = static_cast<std::uint64_t>(samplesPerFrame(stream));
        // Rounds up, since a partly filled last frame is still a frame: at 1152 samples each,
        // 480,000 samples need 417.
        b.audioFrames = (samples + perFrame - 1) / perFrame;
        break;
    }
    }
    b.overheadBytes = containerOverhead(container, b.videoFrames, b.audioFrames);
    return videoBudget(b, targetBytes, durationMicros, delivered);
}

Budget firstBudget(std::uint64_t targetBytes, std::int64_t durationMicros, Rational frameRate, Container container,
                   const KeptStreams& kept, double delivered)
{
    Budget b;
    b.videoFrames = frames(durationMicros, frameRate.num, frameRate.den);
    b.audioBytes = kept.bytes;
    b.audioFrames = kept.audioFrames;
    b.overheadBytes = containerOverhead(container, b.videoFrames, b.audioFrames, kept.more);
    return videoBudget(b, targetBytes, durationMicros, delivered);
}

// videoBytes is signed: when audio and overhead exceed the target it holds the shortfall as a
// negative number, and no bitrate is set. delivered is the share of the asked bitrate the encoder
// really produces: 90,000,000 bytes over 600 seconds ask for 1,200,000 bits per second at 1.0, but
// 1,000,000 at 1.2.
static Budget videoBudget(Budget b, std::uint64_t targetBytes, std::int64_t durationMicros, double delivered)
{
    const std::uint64_t fixed = b.audioBytes + b.overheadBytes;
    b.videoBytes = fixed < targetBytes ? static_cast<std::int64_t>(aimBytes(targetBytes, fixed) - fixed)
                                       : static_cast<std::int64_t>(targetBytes) - static_cast<std::int64_t>(fixed);
    if (b.videoBytes > 0 && durationMicros > 0 && delivered > 0)
        b.videoBitsPerSecond = static_cast<std::int64_t>(std::min<long double>(
            std::floor(static_cast<long double>(b.videoBytes) * 8 * 1e6L / durationMicros / delivered),
            kLargestVideoBitsPerSecond));
    return b;
}

bool outOfPicture(std::uint64_t fileBytes, std::uint64_t targetBytes)
{
    return static_cast<long double>(fileBytes) < static_cast<long double>(aimBytes(targetBytes)) * kOutOfPictureShare;
}

bool closeEnough(std::uint64_t fileBytes, std::uint64_t targetBytes)
{
    // Rounded up, so a file at the limit holds the full share. One byte above the target already
    // fails.
    const auto lowest = static_cast<std::uint64_t>(std::ceil(static_cast<long double>(targetBytes) * kFitLowestShare));
    return fileBytes <= targetBytes && fileBytes >= lowest;
}

// Assumes video size grows in step with bitrate while the rest of the file stays the same. With 80
// MB of video in a 100 MB file and an aim of 90 MB, the video may take 70, so 1,000,000 becomes
// 875,000. Video larger than its file is refused, as the unsigned subtraction would wrap.
std::int64_t correctedBitrate(std::int64_t videoBitsPerSecond, std::uint64_t videoBytes, std::uint64_t fileBytes,
                              std::uint64_t targetBytes)
{
    if (videoBytes == 0 || videoBytes > fileBytes)
        return 0;
    const auto rest = static_cast<std::int64_t>(fileBytes - videoBytes);
    const std::int64_t wanted =
        static_cast<std::int64_t>(aimBytes(targetBytes, static_cast<std::uint64_t>(rest))) - rest;
    if (wanted <= 0)
        return 0;
    const long double scaled = static_cast<long double>(videoBitsPerSecond) * wanted / videoBytes;
    return static_cast<std::int64_t>(std::floor(scaled));
}

// Expects the tries in the order they were made, the latest last. Returns 0 when there is no new
// bitrate to try.
std::int64_t nextBitrate(std::span<const Try> tries, std::uint64_t targetBytes)
{
    const Try* under = nullptr;  // the largest file at or under the target
    const Try* over = nullptr;   // the smallest above it
    for (const Try& t : tries) {
        if (t.fileBytes <= targetBytes) {
            if (!under || t.fileBytes > under->fileBytes)
                under = &t;
        } else if (!over || t.fileBytes < over->fileBytes) {
            over = &t;
        }
    }
    std::int64_t next = 0;
    // Interpolates only when the smaller file also had the lower bitrate; otherwise the two tries
    // do not enclose the aim and the closest one is scaled instead.
    if (under && over && under->bitrate < over->bitrate) {
        // What the latest try holds beside its video stays what it is.
        const Try& last = tries.back();
        const long double aim = static_cast<long double>(
            aimBytes(targetBytes, last.videoBytes <= last.fileBytes ? last.fileBytes - last.videoBytes : 0));
        long double below = aim - static_cast<long double>(under->fileBytes);
        long double above = static_cast<long double>(over->fileBytes) - aim;
        // When the tries keep landing on one side, the end on the other has
        // been kept too long: each repeat halves its pull (the Illinois
        // rule), so a curved encoder is closed in on from both sides.
        const auto side = [&](const Try& t) {
            return t.fileBytes <= targetBytes;
        };
        // With gaps of 10 below and 30 above, the share is 0.25. If the last three tries were all
        // under the target, repeats is 2, the gap above shrinks to 7.5 and the share rises to
        // about 0.57.
        int repeats = 0;
        for (auto t = tries.rbegin() + 1; t != tries.rend() && side(*t) == side(tries.back()); ++t)
            ++repeats;
        (side(tries.back()) ? above : below) /= std::ldexp(1.0L, std::min(repeats, 30));
        const long double share = below + above > 0 ? below / (below + above) : 0.5L;
        const long double low = static_cast<long double>(under->bitrate);
        const long double high = static_cast<long double>(over->bitrate);
        // Kept off either end: a try there would teach little.
        next = static_cast<std::int64_t>(std::floor(low + (high - low) * std::clamp(share, 0.05L, 0.95L)));
    } else {
        // A file that fits is preferred as the base for scaling, even if one above the target is
        // nearer.
        const Try* closest = under ? under : over;
        if (!closest)
            return 0;
        next = correctedBitrate(closest->bitrate, closest->videoBytes, closest->fileBytes, targetBytes);
    }
    // Repeating a bitrate would teach nothing, so the search ends here.
    for (const Try& t : tries)
        if (t.bitrate == next)
            return 0;
    return next;
}

// Tells whether the video followed the change by at least a quarter. Going from 1,000,000 to
// 800,000 with 50 MB of video asks for 10 MB less: losing 3 MB passes, losing 2 MB does not, and
// growing gives a negative ratio that fails too.
bool correctionMoved(std::int64_t oldBitrate, std::int64_t newBitrate, std::uint64_t oldVideoBytes,
                     std::uint64_t newVideoBytes)
{
    if (oldBitrate <= 0)
        return true;
    const long double asked = static_cast<long double>(oldVideoBytes) * (newBitrate - oldBitrate) / oldBitrate;
    const long double got = static_cast<long double>(newVideoBytes) - static_cast<long double>(oldVideoBytes);
    return asked == 0 || got / asked >= 0.25L;
}

// 1,500,000 bits per second at 1280x720 and 25 frames is about 0.065. An empty picture gives 0
// instead of a division by zero.
double bitsPerPixel(std::int64_t videoBitsPerSecond, PictureSize size, Rational frameRate)
{
    const long double pixels = static_cast<long double>(size.width) * size.height * frameRate.num / frameRate.den;
    return pixels > 0 ? static_cast<double>(videoBitsPerSecond / pixels) : 0;
}

// The heights run downwards, so the first that reaches the codec's low mark is the largest that
// does, and the picture is never enlarged. No value means either that the present size is fine or
// that none of these heights would be enough.
std::optional<int> suggestedHeight(std::int64_t videoBitsPerSecond, PictureSize size, Rational frameRate,
                                   VideoCodec codec)
{
    const double low = lowBitsPerPixel(codec);
    if (bitsPerPixel(videoBitsPerSecond, size, frameRate) >= low)
        return std::nullopt;
    for (int height : {1080, 720, 576, 480, 360}) {
        if (height >= size.height)
            continue;
        if (bitsPerPixel(videoBitsPerSecond, scaledTo(size, height), frameRate) >= low)
            return height;
    }
    return std::nullopt;
}

}  // namespace vennaro::encode

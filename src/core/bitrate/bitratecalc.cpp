/*
 * Works out the video bitrate that uses up what the audio leaves of a size budget over the running
 * time, and puts the figures into words. computeBitrate turns megabytes into bytes and leaves the
 * arithmetic to bitrateFor, whose result bitrateText formats. bitrateReport takes sizes and rates
 * already worked out and derives only the per-frame figures itself. No function keeps state, so
 * the caller must pass matching values.
 */
#include "core/bitrate/bitratecalc.h"

#include <array>

#include "core/audio/audio.h"
#include "core/format/numfmt.h"

namespace vennaro {

namespace {

// The position is the preset index used by presetTargetMB: 0 to 3 are one disc, 4 to 7 two and 8
// to 11 three.
constexpr std::array<TargetPreset, 12> kTargetPresets = {{
    {"1x650MB", kCd650MB},
    {"1x654MB", kCd654MB},
    {"1x700MB", kCd700MB},
    {"1x702MB", kCd702MB},
    {"2x650MB", 2 * kCd650MB},
    {"2x654MB", 2 * kCd654MB},
    {"2x700MB", 2 * kCd700MB},
    {"2x702MB", 2 * kCd702MB},
    {"3x650MB", 3 * kCd650MB},
    {"3x654MB", 3 * kCd654MB},
    {"3x700MB", 3 * kCd700MB},
    {"3x702MB", 3 * kCd702MB},
}};

constexpr std::array<FrameRateEntry, 6> kFrameRates = {{
    {"15.000 fps", 15.0},
    {"23.976 fps", 23.976},
    {"24.000 fps", 24.0},
    {"25.000 fps", 25.0},
    {"29.970 fps", 29.97},
    {"30.000 fps", 30.0},
}};

std::string decimal(std::int64_t v)
{
    return std::to_string(v);
}

// Whole frames or bytes per frame; a zero frame count cannot happen with
// accepted inputs, but must not divide by zero either.
std::int64_t perFrame(std::uint64_t bytes, long double frames)
{
    return frames > 0 ? truncateToInt(static_cast<long double>(bytes) / frames) : 0;
}

}  // namespace

const std::span<const TargetPreset> targetPresets{kTargetPresets};
const std::span<const FrameRateEntry> frameRates{kFrameRates};

std::int32_t presetTargetMB(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= kTargetPresets.size())
        return kNoPresetTargetMB;
    return kTargetPresets[static_cast<std::size_t>(index)].megabytes;
}

double frameRateFor(int index, double previous)
{
    // With no valid selection the caller's last rate stays in force, so the report never loses its
    // frame rate.
    if (index < 0 || static_cast<std::size_t>(index) >= kFrameRates.size())
        return previous;
    return kFrameRates[static_cast<std::size_t>(index)].fps;
}

Bitrate computeBitrate(std::uint32_t totalSeconds, std::int32_t targetMB, std::uint64_t audioBytes, bool divx4)
{
    // A target of zero or less becomes an empty budget before the cast, which would otherwise turn
    // a negative number into a huge one. Any audio at all then exceeds it.
    const std::uint64_t targetBytes = targetMB > 0 ? static_cast<std::uint64_t>(targetMB) * kBytesPerMB : 0;
    return bitrateFor(targetBytes, audioBytes, totalSeconds, divx4);
}

Bitrate bitrateFor(std::uint64_t budgetBytes, std::uint64_t takenBytes, std::uint32_t totalSeconds, bool divx4)
{
    Bitrate result;
    // Must come before the unsigned subtraction, which would wrap. Audio exactly as large as the
    // budget passes and leaves 0 bytes and 0 kbps for video.
    if (takenBytes > budgetBytes) {
        result.audioExceedsTarget = true;
        return result;
    }
    result.videoBytes = budgetBytes - takenBytes;
    // Without a length there is no rate to compute, but videoBytes is already set and stays valid.
    if (totalSeconds == 0)
        return result;
    // Evaluated in this order, in extended precision: (video / D) * 8 / seconds.
    const long double d = kilobit(divx4);
    // For 100,000,000 bytes over 1000 seconds this gives 800 kbps with 1000-bit kilobits, and
    // 781.25 with 1024.
    result.kbps = static_cast<long double>(result.videoBytes) / d * 8 / totalSeconds;
    result.exact = static_cast<double>(result.kbps);
    // Rounds the extended value rather than the double in exact, so the figure is not rounded
    // twice.
    result.rounded = static_cast<std::int32_t>(roundHalfEven(result.kbps));
    return result;
}

std::string bitrateText(const Bitrate& bitrate, bool roundValues, std::string_view decimalSeparator)
{
    if (roundValues)
        return decimal(bitrate.rounded) + " kbps";
    return formatFixed2(bitrate.exact, decimalSeparator) + " kbps";
}

std::string audioGroupCaption(AudioKind kind, int entry)
{
    // When sampleRateCaption is empty, as for AC-3, the text ends right after the dash.
    return std::string(kAudioGroupPlainCaption) + " - " + std::string(sampleRateCaption(kind, entry));
}

BitrateReport bitrateReport(std::uint32_t totalSeconds, std::uint64_t audioBytes, std::uint64_t videoBytes,
                            double frameRate, std::int32_t audioRate, std::int32_t targetMB,
                            std::string_view decimalSeparator)
{
    BitrateReport r;
    r.time = "Total Time: " + decimal(totalSeconds) + " seconds";
    r.audioSize =
        "Audio Size: " + formatFixed2(static_cast<long double>(audioBytes) / 1024 / 1024, decimalSeparator) + " MBytes";
    r.videoSize =
        "Video Size: " + formatFixed2(static_cast<long double>(videoBytes) / 1024 / 1024, decimalSeparator) + " MBytes";
    // The double frame rate widened to extended: 100 s at 29.97 fps is 2996 frames.
    const long double frames = static_cast<long double>(totalSeconds) * static_cast<long double>(frameRate);
    // BitrateModel::reportLines reads these five by position, so their order is fixed. The project
    // size is the target, not the sum of audio and video: 700 MB reads 716800 KBytes. It is
    // widened to 64 bits before multiplying so that a large target cannot overflow.
    r.memo = {
        "Frame Count: " + decimal(truncateToInt(frames)) + " frames",
        "Frame Size (Video): " + decimal(perFrame(videoBytes, frames)) + " bytes/frame",
        "Frame Size (Audio): " + decimal(perFrame(audioBytes, frames)) + " bytes/frame",
        "Audio Bitrate: " + decimal(audioRate) + " bytes/sec",
        "Total Project Size: " + decimal(static_cast<std::int64_t>(targetMB) * 1024) + " KBytes",
    };
    return r;
}

}  // namespace vennaro

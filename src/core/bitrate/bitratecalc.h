// The bitrate that makes video plus audio fill a target size, and the texts
// of the bitrate report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/audio/audio.h"
#include "core/facts.h"
#include "core/messages.h"

namespace vennaro {

struct TargetPreset {
    std::string_view text;
    std::int32_t megabytes;
};
extern const std::span<const TargetPreset> targetPresets;
// Megabytes for a preset list index; kNoPresetTargetMB when nothing (or
// nothing valid) is selected.
std::int32_t presetTargetMB(int index);

struct FrameRateEntry {
    std::string_view text;
    double fps;  // the nearest double, as the report multiplies with it
};
extern const std::span<const FrameRateEntry> frameRates;
// Frames per second for a list index; `previous` when the index is outside the list.
double frameRateFor(int index, double previous);

// Bits in 1 kbit of video: 1000 for DivX 4.xx, 1024 for DivX 3.xx.
constexpr int kilobit(bool divx4)
{
    return divx4 ? 1000 : 1024;
}

// The film's length in seconds.
constexpr std::uint32_t totalSeconds(std::int32_t minutes, std::int32_t seconds)
{
    return static_cast<std::uint32_t>(seconds + minutes * 60);
}

// A stream's bytes at a constant byte rate (a negative rate counts as none).
constexpr std::uint64_t streamBytes(std::uint32_t seconds, std::int32_t bytesPerSecond)
{
    return static_cast<std::uint64_t>(seconds) * static_cast<std::uint64_t>(bytesPerSecond > 0 ? bytesPerSecond : 0);
}

// An audio file fits a target as large as itself.
constexpr bool audioFileFitsTarget(std::uint64_t fileBytes, std::int32_t targetMB)
{
    return fileBytes <= static_cast<std::uint64_t>(targetMB > 0 ? targetMB : 0) * kBytesPerMB;
}

// A typed custom size must leave room beyond the audio: a size no larger
// than the audio stream is refused (red).
constexpr bool customSizeHoldsAudio(std::uint64_t audioBytes, long long sizeMB)
{
    return static_cast<long long>(audioBytes) < sizeMB * kBytesPerMB;
}

struct Bitrate {
    std::uint64_t videoBytes = 0;     // 0 when the audio does not fit
    bool audioExceedsTarget = false;  // no bitrate can fit
    long double kbps = 0;             // extended-precision result
    double exact = 0;                 // the unrounded figure as stored and shown
    std::int32_t rounded = 0;         // nearest whole kbps, halves to even
};

Bitrate computeBitrate(std::uint32_t totalSeconds, std::int32_t targetMB, std::uint64_t audioBytes, bool divx4);

// The same for any budget in bytes, of which `takenBytes` are not video.
Bitrate bitrateFor(std::uint64_t budgetBytes, std::uint64_t takenBytes, std::uint32_t totalSeconds, bool divx4);

// "882 kbps" when rounding, "881.74 kbps" otherwise.
std::string bitrateText(const Bitrate& bitrate, bool roundValues, std::string_view decimalSeparator);

// "Audio Options - <sample rate>" for a preset entry of MP3 or WMA.
std::string audioGroupCaption(AudioKind kind, int entry);
inline constexpr std::string_view kAudioGroupPlainCaption = "Audio Options";

struct BitrateReport {
    std::string time;
    std::string audioSize;
    std::string videoSize;
    std::array<std::string, 5> memo;
};

BitrateReport bitrateReport(std::uint32_t totalSeconds, std::uint64_t audioBytes, std::uint64_t videoBytes,
                            double frameRate, std::int32_t audioRate, std::int32_t targetMB,
                            std::string_view decimalSeparator);

}  // namespace vennaro

// The bitrate that makes video plus audio fill a target size, and the texts
// of the bitrate report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vennaro {

constexpr std::int64_t kBytesPerMB = 1048576;

struct TargetPreset {
    std::string_view text;
    std::int32_t megabytes;
};
extern const std::span<const TargetPreset> targetPresets;
// Megabytes for a preset list index; 650 when nothing (or nothing valid) is selected.
std::int32_t presetTargetMB(int index);

struct FrameRateEntry {
    std::string_view text;
    double fps;  // the nearest double, as the report multiplies with it
};
extern const std::span<const FrameRateEntry> frameRates;
constexpr int kDefaultFrameRateIndex = 3;  // 25.000 fps
// Frames per second for a list index; `previous` when the index is outside the list.
double frameRateFor(int index, double previous);

constexpr int kMinutesMin = 1;
constexpr int kMinutesMax = 400;
constexpr int kSecondsMin = 0;
constexpr int kSecondsMax = 59;
constexpr int kCustomSizeMin = 1;
constexpr int kCustomSizeMax = 4096;

inline constexpr std::string_view kMinutesRangeMessage = "Value must be between 1 and 400!";
inline constexpr std::string_view kSecondsRangeMessage = "Value must be between 0 and 59!";
inline constexpr std::string_view kCustomSizeRangeMessage = "Custom filesize must be between 1 and 4096 MBytes!";
inline constexpr std::string_view kAudioFileTooLargeMessage = "Audio filesize can't be larger than media size.";
inline constexpr std::string_view kAudioFileTooLargeAgainMessage = "Audio filesize can't be larger than media size!";
inline constexpr std::string_view kAudioExceedsTargetMessage = "Audio is larger than the target size.";

// Bytes of 1 kbit of video: 1000 for DivX 4.xx, 1024 for DivX 3.xx.
constexpr int kilobit(bool divx4)
{
    return divx4 ? 1000 : 1024;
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

// "Audio Options - <sample rate>" for the preset codecs (0, 2, 3); nothing
// for the file choices and no selection, whose caption stays as it is.
std::optional<std::string> audioGroupCaption(int codecIndex, int bitrateIndex);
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

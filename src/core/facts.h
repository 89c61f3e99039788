// Every range and default of the two calculators, in one place. Texts that
// name a range (the warnings, vennaro-calc's help) are made from these.
#pragma once

#include <cstdint>

namespace vennaro {

// Film length.
inline constexpr int kMinutesMin = 1;
inline constexpr int kMinutesMax = 400;
inline constexpr int kDefaultMinutes = 90;
inline constexpr int kSecondsMin = 0;
inline constexpr int kSecondsMax = 59;
inline constexpr int kDefaultSeconds = 0;

// Target size, in MB of 1,048,576 bytes.
inline constexpr std::int64_t kBytesPerMB = 1048576;
inline constexpr int kCustomSizeMin = 1;
inline constexpr int kCustomSizeMax = 4096;
inline constexpr int kDefaultCustomSizeMB = 650;
inline constexpr int kDefaultPresetIndex = 0;
inline constexpr int kNoPresetTargetMB = 650;  // nothing (valid) selected

// A typed audio bitrate, in kbps.
inline constexpr int kBitrateCustomAudioMin = 8;
inline constexpr int kBitrateCustomAudioMax = 448;
inline constexpr int kDiskSpaceCustomAudioMin = 8;
inline constexpr int kDiskSpaceCustomAudioMax = 640;
inline constexpr int kDefaultCustomAudioKbps = 128;

// The Disk Space page's video bitrate, in kbps; its bar reaches past it.
inline constexpr int kVideoKbpsMin = 0;
inline constexpr int kVideoKbpsMax = 6000;
inline constexpr int kVideoScrollMax = 6100;
inline constexpr int kVideoScrollPage = 100;
inline constexpr int kDefaultVideoKbps = 1000;

// Frame rate list entry the window starts with (25.000 fps).
inline constexpr int kDefaultFrameRateIndex = 3;

}  // namespace vennaro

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
// The CDs, in MB of 1,048,576 bytes: 74 and 80 minutes, and what burners
// overburn them to. The Bitrate page's presets are one to three of them;
// the encode targets cd650 and cd700 are the first and the third.
inline constexpr int kCd650MB = 650;
inline constexpr int kCd654MB = 654;
inline constexpr int kCd700MB = 700;
inline constexpr int kCd702MB = 702;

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

// Encoding to fit.
inline constexpr int kEncodeAudioKbpsMin = 8;
inline constexpr int kEncodeAudioKbpsMaxMp3 = 320;  // LAME's largest
inline constexpr int kEncodeAudioKbpsMaxAac = 512;
inline constexpr int kDefaultEncodeAudioKbps = 128;
inline constexpr int kEncodeHeightMin = 16;
inline constexpr int kEncodeHeightMax = 4320;
inline constexpr int kMaxCorrections = 3;
// A file is done when it lands between these shares of the target; every
// try aims at the third, so an encoder's usual error of about 1 % stays in.
inline constexpr double kFitLowestShare = 0.98;
inline constexpr double kFitHighestShare = 1.0;
inline constexpr double kFitAimShare = 0.99;
// No two-pass encoder misses its rate by half: a try that small has run out
// of picture to spend bits on.
inline constexpr double kOutOfPictureShare = 0.5;
// A film on several media: every part but the last fills its medium at
// least this far.
inline constexpr double kPartLowestShare = 0.97;
// Rounds of encoding again with keyframes where parts must end.
inline constexpr int kMaxKeyframeRounds = 3;
// No encoder takes more (and a huge target must not overflow the bitrate);
// the least one is asked for when the target leaves barely room for video.
inline constexpr std::int64_t kLargestVideoBitsPerSecond = 2'000'000'000;
inline constexpr std::int64_t kLeastVideoBitsPerSecond = 1000;
// What a measure read back may say of a real film; beyond these it was
// damaged or made up: a length of up to 100 hours, 0.5 to 1000 frames a
// second, pictures of up to 16384 lines either way, no more bits per pixel
// than raw 32-bit pixels, no sound denser than 200 Mbit/s (eight channels
// of 32-bit PCM at 768 kHz fill it), sample rates to 768 kHz, and no
// file nor anything measured of one larger than a pebibyte (so that the
// sums of a plan stay far from what their numbers hold).
inline constexpr std::int64_t kLongestFilmMicros = 100LL * 3600 * 1'000'000;
inline constexpr double kLeastFrameRate = 0.5;
inline constexpr double kMostFrameRate = 1000;
inline constexpr int kLargestPicture = 16384;
inline constexpr long double kMostBitsPerPixel = 32;
inline constexpr long double kMostAudioBitsPerSecond = 200e6L;
inline constexpr int kMostSampleRate = 768000;
inline constexpr std::uint64_t kLargestFilmBytes = 1ULL << 50;

}  // namespace vennaro

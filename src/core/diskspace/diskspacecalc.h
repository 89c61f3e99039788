// How much room a film takes at a given video bitrate, and the texts of the
// disk-space report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vennaro {

constexpr int kVideoKbpsMin = 0;
constexpr int kVideoKbpsMax = 6000;
constexpr int kVideoScrollMax = 6100;  // the bar reaches past the spin box's range
constexpr int kDefaultVideoKbps = 1000;

struct DiskSpace {
    std::uint64_t audioBytes = 0;
    std::int64_t videoBits = 0;
    long double totalBytes = 0;
    long double value = 0;  // the shown figure: MB, or whole KB
};

DiskSpace computeDiskSpace(std::uint32_t totalSeconds, std::int32_t audioRate, std::int32_t videoKbps, bool divx4,
                           bool showKB);

// "726.13 MB" or "743555 KB".
std::string diskSpaceText(const DiskSpace& space, bool showKB, std::string_view decimalSeparator);

// The codec and duration lines.
std::array<std::string, 3> diskSpaceSummary(bool divx4, int audioCodecIndex, std::uint32_t totalSeconds);

// The stream lines; the video bitrate line follows the scroll bar's position.
std::array<std::string, 7> diskSpaceStreams(const DiskSpace& space, std::int32_t scrollPosition, bool divx4,
                                            std::int32_t audioRate, std::string_view decimalSeparator);

}  // namespace vennaro

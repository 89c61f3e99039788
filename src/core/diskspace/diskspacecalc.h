// How much room a film takes at a given video bitrate, and the texts of the
// disk-space report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/facts.h"

namespace vennaro {

struct DiskSpace {
    std::uint64_t audioBytes = 0;
    std::int64_t videoBits = 0;
    long double totalBytes = 0;
    long double megabytes = 0;   // total / 1024 / 1024
    std::int64_t kilobytes = 0;  // total / 1024, rounded half to even
};

DiskSpace computeDiskSpace(std::uint32_t totalSeconds, std::int32_t audioRate, std::int32_t videoKbps, bool divx4);

// "726.13 MB" or "743555 KB".
std::string diskSpaceText(const DiskSpace& space, bool showKB, std::string_view decimalSeparator);

// The codec and duration lines.
std::array<std::string, 3> diskSpaceSummary(bool divx4, int audioCodecIndex, std::uint32_t totalSeconds);

// The stream lines. The video bitrate line has its own kbps: the page
// takes it from its bar, which can stand apart from the figure's.
std::array<std::string, 7> diskSpaceStreams(const DiskSpace& space, std::int32_t bitrateLineKbps, bool divx4,
                                            std::int32_t audioRate, std::string_view decimalSeparator);

}  // namespace vennaro

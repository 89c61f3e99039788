/*
 * Turns a duration, an audio rate and a video bitrate into a film's size, then words the figures
 * for the report. computeDiskSpace does the arithmetic once and fills a DiskSpace; the size text
 * and the stream lines only format that struct, while the codec and duration lines work from the
 * codec choice and the seconds alone. Nothing here keeps state between calls.
 */
#include "core/diskspace/diskspacecalc.h"

#include "core/bitrate/bitratecalc.h"
#include "core/format/numfmt.h"

namespace vennaro {

DiskSpace computeDiskSpace(std::uint32_t totalSeconds, std::int32_t audioRate, std::int32_t videoKbps, bool divx4)
{
    DiskSpace s;
    s.audioBytes = streamBytes(totalSeconds, audioRate);
    // The seconds are widened before the first multiplication: 6000 seconds at 6000 kbps are
    // 36,000,000 kilobits, more bits than a 32-bit number can count.
    s.videoBits = static_cast<std::int64_t>(totalSeconds) * videoKbps * kilobit(divx4);
    s.totalBytes = static_cast<long double>(s.videoBits) / 8 + static_cast<long double>(s.audioBytes);
    s.kilobytes = roundHalfEven(s.totalBytes / 1024);
    s.megabytes = s.totalBytes / 1024 / 1024;
    return s;
}

std::string diskSpaceText(const DiskSpace& space, bool showKB, std::string_view decimalSeparator)
{
    if (showKB)
        return std::to_string(space.kilobytes) + " KB";
    return formatFixed2(space.megabytes, decimalSeparator) + " MB";
}

std::array<std::string, 3> diskSpaceSummary(bool divx4, int audioCodecIndex, std::uint32_t totalSeconds)
{
    std::string audio;
    switch (audioCodecIndex) {
    case 1:
        audio = "Audio Codec: DivX WMA v1";
        break;
    case 2:
        audio = "Audio Codec: DivX WMA v2";
        break;
    case 3:
        audio = "Audio Codec: AC3 Dolby Digital";
        break;
    // Index 0 ends here, and so does an index outside the list, such as -1.
    default:
        audio = "Audio Codec: MPEG Layer-3";
        break;
    }
    return {
        divx4 ? "Video Codec: DivX 4" : "Video Codec: DivX 3",
        audio,
        "Total Time: " + std::to_string(totalSeconds) + " seconds",
    };
}

std::array<std::string, 7> diskSpaceStreams(const DiskSpace& space, std::int32_t bitrateLineKbps, bool divx4,
                                            std::int32_t audioRate, std::string_view decimalSeparator)
{
    const auto mbAndKb = [&](long double bytes) {
        return formatFixed2(bytes / 1024 / 1024, decimalSeparator) + " MB (" +
               formatFixed2(bytes / 1024, decimalSeparator) + " KB)";
    };
    const long double videoBytes = static_cast<long double>(space.videoBits) / 8;
    // Integer division drops a fraction of a byte. The audio rate below is already in bytes per
    // second and needs no conversion.
    const std::int64_t videoRate = static_cast<std::int64_t>(bitrateLineKbps) * kilobit(divx4) / 8;
    return {
        "Stream Sizes:",
        "Video Size: " + mbAndKb(videoBytes),
        "Audio Size: " + mbAndKb(static_cast<long double>(space.audioBytes)),
        " ",
        "Stream Bitrates:",
        "Video Bitrate: " + std::to_string(videoRate) + " bytes/sec",
        "Audio Bitrate: " + std::to_string(audioRate) + " bytes/sec",
    };
}

}  // namespace vennaro

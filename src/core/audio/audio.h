// Audio codec kinds, their preset bitrate lists and byte rates.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vennaro {

enum class AudioKind { Mp3, Wma1, Wma2, Ac3 };

struct PresetList {
    std::span<const std::string_view> entries;
    int defaultIndex;
};

// The bitrate list a page loads when the codec is chosen.
PresetList presetList(AudioKind kind);

// Bytes per second for a list entry. An index outside the list (including -1
// for "nothing selected") gives the kind's fallback rate.
std::int32_t audioByteRate(AudioKind kind, int index);

// Sample-rate caption for MP3 and WMA entries; empty for AC-3 and for an
// index outside the table (a hand-edited settings file can ask for one).
std::string_view sampleRateCaption(AudioKind kind, int index);

// A typed custom bitrate counts 1 kbit as 1000 bits.
constexpr std::int32_t customAudioByteRate(std::int32_t kbps)
{
    return kbps * 1000 / 8;
}

// Entries of the bitrate page's audio codec list, by index.
enum BitrateAudioCodec : int {
    BitrateMp3 = 0,
    BitrateMp3File = 1,
    BitrateWma1 = 2,
    BitrateWma2 = 3,
    BitrateAc3File = 4,
};
extern const std::span<const std::string_view> bitrateAudioCodecNames;

// Entries of the disk-space page's audio codec list, by index.
extern const std::span<const std::string_view> diskSpaceAudioCodecNames;

// Kind behind a disk-space page codec index (0..3); MP3 otherwise.
AudioKind diskSpaceAudioKind(int codecIndex);

}  // namespace vennaro

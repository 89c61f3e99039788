/*
 * Turns a codec kind and a list index into a bitrate entry, a byte rate and a sample-rate caption.
 * The tables run in parallel: one index picks the entry and the rate here and the caption in the
 * MP3 and WMA tables of funcs.cpp, so a row added, removed or moved in one must change in the
 * others too. presetList also supplies the default index that audioByteRate falls back on, which
 * keeps the preselected entry and the fallback rate the same. Nothing here is modified at run
 * time.
 */
#include "core/audio/audio.h"

#include <array>

#include "core/audio/funcs.h"

namespace vennaro {

namespace {

// The leading blanks right-align the numbers in the list box.
constexpr std::array<std::string_view, 15> kMp3Entries = {
    "320 kbps", "256 kbps", "224 kbps", "192 kbps", "160 kbps", "128 kbps", "112 kbps", " 96 kbps",
    " 64 kbps", " 56 kbps", " 48 kbps", " 32 kbps", " 24 kbps", " 16 kbps", "  0 Kbps",
};

// WMA v1 and v2 share one list; equal texts differ by sample rate.
constexpr std::array<std::string_view, 14> kWmaEntries = {
    "160 kbps", "160 kbps", "128 kbps", "128 kbps", " 96 kbps", " 80 kbps", " 64 kbps",
    " 48 kbps", " 40 kbps", " 32 kbps", " 22 kbps", " 16 kbps", "  8 kbps", "  0 kbps",
};

constexpr std::array<std::string_view, 10> kAc3Entries = {
    "640 kbps", "576 kbps", "512 kbps", "448 kbps", "384 kbps",
    "320 kbps", "256 kbps", "224 kbps", "192 kbps", "  0 kbps",
};

// MP3: kbps * 1000 / 8. AC-3: kbps * 1024 / 8. WMA: the codec's own stream rates.
constexpr std::array<std::int32_t, 15> kMp3Rates = {40000, 32000, 28000, 24000, 20000, 16000, 14000, 12000,
                                                    8000,  7000,  6000,  4000,  3000,  2000,  0};
// Rows with equal texts still differ here: indexes 0 and 1 both read 160 kbps, but stand for 20016
// and 20004 bytes per second.
constexpr std::array<std::int32_t, 14> kWma1Rates = {20016, 20004, 16008, 15999, 12016, 10013, 8010,
                                                     6008,  5017,  4005,  2756,  2003,  1000,  0};
constexpr std::array<std::int32_t, 14> kWma2Rates = {20000, 20004, 16001, 16005, 12005, 10002, 8005,
                                                     6002,  5000,  4004,  2751,  2002,  1012,  0};
constexpr std::array<std::int32_t, 10> kAc3Rates = {81920, 73728, 65536, 57344, 49152, 40960, 32768, 28672, 24576, 0};

// An index outside the list reads as the list's default entry.
template <std::size_t N> std::int32_t lookup(const std::array<std::int32_t, N>& rates, int index, int defaultIndex)
{
    // defaultIndex is not checked itself, so it must lie inside the table.
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        index = defaultIndex;
    return rates[static_cast<std::size_t>(index)];
}

template <std::size_t N> std::string_view caption(const std::array<std::string_view, N>& table, int index)
{
    // Unlike lookup, there is no default here: an index outside the table gives an empty caption.
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        return {};
    return table[static_cast<std::size_t>(index)];
}

// The order must match the BitrateAudioCodec values, since the page's selected index is compared
// with them directly.
constexpr std::array<std::string_view, 5> kBitrateCodecNames = {
    "MP3 (Constant Bitrate)",
    "MP3 (Select File...) ",  // the trailing blank is part of the entry
    "DivX WMA Audio V1",      "DivX WMA Audio V2", "AC-3 Dolby Digital 2.0/5.1",
};

// diskSpaceAudioKind decodes these positions by number, so reordering the names means changing its
// cases as well.
constexpr std::array<std::string_view, 4> kDiskSpaceCodecNames = {
    "MPEG Layer-3",
    "DivX WMA Audio V1",
    "DivX WMA Audio V2",
    "AC-3 Dolby Digital 2.0/5.1",
};

}  // namespace

// The spans only refer to the arrays above, which have static storage and so outlive every user of
// the spans.
const std::span<const std::string_view> bitrateAudioCodecNames{kBitrateCodecNames};
const std::span<const std::string_view> diskSpaceAudioCodecNames{kDiskSpaceCodecNames};

PresetList presetList(AudioKind kind)
{
    switch (kind) {
    case AudioKind::Mp3:
        // Index 5 is 128 kbps, which is 128 * 1000 / 8 = 16000 bytes per second.
        return {kMp3Entries, 5};
    case AudioKind::Wma1:
    case AudioKind::Wma2:
        // Index 3 is the second 128 kbps row, the one captioned 44.1KHz. It gives 15999 bytes per
        // second for V1 and 16005 for V2.
        return {kWmaEntries, 3};
    case AudioKind::Ac3:
        // Index 3 is 448 kbps, which is 448 * 1024 / 8 = 57344 bytes per second.
        return {kAc3Entries, 3};
    }
    // Reached only by a value that is none of the enumerators. It gets the MP3 list, while
    // audioByteRate answers 0 for the same value.
    return {kMp3Entries, 5};
}

std::int32_t audioByteRate(AudioKind kind, int index)
{
    switch (kind) {
    case AudioKind::Mp3:
        return lookup(kMp3Rates, index, presetList(kind).defaultIndex);
    case AudioKind::Wma1:
        return lookup(kWma1Rates, index, presetList(kind).defaultIndex);
    case AudioKind::Wma2:
        return lookup(kWma2Rates, index, presetList(kind).defaultIndex);
    case AudioKind::Ac3:
        return lookup(kAc3Rates, index, presetList(kind).defaultIndex);
    }
    return 0;
}

std::string_view sampleRateCaption(AudioKind kind, int index)
{
    switch (kind) {
    case AudioKind::Mp3:
        return caption(MP3Freqs, index);
    case AudioKind::Wma1:
        return caption(WMA1Freqs, index);
    case AudioKind::Wma2:
        return caption(WMA2Freqs, index);
    case AudioKind::Ac3:
        return {};
    }
    return {};
}

AudioKind diskSpaceAudioKind(int codecIndex)
{
    switch (codecIndex) {
    case 1:
        return AudioKind::Wma1;
    case 2:
        return AudioKind::Wma2;
    case 3:
        return AudioKind::Ac3;
    // Covers index 0 as well as -1 for no selection.
    default:
        return AudioKind::Mp3;
    }
}

}  // namespace vennaro

/*
 * Pins down the audio preset tables and the lookups into them, all keyed by an audio kind and a
 * row index. The list texts, byte rates and sample-rate captions are separate lookups that share
 * that index, so moving a row in one breaks its match with the others. No state is shared between
 * the tests, and they run in any order.
 */
#include <gtest/gtest.h>

#include "core/audio/audio.h"
#include "core/audio/funcs.h"

using namespace vennaro;

TEST(AudioPresets, ListsHoldTheExactEntryTextsAndDefaults)
{
    const auto mp3 = presetList(AudioKind::Mp3);
    // Fatal on a wrong size, so the indexing below can't run past a shorter list.
    ASSERT_EQ(mp3.entries.size(), 15u);
    EXPECT_EQ(mp3.defaultIndex, 5);
    EXPECT_EQ(mp3.entries[5], "128 kbps");
    EXPECT_EQ(mp3.entries[7], " 96 kbps");
    EXPECT_EQ(mp3.entries[14], "  0 Kbps");  // capital K

    for (auto kind : {AudioKind::Wma1, AudioKind::Wma2}) {
        const auto wma = presetList(kind);
        ASSERT_EQ(wma.entries.size(), 14u);
        EXPECT_EQ(wma.defaultIndex, 3);
        EXPECT_EQ(wma.entries[3], "128 kbps");
        EXPECT_EQ(wma.entries[13], "  0 kbps");
    }

    const auto ac3 = presetList(AudioKind::Ac3);
    ASSERT_EQ(ac3.entries.size(), 10u);
    EXPECT_EQ(ac3.defaultIndex, 3);
    EXPECT_EQ(ac3.entries[3], "448 kbps");
    EXPECT_EQ(ac3.entries[9], "  0 kbps");

    EXPECT_EQ(bitrateAudioCodecNames[1], "MP3 (Select File...) ");
    EXPECT_EQ(diskSpaceAudioCodecNames.size(), 4u);
}

TEST(AudioPresets, ByteRatesIncludingTheNoSelectionRow)
{
    struct Case {
        AudioKind kind;
        int index;
        std::int32_t rate;
    };
    // The last row of each kind is a real choice with rate 0, while -1 and indexes past the end
    // give a fallback rate. For MP3, WMA1 and AC3 that is the rate of the default row: MP3 15
    // gives 16000, as row 5 does.
    const Case cases[] = {
        {AudioKind::Mp3, 0, 40000},  {AudioKind::Mp3, 5, 16000},   {AudioKind::Mp3, 7, 12000},
        {AudioKind::Mp3, 14, 0},     {AudioKind::Mp3, -1, 16000},  {AudioKind::Mp3, 15, 16000},
        {AudioKind::Wma1, 0, 20016}, {AudioKind::Wma1, 1, 20004},  {AudioKind::Wma1, 3, 15999},
        {AudioKind::Wma1, 13, 0},    {AudioKind::Wma1, -1, 15999}, {AudioKind::Wma1, 14, 15999},
        {AudioKind::Wma2, 0, 20000}, {AudioKind::Wma2, 1, 20004},  {AudioKind::Wma2, 12, 1012},
        {AudioKind::Wma2, 13, 0},    {AudioKind::Wma2, -1, 16005}, {AudioKind::Wma2, 99, 16005},
        {AudioKind::Ac3, 0, 81920},  {AudioKind::Ac3, 3, 57344},   {AudioKind::Ac3, 9, 0},
        {AudioKind::Ac3, -1, 57344}, {AudioKind::Ac3, 10, 57344},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " #" << c.index);
        EXPECT_EQ(audioByteRate(c.kind, c.index), c.rate);
    }
}

// The number is read from the entry's own text: stoi skips the padding and stops at the unit. A
// kilobit is 1000 bits for MP3 (" 96 kbps" gives 12000) but 1024 for AC3 ("448 kbps" gives 57344).
// WMA is left out because its rates don't follow the text exactly: WMA1's 128 kbps row is 15999.
TEST(AudioPresets, MpegAndAc3RatesFollowTheirKilobit)
{
    const auto mp3 = presetList(AudioKind::Mp3);
    const auto ac3 = presetList(AudioKind::Ac3);
    for (std::size_t i = 0; i < mp3.entries.size(); ++i)
        EXPECT_EQ(audioByteRate(AudioKind::Mp3, int(i)), std::stoi(std::string(mp3.entries[i])) * 1000 / 8);
    for (std::size_t i = 0; i < ac3.entries.size(); ++i)
        EXPECT_EQ(audioByteRate(AudioKind::Ac3, int(i)), std::stoi(std::string(ac3.entries[i])) * 1024 / 8);
}

TEST(AudioPresets, SampleRateCaptions)
{
    EXPECT_EQ(MP3Freqs.size(), 15u);
    EXPECT_EQ(sampleRateCaption(AudioKind::Mp3, 5), "44.1KHz, Stereo");
    EXPECT_EQ(sampleRateCaption(AudioKind::Mp3, 14), "0KHz, No Audio");
    EXPECT_EQ(sampleRateCaption(AudioKind::Wma1, 9), "44.1KHz, Mono");
    EXPECT_EQ(sampleRateCaption(AudioKind::Wma2, 1), "44.1kHz, Stereo");  // small k
    EXPECT_EQ(sampleRateCaption(AudioKind::Wma2, 3), "44.1KHz, Stereo");
    EXPECT_EQ(sampleRateCaption(AudioKind::Wma2, 12), "11KHz, Mono");
    // Outside a table: empty, never a failure.
    EXPECT_EQ(sampleRateCaption(AudioKind::Mp3, -1), "");
    EXPECT_EQ(sampleRateCaption(AudioKind::Wma1, 14), "");
    // Row 0 is a valid AC3 preset, yet it has no caption.
    EXPECT_EQ(sampleRateCaption(AudioKind::Ac3, 0), "");
}

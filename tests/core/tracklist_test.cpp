// The track list the Tracks dialog shows: a row for every audio and
// subtitle track, what the choice keeps, what the container cannot hold,
// what each takes; the choice the ticked rows make; and the forecast that
// counts every kept track.
#include <gtest/gtest.h>
#include <regex>

#include "core/encode/encodemodel.h"
#include "core/encode/tracklist.h"
#include "core/format/utf8.h"
#include "core/messages.h"
#include "core/settings/profile.h"

using namespace vennaro;
using namespace vennaro::encode;

namespace {

// Handed to the text functions, where it decides the unit: 160000 bytes read as 156.25 KiB.
constexpr std::uint64_t kTarget = 700ull * 1024 * 1024;  // read in binary units

// Ten seconds: English AAC and German AC-3 (bitrates known), English and
// forced German SubRip, French PGS, an ASS track with its font, three chapters.
ProbeInfo film()
{
    // The tests index into these vectors: audio[1] is stream 2 and subtitles[0] is stream 3,
    // because the video takes index 0 and the audio comes first.
    ProbeInfo p;
    p.durationMicros = 10000000;
    p.video.index = 0;
    p.video.codec = "h264";
    // The fifth value is the bitrate. For ten seconds, 128000 bits per second make 160000 bytes,
    // and 448000 make 560000.
    p.audio = {
        {1, "aac", 48000, 2, 128000, "eng", 0, "", true, false},
        {2, "ac3", 48000, 6, 448000, "deu", 0, "", false, false},
    };
    // One track of pictures among three of text: PGS is what MP4 and AVI have to turn down while
    // the others are converted or written beside.
    p.subtitles = {{3, "subrip", "eng", "", true, false, 0},
                   {4, "subrip", "deu", "", false, true, 0},
                   {5, "hdmv_pgs_subtitle", "fra", "", false, false, 0},
                   {6, "ass", "eng", "", false, false, 514}};
    p.chapters = {{0, 3000000, "One"}, {3000000, 6000000, "Two"}, {6000000, 10000000, "Three"}};
    // 3000 bytes are 2.9297 KiB, and the tests expect 2.92: the digits are cut, not rounded.
    p.attachments = {{7, "font.ttf", "application/x-truetype-font", 3000}};
    return p;
}

// Turns the written form, such as "eng,4", into a choice. A text that does not parse fails the
// test and yields a default choice, as a function with a return value cannot use ASSERT.
TrackChoice choice(const char* text)
{
    auto parsed = parseTrackChoice(text);
    EXPECT_TRUE(std::holds_alternative<TrackChoice>(parsed)) << text;
    return std::holds_alternative<TrackChoice>(parsed) ? std::get<TrackChoice>(parsed) : TrackChoice{};
}

// Fixes what the cases share: 128 kbps for encoded audio, and an output path whose stem "film"
// reappears in the names of subtitle files written beside an AVI.
TrackList listFor(Container container, AudioMode audio, const char* audioTracks, const char* subtitles,
                  const ProbeInfo& info = film())
{
    return trackList(info, {container, audio, 128, choice(audioTracks), choice(subtitles), "/out/film.x"});
}

// The part of a row the tests compare, with its text already rendered, so that whole tables can be
// matched by one EXPECT_EQ.
struct Row {
    int stream;
    bool kept;
    bool keepable;
    std::string text;
    bool operator==(const Row&) const = default;
};

// Lets the test library print a row when a comparison fails. The flags come out as 1 and 0.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << "{" << r.stream << ", " << r.kept << ", " << r.keepable << ", \"" << r.text << "\"}";
}

// Flattens the list in its own order, so a comparison also checks that the rows follow the film's
// streams.
std::vector<Row> rowsOf(const TrackList& list)
{
    std::vector<Row> rows;
    for (const TrackRow& r : list.rows)
        rows.push_back({r.stream, r.kept, r.keepable, r.text(kTarget)});
    return rows;
}

// The same for the lines below the tracks, which tell of chapters and attached files and cannot be
// ticked.
std::vector<std::string> moreOf(const TrackList& list)
{
    std::vector<std::string> lines;
    for (const TrackExtra& e : list.more)
        lines.push_back(e.text(kTarget));
    return lines;
}

// Compares whole lists, then checks them against planTracks with the same input, so that what the
// dialog shows and what an encode would do cannot drift apart.
TEST(TrackList, ARowForEveryTrackInEachContainerAndChoice)
{
    // 128 kbps for ten seconds is 156.25 KiB; the AC-3 track's 448 kbps 546.87 KiB.
    const std::string measured = " \u2014 size measured when encoding";
    // Goes on a track that the choice names and AVI could hold, but that loses its place to an
    // earlier one. Such a row is not kept and still keepable, so it can be ticked instead.
    const std::string aviKeepsOne = " (AVI keeps one: its players play the first)";
    struct Case {
        const char* name;
        Container container;
        AudioMode audio;
        const char* audioTracks;
        const char* subtitles;
        std::vector<Row> rows;
        std::vector<std::string> more;
    };
    // Encoded tracks cost 128 kbps whatever their channels, so 2.0 and 5.1 show the same 156.25
    // KiB; copied ones cost their own bitrate. Beside an AVI, the first English subtitle takes
    // film.eng.srt and the second becomes film.2.eng.srt. With subtitles set to "none" each text
    // row shows the plain film.srt, a name that may repeat because none of them is kept. In
    // "eng,4" the language brings streams 3 and 6, and the number adds 4.
    const Case cases[] = {
        {"MKV keeps every track",
         Container::Mkv,
         AudioMode::Encode,
         "all",
         "all",
         {{1, true, true, "English, AAC 2.0, as AAC 2.0 at 128 kbps \u2014 156.25 KiB"},
          {2, true, true, "German, AC-3 5.1, as AAC 5.1 at 128 kbps \u2014 156.25 KiB"},
          {3, true, true, "English, SubRip, copied" + measured},
          {4, true, true, "German (forced), SubRip, copied" + measured},
          {5, true, true, "French, PGS, copied" + measured},
          {6, true, true, "English, ASS, copied" + measured}},
         {"3 chapters, kept", "1 attached file, kept \u2014 2.92 KiB"}},
        {"MKV copies: each track by its own bitrate",
         Container::Mkv,
         AudioMode::Copy,
         "all",
         "none",
         {{1, true, true, "English, AAC 2.0, copied \u2014 156.25 KiB"},
          {2, true, true, "German, AC-3 5.1, copied \u2014 546.87 KiB"},
          {3, false, true, "English, SubRip, copied" + measured},
          {4, false, true, "German (forced), SubRip, copied" + measured},
          {5, false, true, "French, PGS, copied" + measured},
          {6, false, true, "English, ASS, copied" + measured}},
         {"3 chapters, kept", "1 attached file, kept \u2014 2.92 KiB"}},
        {"MP4: text as mov_text, no pictures, no fonts",
         Container::Mp4,
         AudioMode::Encode,
         "all",
         "all",
         {{1, true, true, "English, AAC 2.0, as AAC 2.0 at 128 kbps \u2014 156.25 KiB"},
          {2, true, true, "German, AC-3 5.1, as AAC 5.1 at 128 kbps \u2014 156.25 KiB"},
          {3, true, true, "English, SubRip, as mov_text" + measured},
          {4, true, true, "German (forced), SubRip, as mov_text" + measured},
          {5, false, false, "French, PGS \u2014 MP4 cannot hold it"},
          {6, true, true, "English, ASS, as mov_text" + measured}},
         {"3 chapters, kept", "1 attached file \u2014 MP4 cannot hold it"}},
        {"MP4, one language: the other says how it would be kept",
         Container::Mp4,
         AudioMode::Copy,
         "deu",
         "none",
         {{1, false, true, "English, AAC 2.0, copied \u2014 156.25 KiB"},
          {2, true, true, "German, AC-3 5.1, copied \u2014 546.87 KiB"},
          {3, false, true, "English, SubRip, as mov_text" + measured},
          {4, false, true, "German (forced), SubRip, as mov_text" + measured},
          {5, false, false, "French, PGS \u2014 MP4 cannot hold it"},
          {6, false, true, "English, ASS, as mov_text" + measured}},
         {"3 chapters, kept", "1 attached file \u2014 MP4 cannot hold it"}},
        {"AVI: one audio track, text subtitles beside",
         Container::Avi,
         AudioMode::Encode,
         "all",
         "all",
         {{1, true, true, "English, AAC 2.0, as MP3 2.0 at 128 kbps \u2014 156.25 KiB"},
          {2, false, true, "German, AC-3 5.1, as MP3 2.0 at 128 kbps \u2014 156.25 KiB" + aviKeepsOne},
          {3, true, true, "English, SubRip, beside as film.eng.srt" + measured},
          {4, true, true, "German (forced), SubRip, beside as film.deu.srt" + measured},
          {5, false, false, "French, PGS \u2014 AVI cannot hold it"},
          {6, true, true, "English, ASS, beside as film.2.eng.srt" + measured}},
         {"3 chapters \u2014 AVI cannot hold them", "1 attached file \u2014 AVI cannot hold it"}},
        {"AVI, a stream number: that one instead of the first, copied as AVI can",
         Container::Avi,
         AudioMode::Copy,
         "2",
         "none",
         {{1, false, false, "English, AAC 2.0 \u2014 AVI cannot hold it as it is"},
          {2, true, true, "German, AC-3 5.1, copied \u2014 546.87 KiB"},
          {3, false, true, "English, SubRip, beside as film.srt" + measured},
          {4, false, true, "German (forced), SubRip, beside as film.srt" + measured},
          {5, false, false, "French, PGS \u2014 AVI cannot hold it"},
          {6, false, true, "English, ASS, beside as film.srt" + measured}},
         {"3 chapters \u2014 AVI cannot hold them", "1 attached file \u2014 AVI cannot hold it"}},
        {"MKV, nothing chosen: every track could be kept",
         Container::Mkv,
         AudioMode::Encode,
         "none",
         "none",
         {{1, false, true, "English, AAC 2.0, as AAC 2.0 at 128 kbps \u2014 156.25 KiB"},
          {2, false, true, "German, AC-3 5.1, as AAC 5.1 at 128 kbps \u2014 156.25 KiB"},
          {3, false, true, "English, SubRip, copied" + measured},
          {4, false, true, "German (forced), SubRip, copied" + measured},
          {5, false, true, "French, PGS, copied" + measured},
          {6, false, true, "English, ASS, copied" + measured}},
         {"3 chapters, kept", "1 attached file, kept \u2014 2.92 KiB"}},
        {"MKV, stream numbers and a language",
         Container::Mkv,
         AudioMode::Encode,
         "2",
         "eng,4",
         {{1, false, true, "English, AAC 2.0, as AAC 2.0 at 128 kbps \u2014 156.25 KiB"},
          {2, true, true, "German, AC-3 5.1, as AAC 5.1 at 128 kbps \u2014 156.25 KiB"},
          {3, true, true, "English, SubRip, copied" + measured},
          {4, true, true, "German (forced), SubRip, copied" + measured},
          {5, false, true, "French, PGS, copied" + measured},
          {6, true, true, "English, ASS, copied" + measured}},
         {"3 chapters, kept", "1 attached file, kept \u2014 2.92 KiB"}},
        {"no audio at all: the audio tracks cannot be ticked",
         Container::Mkv,
         AudioMode::None,
         "all",
         "3",
         {{1, false, false, "English, AAC 2.0 \u2014 the audio is set to None"},
          {2, false, false, "German, AC-3 5.1 \u2014 the audio is set to None"},
          {3, true, true, "English, SubRip, copied" + measured},
          {4, false, true, "German (forced), SubRip, copied" + measured},
          {5, false, true, "French, PGS, copied" + measured},
          {6, false, true, "English, ASS, copied" + measured}},
         {"3 chapters, kept", "1 attached file, kept \u2014 2.92 KiB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackList list = listFor(c.container, c.audio, c.audioTracks, c.subtitles);
        EXPECT_EQ(rowsOf(list), c.rows);
        EXPECT_EQ(moreOf(list), c.more);
        // The flag follows from container and audio mode alone: it is set for AVI even when one
        // track is chosen, and unset when there is no audio to limit.
        EXPECT_EQ(list.oneAudio, c.container == Container::Avi && c.audio != AudioMode::None);
        // The choices above name no stream the film lacks. A track the container refuses is told
        // in its row and is not a problem of the list.
        EXPECT_TRUE(list.problem.empty()) << list.problem;
        // What the rows keep is what the plan keeps.
        const auto plan = planTracks(
            film(), {c.container, c.audio, 128, choice(c.audioTracks), choice(c.subtitles), "/out/film.x"});
        // Stops here if planning failed, because std::get on the other alternative would throw.
        ASSERT_TRUE(std::holds_alternative<TrackPlan>(plan));
        // Audio and subtitle rows are counted together. For AVI with "all" that is one audio track
        // and three subtitles, those written beside included: four on both sides.
        std::size_t kept = 0;
        for (const TrackRow& r : list.rows)
            kept += r.kept;
        EXPECT_EQ(kept, std::get<TrackPlan>(plan).audio.size() + std::get<TrackPlan>(plan).subtitles.size());
    }
}

// A bitrate of 0 means unknown: the row must then promise no size, neither 0 KiB nor a guess from
// other tracks.
TEST(TrackList, WhatTheProbeCannotTellIsLeftToTheEncode)
{
    // A changed copy of the film, in which the German track becomes DTS without a bitrate.
    ProbeInfo p = film();
    p.audio[1].codec = "dts";
    p.audio[1].bitsPerSecond = 0;  // Matroska often says nothing of it
    const TrackList copied = listFor(Container::Mkv, AudioMode::Copy, "all", "none", p);
    EXPECT_EQ(copied.rows[1].text(kTarget), "German, DTS 5.1, copied \u2014 size measured when encoding");
    // The number is missing as well as its text, so a caller adding up sizes can tell unknown from
    // zero.
    EXPECT_FALSE(copied.rows[1].bytes);
    // MP4 takes DTS only re-encoded: as it is, it cannot be kept.
    const TrackList mp4 = listFor(Container::Mp4, AudioMode::Copy, "all", "none", p);
    // In copy mode keepable means keepable unchanged. The row loses its "copied" and its size and
    // gives the reason instead.
    EXPECT_EQ(rowsOf(mp4)[1], (Row{2, false, false, "German, DTS 5.1 \u2014 MP4 cannot hold it as it is"}));
    // One track MP4 cannot take does not drag the others out: the AAC track is still kept.
    EXPECT_TRUE(mp4.rows[0].kept);
}

// Covers the three forms of the summary: a plain count when everything is kept, "n of m" when
// something is left out, and "no" when the film has none.
TEST(TrackList, SummaryCountsWhatIsKept)
{
    ProbeInfo silent = film();
    silent.audio.clear();
    silent.subtitles.clear();
    // Cutting to one leaves the English AAC track and the English SubRip track, for the singular
    // forms.
    ProbeInfo single = film();
    single.audio.resize(1);
    single.subtitles.resize(1);
    // The noun follows the film's total and not the kept number, hence "0 of 1 subtitle" but "0 of
    // 4 subtitles". It makes no difference whether a track was left out by choice or by the
    // container: MP4 with "all" gives 3 of 4.
    const struct {
        TrackList list;
        const char* summary;
    } cases[] = {
        {listFor(Container::Mkv, AudioMode::Encode, "all", "all"), "Tracks: 2 audio, 4 subtitles"},
        {listFor(Container::Mkv, AudioMode::Encode, "1", "none"), "Tracks: 1 of 2 audio, 0 of 4 subtitles"},
        {listFor(Container::Mp4, AudioMode::Encode, "all", "all"), "Tracks: 2 audio, 3 of 4 subtitles"},
        {listFor(Container::Avi, AudioMode::Encode, "all", "all"), "Tracks: 1 of 2 audio, 3 of 4 subtitles"},
        {listFor(Container::Mkv, AudioMode::Encode, "all", "all", single), "Tracks: 1 audio, 1 subtitle"},
        {listFor(Container::Mkv, AudioMode::Encode, "all", "none", single), "Tracks: 1 audio, 0 of 1 subtitle"},
        {listFor(Container::Mkv, AudioMode::Encode, "all", "all", silent), "Tracks: no audio, no subtitles"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.list.summary(), c.summary);
}

// Goes the way back, from ticked stream numbers to a choice. The present choice survives if it
// keeps the same tracks; otherwise the result is "all", "none" or a list of numbers.
TEST(TrackList, TickedRowsMakeTheChoice)
{
    const TrackList mkv = listFor(Container::Mkv, AudioMode::Encode, "all", "all");
    const TrackList mp4 = listFor(Container::Mp4, AudioMode::Encode, "eng", "none");
    const TrackList avi = listFor(Container::Avi, AudioMode::Encode, "all", "none");
    // The cases refer to the three lists above and do not copy them, so those have to outlive the
    // table.
    const struct {
        const char* name;
        const TrackList& list;
        TrackKind kind;
        // Stream numbers, not positions in the list, and in no particular order: {6, 3} must come
        // out as "3,6".
        std::vector<int> ticked;
        // The choice the list was made with. It decides whether the old wording can stay: ticking
        // stream 1 in the AVI list is what "all" already keeps there, so "all" remains.
        const char* present;
        // For MP4 subtitles, 3, 4 and 6 are what can be held, so ticking them reads as "all"
        // although the PGS track stays out. Ticking 3 and 5 drops the 5 and gives "3".
        const char* made;
    } cases[] = {
        {"nothing changed: the choice stays", mkv, TrackKind::Audio, {1, 2}, "all", "all"},
        {"one left out", mkv, TrackKind::Audio, {2}, "all", "2"},
        {"none ticked", mkv, TrackKind::Audio, {}, "all", "none"},
        {"subtitles in the film's order", mkv, TrackKind::Subtitle, {6, 3}, "all", "3,6"},
        {"a language kept as written while it keeps the same", mp4, TrackKind::Audio, {1}, "eng", "eng"},
        {"every track MP4 can hold is all of them", mp4, TrackKind::Subtitle, {3, 4, 6}, "none", "all"},
        {"a row that cannot be kept is never chosen", mp4, TrackKind::Subtitle, {3, 5}, "none", "3"},
        {"AVI's first, unchanged", avi, TrackKind::Audio, {1}, "all", "all"},
        {"AVI's second instead", avi, TrackKind::Audio, {2}, "all", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trackChoiceText(choiceKeeping(c.list, c.kind, c.ticked, choice(c.present))), c.made);
    }
}

// A remembered stream number another film had: the list says so, shows
// what the rest keeps, and OK makes a choice this film can take.
TEST(TrackList, AStreamTheFilmLacks)
{
    // Stream 2 exists and 9 does not, so one choice tests both the complaint and what still works.
    const TrackList list = listFor(Container::Mkv, AudioMode::Encode, "2,9", "all");
    EXPECT_EQ(list.problem, "stream 9 is no audio track of this film; its audio tracks are 1 and 2");
    EXPECT_FALSE(list.rows[0].kept);
    // The usable half of the choice still counts, although the list reports a problem.
    EXPECT_TRUE(list.rows[1].kept);
    // Stream 2 is what the list already keeps, yet the old wording must not survive as "eng" does
    // above: it would carry the 9 along.
    EXPECT_EQ(trackChoiceText(choiceKeeping(list, TrackKind::Audio, {2}, choice("2,9"))), "2");
}

// What another film and the settings file take of a choice: words, never
// one film's stream numbers.
TEST(TrackList, ChoicesAreCarriedInWords)
{
    const ProbeInfo tagged = film();
    // Two tags that are hard to put in words: an empty one, which becomes "und", and one that is
    // not a language code a choice accepts.
    ProbeInfo odd = film();
    odd.audio[0].language = "";
    odd.audio[1].language = "english";
    // Words follow the order of the choice, so "2,1" gives "deu,eng". In "ger,4" stream 4 is
    // tagged deu, which "ger" already covers, so nothing is added. If a single stream cannot be
    // named, the whole choice widens to "all": for "1,2" in the odd film, "und" alone would
    // silently lose the second track.
    const struct {
        const char* name;
        // A reference to one of the two films above, which must live as long as the table.
        const ProbeInfo& info;
        TrackKind kind;
        const char* choice;
        const char* words;
    } cases[] = {
        {"a stream: its language", tagged, TrackKind::Audio, "2", "deu"},
        {"streams in the choice's order", tagged, TrackKind::Audio, "2,1", "deu,eng"},
        {"a language and a stream of it: once", tagged, TrackKind::Subtitle, "ger,4", "ger"},
        {"two streams of one language: once", tagged, TrackKind::Subtitle, "3,6", "eng"},
        {"words stay as written", tagged, TrackKind::Audio, "fra,deu", "fra,deu"},
        {"none stays none", tagged, TrackKind::Audio, "none", "none"},
        {"an untagged track", odd, TrackKind::Audio, "1", "und"},
        {"a tag no choice can name: all", odd, TrackKind::Audio, "1,2", "all"},
        {"a stream the film lacks: all", tagged, TrackKind::Audio, "9", "all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trackChoiceText(choiceInWords(choice(c.choice), c.kind, c.info)), c.words);
    }
    // Settings that remembered stream numbers read as every track.
    for (const auto& [stored, read] : {std::pair{"2", "all"}, {"eng,3", "all"}, {"deu", "deu"}, {"none", "none"}}) {
        SCOPED_TRACE(stored);
        // The same text is stored for audio and subtitles. A number anywhere in it discards the
        // whole value: "eng,3" reads as "all", not as "eng".
        const EncodeChoices c = loadEncodeChoices(
            ProfileFile::parse(std::string("[Encode]\nAudioTracks=") + stored + "\nSubtitles=" + stored + "\n"));
        EXPECT_EQ(trackChoiceText(c.choices.audioTracks), read);
        EXPECT_EQ(trackChoiceText(c.choices.subtitles), read);
    }
}

// Titles and tags are anybody's bytes: one short line of valid UTF-8.
TEST(TrackList, HostileTitlesAndTagsStayOneShortLine)
{
    // Spoils a title, a language tag and a codec name in turn, since each of them finds its way
    // into a row's text.
    ProbeInfo p = film();
    // A line break, a control character and an invalid byte come first, so they survive the
    // shortening; the 5000 letters after them force it.
    p.audio[0].title = "Director\n\x01\xff" + std::string(5000, 'x');
    p.audio[1].language = "d\ne";
    // The first two bytes begin a three-byte character that never ends. The length is given so
    // that exactly those two are taken, and each must be named as a lone byte.
    p.subtitles[0].title = std::string("\xe2\x80", 2) + "\r\t\u202eevil";
    // A codec without a known display name is shown by its own name, so that has to be shortened
    // too.
    p.subtitles[1].codec = std::string(3000, 'q') + "\n";
    const TrackList list = listFor(Container::Mkv, AudioMode::Encode, "all", "all", p);
    for (const TrackRow& r : list.rows) {
        const std::string text = r.text(kTarget);
        SCOPED_TRACE(text);
        // Shortening must not cut through a character, which would leave invalid bytes at the end.
        EXPECT_TRUE(isUtf8(text));
        EXPECT_EQ(text.find_first_of("\n\r\t\x01"), std::string::npos);
        // Counted in bytes over the whole row, label, title and size together, against inputs of
        // 3000 and 5000 characters.
        EXPECT_LT(text.size(), 250u);
    }
    // Just the beginning is compared, because the long title is cut somewhere after it.
    EXPECT_TRUE(list.rows[0].title.starts_with("Director\\n\\x01\\xff")) << list.rows[0].title;
    EXPECT_NE(list.rows[1].label.find("d\\ne"), std::string::npos) << list.rows[1].label;
    // A mark that would turn the rest of the row around is only named.
    EXPECT_EQ(list.rows[2].title, "\\xe2\\x80\\r\\t\\u202eevil");
}

// A user's text on one line, as it is written: what would break the line
// or turn its direction shows as its number, every character stays.
TEST(ShownText, OneLineInItsOwnDirection)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"a\nb\tc\r", "a\\nb\\tc\\r"},
        {"\x01\x7f", "\\x01\\x7f"},
        {"\xff\xc3", "\\xff\\xc3"},
        {"\u202eevil", "\\u202eevil"},
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"\xc2\x85next", "\\u0085next"},
        {"\u2066x\u2069\u200f", "\\u2066x\\u2069\\u200f"},
        {"Gr\u00fc\u00dfe \u65e5\u672c \U0001f600", "Gr\u00fc\u00dfe \u65e5\u672c \U0001f600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.in), c.out);
}

// ---- the forecast counts every kept track ----------------------------------

const char* kTwoLanguages = R"({"streams":[
    {"index":0,"codec_type":"video","width":640,"height":360,"avg_frame_rate":"25/1"},
    {"index":1,"codec_type":"audio","codec_name":"aac","sample_rate":"48000","channels":2,"bit_rate":"128000",
     "tags":{"language":"eng"}},
    {"index":2,"codec_type":"audio","codec_name":"ac3","sample_rate":"48000","channels":6,"bit_rate":"448000",
     "tags":{"language":"deu"}},
    {"index":3,"codec_type":"subtitle","codec_name":"subrip","tags":{"language":"eng"}}],
    "format":{"duration":"600.000000"}})";

// Takes the number from the sentence the user sees, so a new wording of the forecast needs a new
// pattern here. Without a match the test fails and -1 comes back, which avoids converting an empty
// string.
long videoKbps(const EncodeModel& m)
{
    // Kept in a variable because the match holds positions inside this string and is read after
    // the search.
    const std::string text = m.forecast().text;
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex("^About (\\d+) kbps of video"))) << text;
    return match.empty() ? -1 : std::stol(match[1]);
}

// Brings a model to the point where it can forecast: film, probe result, target, audio mode. The
// probe comes from the text above, so no film has to exist at the path.
EncodeModel twoLanguages(AudioMode audio)
{
    EncodeModel m;
    m.setFilm("/films/two.mkv");
    const auto probed = parseProbe(kTwoLanguages);
    EXPECT_TRUE(std::holds_alternative<ProbeInfo>(probed));
    // Throws if parsing failed, which ends the test, as the check before it merely records the
    // failure.
    m.filmRead(std::get<ProbeInfo>(probed), 100000000);
    EXPECT_TRUE(m.chooseTarget("cd700"));
    m.chooseAudio(audio);
    return m;
}

// Measures the tracks indirectly: the video rate without audio minus the rate with the chosen
// tracks must be about what those tracks take.
TEST(EncodeForecast, EveryKeptTrackCounts)
{
    struct Case {
        const char* name;
        AudioMode audio;
        const char* audioTracks;
        // Encoded tracks count 128 each, whatever their source; copied ones their own rate, so
        // both together are 128 + 448 = 576.
        int audioKbps;  // what the kept tracks take together
        // Widens the upper bound, as each track also costs the container something.
        int tracks;
    } cases[] = {
        {"both re-encoded", AudioMode::Encode, "all", 256, 2},
        {"English alone", AudioMode::Encode, "1", 128, 1},
        {"German alone, by its language", AudioMode::Encode, "deu", 128, 1},
        {"no audio track", AudioMode::Encode, "none", 0, 0},
        {"both copied, each by its bitrate", AudioMode::Copy, "all", 576, 2},
        {"the AC-3 track copied alone", AudioMode::Copy, "2", 448, 1},
    };
    // The yardstick for the cases: the same film and target with the audio set to None.
    EncodeModel silent = twoLanguages(AudioMode::None);
    const long all = videoKbps(silent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeModel m = twoLanguages(c.audio);
        m.chooseTracks(choice(c.audioTracks), choice("all"));
        // What the tracks take comes off what the video may have (its aim, 99 % of that), and each
        // track's share of the container.
        const long left = videoKbps(m);
        // For both tracks re-encoded the difference must lie between 253 (99 % of 256, cut to a
        // whole number) and 264 (256 + 4 for each of two tracks). With no track both bounds are 0,
        // so the rate must equal the yardstick exactly.
        EXPECT_GE(all - left, static_cast<long>(c.audioKbps * 0.99)) << left;
        EXPECT_LE(all - left, c.audioKbps + 4 * c.tracks) << left;
        EXPECT_TRUE(m.forecast().possible);
    }
}

// Walks the path of the dialog: take the list from the model, tick rows, turn them into a choice,
// hand it back, and see summary, forecast and saved settings follow.
TEST(EncodeForecast, LeavingATrackOutGivesTheVideoMore)
{
    EncodeModel m = twoLanguages(AudioMode::Encode);
    // Read before the choice changes, as the later comparison needs the old rate.
    const long both = videoKbps(m);
    EXPECT_EQ(m.tracksSummary(), "Tracks: 2 audio, 1 subtitle");
    const TrackList list = m.trackList();
    // Just the audio is chosen anew; the subtitle choice is passed back as it is, because
    // chooseTracks takes both.
    m.chooseTracks(choiceKeeping(list, TrackKind::Audio, {2}, m.audioTracks), m.subtitles);
    EXPECT_EQ(trackChoiceText(m.audioTracks), "2");
    EXPECT_EQ(m.tracksSummary(), "Tracks: 1 of 2 audio, 1 subtitle");
    // Dropping a 128 kbps track should free about that much. The bound of 120 leaves room for
    // rounding and for the video's 99 % aim.
    EXPECT_GT(videoKbps(m), both + 120);
    // For this film the exact stream number stays in use; the words are made just for saving.
    EXPECT_EQ(trackChoiceText(m.choices().audioTracks), "2");
    // The choice is remembered with the others, in words another film takes.
    EXPECT_EQ(trackChoiceText(m.choicesToSave().choices.audioTracks), "deu");
}

// Other tracks are another encode: the last result goes; the same ones keep it.
TEST(EncodeForecast, ChosenTracksClearTheLastResult)
{
    EncodeModel m = twoLanguages(AudioMode::Encode);
    m.encodeEnded(Outcome::Fits, Report{}, "", "/films/out.mkv");
    // Must hold before going on: with an empty result from the start, the last check would pass
    // without anything having been cleared.
    ASSERT_FALSE(m.result().text.empty());
    // Equal to the choice already in force, so choosing again, as on an OK without changes, must
    // not count as a change.
    m.chooseTracks(choice("all"), choice("all"));
    EXPECT_FALSE(m.result().text.empty());
    // Just the subtitles differ now, and that is enough to clear the result.
    m.chooseTracks(choice("all"), choice("none"));
    EXPECT_TRUE(m.result().text.empty());
}

// A remembered stream number this film lacks: no Start, and why.
TEST(EncodeForecast, AStreamTheFilmLacksIsSaid)
{
    EncodeModel m = twoLanguages(AudioMode::Encode);
    // The film ends at stream 3. Stream 2 is valid, but one unknown number makes the whole encode
    // impossible instead of being skipped.
    m.chooseTracks(choice("2,7"), choice("all"));
    const Forecast f = m.forecast();
    EXPECT_FALSE(f.possible);
    // The same words as the track list's problem, here as a full sentence with a capital and a
    // full stop, in place of the usual "About ... kbps" text.
    EXPECT_EQ(f.text, "Stream 7 is no audio track of this film; its audio tracks are 1 and 2.");
}

}  // namespace

// The track plan: which streams of a film each container keeps and how,
// what is left out and why, the choices' texts, ffmpeg's arguments and the
// kept streams' bytes.
#include <gtest/gtest.h>
#include <set>
#include <tuple>

#include "core/encode/tracks.h"

using namespace vennaro;
using namespace vennaro::encode;

namespace {

// Two sound languages, two SubRip tracks, a PGS track, an ASS track with
// its font, three chapters; ten seconds.
ProbeInfo film()
{
    // The expected numbers throughout the tests lean on these values: stream 0 is the picture, 1
    // and 2 the sound, 3 to 6 the subtitles and 7 the font. Changing an index, a flag, a title or
    // the ten seconds here breaks expected texts, argument lists and byte counts far below.
    ProbeInfo p;
    p.durationMicros = 10000000;
    p.video.index = 0;
    p.video.codec = "h264";
    // The two tracks differ in what the plans must decide on: AVI refuses to copy the AAC but
    // takes the AC-3, six channels have to become two for MP3, and only the first carries the
    // default flag.
    p.audio = {
        {1, "aac", 48000, 2, 128000, "eng", 0, "Stereo", true, false},
        {2, "ac3", 48000, 6, 448000, "deu", 0, "Deutsch", false, false},
    };
    // The flags come after the title: English is the default track and German the forced one,
    // which must come back as the dispositions "default" and "forced" in ffmpeg's arguments and as
    // "(forced)" in the summary.
    SubtitleInfo eng{3, "subrip", "eng", "", true, false, 0};
    SubtitleInfo deu{4, "subrip", "deu", "Forced", false, true, 0};
    SubtitleInfo pgs{5, "hdmv_pgs_subtitle", "fra", "", false, false, 0};
    // The last number counts as bytes of the track beside its packets: the cost test adds 514 when
    // the ASS track is copied into MKV, and leaves it out when the track becomes mov_text or a
    // file beside the film.
    SubtitleInfo ass{6, "ass", "eng", "Signs", false, false, 514};
    p.subtitles = {eng, deu, pgs, ass};
    // The chapters follow one another without gaps and end with the film. Their titles are 3, 3
    // and 5 bytes long, which gives the 11 title bytes the cost test expects.
    p.chapters = {{0, 3000000, "One"}, {3000000, 6000000, "Two"}, {6000000, 10000000, "Three"}};
    // The name has 8 bytes and the type 27, which is where the cost test's 8 + 27 tag bytes come
    // from; the 3000 is the size of the file itself.
    p.attachments = {{7, "font.ttf", "application/x-truetype-font", 3000}};
    return p;
}

// Turns a choice's text into a TrackChoice for tests that are not about parsing. A text that does
// not parse fails the test with that text in the message.
TrackChoice choice(const char* text)
{
    // GoogleTest's ASSERT macros return without a value, so a helper that returns one has to use
    // EXPECT and go on. The default TrackChoice stands in after a failure, since std::get on the
    // wrong alternative would throw and hide the message.
    auto parsed = parseTrackChoice(text);
    EXPECT_TRUE(std::holds_alternative<TrackChoice>(parsed)) << text;
    return std::holds_alternative<TrackChoice>(parsed) ? std::get<TrackChoice>(parsed) : TrackChoice{};
}

// Plans for one container and expects success, so refusals are tested by calling planTracks
// directly. The default film is a temporary that lives to the end of the full expression with the
// call. The default output matters only where names beside the film are checked, so those tests
// pass their own.
TrackPlan plan(Container container, AudioMode audio, const char* audioTracks, const char* subtitles,
               const ProbeInfo& info = film(), const std::string& output = "/out/film.x")
{
    // The 128 is the audio rate in kbps, given here once for the tests that use this helper: it
    // returns as "128k" in the arguments, "at 128 kbps" in the summary and 160000 bytes for ten
    // seconds in the cost.
    const auto p = planTracks(info, {container, audio, 128, choice(audioTracks), choice(subtitles), output});
    // GoogleTest evaluates the streamed part only when the check fails, so std::get<std::string>
    // runs just when the variant holds the refusal and does not throw on a good plan.
    EXPECT_TRUE(std::holds_alternative<TrackPlan>(p)) << std::get<std::string>(p);
    return std::holds_alternative<TrackPlan>(p) ? std::get<TrackPlan>(p) : TrackPlan{};
}

using Strings = std::vector<std::string>;

// Runs one film through a table of containers, audio modes and choices, and compares what is kept,
// in order, with what is reported as left out or unmatched. A stream that disappears without a
// line about it fails here.
TEST(TrackPlan, WhatEachContainerKeepsForEachChoice)
{
    using W = SubtitleWay;
    // A kept audio track cut down to what the table checks. The defaulted comparison lets
    // EXPECT_EQ compare whole vectors, so the order of the tracks in the output is checked along
    // with their number and their copy flag.
    struct Audio {
        int source;
        bool copy;
        bool operator==(const Audio&) const = default;
    };
    // The same for a kept subtitle track. The suffix stays empty unless the track is written as a
    // file beside the film.
    struct Subtitle {
        int source;
        SubtitleWay way;
        std::string suffix;
        bool operator==(const Subtitle&) const = default;
    };
    // One row: the request, then the expected plan. The members are filled by position, so a new
    // one has to be added to the rows in the same place.
    struct Case {
        const char* name;
        Container container;
        AudioMode mode;
        const char* audioTracks;
        const char* subtitles;
        std::vector<Audio> audio;
        std::vector<Subtitle> subtitlesKept;
        // Chapters and attachments are compared by count alone. In these rows a container either
        // takes all three chapters and the font or none of them, so the numbers are 3 or 0 and 1
        // or 0.
        std::size_t chapters;
        std::size_t attachments;
        // The expected lines come in a fixed order: audio, subtitles, chapters, attached files.
        // Within the subtitles, "not chosen" comes before what the container cannot hold, as in
        // the row that picks stream 5 for MP4.
        Strings leftOut;
        // Requested languages that matched nothing. They are kept apart from leftOut because they
        // describe the request and not a stream of the film.
        Strings unmatched;
    };
    // Most reasons in the table concern a single stream, so their common beginning is written
    // once. Lines with a larger count are spelled out, because the noun and "it" or "them" change
    // with the number.
    const std::string one = "left out: 1 ";
    // Two AVI rows show how its single audio track is picked. When encoding, the first in the
    // chosen order wins: "deu,eng" gives stream 2. When copying, tracks AVI cannot hold are passed
    // over first: "all" skips the AAC in stream 1 and takes the AC-3 in stream 2. A list also sets
    // the output's order, so "ger,1" gives streams 2 and 1, with "ger" matching the tag "deu".
    // Suffixes depend on how many files are written: three need languages, while one is just
    // ".srt".
    const Case cases[] = {
        {"MKV keeps everything",
         Container::Mkv,
         AudioMode::Encode,
         "all",
         "all",
         {{1, false}, {2, false}},
         {{3, W::Copy, ""}, {4, W::Copy, ""}, {5, W::Copy, ""}, {6, W::Copy, ""}},
         3,
         1,
         {},
         {}},
        {"MKV copies every audio track",
         Container::Mkv,
         AudioMode::Copy,
         "all",
         "all",
         {{1, true}, {2, true}},
         {{3, W::Copy, ""}, {4, W::Copy, ""}, {5, W::Copy, ""}, {6, W::Copy, ""}},
         3,
         1,
         {},
         {}},
        {"MP4: text as mov_text, no pictures, no fonts",
         Container::Mp4,
         AudioMode::Encode,
         "all",
         "all",
         {{1, false}, {2, false}},
         {{3, W::ToMovText, ""}, {4, W::ToMovText, ""}, {6, W::ToMovText, ""}},
         3,
         0,
         {one + "PGS subtitle track (MP4 cannot hold it)", one + "attached file (MP4 cannot hold it)"},
         {}},
        {"AVI: one audio track, text beside",
         Container::Avi,
         AudioMode::Encode,
         "all",
         "all",
         {{1, false}},
         {{3, W::Beside, ".eng.srt"}, {4, W::Beside, ".deu.srt"}, {6, W::Beside, ".2.eng.srt"}},
         0,
         0,
         {one + "audio track (AVI keeps one: its players play the first)",
          one + "PGS subtitle track (AVI cannot hold it)", "left out: 3 chapters (AVI cannot hold them)",
          one + "attached file (AVI cannot hold it)"},
         {}},
        {"AVI: the first chosen, one file beside",
         Container::Avi,
         AudioMode::Encode,
         "deu,eng",
         "deu",
         {{2, false}},
         {{4, W::Beside, ".srt"}},
         0,
         0,
         {one + "audio track (AVI keeps one: its players play the first)", "left out: 3 subtitle tracks (not chosen)",
          "left out: 3 chapters (AVI cannot hold them)", one + "attached file (AVI cannot hold it)"},
         {}},
        {"AVI copies the first it can hold as it is",
         Container::Avi,
         AudioMode::Copy,
         "all",
         "none",
         {{2, true}},
         {},
         0,
         0,
         {one + "AAC audio track (AVI cannot hold it as it is)", "left out: 4 subtitle tracks (not chosen)",
          "left out: 3 chapters (AVI cannot hold them)", one + "attached file (AVI cannot hold it)"},
         {}},
        {"the list's order, no subtitles",
         Container::Mkv,
         AudioMode::Encode,
         "deu,eng",
         "none",
         {{2, false}, {1, false}},
         {},
         3,
         1,
         {"left out: 4 subtitle tracks (not chosen)"},
         {}},
        {"no audio",
         Container::Mkv,
         AudioMode::None,
         "all",
         "all",
         {},
         {{3, W::Copy, ""}, {4, W::Copy, ""}, {5, W::Copy, ""}, {6, W::Copy, ""}},
         3,
         1,
         {"left out: 2 audio tracks (not chosen)"},
         {}},
        {"no audio tracks chosen",
         Container::Mp4,
         AudioMode::Copy,
         "none",
         "eng",
         {},
         {{3, W::ToMovText, ""}, {6, W::ToMovText, ""}},
         3,
         0,
         {"left out: 2 audio tracks (not chosen)", "left out: 2 subtitle tracks (not chosen)",
          one + "attached file (MP4 cannot hold it)"},
         {}},
        {"a chosen picture track MP4 cannot hold",
         Container::Mp4,
         AudioMode::Copy,
         "all",
         "5",
         {{1, true}, {2, true}},
         {},
         3,
         0,
         {"left out: 3 subtitle tracks (not chosen)", one + "PGS subtitle track (MP4 cannot hold it)",
          one + "attached file (MP4 cannot hold it)"},
         {}},
        {"stream numbers and a language's other code",
         Container::Mkv,
         AudioMode::Copy,
         "ger,1",
         "6,DEU",
         {{2, true}, {1, true}},
         {{6, W::Copy, ""}, {4, W::Copy, ""}},
         3,
         1,
         {"left out: 2 subtitle tracks (not chosen)"},
         {}},
        {"languages the film has not",
         Container::Mkv,
         AudioMode::Encode,
         "fra",
         "eng,und",
         {{1, false}, {2, false}},
         {{3, W::Copy, ""}, {6, W::Copy, ""}},
         3,
         1,
         {"left out: 2 subtitle tracks (not chosen)"},
         {"no French audio in this film: all its audio kept", "no subtitle track is in und"}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure inside the loop body; the line number alone would be
        // the same for each row.
        SCOPED_TRACE(c.name);
        const TrackPlan p = plan(c.container, c.mode, c.audioTracks, c.subtitles);
        // Copies just the compared members out of the plan, so the table need not repeat labels
        // and other details that have tests of their own.
        std::vector<Audio> audio;
        for (const auto& a : p.audio)
            audio.push_back({a.source, a.copy});
        EXPECT_EQ(audio, c.audio);
        std::vector<Subtitle> subtitles;
        for (const auto& s : p.subtitles)
            subtitles.push_back({s.source, s.way, s.besideSuffix});
        EXPECT_EQ(subtitles, c.subtitlesKept);
        EXPECT_EQ(p.chapters.size(), c.chapters);
        EXPECT_EQ(p.attachments.size(), c.attachments);
        // The reasons are compared as finished sentences, which covers the grouping, the singular
        // or plural and the container's name together. A change of wording in the plan has to be
        // made in these tables too.
        EXPECT_EQ(p.leftOutTexts(), c.leftOut);
        EXPECT_EQ(p.unmatched, c.unmatched);
    }
}

// A choice in words meets a film without those languages, as a choice
// made on one film does on the next: the sound is kept whole rather than
// lost, subtitles in other languages are not wanted, and either is said.
TEST(TrackPlan, LanguagesTheFilmLacks)
{
    // The three films are named variables because the table rows hold references to them; a
    // temporary bound in a row's place could be gone or copied unnoticed when a member is changed.
    const ProbeInfo tagged = film();
    ProbeInfo untagged = film();
    // The single track has an empty language tag, so no named language can match it. It must still
    // be kept when French is asked for, since otherwise the film would lose its sound.
    untagged.audio = {{1, "aac", 48000, 2, 0, "", 0, "", true, false}};
    ProbeInfo silent = film();
    silent.audio.clear();
    // The rows separate a full miss from a partial one. If no item matches, the line uses language
    // names and tells the outcome: "fra,spa,fre" names French once, as "fra" and "fre" are the
    // same language. If one matches, as in "fra,deu", the missing one is given by its code, and
    // the fallback to all the audio does not happen. A film without sound also gets the short
    // line, because there is nothing to fall back on.
    const struct {
        const char* name;
        const ProbeInfo& info;
        // With AudioMode::None the audio list is not held against the film: "fra" then gives
        // neither a track nor a line about French.
        AudioMode mode;
        const char* audioTracks;
        const char* subtitles;
        std::vector<int> audio;
        std::vector<int> subtitlesKept;
        Strings lines;
    } cases[] = {
        {"a language it has: that alone", tagged, AudioMode::Encode, "deu", "none", {2}, {}, {}},
        {"a language it lacks: all its audio",
         tagged,
         AudioMode::Copy,
         "fra",
         "none",
         {1, 2},
         {},
         {"no French audio in this film: all its audio kept"}},
        {"an untagged track for any language",
         untagged,
         AudioMode::Encode,
         "fra",
         "none",
         {1},
         {},
         {"no French audio in this film: all its audio kept"}},
        {"several it lacks, one of them twice",
         tagged,
         AudioMode::Encode,
         "fra,spa,fre",
         "none",
         {1, 2},
         {},
         {"no French or Spanish audio in this film: all its audio kept"}},
        {"untagged asked of tagged tracks",
         tagged,
         AudioMode::Encode,
         "und",
         "none",
         {1, 2},
         {},
         {"no untagged audio in this film: all its audio kept"}},
        {"one of two it has: that one, the other named",
         tagged,
         AudioMode::Encode,
         "fra,deu",
         "none",
         {2},
         {},
         {"no audio track is in fra"}},
        {"a film without sound keeps none",
         silent,
         AudioMode::Encode,
         "fra",
         "none",
         {},
         {},
         {"no audio track is in fra"}},
        {"no audio asked for: none", tagged, AudioMode::None, "fra", "none", {}, {}, {}},
        {"subtitles it lacks: none",
         tagged,
         AudioMode::Encode,
         "all",
         "ita",
         {1, 2},
         {},
         {"no Italian subtitles in this film: none kept"}},
        {"subtitles, one of two it has",
         tagged,
         AudioMode::Encode,
         "all",
         "ita,deu",
         {1, 2},
         {4},
         {"no subtitle track is in ita"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MKV can hold every stream of these films, so whatever is missing from the plan was
        // dropped by the choice and not by the container.
        const TrackPlan p = plan(Container::Mkv, c.mode, c.audioTracks, c.subtitles, c.info);
        std::vector<int> audio, subtitles;
        for (const auto& a : p.audio)
            audio.push_back(a.source);
        for (const auto& s : p.subtitles)
            subtitles.push_back(s.source);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(subtitles, c.subtitlesKept);
        EXPECT_EQ(p.unmatched, c.lines);
    }
}

TEST(TrackPlan, LeftOutGroupsEqualReasons)
{
    // The film is rebuilt with several tracks of one codec beside single ones, so that both the
    // merging of equal reasons and the splitting of different ones show up in the counts.
    ProbeInfo p = film();
    // Two DTS tracks, one TrueHD and one AAC: MP4 must refuse the first three when copying and
    // keep the AAC, which therefore appears in no line.
    p.audio = {{1, "dts", 48000, 6, 0, "eng", 0, "", true, false},
               {2, "dts", 48000, 6, 0, "deu", 0, "", false, false},
               {3, "truehd", 48000, 8, 0, "eng", 0, "", false, false},
               {4, "aac", 48000, 2, 0, "eng", 0, "", false, false}};
    // The three kinds of subtitles fare differently: AVI can hold none of them, while MKV takes
    // the DVD and DVB pictures and refuses EIA-608.
    p.subtitles = {{5, "dvd_subtitle", "eng", "", false, false, 0},
                   {6, "dvd_subtitle", "deu", "", false, false, 0},
                   {7, "dvb_subtitle", "eng", "", false, false, 0},
                   {8, "eia_608", "eng", "", false, false, 0}};
    // One chapter instead of three brings out the singular, "1 chapter (AVI cannot hold it)".
    p.chapters.resize(1);
    // A second file brings out the plural for attachments. The two are counted together although
    // their names and types differ.
    p.attachments.push_back({9, "b.otf", "", 10});
    // Encoding makes the source codec irrelevant, so the three audio tracks beyond AVI's one share
    // a line that names no codec. The subtitles fail because of their codec, so they are grouped
    // by it: two DVD tracks in one line, DVB and EIA-608 in a line each.
    EXPECT_EQ(
        plan(Container::Avi, AudioMode::Encode, "all", "all", p).leftOutTexts(),
        (Strings{"left out: 3 audio tracks (AVI keeps one: its players play the first)",
                 "left out: 2 DVD subtitle tracks (AVI cannot hold them)",
                 "left out: 1 DVB subtitle track (AVI cannot hold it)",
                 "left out: 1 EIA-608 subtitle track (AVI cannot hold it)", "left out: 1 chapter (AVI cannot hold it)",
                 "left out: 2 attached files (AVI cannot hold them)"}));
    // When copying, the codec is the reason, so the DTS and TrueHD tracks get separate lines and
    // the wording gains "as they are" or "as it is". No chapter line appears because MP4 holds
    // chapters, and the unchosen subtitles are counted together whatever their codecs.
    EXPECT_EQ(
        plan(Container::Mp4, AudioMode::Copy, "all", "none", p).leftOutTexts(),
        (Strings{"left out: 2 DTS audio tracks (MP4 cannot hold them as they are)",
                 "left out: 1 TrueHD audio track (MP4 cannot hold it as it is)",
                 "left out: 4 subtitle tracks (not chosen)", "left out: 2 attached files (MP4 cannot hold them)"}));
    // Matroska takes pictures as they are, and not every kind of captions.
    EXPECT_EQ(plan(Container::Mkv, AudioMode::Copy, "all", "all", p).leftOutTexts(),
              (Strings{"left out: 1 EIA-608 subtitle track (MKV cannot hold it)"}));
}

TEST(TrackPlan, StreamNumbersMustBeTracksOfTheFilm)
{
    // A number must name a track of the right kind, not just a stream that exists: 3 is a subtitle
    // track, 0 the picture and 2 a sound track. One bad number refuses the whole list, even beside
    // an item that matches, as in "eng,0" and "3,77".
    struct Case {
        const char* audio;
        const char* subtitles;
        const char* refusal;
    } cases[] = {
        {"3", "all", "stream 3 is no audio track of this film; its audio tracks are 1 and 2"},
        {"eng,0", "all", "stream 0 is no audio track of this film; its audio tracks are 1 and 2"},
        {"all", "2", "stream 2 is no subtitle track of this film; its subtitle tracks are 3, 4, 5 and 6"},
        {"all", "3,77", "stream 77 is no subtitle track of this film; its subtitle tracks are 3, 4, 5 and 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Calls planTracks itself, because the plan helper would record the expected refusal as a
        // failure.
        const auto p =
            planTracks(film(), {Container::Mkv, AudioMode::Encode, 128, choice(c.audio), choice(c.subtitles), "f.mkv"});
        // ASSERT leaves the test here if a plan came back, since the std::get on the next line
        // would throw.
        ASSERT_TRUE(std::holds_alternative<std::string>(p));
        EXPECT_EQ(std::get<std::string>(p), c.refusal);
    }
    // Removing the first audio track leaves stream 2 alone, so the refusal has to change from "its
    // audio tracks are" to "its audio track is". The empty film after it has no number to offer
    // and gets "it has none".
    ProbeInfo silent = film();
    silent.audio.erase(silent.audio.begin());
    // checkTrackChoice answers for one kind of track without a container or an audio mode. Its
    // result compares equal to the refusal's text and converts to false when there is nothing to
    // refuse.
    EXPECT_EQ(checkTrackChoice(choice("1"), TrackKind::Audio, silent),
              "stream 1 is no audio track of this film; its audio track is 2");
    silent.audio.clear();
    EXPECT_EQ(checkTrackChoice(choice("1"), TrackKind::Audio, silent),
              "stream 1 is no audio track of this film; it has none");
    // Languages are no refusal: a film without one keeps none of that kind, and says so.
    EXPECT_FALSE(checkTrackChoice(choice("fra,jpn"), TrackKind::Audio, silent));
}

TEST(TrackChoiceText, ParsesAndRefuses)
{
    using K = TrackChoice::Kind;
    // Each row holds a text, the choice it must parse to and the form it is written back in. The
    // two texts differ where the input is loose: spaces are trimmed, letters lowered and leading
    // zeros dropped, so " ALL " becomes "all" and "007" becomes "7". A two-letter code stays as
    // given: "de" is not turned into "deu" here.
    struct Good {
        const char* text;
        TrackChoice choice;
        const char* written;
    } good[] = {
        {"all", {K::All, {}}, "all"},
        {" ALL ", {K::All, {}}, "all"},
        {"none", {K::None, {}}, "none"},
        {"eng", {K::List, {"eng"}}, "eng"},
        {"eng,deu", {K::List, {"eng", "deu"}}, "eng,deu"},
        {"ENG, de ,3", {K::List, {"eng", "de", 3}}, "eng,de,3"},
        {"2,1", {K::List, {2, 1}}, "2,1"},
        {"007", {K::List, {7}}, "7"},
        {"und", {K::List, {"und"}}, "und"},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.text);
        const auto parsed = parseTrackChoice(g.text);
        // Has to hold before the std::get calls below; the refusal is read for the message only if
        // the check fails.
        ASSERT_TRUE(std::holds_alternative<TrackChoice>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<TrackChoice>(parsed), g.choice);
        // Writes the expected choice, not the parsed one, so a mistake in parsing does not also
        // show up as a mistake in writing.
        EXPECT_EQ(trackChoiceText(g.choice), g.written);
        // Written and read again, it is the same choice.
        EXPECT_EQ(std::get<TrackChoice>(parseTrackChoice(trackChoiceText(g.choice))), g.choice);
    }
    // The refusals quote the user's item, so the table also fixes how it is made printable: a line
    // break becomes \n and the lone byte E9, which is not valid UTF-8, becomes \xe9, while the
    // valid two-byte letter stays as it is. Repeats are found after normalising, so "ENG" repeats
    // "eng" and "03" repeats "3", yet the message shows the item as typed. The number of twenty
    // nines does not fit in 64 bits and must be refused, not wrapped round.
    struct Bad {
        const char* text;
        const char* refusal;
    } bad[] = {
        {"", "give all, none, or a list of languages and stream numbers such as eng,deu or 1,3"},
        {"  ", "give all, none, or a list of languages and stream numbers such as eng,deu or 1,3"},
        {"eng,,deu", "an empty item in the list 'eng,,deu'"},
        {"eng,", "an empty item in the list 'eng,'"},
        {",1", "an empty item in the list ',1'"},
        {"english", "'english' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"e", "'e' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"-1", "'-1' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"1.5", "'1.5' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"eng;deu", "'eng;deu' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"d\xc3\xa9u", "'d\xc3\xa9u' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"en\ng", "'en\\ng' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"d\xe9u", "'d\\xe9u' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number"},
        {"123456", "'123456' is too large for a stream number"},
        {"99999999999999999999", "'99999999999999999999' is too large for a stream number"},
        {"eng,all", "'all' stands alone, not in a list"},
        {"none,1", "'none' stands alone, not in a list"},
        {"eng,ENG", "'ENG' is listed twice"},
        {"3,03", "'03' is listed twice"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        const auto parsed = parseTrackChoice(b.text);
        // The parser must return text here and not a best guess, because one wrong item refuses
        // the whole list. ASSERT keeps the std::get below from throwing.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), b.refusal);
    }
}

TEST(TrackPlan, NamesLabelsAndSummary)
{
    // Both three-letter codes of a language give the same name, as "deu" and "ger" do, and case
    // does not matter. A code without a known name is shown as it stands, with control characters
    // escaped since it comes from the film's tags: a tab in "x\ty" is written as \t. An empty tag
    // and "und" both count as unknown.
    struct Name {
        const char* code;
        const char* name;
    } names[] = {{"eng", "English"}, {"en", "English"},        {"ENG", "English"},
                 {"deu", "German"},  {"ger", "German"},        {"fre", "French"},
                 {"dut", "Dutch"},   {"cze", "Czech"},         {"gre", "Greek"},
                 {"chi", "Chinese"}, {"jpn", "Japanese"},      {"heb", "Hebrew"},
                 {"tlh", "tlh"},     {"", "Unknown language"}, {"und", "Unknown language"},
                 {"x\ty", "x\\ty"}};
    for (const auto& n : names)
        EXPECT_EQ(trackLanguage(n.code), n.name) << n.code;
    // The PCM variants share one title, so sample format and byte order are dropped. A codec
    // without a title of its own keeps ffmpeg's name, as "wmav2" does.
    struct Codec {
        const char* codec;
        const char* title;
    } codecs[] = {{"ac3", "AC-3"},      {"eac3", "E-AC-3"},   {"dts", "DTS"},       {"aac", "AAC"},
                  {"mp3", "MP3"},       {"flac", "FLAC"},     {"opus", "Opus"},     {"vorbis", "Vorbis"},
                  {"truehd", "TrueHD"}, {"pcm_s16le", "PCM"}, {"pcm_s24be", "PCM"}, {"wmav2", "wmav2"}};
    for (const auto& c : codecs)
        EXPECT_EQ(audioCodecName(c.codec), c.title) << c.codec;
    // A count of 0 gives an empty text, not a false layout. Three channels are given as a plain
    // count, because the number alone does not tell 2.1 from 3.0.
    const std::pair<int, const char*> layouts[] = {{0, ""},           {1, "1.0"}, {2, "2.0"},
                                                   {3, "3 channels"}, {6, "5.1"}, {8, "7.1"}};
    for (const auto& [channels, layout] : layouts)
        EXPECT_EQ(channelLayout(channels), layout) << channels;

    // Listing German first must put it first in the plan, so audio[0] is stream 2 and the summary
    // follows the same order.
    const TrackPlan mkv = plan(Container::Mkv, AudioMode::Copy, "deu,eng", "all");
    EXPECT_EQ(mkv.audio[0].label, "German, AC-3 5.1, copied");
    // Forced tracks are marked after their language, but the tracks' own titles, such as "Signs",
    // do not appear. Chapters and attached files share the last sentence.
    EXPECT_EQ(mkv.summary(), "Audio: German, AC-3 5.1, copied; English, AAC 2.0, copied. Subtitles: English, SubRip, "
                             "copied; German (forced), SubRip, copied; French, PGS, copied; English, ASS, copied. 3 "
                             "chapters, 1 attached file.");
    // AAC keeps the source's channels, so 5.1 stays 5.1. With no attachment kept, the last
    // sentence names the chapters alone.
    const TrackPlan mp4 = plan(Container::Mp4, AudioMode::Encode, "all", "none");
    EXPECT_EQ(mp4.summary(), "Audio: English, AAC 2.0, as AAC 2.0 at 128 kbps; German, AC-3 5.1, as AAC 5.1 at 128 "
                             "kbps. Subtitles: none. 3 chapters.");
    // The output path matters here: the names beside the film are built from it and shown without
    // the folder. The chosen order puts German first, and the second English file gets the 2.
    const TrackPlan avi = plan(Container::Avi, AudioMode::Encode, "deu", "deu,eng", film(), "/out/film.avi");
    EXPECT_EQ(avi.summary(), "Audio: German, AC-3 5.1, as MP3 2.0 at 128 kbps. Subtitles: German (forced), SubRip, "
                             "beside as film.deu.srt; English, SubRip, beside as film.eng.srt; English, ASS, beside as "
                             "film.2.eng.srt.");
    // With nothing kept, both lists say "none" and the sentence on chapters and files is dropped,
    // not written with zeros.
    EXPECT_EQ(plan(Container::Avi, AudioMode::None, "all", "none").summary(), "Audio: none. Subtitles: none.");
}

TEST(TrackPlan, FilesBesideTheFilmHaveUniqueNames)
{
    // A lone file needs no language. Among several, a tag is used if it looks like a language
    // code, and a repeat is numbered within its language: the third "eng" gets ".3.eng.srt"
    // although it is the fourth track. Tracks without a usable tag take their place in the list
    // instead, so an empty tag, "eng" and "und" give ".1.srt", ".eng.srt" and ".3.srt".
    struct Case {
        Strings languages;
        Strings suffixes;
    } cases[] = {
        {{"eng"}, {".srt"}},
        {{""}, {".srt"}},
        {{"eng", "deu"}, {".eng.srt", ".deu.srt"}},
        {{"eng", "eng", "deu", "eng"}, {".eng.srt", ".2.eng.srt", ".deu.srt", ".3.eng.srt"}},
        {{"", "eng", "und"}, {".1.srt", ".eng.srt", ".3.srt"}},
        {{"ENG", "deu"}, {".eng.srt", ".deu.srt"}},
        // Whatever a file says, its names stay in the folder.
        {{"../x", "e/g", ".", "english"}, {".1.srt", ".2.srt", ".3.srt", ".4.srt"}},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the first expected suffix serves as the label; several rows
        // share one, and the compared lists in the message tell them apart.
        SCOPED_TRACE(c.suffixes.front());
        ProbeInfo p = film();
        p.subtitles.clear();
        // The stream numbers start at 10, well away from the suffix numbers 1 to 4, so a suffix
        // made from a stream number instead of a position would be noticed.
        for (std::size_t k = 0; k < c.languages.size(); ++k)
            p.subtitles.push_back({static_cast<int>(10 + k), "subrip", c.languages[k], "", false, false, 0});
        const TrackPlan t = plan(Container::Avi, AudioMode::Encode, "all", "all", p);
        Strings suffixes;
        // A set drops duplicates, so equal sizes below mean that no two tracks would write to the
        // same file. This holds independently of the exact suffixes in the table.
        std::set<std::string> unique;
        for (const auto& s : t.subtitles) {
            suffixes.push_back(s.besideSuffix);
            unique.insert(s.besideSuffix);
            // A slash in a suffix would move the file to another folder, and the suffix comes
            // partly from tags inside the film, such as "../x" in the last row.
            EXPECT_EQ(s.besideSuffix.find('/'), std::string::npos);
        }
        EXPECT_EQ(suffixes, c.suffixes);
        EXPECT_EQ(unique.size(), suffixes.size());
    }
    // besidePath is tested with a suffix alone, apart from any plan. It must replace the last
    // extension of the file name and no more: "film.cd1.avi" keeps its ".cd1". The dot in the
    // folder "/a.b" must not be taken for the start of an extension when the file has none.
    KeptSubtitle s;
    s.besideSuffix = ".eng.srt";
    EXPECT_EQ(besidePath("/out/film.avi", s), "/out/film.eng.srt");
    EXPECT_EQ(besidePath("/out/film.cd1.avi", s), "/out/film.cd1.eng.srt");
    EXPECT_EQ(besidePath("film.avi", s), "film.eng.srt");
    EXPECT_EQ(besidePath("/a.b/film", s), "/a.b/film.eng.srt");
}

TEST(TrackPlan, SecondPassArguments)
{
    // The lists are compared whole, so order counts. The -map pairs come first and fix the
    // output's streams: audio, subtitles, attachments. The options after them count per type
    // within the output, not the input, so German kept alone is a:0 though it is mapped from 0:2.
    // Flags are written even when there are none, as "0", because ffmpeg would otherwise carry
    // over the source's. MP4 gets the title as handler_name, the other two containers as title.
    ProbeInfo p = film();
    // Raises the German track above 48 kHz, so that the AVI list has to contain -ar with 48000.
    // The MKV list has no such option: there the rate is left to the encoder.
    p.audio[1].sampleRate = 96000;
    // MKV: each track encoded in the output's order, its tags and flags; fonts and chapters.
    EXPECT_EQ(streamArguments(plan(Container::Mkv, AudioMode::Encode, "all", "all", p)), (Strings{"-map",
                                                                                                  "0:1",
                                                                                                  "-map",
                                                                                                  "0:2",
                                                                                                  "-map",
                                                                                                  "0:3",
                                                                                                  "-map",
                                                                                                  "0:4",
                                                                                                  "-map",
                                                                                                  "0:5",
                                                                                                  "-map",
                                                                                                  "0:6",
                                                                                                  "-map",
                                                                                                  "0:7",
                                                                                                  "-c:a:0",
                                                                                                  "aac",
                                                                                                  "-b:a:0",
                                                                                                  "128k",
                                                                                                  "-metadata:s:a:0",
                                                                                                  "language=eng",
                                                                                                  "-metadata:s:a:0",
                                                                                                  "title=Stereo",
                                                                                                  "-disposition:a:0",
                                                                                                  "default",
                                                                                                  "-c:a:1",
                                                                                                  "aac",
                                                                                                  "-b:a:1",
                                                                                                  "128k",
                                                                                                  "-metadata:s:a:1",
                                                                                                  "language=deu",
                                                                                                  "-metadata:s:a:1",
                                                                                                  "title=Deutsch",
                                                                                                  "-disposition:a:1",
                                                                                                  "0",
                                                                                                  "-c:s:0",
                                                                                                  "copy",
                                                                                                  "-metadata:s:s:0",
                                                                                                  "language=eng",
                                                                                                  "-disposition:s:0",
                                                                                                  "default",
                                                                                                  "-c:s:1",
                                                                                                  "copy",
                                                                                                  "-metadata:s:s:1",
                                                                                                  "language=deu",
                                                                                                  "-metadata:s:s:1",
                                                                                                  "title=Forced",
                                                                                                  "-disposition:s:1",
                                                                                                  "forced",
                                                                                                  "-c:s:2",
                                                                                                  "copy",
                                                                                                  "-metadata:s:s:2",
                                                                                                  "language=fra",
                                                                                                  "-disposition:s:2",
                                                                                                  "0",
                                                                                                  "-c:s:3",
                                                                                                  "copy",
                                                                                                  "-metadata:s:s:3",
                                                                                                  "language=eng",
                                                                                                  "-metadata:s:s:3",
                                                                                                  "title=Signs",
                                                                                                  "-disposition:s:3",
                                                                                                  "0",
                                                                                                  "-c:t",
                                                                                                  "copy",
                                                                                                  "-map_chapters",
                                                                                                  "0",
                                                                                                  "-map_metadata",
                                                                                                  "0"}));
    // MP4, German first, copied; text as mov_text.
    EXPECT_EQ(streamArguments(plan(Container::Mp4, AudioMode::Copy, "deu", "4", p)), (Strings{"-map",
                                                                                              "0:2",
                                                                                              "-map",
                                                                                              "0:4",
                                                                                              "-c:a:0",
                                                                                              "copy",
                                                                                              "-metadata:s:a:0",
                                                                                              "language=deu",
                                                                                              "-metadata:s:a:0",
                                                                                              "handler_name=Deutsch",
                                                                                              "-disposition:a:0",
                                                                                              "0",
                                                                                              "-c:s:0",
                                                                                              "mov_text",
                                                                                              "-metadata:s:s:0",
                                                                                              "language=deu",
                                                                                              "-metadata:s:s:0",
                                                                                              "handler_name=Forced",
                                                                                              "-disposition:s:0",
                                                                                              "forced",
                                                                                              "-map_chapters",
                                                                                              "0",
                                                                                              "-map_metadata",
                                                                                              "0"}));
    // AVI: MP3 in two channels at 48 kHz at most, padded; no flags, no subtitles inside, no chapters.
    EXPECT_EQ(streamArguments(plan(Container::Avi, AudioMode::Encode, "deu", "all", p)),
              (Strings{"-map",
                       "0:2",
                       "-c:a:0",
                       "libmp3lame",
                       "-b:a:0",
                       "128k",
                       "-ac:a:0",
                       "2",
                       "-ar:a:0",
                       "48000",
                       "-filter:a:0",
                       "aresample=async=1:first_pts=0",
                       "-metadata:s:a:0",
                       "language=deu",
                       "-metadata:s:a:0",
                       "title=Deutsch",
                       "-map_chapters",
                       "-1",
                       "-map_metadata",
                       "0"}));
    // A font without a name or type still goes in: Matroska refuses one without.
    p.attachments = {{7, "", "", 10}, {8, "Font.OTF", "", 10}};
    // Everything but the attachments is emptied, so that the expected list shows their arguments
    // alone. The missing chapters also turn -map_chapters into -1, even in MKV.
    p.audio.clear();
    p.subtitles.clear();
    p.chapters.clear();
    // The first file gets a name from its stream number and the general type for unknown bytes.
    // The second keeps its own name, so only the type is added, found from its extension whatever
    // its case. The t:0 and t:1 count attachments in the output, while 0:7 and 0:8 are the input's
    // streams.
    EXPECT_EQ(streamArguments(plan(Container::Mkv, AudioMode::Encode, "all", "all", p)),
              (Strings{"-map", "0:7", "-map", "0:8", "-c:t", "copy", "-metadata:s:t:0", "filename=attachment7",
                       "-metadata:s:t:0", "mimetype=application/octet-stream", "-metadata:s:t:1",
                       "mimetype=application/vnd.ms-opentype", "-map_chapters", "-1", "-map_metadata", "0"}));
}

TEST(TrackPlan, SubtitlesBesideTheFilm)
{
    // AVI takes no subtitles inside, so the three text tracks become files, and the PGS track,
    // which is no text, gets no run.
    const TrackPlan avi = plan(Container::Avi, AudioMode::Encode, "all", "all");
    const auto runs = besideArguments(avi, "ffmpeg", "-in.mkv", "/out/film.avi");
    // The beginning that the runs share. The "file:" prefix makes ffmpeg take the name as a path
    // on disk, whatever it starts with or contains; the input "-in.mkv" is chosen to look like an
    // option. With -y an existing file is overwritten, and -nostdin keeps ffmpeg from waiting for
    // an answer.
    const Strings start = {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-v", "error", "-y", "-i", "file:-in.mkv"};
    // Builds the expected command for one stream. The span goes in after the input, where ffmpeg
    // reads -ss and -t as options of the output; before -i they would act on the input instead.
    const auto run = [&](int stream, const std::string& name, Strings span = {}) {
        Strings a = start;
        a.insert(a.end(), {"-map", "0:" + std::to_string(stream)});
        a.insert(a.end(), span.begin(), span.end());
        a.insert(a.end(), {"-c:s", "srt", "-f", "srt", "file:" + name});
        return a;
    };
    // One run of ffmpeg per file, in the plan's order, with names made from the output path and
    // the suffixes in the plan.
    EXPECT_EQ(runs, (std::vector<Strings>{run(3, "/out/film.eng.srt"), run(4, "/out/film.deu.srt"),
                                          run(6, "/out/film.2.eng.srt")}));
    // A part's own, timed from its start.
    const auto part = besideArguments(avi, "ffmpeg", "-in.mkv", "/out/film.cd2.avi", Span{305250000, 4000001});
    // Indexing an empty vector is undefined, so the size has to be asserted before part[0] is
    // read.
    ASSERT_EQ(part.size(), 3u);
    // The span is in microseconds, a start and a length: 305250000 becomes 305.250000 and 4000001
    // becomes 4.000001. Six decimals keep the last microsecond, which a shorter form would round
    // away.
    EXPECT_EQ(part[0], run(3, "/out/film.cd2.eng.srt", {"-ss", "305.250000", "-t", "4.000001"}));
    // Nothing beside a film in a container that holds its subtitles.
    EXPECT_TRUE(besideArguments(plan(Container::Mkv, AudioMode::Encode, "all", "all"), "ffmpeg", "a", "b.mkv").empty());
}

TEST(TrackCost, EveryKeptByteCounts)
{
    // Measured bytes and packets by stream number. The subtitle sums are small and distinct, so
    // that a stream counted twice or left out changes the totals.
    const PacketSums sums = {{0, {900000, 250}}, {1, {160000, 469}}, {2, {560000, 313}}, {3, {300, 10}},
                             {4, {200, 5}},      {5, {40000, 20}},   {6, {900, 12}}};
    // One row: what is planned, then the expected cost. The frames of the first audio track stand
    // in audioFrames, while those of further tracks are counted in more.
    struct Case {
        const char* name;
        Container container;
        AudioMode mode;
        // What is written beside the film is kept apart from the other three byte counts, because
        // those files take no room in the film itself.
        std::uint64_t audioBytes, subtitleBytes, attachmentBytes, audioFrames, besideBytes;
        MoreStreams more;
        // Counts the streams that join the picture, attachments included: MKV has 2 audio, 4
        // subtitle and 1 attached, which makes 7; MP4 has 2 and 3, which makes 5.
        int streams;
    };
    // Encoded audio is worked out, not measured: 128000 bits a second for 10 seconds is 160000
    // bytes. Its frames are rounded up: 480000 samples are 468.75 AAC frames, so 469, and 416.67
    // MP3 frames, so 417. A mov_text packet adds 4 bytes, so ten packets of 300 bytes cost 340. In
    // a file beside the film a packet adds 64, so the same track costs 940.
    const Case cases[] = {
        // Copied: the packets; ASS's styles too; the font; chapters' titles "One", "Two", "Three".
        {"MKV copied",
         Container::Mkv,
         AudioMode::Copy,
         160000 + 560000,
         300 + 200 + 40000 + 900 + 514,
         3000,
         469,
         0,
         {1, 313, 4, 47, 3, 11, 1, 8 + 27},
         7},
        // 128 kbps for ten seconds each; 48 kHz AAC in frames of 1024.
        {"MP4 encoded",
         Container::Mp4,
         AudioMode::Encode,
         2 * 160000,
         (300 + 4 * 10) + (200 + 4 * 5) + (900 + 4 * 12),
         0,
         469,
         0,
         {1, 469, 3, 27, 3, 11, 0, 0},
         5},
        // MP3 in frames of 1152; the subtitles are files of their own.
        {"AVI encoded",
         Container::Avi,
         AudioMode::Encode,
         160000,
         0,
         0,
         417,
         (300 + 640) + (200 + 320) + (900 + 768),
         {},
         1},
        {"AVI copied", Container::Avi, AudioMode::Copy, 560000, 0, 0, 313, 940 + 520 + 1668, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackPlan p = plan(c.container, c.mode, "all", "all");
        const auto cost = trackCost(p, sums, 10000000);
        // Stops before the std::get below if the cost came back as a message, and prints that
        // message.
        ASSERT_TRUE(std::holds_alternative<TrackCost>(cost)) << std::get<std::string>(cost);
        const TrackCost& t = std::get<TrackCost>(cost);
        EXPECT_EQ(t.audioBytes, c.audioBytes);
        EXPECT_EQ(t.subtitleBytes, c.subtitleBytes);
        EXPECT_EQ(t.attachmentBytes, c.attachmentBytes);
        // The total must leave out besideBytes. In the AVI rows it is therefore the audio alone,
        // although three subtitle files are written.
        EXPECT_EQ(t.bytes(), c.audioBytes + c.subtitleBytes + c.attachmentBytes);
        EXPECT_EQ(t.audioFrames, c.audioFrames);
        EXPECT_EQ(t.besideBytes, c.besideBytes);
        const MoreStreams& m = t.more;
        // std::tie compares the members in pairs without copying them. A member added to
        // MoreStreams stays unchecked until it is named on both sides here.
        EXPECT_EQ(std::tie(m.audioTracks, m.audioFrames, m.subtitleTracks, m.subtitlePackets, m.chapters,
                           m.chapterTitleBytes, m.attachments, m.attachmentTagBytes),
                  std::tie(c.more.audioTracks, c.more.audioFrames, c.more.subtitleTracks, c.more.subtitlePackets,
                           c.more.chapters, c.more.chapterTitleBytes, c.more.attachments, c.more.attachmentTagBytes));
        EXPECT_EQ(t.streams, c.streams);
        // True for the encoding rows as well: their audio needs no measuring, but the subtitles
        // they keep do.
        EXPECT_TRUE(needsPacketSums(p));
    }
    // A copied stream that was not measured is named.
    PacketSums missing = sums;
    // Stream 1 is still measured, so the message has to name stream 2 and not simply the first
    // copied track.
    missing.erase(2);
    EXPECT_EQ(std::get<std::string>(trackCost(plan(Container::Mkv, AudioMode::Copy, "all", "none"), missing, 10000000)),
              "stream 2 was not measured");
    // Stream 2 is still missing from the sums, but this plan encodes the audio and does not need
    // it, so the message must be about stream 4.
    missing.erase(4);
    EXPECT_EQ(std::get<std::string>(trackCost(plan(Container::Mkv, AudioMode::Encode, "all", "4"), missing, 10000000)),
              "stream 4 was not measured");
    // Encoded audio alone needs no measuring.
    const TrackPlan encoded = plan(Container::Mkv, AudioMode::Encode, "all", "none");
    // needsPacketSums and trackCost have to agree: when the first says no, the second must succeed
    // with an empty table, as the next check shows.
    EXPECT_FALSE(needsPacketSums(encoded));
    EXPECT_TRUE(std::holds_alternative<TrackCost>(trackCost(encoded, {}, 10000000)));
}

TEST(TrackCost, EveryStreamSummedFromOneListing)
{
    // The option csv=p=0 drops the section name from ffprobe's lines, leaving "stream,size", the
    // form that sumAllPackets reads below.
    EXPECT_EQ(packetSumArguments("ffprobe", "-a.mkv"),
              (Strings{"ffprobe", "-v", "error", "-hide_banner", "-show_entries", "packet=stream_index,size", "-of",
                       "csv=p=0", "file:-a.mkv"}));
    // Besides plain lines, the text has a trailing comma, a carriage return and an empty line,
    // which must be accepted without adding a packet. The sums are 1500 bytes in two packets for
    // stream 0, 50 in two for stream 1 and 7 in one for stream 3.
    const std::string csv = "0,1000\n1,20\n3,7,\n1,30\r\n\n0,500\n";
    const auto sums = sumAllPackets(csv);
    ASSERT_TRUE(sums);
    // The loop below visits only the streams that were found, so a lost stream would pass it
    // unseen; the count catches that.
    ASSERT_EQ(sums->size(), 3u);
    // Checks the sums of the single pass against sumPackets, which reads the same text for one
    // stream, so the two readers cannot drift apart on the odd lines.
    for (const auto& [stream, sum] : *sums) {
        // The same as one stream's sum.
        const auto one = sumPackets(csv, stream);
        ASSERT_TRUE(one);
        EXPECT_EQ(sum.bytes, one->bytes);
        EXPECT_EQ(sum.packets, one->packets);
    }
    // These two fixed numbers guard against both readers being wrong in the same way: 20 + 30
    // bytes for stream 1, and two packets, 1000 and 500, for stream 0.
    EXPECT_EQ(sums->at(1).bytes, 50u);
    EXPECT_EQ(sums->at(0).packets, 2u);
    // An empty listing is a valid answer with no streams, unlike a broken one, which gives no
    // result.
    EXPECT_TRUE(sumAllPackets("")->empty());
    // One unreadable line spoils the whole listing, even after a good one as in the last text,
    // because a sum that skipped it would be too small without saying so. Negative sizes and
    // stream numbers are refused as well.
    for (const char* bad : {"0,x\n", "garbage\n", "1,-5\n", "-1,5\n", "0,1\n,2\n"})
        EXPECT_FALSE(sumAllPackets(bad)) << bad;
}

}  // namespace

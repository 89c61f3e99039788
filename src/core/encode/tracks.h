// Which streams of a film an encode keeps beside the video, how, what it
// leaves out and why, and what the kept ones cost.
//
// By default every stream the container can hold is kept, and nothing is
// left out without being named:
//   MKV  every audio track, every subtitle track as it is, chapters,
//        attached files (fonts)
//   MP4  every audio track, text subtitles as mov_text, chapters
//   AVI  one audio track (players play the first), text subtitles beside
//        the film as SubRip files
// Subtitle files beside the film are named after it: "film.srt" for one;
// for several "film.eng.srt", "film.deu.srt". The second of one language
// is "film.2.eng.srt" (the language stays last, where players read it),
// and one without a language is named by its place among the files,
// "film.3.srt" for the third.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/encode/probe.h"
#include "core/encode/recipe.h"
#include "core/fit/container.h"

namespace vennaro::encode {

// --audio-tracks and --subtitles: all, none, or a comma-separated list of
// languages as the tracks are tagged ("eng", "de"; the two ISO 639-2
// forms "deu" and "ger" are one language; "und" also takes untagged
// tracks) and stream numbers as the probe shows them. Tracks are kept in
// the list's order. A list none of whose languages the film has keeps all
// its audio, and none of its subtitles.
struct TrackChoice {
    enum class Kind { All, None, List };
    using Item = std::variant<int, std::string>;  // a stream number, or a language in lower case
    Kind kind = Kind::All;
    std::vector<Item> items;
    bool operator==(const TrackChoice&) const = default;
};

// The choice a text names, or why it names none ("'english' is neither a
// language (2 or 3 letters, as tagged: eng) nor a stream number").
std::variant<TrackChoice, std::string> parseTrackChoice(std::string_view text);
// The text it is parsed from again: "all", "none", "eng,3,deu".
std::string trackChoiceText(const TrackChoice& choice);

enum class TrackKind { Audio, Subtitle };
// Stream numbers in a choice that are no such track of the film: "stream
// 5 is no audio track of this film; its audio tracks are 1 and 2".
std::optional<std::string> checkTrackChoice(const TrackChoice& choice, TrackKind kind, const ProbeInfo& info);

// A track's language by name (languageName): "German" for deu or ger;
// another code as it is; "Unknown language" for none (or und).
std::string trackLanguage(std::string_view tag);
// "AC-3" for ac3, "PCM" for any pcm_*, another codec as ffprobe names it.
std::string audioCodecName(std::string_view codec);
// "PGS" for hdmv_pgs_subtitle, "SubRip" for subrip ...
std::string subtitleCodecName(std::string_view codec);
// "1.0", "2.0", "5.1", "7.1"; else "3 channels"; "" for none known.
std::string channelLayout(int channels);
// A track as the film holds it, language first: "German, AC-3 5.1",
// "English (forced), PGS".
std::string trackName(const AudioInfo& audio);
std::string trackName(const SubtitleInfo& subtitle);

struct KeptAudio {
    int source = 0;  // the stream's index in the source
    bool copy = false;
    std::string codec;  // the source's, as ffprobe names it
    int channels = 0;   // the source's
    int sampleRate = 0;
    // Encoded: the codec's channels and sample rate, at most what it holds
    // (MP3 two channels and 48 kHz, AAC eight and 96 kHz); 0 when the
    // source's are not known.
    int outChannels = 0;
    int outSampleRate = 0;
    int kbps = 0;
    std::string language;  // as tagged, kept as the output's metadata
    std::string title;
    bool isDefault = false;
    bool forced = false;
    std::string label;  // "German, AC-3 5.1, copied"
};

enum class SubtitleWay { Copy, ToMovText, ToSubRip, Beside };
struct KeptSubtitle {
    int source = 0;
    SubtitleWay way = SubtitleWay::Copy;
    std::string codec;  // the source's
    std::uint64_t headerBytes = 0;
    std::string language;
    std::string title;
    bool isDefault = false;
    bool forced = false;
    // Beside: what follows the film's name without extension: ".eng.srt".
    std::string besideSuffix;
    std::string label;  // "English, SubRip, copied"; "English, SubRip, beside as film.eng.srt"
};

// Streams of one kind left out for one reason: "1 PGS subtitle track (MP4
// cannot hold it)".
struct LeftOut {
    enum class Reason { NotChosen, CannotHold, CannotHoldAsItIs, OneAudioTrack };
    std::string what;  // "audio track", "PGS subtitle track", "chapter", "attached file"
    int count = 0;
    Reason reason = Reason::NotChosen;
    Container container = Container::Mkv;
    std::string text() const;  // "left out: 2 DVD subtitle tracks (AVI cannot hold them)"
    std::string why() const;   // "AVI cannot hold them"
    bool operator==(const LeftOut&) const = default;
};

struct TrackPlan {
    Container container = Container::Mkv;
    std::vector<KeptAudio> audio;  // in the output's order: a:0, a:1 ...
    std::vector<KeptSubtitle> subtitles;
    std::vector<ChapterInfo> chapters;  // kept; none when left out
    std::vector<AttachmentInfo> attachments;
    std::vector<LeftOut> leftOut;  // equal reasons together, audio first
    // Languages of a choice no track has: "no audio track is in fra"; when
    // the film has none of a list's: "no French audio in this film: all its
    // audio kept", "no French subtitles in this film: none kept".
    std::vector<std::string> unmatched;

    std::vector<std::string> leftOutTexts() const;
    // One line: "Audio: German, AC-3 5.1, copied; English, AAC 2.0, copied.
    // Subtitles: English, SubRip, copied. 3 chapters, 1 attached file."
    std::string summary() const;
};

// Left-out lines as one sentence without their lead: "1 audio track (not
// chosen); no audio track is in fra"; empty for none.
std::string leftOutSentence(const std::vector<std::string>& texts);

struct TrackRequest {
    Container container = Container::Mkv;
    AudioMode audio = AudioMode::Encode;
    int audioKbps = 0;  // Encode: each track's; 0: the default
    TrackChoice audioTracks;
    TrackChoice subtitles;
    // The film's file name, for the names of files beside it: "film.avi".
    std::string output;
};

// The plan for a film, or why the choices do not fit it (a stream number
// that is no such track).
std::variant<TrackPlan, std::string> planTracks(const ProbeInfo& info, const TrackRequest& request);

// The second pass's arguments for the kept streams, to follow the video's
// -map (the video is the output's stream 0; audio a:0, a:1 ... follow in
// the plan's order, then subtitles, then attached files): -map, each
// stream's codec, its language, title (MP4: its handler name, which
// players show) and default and forced flags (not in AVI), chapters and
// the film's tags. Files beside the film are not here.
std::vector<std::string> streamArguments(const TrackPlan& plan);

// A stretch of the film on the made film's clock (ffmpeg's output times,
// which the film's own encode has too), for a part's subtitles timed from
// its start.
struct Span {
    std::int64_t startMicros = 0;
    std::int64_t durationMicros = 0;
};
// Where a subtitle beside the film goes: "/out/film.cd1.avi" gives
// "/out/film.cd1.eng.srt".
std::string besidePath(const std::string& filmPath, const KeptSubtitle& subtitle);
// ffmpeg's run that writes one subtitle track as SubRip into `path`;
// with a span, only the subtitles in it, timed from its start.
std::vector<std::string> besideArguments(const std::string& ffmpeg, const std::string& source, int stream,
                                         const std::string& path, std::optional<Span> span = std::nullopt);
// One such run for every subtitle kept beside the film (or a part) at `filmPath`.
std::vector<std::vector<std::string>> besideArguments(const TrackPlan& plan, const std::string& ffmpeg,
                                                      const std::string& source, const std::string& filmPath,
                                                      std::optional<Span> span = std::nullopt);

// ffprobe's one run that lists every stream's packets of a file.
std::vector<std::string> packetSumArguments(const std::string& ffprobe, const std::string& file);
// Whether the plan's cost needs the source's packets measured (something is copied).
bool needsPacketSums(const TrackPlan& plan);

// What the kept streams take in the film besides the video.
struct TrackCost {
    std::uint64_t audioBytes = 0;  // every kept audio track
    std::uint64_t subtitleBytes = 0;
    std::uint64_t attachmentBytes = 0;
    // The first audio track's frames, for containerOverhead's audioFrames,
    // and everything further for its MoreStreams.
    std::uint64_t audioFrames = 0;
    MoreStreams more;
    int streams = 0;  // kept streams in the film beside the video
    // SubRip files beside the film, roughly (an encode writes them first
    // and counts what they became): not in the film's file, but on its
    // medium.
    std::uint64_t besideBytes = 0;
    std::uint64_t bytes() const { return audioBytes + subtitleBytes + attachmentBytes; }
};
// Copied streams by their packets' real sizes (`sums`, the source's),
// converted subtitles at most what their text becomes, encoded audio by
// its bitrate over the film's length, attached files by their size; or
// which copied stream was not measured.
std::variant<TrackCost, std::string> trackCost(const TrackPlan& plan, const PacketSums& sums,
                                               std::int64_t durationMicros);

}  // namespace vennaro::encode

// Every audio and subtitle track of a film as the Tracks dialog lists it:
// what the present choice does with it, whether the container can keep it
// at all, and what it takes before anything is encoded. What is kept and
// how is the track plan's (planTracks); this only lays it out by track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/encode/probe.h"
#include "core/encode/tracks.h"

namespace vennaro::encode {

struct TrackRow {
    int stream = 0;  // as the probe shows it: what --audio-tracks 3 takes
    TrackKind kind = TrackKind::Audio;
    // As kept: "German, AC-3 5.1, copied"; one not kept now says how it
    // would be, one that cannot be kept says what it is ("English, PGS").
    std::string label;
    std::string title;  // the track's own name, escaped and shortened; may be empty
    bool kept = false;  // with the present choice
    bool keepable = true;
    // Why it cannot be kept ("MP4 cannot hold it"), or a word on why it
    // is not ("AVI keeps one: its players play the first"); else empty.
    std::string reason;
    // What it takes in the film; nothing when only the encode can tell
    // (copied audio of no known bitrate, subtitles): it counts the packets.
    std::optional<std::uint64_t> bytes;

    // One line: "German, AC-3 5.1, copied — 403.00 MB", sizes in the units
    // `target` reads in; "English, PGS — MP4 cannot hold it".
    std::string text(std::uint64_t target) const;
};

// Chapters or attached files, all together.
struct TrackExtra {
    std::string label;  // "3 chapters", "1 attached file"
    bool kept = false;
    std::string reason;  // "AVI cannot hold them"
    std::optional<std::uint64_t> bytes;
    // "3 chapters, kept"; "1 attached file, kept — 2.93 KiB"; "3 chapters — AVI cannot hold them".
    std::string text(std::uint64_t target) const;
};

struct TrackList {
    std::vector<TrackRow> rows;  // audio, then subtitles, each in the film's order
    std::vector<TrackExtra> more;
    bool oneAudio = false;  // the container keeps one audio track at most
    // The present choice names a stream the film does not have: why. The
    // rows then show what the rest of the choice keeps.
    std::string problem;
    // What became of languages the film lacks: "no German audio in this
    // film: all its audio kept".
    std::vector<std::string> notes;

    std::size_t count(TrackKind kind) const;
    std::size_t kept(TrackKind kind) const;
    // "Tracks: 2 of 3 audio, 1 subtitle"; "Tracks: 1 audio, no subtitles".
    std::string summary() const;
};

// The rows for this film and these choices.
TrackList trackList(const ProbeInfo& info, const TrackRequest& request);

// What the probe tells of each stream's bytes before the encode counts
// them: copied audio by its bitrate over the length; nothing of the rest.
PacketSums estimatedSums(const ProbeInfo& info);

// The choice that keeps just the `ticked` streams of a kind: `present`
// when it keeps exactly those, "all" when every track that can be kept is
// ticked, "none" when none is, else their stream numbers.
TrackChoice choiceKeeping(const TrackList& list, TrackKind kind, const std::vector<int>& ticked,
                          const TrackChoice& present);

// A choice as it can be carried to another film: stream numbers of `info`
// become their tracks' languages ("und" for a track without one); "all"
// when one of them cannot be said so, or is no such track of `info`.
TrackChoice choiceInWords(const TrackChoice& choice, TrackKind kind, const ProbeInfo& info);

}  // namespace vennaro::encode

// A film on several media: the film is encoded once for all of them, then
// cut at keyframes into one file per medium. Where the cuts go is decided
// from the encoded file's own packets, so every part's size is known
// before it is written; where no keyframe falls where a cut must be, one
// is made there by encoding again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/encode/probe.h"
#include "core/encode/targets.h"
#include "core/fit/container.h"

namespace vennaro::encode {

struct Packet {
    int stream = 0;  // 0: the video, 1: the audio (the encoded file's order)
    std::uint64_t bytes = 0;
    double seconds = 0;  // when it is shown where known, else when it is decoded
    bool key = false;
};

// ffprobe's arguments that list every packet of a file: stream, time, size, keyframe.
std::vector<std::string> packetListArguments(const std::string& ffprobe, const std::string& file);
// Its answer ("stream_index=0|pts_time=1.2|dts_time=1.1|size=345|flags=K_" lines),
// in file order; nothing when a line cannot be read.
std::optional<std::vector<Packet>> parsePacketList(std::string_view text);

// A part's share of the film, as the cut will make it.
struct PartCut {
    std::size_t firstFrame = 0;  // among the video frames, in file order
    std::size_t frames = 0;
    std::uint64_t audioPackets = 0;
    std::uint64_t bytes = 0;  // its packets and its own container's bytes
    double start = 0;         // seconds into the film
    double end = 0;
};

struct CutPoints {
    // A cut at the keyframes the film has, every part within its medium:
    // as few parts as hold the film, so fewer than the media when it fits
    // on fewer. Empty when those keyframes allow none.
    std::vector<PartCut> parts;
    bool filled = false;  // and every part but the last fills kPartLowestShare of its medium
    // Keyframes to make for a cut (a better one, when `parts` has one),
    // with the video at this share of its bytes now: below 1 when the
    // parts cannot end near enough their media's ends without.
    std::vector<double> keyframesWanted;
    double videoShare = 1;
    // The video's share at which the keyframes there are give a cut (1:
    // they do now; 0: none does).
    double shareAsIs = 0;
    std::string problem;  // nothing can help (a film too short for its parts)
};

// Where to cut `packets` for at most `parts` media of `partBytes`, each
// part kept `margin` bytes under its medium (the container model's own
// error). Each part but the last is filled as far as a keyframe allows,
// and keyframes are wanted where one is missing; a part that ends at a
// made keyframe aims a little under its limit, as the encoder spends a
// little differently around it, and the video is lowered when the last
// part could not fit otherwise.
CutPoints findCuts(std::span<const Packet> packets, int parts, std::uint64_t partBytes, Container container,
                 std::uint64_t margin);

// What a part of a medium is kept under: the container model's error on
// one file (measured on parts cut from real encodes: some 200 bytes in AVI
// and Matroska, 0.3 % in MP4, whose per-frame cost is an average).
std::uint64_t partMargin(Container container, std::uint64_t partBytes);

// The parts' file names: OUTPUT "film.avi" gives "film.cd1.avi" (".disc1"
// for a DVD or Blu-ray); a pattern's "%n" is the part's number. Every part
// is named for its container: a name without an extension gets the
// container's (OUTPUT "film" gives "film.cd1.mkv"), so no part can take a
// name the subtitles beside it (.srt) use. Nothing (with the reason) for a
// pattern without "%n" or with another extension.
std::optional<std::vector<std::string>> partNames(const std::string& output, const Target& target,
                                                  const std::string& pattern, Container container,
                                                  std::string* reason = nullptr);

// The ffmpeg arguments that cut `file` at these video frames (counted in
// file order) into `pattern` ("part-%d"), each part playing alone from 0.
std::vector<std::string> cutArguments(const std::string& ffmpeg, const std::string& file,
                                      std::span<const PartCut> parts, Container container, const std::string& pattern);

// The chapters a part holds, as ffmpeg's metadata file: each that falls
// in [startMicros, endMicros), cut to it and timed from its start; empty
// when none does. Titles are anybody's bytes: control characters become
// blanks, and the file's own marks are escaped.
std::string partChapterText(std::span<const ChapterInfo> chapters, std::int64_t startMicros, std::int64_t endMicros);
// The ffmpeg arguments that write a cut part again, every stream as it is,
// with the chapters of `metadata` (a file partChapterText wrote).
std::vector<std::string> chapterArguments(const std::string& ffmpeg, const std::string& part,
                                          const std::string& metadata, Container container, const std::string& output);

}  // namespace vennaro::encode

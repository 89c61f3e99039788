// The numbers of an encode to fit: the video bitrate of the first try from
// the container model and the exact length, the correction after a try
// was measured, and the bits-per-pixel hint.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/encode/probe.h"
#include "core/encode/recipe.h"

namespace vennaro::encode {

struct AudioBudget {
    AudioMode mode = AudioMode::None;
    int kbps = 0;        // Encode
    int sampleRate = 0;  // the source's
    StreamBytes copied;  // Copy: the source stream's packets
};

struct Budget {
    std::uint64_t audioBytes = 0;
    std::uint64_t audioFrames = 0;
    std::uint64_t videoFrames = 0;
    std::uint64_t overheadBytes = 0;
    std::int64_t videoBytes = 0;          // what the aim leaves for video; 0 or less: nothing
    std::int64_t videoBitsPerSecond = 0;  // 0 when nothing is left
};

// The first try aims at kFitAimShare of what the target leaves the video
// (aimBytes); `delivered` is the share of its bitrate the encoder usually
// delivers.
Budget firstBudget(std::uint64_t targetBytes, std::int64_t durationMicros, Rational frameRate, Container container,
                   const AudioBudget& audio, double delivered = 1.0);

// Every kept stream beside the video, as trackCost reckons them: several
// audio tracks, subtitles, chapters and attached files.
struct KeptStreams {
    std::uint64_t bytes = 0;
    std::uint64_t audioFrames = 0;  // the first audio track's
    MoreStreams more;
};
Budget firstBudget(std::uint64_t targetBytes, std::int64_t durationMicros, Rational frameRate, Container container,
                   const KeptStreams& kept, double delivered = 1.0);

// Whether a try that fits is so far under the aim that the encoder has run
// out of picture to spend bits on (a still picture): asking for more changes
// nothing, so no correction is tried.
bool outOfPicture(std::uint64_t fileBytes, std::uint64_t targetBytes);

// Where a file is aimed: its fixed bytes (everything but the video's own)
// and kFitAimShare of what the target leaves the video, for an encoder
// misses the video, never the rest. Large fixed bytes (a big attached
// file) near the target still leave the video its room.
std::uint64_t aimBytes(std::uint64_t targetBytes, std::uint64_t fixedBytes = 0);

// Whether a file of `fileBytes` is done: at or under the target, and no
// more than kFitLowestShare below it.
bool closeEnough(std::uint64_t fileBytes, std::uint64_t targetBytes);

// The next try's bitrate: the video part scaled so that the file, with
// the measured rest, lands on the aim. 0 when the rest alone is too large.
std::int64_t correctedBitrate(std::int64_t videoBitsPerSecond, std::uint64_t videoBytes, std::uint64_t fileBytes,
                              std::uint64_t targetBytes);

struct Try {
    std::int64_t bitrate = 0;  // asked for, bits per second
    std::uint64_t fileBytes = 0;
    std::uint64_t videoBytes = 0;
};
// The bitrate of the next try after these (in the order made). Once tries lie on both sides of
// the target, the next one lies between the closest two (where the line
// through them meets the aim, kept off both ends), so an encoder whose
// files do not grow in step with the bitrate is closed in on instead of
// bounced over and under; before that, the closest try is scaled. 0 when
// no bitrate can do better.
std::int64_t nextBitrate(std::span<const Try> tries, std::uint64_t targetBytes);

// Whether a correction moved the video by at least a quarter of what it
// asked for; an encoder at the end of its range barely moves.
bool correctionMoved(std::int64_t oldBitrate, std::int64_t newBitrate, std::uint64_t oldVideoBytes,
                     std::uint64_t newVideoBytes);

double bitsPerPixel(std::int64_t videoBitsPerSecond, PictureSize size, Rational frameRate);

// When the bits per pixel are low for the codec: the largest common height
// (1080, 720, 576, 480, 360) below the picture's that reaches the codec's
// mark; nothing when none does, or none is needed.
std::optional<int> suggestedHeight(std::int64_t videoBitsPerSecond, PictureSize size, Rational frameRate,
                                   VideoCodec codec);

}  // namespace vennaro::encode

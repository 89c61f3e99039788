// A long film made in chunks: cut where the scene changes, each chunk
// measured at one quality, the film's video bytes shared among them so
// that they look alike, and the chunks made last given exactly what is
// still free, so that the joined film lands on its target without a
// second whole pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/encode/recipe.h"

namespace vennaro::encode {

// Every picture of the film, in order: its time, and how far it differs
// from the one before (0 to 1; a new scene is near 1).
struct ScenePicture {
    double time = 0;
    double score = 0;
};
// ffmpeg's metadata lines ("frame:0 pts:8023 pts_time:8.023" then
// "lavfi.scene_score=0.65") as pictures; nothing when a line cannot be read.
std::optional<std::vector<ScenePicture>> parseScenes(std::string_view output);

struct Chunk {
    std::size_t first = 0;  // its first picture, in the film's order
    std::size_t frames = 0;
    double start = 0;  // the first picture's time
    double seconds = 0;
    double seek = 0;  // where a run seeks to for it: between its first picture and the one before (0: the film's start)
};

struct ChunkLengths {
    double shortest = 10;
    double longest = 60;
    double aim = 30;  // where nothing changes more than elsewhere
};
// Chunks of `lengths` at the pictures where the scene changes most; where
// no scene changes within the longest length, at the least visible change.
// The last one runs to the film's end (`filmSeconds`, after the last picture).
std::vector<Chunk> chooseChunks(std::span<const ScenePicture> pictures, double filmSeconds,
                                ChunkLengths lengths = {});

// What a chunk (or a film) takes at a quality: one measure, or two that
// tell how fast it grows as the quality rises.
struct SizeAtQuality {
    double quality = 0;  // the codec's quantizer or constant-quality value: lower is better
    std::uint64_t bytes = 0;
    std::optional<double> quality2;  // a second measure
    std::uint64_t bytes2 = 0;
};
// A second measure read from a first pass's statistics: the size six
// quantizer steps coarser, as the encoder's own rate model scales each
// picture's texture, motion and headers. Nothing for statistics not read
// (x265's) or none at all.
std::optional<SizeAtQuality> sizeAtQualityFromStats(VideoCodec codec, std::string_view stats, std::uint64_t bytes);
// Shares of `bytes` that give every one the same quality, where each
// one's size falls by its own factor as the quantizer rises (one measure:
// the others' factor, or a usual one). In their order; they add up to at
// most `bytes`. With one measure each, the shares are in proportion to them.
std::vector<std::uint64_t> equalQualityShares(std::span<const SizeAtQuality> items, std::uint64_t bytes);
// The common quantizer those shares meet (for a report of their spread).
double equalQuality(std::span<const SizeAtQuality> items, std::uint64_t bytes);

// What `items` would take `steps` quantizer steps finer, each by its own fit.
std::uint64_t sizeFiner(std::span<const SizeAtQuality> items, double steps);
// Whether `bytes` lie so far from the `measured` bytes of a first pass
// (some eight quality steps) that its statistics say little of them: x264's
// second pass lost 1.7 dB by such, and gets a first pass of its own.
bool farFromMeasure(std::uint64_t bytes, std::uint64_t measured);

// Where each chunk stands while the film is made.
struct ChunkBytes {
    std::uint64_t need = 0;  // measured, at the common quality
    std::optional<SizeAtQuality> fit;  // how its size falls with the quality; none: in proportion to need
    std::uint64_t asked = 0;  // started: the bytes it was given
    std::uint64_t made = 0;   // done: its file's bytes
    std::uint64_t least = 0;  // the least the encoder makes of it
    bool started = false;
    bool done = false;
};
// The bytes chunk `next` is given: what `videoBytes` leaves once the
// chunks made have their real bytes and the running ones their asked
// bytes, shared among those not yet started by their need. The last chunk
// gets all that is still free.
std::uint64_t nextChunkBytes(std::span<const ChunkBytes> chunks, std::size_t next, std::int64_t videoBytes);

// A joined film `excess` bytes over (or, negative, under) its aim: the
// chunks made again to mend it, from the last back, enough of them that
// none moves by more than a quarter. Taking bytes off, a chunk counts only
// with what it holds above its least, and one asked for its least not at all.
std::vector<std::size_t> chunksToRedo(std::span<const ChunkBytes> chunks, std::int64_t excess);

// The least a chunk can be made in, from its first pass's statistics:
// MPEG-4's rate control refuses (or aborts on) a bitrate below what its
// coarsest quantizer makes - the motion and headers, which no quantizer
// shrinks, and the texture at 31. x264 and x265 go as low as asked, and
// no codec below the least bitrate anyone is given.
std::uint64_t leastChunkBytes(VideoCodec codec, std::string_view passLog, double seconds);
// How many pictures a first pass's statistics hold (x264's and MPEG-4's "in:" lines).
std::size_t statsPictures(std::string_view passLog);

// How many chunks run at once by default: an encoder that keeps one core
// busy runs on each, x264 and x265 (which spread over cores themselves)
// two at most where they cannot fill the machine alone.
int defaultJobs(VideoCodec codec, int cores);
// Whether a film is made in chunks when left to us: long enough for
// several, with a codec whose passes can be made chunk by chunk.
bool chunksPay(VideoCodec codec, double filmSeconds, int jobs);
bool chunkable(VideoCodec codec);
// The shortest film made in chunks.
inline constexpr double kShortestChunkedSeconds = 60;

enum class ChunkMode { Auto, Off };
std::optional<ChunkMode> chunkModeNamed(std::string_view name);  // auto, off

}  // namespace vennaro::encode

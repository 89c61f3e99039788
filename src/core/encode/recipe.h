// How a file is made: the container, the video and audio codecs, and the
// ffmpeg argument vectors of the two passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fit/container.h"

namespace vennaro::encode {

enum class VideoCodec { X264, X265, Vp9, Av1, Divx4, Divx3 };

std::optional<VideoCodec> videoCodecNamed(std::string_view name);  // x264, x265, vp9, av1, divx4, divx3
std::string_view videoCodecName(VideoCodec codec);
std::string_view videoCodecTitle(VideoCodec codec);  // "H.264"
bool containerHolds(Container container, VideoCodec codec);
VideoCodec defaultVideoCodec(Container container);     // H.264; DivX 4 in AVI
std::string_view containerTitle(Container container);  // "MKV"
// The container with the codecs made in it by default: "AVI (DivX 4 + MP3)".
std::string outputTitle(Container container);

// The container an output name asks for: .mkv, .mp4 (.m4v), .avi.
std::optional<Container> containerForName(std::string_view fileName);

enum class AudioMode { Encode, Copy, None };
std::string_view audioCodecTitle(Container container);  // what Encode makes: "AAC", or "MP3" in AVI
int largestAudioKbps(Container container);

// Whether the container, as its players know it, holds audio of this codec
// as it is (ffprobe's codec name); the codecs it takes, for a message.
bool containerTakesAudio(Container container, std::string_view codec);
std::string_view audioCodecsTaken(Container container);

// Below this many bits per pixel a codec's picture is usually poor.
double lowBitsPerPixel(VideoCodec codec);
// Above this many the codec has nothing left to spend them on: even a
// noisy picture at its best quality needs fewer.
double highestBitsPerPixel(VideoCodec codec);
// The share of a two-pass bitrate the encoder usually delivers.
double deliveredShare(VideoCodec codec);
// The bytes a frame takes at the least: a still picture at the codec's
// coarsest, with room (x264 some 32; x265, MPEG-4 ASP and MS-MPEG-4 80 to
// 90, and their rate control refuses or overshoots below that).
int leastFrameBytes(VideoCodec codec);

struct PictureSize {
    int width = 0;
    int height = 0;
};
struct VideoInfo;
// The picture ffmpeg hands the encoder: turned upright (ffmpeg turns a
// rotated source itself), its pixels as stored.
PictureSize decodedSize(const VideoInfo& video);
// The picture as a player shows it: upright, with square pixels.
PictureSize shownSize(const VideoInfo& video);
// `height` lines with the width that keeps the picture's shape; both even.
PictureSize scaledTo(PictureSize source, int height);
// The source's size, made even where the codecs need it.
PictureSize evenSize(PictureSize source);
// The smallest picture a codec makes: x265 none under 16×16 (ffmpeg stops,
// "Image size is too small"); the others any even size.
PictureSize leastPicture(VideoCodec codec);

struct Recipe {
    Container container = Container::Mkv;
    VideoCodec video = VideoCodec::X264;
    AudioMode audio = AudioMode::Encode;
    int audioKbps = 0;
    int audioChannels = 0;    // the source's: MP3 holds two channels
    int audioSampleRate = 0;  // and at most 48 kHz
    int videoStream = 0;      // stream indexes in the source
    int audioStream = -1;     // -1: none
    // Copied audio that must be re-made without loss (PCM), so that it can be padded.
    std::string audioLosslessCodec;
    // Audio read from another input than the source (a padded copy); empty: the source's.
    std::string audioInput;
    // Several kept streams (tracks, subtitles, chapters, attached files):
    // their arguments, in place of the one audio stream's; empty: that one.
    std::vector<std::string> streams;
    // Fields made frames and black bars cropped, before any scaling; empty: none.
    std::string pictureFilter;
    PictureSize source;              // as decoded, cropped
    PictureSize output;              // scaled to it, with square pixels, when it differs
    std::vector<double> keyframes;   // seconds where a keyframe must be (a part starts), in both passes
    std::int64_t frameRateNum = 25;  // the source's; AVI stores every frame at it
    std::int64_t frameRateDen = 1;
};

// ffmpeg with the words every run of ours starts with: no banner, no
// keyboard, no statistics line, errors only, outputs replaced.
std::vector<std::string> quietFfmpeg(const std::string& ffmpeg);

struct Paths {
    std::string ffmpeg;
    std::string source;
    std::string passLog;  // the pass statistics' name, without extension
};

// The first pass: statistics only, no file.
std::vector<std::string> firstPassArguments(const Recipe& r, const Paths& p, std::int64_t videoBitsPerSecond);
// The second pass, into `output`.
std::vector<std::string> secondPassArguments(const Recipe& r, const Paths& p, std::int64_t videoBitsPerSecond,
                                             const std::string& output);
// Several films are compared by what each takes at one common, middling
// quality: this pass writes the video alone so into `output`. For x264
// and x265 it is the first pass too, its statistics kept for the second
// (x264 and x265 take a constant-quality first pass; MPEG-4 ASP's rate
// control cannot, and VP9 and AV1 make no picture in a first pass).
std::vector<std::string> measureArguments(const Recipe& r, const Paths& p, const std::string& output);
bool keepsFirstPass(VideoCodec codec);
// The constant quality a first pass (a film's, or a chunk's measure) runs
// at. Its statistics are what the second pass reads, and x264's second
// pass loses much from statistics made far finer than its bitrate (3 dB at
// a twelfth of what CRF 16 made), so it runs near the quality a film
// usually has at the bits per pixel it is given: never finer than the
// codec's best, at which VP9 and AV1 always run.
struct MeasureQuality {
    std::string value;         // the encoder's constant-quality value
    double stepsFromBest = 0;  // quantizer steps coarser than its best (six double the step)
};
MeasureQuality firstPassQuality(VideoCodec codec, double bitsPerPixel);
// x264's and x265's first pass at a constant quality, their best (or
// `quality`, when given) or the common one: the statistics for the second,
// and a count of what the film takes at that quality.
std::vector<std::string> qualityFirstPassArguments(const Recipe& r, const Paths& p, bool best,
                                                   std::string_view quality = {});
// That count, from x264's or x265's statistics ("in:0 out:0 type:I ...
// tex:30570 mv:3026 misc:5852 ..." lines, in bits): the video's bytes. A
// first pass makes them quicker and coarser than the real encode, so they
// are some 20 % off either way. Nothing when a line cannot be read.
std::optional<std::uint64_t> firstPassBytes(std::string_view statistics);
// One pass at the codec's best quality (a constant quality, no bitrate), into `output`.
std::vector<std::string> bestQualityArguments(const Recipe& r, const Paths& p, const std::string& output);

// Every picture's time and how far it differs from the one before, one
// metadata block each on standard output (read by parseScenes); a small
// copy of the picture is enough to see a scene change.
std::vector<std::string> scenesArguments(const std::string& ffmpeg, const std::string& source, int videoStream);
// A chunk of the film: the time to seek to (between its first picture
// and the one before; 0 for the first chunk) and its pictures.
struct ChunkSpan {
    double seekSeconds = 0;
    std::size_t frames = 0;
};
// A chunk's video alone, into `output` (Matroska): at the constant
// `quality` (empty: the codec's best) with its first pass's statistics (a
// bitrate of 0), or the second pass at `videoBitsPerSecond` (or, `pass` 1,
// a first pass there anew). `p.passLog` names the chunk's own statistics.
std::vector<std::string> chunkArguments(const Recipe& r, const Paths& p, const ChunkSpan& chunk,
                                        std::int64_t videoBitsPerSecond, const std::string& output, int pass = 2,
                                        std::string_view quality = {});
// The chunks listed in `list` (ffmpeg's concat lines) joined as they are,
// with the audio and every kept stream of the source, into `output`; the
// video starts `offsetSeconds` in, as the source's did.
struct Joined {
    std::string list;
    double offsetSeconds = 0;
    // The audio and every kept stream, made once before (streamsArguments); empty: none.
    std::string streams;
};
// Everything the film keeps beside its video, made as the file would
// hold it (audio encoded, subtitles, chapters, attached files), into
// `output` in the container's own format: its bytes are then known
// before any chunk is given its share. Nothing when there is nothing to keep.
std::optional<std::vector<std::string>> streamsArguments(const Recipe& r, const Paths& p, const std::string& output);
// What kept subtitles and chapters take in the container, measured: one
// run writes two files beside the same one-frame picture, `with` them
// (`streams`: their arguments, as streamArguments gives them for a plan of
// nothing else) and `without`; the difference is their bytes and the
// container's for them. Audio is left out: its bytes are known, and
// making it would cost what a pass costs.
std::vector<std::string> fixedTrialArguments(const Recipe& r, const Paths& p, const std::vector<std::string>& streams,
                                             const std::string& with, const std::string& without);
std::vector<std::string> joinArguments(const Recipe& r, const Paths& p, const Joined& joined,
                                       const std::string& output);

// Copied audio that starts after the picture, for a container without
// timestamps (AVI): silence of the stream's own codec to put before it,
// and the stream alone, both as raw streams that join end to end. Nothing
// for a codec that cannot be joined so.
struct AudioJoin {
    std::string format;  // ffmpeg's raw format: "mp3"
    std::vector<std::string> silence;
    std::vector<std::string> stream;
    std::string input;  // both, for ffmpeg: "concat:A|B"
};
struct AudioInfo;
std::optional<AudioJoin> audioJoin(const std::string& ffmpeg, const std::string& source, const AudioInfo& audio,
                                   std::int64_t delayMicros, const std::string& folder);
// Whether a copied codec is kept without loss when re-made (PCM).
bool losslessAudio(std::string_view codec);

}  // namespace vennaro::encode

// What a real file adds to its streams: the container's own bytes.
//
// Fitted on two-pass encodes made with ffmpeg 5.1 (MPEG-4 ASP + MP3 in AVI,
// H.264 + AAC in MP4 and Matroska):
//   AVI  10040 + 24.5 per video frame + 24  per audio frame
//   MKV    788 +  7.3 per video frame + 7.1 per audio frame
//   MP4   1247 + 30   per video frame + 4   per audio frame
// An AVI chunk costs an 8-byte header and a 16-byte index entry, and every
// MP3 frame is a chunk of its own; an MP4's per-frame cost varies with
// interleaving and B-frames, so its figure is an average. A film cut into
// parts pays the first figure once for each part: measured on parts cut
// from real encodes, the model is within some 200 bytes for AVI and
// Matroska and 0.3 % for MP4.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/bitrate/bitratecalc.h"

namespace vennaro {

enum class Container { Avi, Mkv, Mp4 };

std::optional<Container> containerNamed(std::string_view name);  // "avi", "mkv", "mp4"
std::string_view containerName(Container container);

// The audio as the file will hold it.
enum class AudioStream { None, Mp3, Ac3, Aac };
int samplesPerFrame(AudioStream stream);  // 1152, 1536, 1024; 0 for none

struct AudioFormat {
    std::uint32_t sampleRate;  // Hz; 0 when there is no audio
    int channels;
};
// "44.1KHz, Stereo" is 44100 Hz in two channels; "22KHz" is 22050 Hz and
// "11KHz" 11025 Hz; "0KHz, No Audio" has none. Nothing for other texts.
std::optional<AudioFormat> audioFormatFromCaption(std::string_view caption);

std::uint64_t videoFrameCount(std::uint32_t seconds, double fps);  // whole frames, as the report counts them
std::uint64_t audioFrameCount(std::uint32_t seconds, std::uint32_t sampleRate,
                              AudioStream stream);  // a part frame is a frame

std::uint64_t containerOverhead(Container container, std::uint64_t videoFrames, std::uint64_t audioFrames);

struct Fit {
    std::uint64_t budgetBytes = 0;  // the target less the margin
    std::uint64_t overheadBytes = 0;
    Bitrate bitrate;                      // videoBytes: what is left for video; audioExceedsTarget: nothing is
    std::uint64_t predictedFileSize = 0;  // streams at the shown bitrate plus the container
};

// The bitrate that makes the whole file fit `targetMB` less `marginPercent`.
Fit computeFit(std::uint32_t seconds, std::int32_t targetMB, double marginPercent, std::uint64_t audioBytes,
               std::uint64_t overheadBytes, bool divx4, bool roundValues);

}  // namespace vennaro

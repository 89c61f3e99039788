// What a real file adds to its streams: the container's own bytes.
//
// Fitted on two-pass encodes made with ffmpeg 5.1 (MPEG-4 ASP + MP3 in AVI,
// H.264 + AAC in MP4 and Matroska):
//   AVI  10100 + 24.5 per video frame + 25  per audio frame
//   MKV    788 +  7.3 per video frame + 7.1 per audio frame
//   MP4   1247 + 30   per video frame + 4   per audio frame
// An AVI chunk costs an 8-byte header, a 16-byte index entry and a byte
// of padding when its size is odd, and every MP3 frame is a chunk of its
// own: MP3 frames of odd size (at 44.1 kHz, 192 kbps nearly all are) pay
// that byte each, and the encoder adds a frame at the end, so the audio's
// figures are those of the worst case; an MP4's per-frame cost varies with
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

// What a file holds beyond its video and one audio track. Measured with
// ffmpeg 5.1 on a minute of H.264 (a second pass's interleaving), each
// further stream costs the container:
//   a further audio track  AVI 4242 + 25 per frame (an index of its own),
//                          MKV 7.1 per frame, MP4 16.5 per frame
//                          (14 when copied: MP4's figure is on the safe side)
//   a subtitle track       MKV 250 + 34 per packet, MP4 700 + 22 per packet
//                          of the source (mov_text adds a packet for each gap)
//   chapters               MKV 22 + 30 each + its title,
//                          MP4 596 + 23 each + its title twice (a text track)
//   attached files         MKV 12 + 22 each + its name and MIME type
// AVI holds no subtitles, chapters or attached files.
struct MoreStreams {
    std::uint64_t audioTracks = 0;  // beyond the first
    std::uint64_t audioFrames = 0;  // theirs
    std::uint64_t subtitleTracks = 0;
    std::uint64_t subtitlePackets = 0;
    std::uint64_t chapters = 0;
    std::uint64_t chapterTitleBytes = 0;
    std::uint64_t attachments = 0;
    std::uint64_t attachmentTagBytes = 0;  // their names and MIME types
};
// The same model with those streams; with none, the figure above.
std::uint64_t containerOverhead(Container container, std::uint64_t videoFrames, std::uint64_t audioFrames,
                                const MoreStreams& more);

struct Fit {
    std::uint64_t budgetBytes = 0;  // the target less the margin
    std::uint64_t overheadBytes = 0;
    // videoBytes: what is left for video; audioExceedsTarget: nothing is.
    // `rounded` and `exact` (to hundredths) are cut down, never rounded up:
    // the bitrate shown must fit, not come near.
    Bitrate bitrate;
    std::int64_t videoBitsPerSecond = 0;  // the shown bitrate as the encoder is asked for it
    std::uint64_t predictedFileSize = 0;  // the streams as the encoder delivers them, and the container
};

// The bitrate that makes the whole file fit `targetMB` less `marginPercent`,
// for an encoder that usually delivers `delivered` times the bitrate asked for.
Fit computeFit(std::uint32_t seconds, std::int32_t targetMB, double marginPercent, std::uint64_t audioBytes,
               std::uint64_t overheadBytes, bool divx4, bool roundValues, double delivered = 1);

}  // namespace vennaro

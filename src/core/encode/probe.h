// What ffprobe says about a film: its exact length, the video, every audio
// and subtitle stream, its chapters and attached files; and the packet sums
// that measure a stream's real bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vennaro::encode {

struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 1;
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

struct VideoInfo {
    int index = 0;  // the stream's index in the file
    std::string codec;
    int width = 0;  // as stored
    int height = 0;
    Rational frameRate;
    Rational pixelShape{1, 1};  // the sample aspect ratio: 4/3 means pixels wider than high
    int rotation = 0;           // how the picture is turned to be shown: 0, 90, 180 or 270
    std::int64_t startMicros = 0;
    std::string pixelFormat;  // as ffmpeg names it ("yuv420p"); empty when not known
};

struct AudioInfo {
    int index = 0;
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t bitsPerSecond = 0;  // 0 when not known
    std::string language;            // as tagged; may be empty
    std::int64_t startMicros = 0;
    std::string title;
    bool isDefault = false;
    bool forced = false;
};

struct SubtitleInfo {
    int index = 0;
    std::string codec;  // "subrip", "ass", "hdmv_pgs_subtitle" ...
    std::string language;
    std::string title;
    bool isDefault = false;
    bool forced = false;
    std::uint64_t headerBytes = 0;  // what the stream carries besides its packets (ASS's styles)
    // Text (SubRip, ASS/SSA, mov_text, WebVTT) or pictures (DVD, PGS, DVB).
    bool text() const;
};

struct ChapterInfo {
    std::int64_t startMicros = 0;
    std::int64_t endMicros = 0;
    std::string title;
};

// A file carried in the film, such as an ASS track's font.
struct AttachmentInfo {
    int index = 0;
    std::string fileName;
    std::string mimeType;
    std::uint64_t bytes = 0;
};

struct ProbeInfo {
    std::int64_t durationMicros = 0;
    VideoInfo video;
    std::vector<AudioInfo> audio;
    std::vector<SubtitleInfo> subtitles;
    std::vector<ChapterInfo> chapters;
    std::vector<AttachmentInfo> attachments;
    double seconds() const { return static_cast<double>(durationMicros) / 1e6; }
    // How much later than the picture the first audio stream starts; 0 when it does not.
    std::int64_t audioDelayMicros() const;
};

// ffprobe's arguments for a file, as an argument vector.
std::vector<std::string> probeArguments(const std::string& ffprobe, const std::string& file);

// ffprobe's JSON read into the facts, or why the file cannot be encoded:
// no video (cover pictures do not count), no length, no frame rate.
std::variant<ProbeInfo, std::string> parseProbe(std::string_view json);

// ffprobe's arguments that list the stream and size of every packet, or
// of one stream's.
std::vector<std::string> packetArguments(const std::string& ffprobe, const std::string& file,
                                         std::optional<int> stream = std::nullopt);

struct StreamBytes {
    std::uint64_t bytes = 0;
    std::uint64_t packets = 0;
};
// The "stream,size" lines summed for every stream, by stream index;
// nothing when unreadable.
using PacketSums = std::map<int, StreamBytes>;
std::optional<PacketSums> sumAllPackets(std::string_view csv);
// The same for one stream (none of its packets: 0).
std::optional<StreamBytes> sumPackets(std::string_view csv, int streamIndex);

// ffprobe's arguments that list when each packet of every stream is shown,
// and for how long.
std::vector<std::string> packetTimeArguments(const std::string& ffprobe, const std::string& file);
// Those lines ("stream_index=1|pts_time=69.985000|dts_time=69.985000|
// duration_time=0.023000") as each stream's stretch: from its first
// packet's time to its last packet's end. A packet without a time is
// passed over; nothing when a line cannot be read.
struct StreamSpan {
    std::int64_t startMicros = 0;
    std::int64_t endMicros = 0;
};
std::optional<std::map<int, StreamSpan>> readStreamSpans(std::string_view lines);

// A file name as ffmpeg's file protocol takes it, whatever it starts with
// or holds (a leading "-" or a "name:" would otherwise mean something).
std::string fileArgument(const std::string& path);

}  // namespace vennaro::encode

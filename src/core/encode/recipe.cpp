#include "core/encode/recipe.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/encode/probe.h"
#include "core/facts.h"
#include "core/format/ascii.h"

namespace vennaro::encode {

std::vector<std::string> quietFfmpeg(const std::string& ffmpeg)
{
    return {ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-v", "error", "-y"};
}

namespace {

struct CodecFacts {
    VideoCodec codec;
    std::string_view name;
    std::string_view title;
    std::string_view shortTitle;   // as people call it in a list
    double lowBitsPerPixel;        // rules of thumb for a watchable film
    double highestBitsPerPixel;    // what moving noise takes at its best quality, with room
    double delivered;              // the share of a two-pass bitrate it usually delivers
    std::string_view bestQuality;  // its constant-quality option and value at its best
    std::string_view bestValue;
    std::string_view commonValue;  // a middling quality, at which films are compared
    int leastFrameBytes;           // what it makes of a still frame at its coarsest, with room
    double usualBestBitsPerPixel;  // what a usual film takes at its best (0: first passes stay there)
    int coarsestValue;             // the coarsest a first pass runs at: past it statistics say little
};

// The share of the bitrate asked for that each encoder's first try
// delivers, measured on the benchmark's sources where the picture can
// fill the target (bench/encode prints the medians): x265 about 1 % less,
// MPEG-4 ASP 1.5 % more, MS-MPEG-4 1.2 % more; the first try allows for it.
// At their best quality (x264's CRF 16 and the like) heavy moving noise
// takes 3.5 to 4.5 bits per pixel, MPEG-4 ASP 7.5.
constexpr std::array<CodecFacts, 6> kCodecs = {{
    {VideoCodec::X264, "x264", "H.264", "H.264", 0.05, 6.0, 1.0, "-crf", "16", "23", 32, 0.3, 40},
    {VideoCodec::X265, "x265", "H.265", "H.265", 0.03, 5.0, 0.99, "-crf", "18", "28", 96, 0.2, 40},
    {VideoCodec::Vp9, "vp9", "VP9", "VP9", 0.035, 6.0, 1.0, "-crf", "20", "32", 96, 0, 20},
    {VideoCodec::Av1, "av1", "AV1", "AV1", 0.025, 6.0, 1.0, "-crf", "20", "32", 96, 0, 20},
    {VideoCodec::Divx4, "divx4", "MPEG-4 ASP (DivX 4)", "DivX 4", 0.1, 10.0, 1.015, "-q:v", "2", "4", 96, 0.9, 31},
    {VideoCodec::Divx3, "divx3", "MS-MPEG-4 v3 (DivX 3)", "DivX 3", 0.12, 10.0, 1.012, "-q:v", "2", "4", 96, 0.9, 31},
}};

// Copied audio each container's players take. Matroska takes them all.
constexpr std::string_view kMp4Audio[] = {"aac", "mp3", "mp2", "ac3", "eac3", "opus", "alac"};
constexpr std::string_view kAviAudio[] = {"mp3", "mp2", "ac3", "dts"};

// Raw streams that join end to end, and the encoder that makes their silence.
struct Joinable {
    std::string_view codec;
    std::string_view format;
    std::string_view encoder;
};
constexpr Joinable kJoinable[] = {
    {"mp3", "mp3", "libmp3lame"},
    {"mp2", "mp2", "mp2"},
    {"ac3", "ac3", "ac3"},
};

const CodecFacts& facts(VideoCodec codec)
{
    return *std::find_if(kCodecs.begin(), kCodecs.end(), [&](const CodecFacts& f) { return f.codec == codec; });
}

int even(long double v)
{
    const auto n = static_cast<int>(std::lround(v / 2)) * 2;
    return std::max(n, 2);
}

// Each codec's own way of running the two passes; pass 0 is one pass at
// the codec's best quality.
// Copied video keeps the tag its encode had: the chunks' own container
// says less of the codec than AVI and MP4 players look for.
static void copiedVideoTag(const Recipe& r, std::vector<std::string>& a)
{
    if (r.video == VideoCodec::Divx4)
        a.insert(a.end(), {"-vtag", "DIVX"});
    else if (r.video == VideoCodec::Divx3)
        a.insert(a.end(), {"-vtag", "DIV3"});
    else if (r.video == VideoCodec::X265 && r.container == Container::Mp4)
        a.insert(a.end(), {"-tag:v", "hvc1"});
}

std::vector<std::string> videoArguments(const Recipe& r, const Paths& p, std::int64_t bps, int pass,
                                        std::string_view quality = {})
{
    std::vector<std::string> a;
    // The measuring pass (-1) at a common quality is the first pass too
    // where the encoder takes such statistics for its second; so is the
    // first pass at the best quality (-2) of x264 and x265.
    const bool measuring = pass < 0;
    const bool atBest = pass == -2;
    if (measuring)
        pass = keepsFirstPass(r.video) ? 1 : 0;
    const std::string passText = std::to_string(pass);
    switch (r.video) {
    case VideoCodec::X264:
        a = {"-c:v", "libx264", "-preset", "medium"};
        break;
    case VideoCodec::X265:
        // x265 keeps its statistics itself; ffmpeg's -pass does not reach it.
        // Its keyframes are closed, as x264's are: a part that starts at one
        // has every picture it shows.
        a = {"-c:v",
             "libx265",
             "-preset",
             "medium",
             "-x265-params",
             pass == 0 ? std::string("log-level=error:open-gop=0")
                       : "log-level=error:open-gop=0:pass=" + passText + ":stats=" + p.passLog + "-x265.log"};
        if (r.container == Container::Mp4)
            a.insert(a.end(), {"-tag:v", "hvc1"});
        break;
    case VideoCodec::Vp9:
        a = {"-c:v", "libvpx-vp9", "-deadline", "good", "-cpu-used", "2", "-row-mt", "1"};
        break;
    case VideoCodec::Av1:
        a = {"-c:v", "libaom-av1", "-cpu-used", "6", "-row-mt", "1"};
        break;
    case VideoCodec::Divx4:
        // No B-pictures, as DivX 4 had none: in AVI, which times a picture
        // by its place, they hold every picture back a frame or two behind
        // the sound, and a part cut at a keyframe loses those stored after
        // it yet shown before.
        a = {"-c:v", "mpeg4", "-vtag", "DIVX", "-g", "250", "-mbd", "rd", "-flags", "+mv4"};
        break;
    case VideoCodec::Divx3:
        a = {"-c:v", "msmpeg4", "-vtag", "DIV3", "-g", "250", "-mbd", "rd"};
        break;
    }
    a.insert(a.end(), {"-pix_fmt", "yuv420p"});
    if (measuring) {
        const CodecFacts& f = facts(r.video);
        a.insert(a.end(), {std::string(f.bestQuality),
                           std::string(!quality.empty() ? quality : atBest ? f.bestValue : f.commonValue)});
        if (r.video == VideoCodec::Vp9 || r.video == VideoCodec::Av1)
            a.insert(a.end(), {"-b:v", "0"});
        if (pass == 1 && r.video != VideoCodec::X265)
            a.insert(a.end(), {"-pass", "1", "-passlogfile", p.passLog});
    } else if (pass == 0) {
        const CodecFacts& f = facts(r.video);
        a.insert(a.end(), {std::string(f.bestQuality), std::string(f.bestValue)});
        // VP9 and AV1 take a constant quality only without a bitrate.
        if (r.video == VideoCodec::Vp9 || r.video == VideoCodec::Av1)
            a.insert(a.end(), {"-b:v", "0"});
    } else {
        a.insert(a.end(), {"-b:v", std::to_string(bps)});
        if (r.video != VideoCodec::X265)
            a.insert(a.end(), {"-pass", passText, "-passlogfile", p.passLog});
    }
    // Both passes must see the same frames, or the second cannot use the
    // first's statistics: AVI has no timestamps and needs a constant rate;
    // Matroska and MP4 keep the source's frames as they are.
    if (r.container == Container::Avi)
        a.insert(a.end(),
                 {"-fps_mode", "cfr", "-r", std::to_string(r.frameRateNum) + "/" + std::to_string(r.frameRateDen)});
    else
        a.insert(a.end(), {"-fps_mode", "passthrough"});
    if (!r.keyframes.empty()) {
        std::string times;
        for (double t : r.keyframes) {
            char one[32];
            std::snprintf(one, sizeof one, "%.6f", t);
            times += (times.empty() ? "" : ",") + std::string(one);
        }
        a.insert(a.end(), {"-force_key_frames", times});
        // x265 makes a forced keyframe an IDR picture only when told.
        if (r.video == VideoCodec::X265)
            a.insert(a.end(), {"-forced-idr", "1"});
    }
    std::string filter = r.pictureFilter;
    // A scaled picture gets square pixels: its width already holds the shape.
    if (r.output.width != r.source.width || r.output.height != r.source.height)
        filter += (filter.empty() ? "" : ",") + std::string("scale=") + std::to_string(r.output.width) + ":" +
                  std::to_string(r.output.height) + ",setsar=1";
    if (!filter.empty())
        a.insert(a.end(), {"-vf", filter});
    return a;
}

std::vector<std::string> start(const Paths& p)
{
    auto a = quietFfmpeg(p.ffmpeg);
    a.insert(a.end(), {"-progress", "pipe:1", "-i", fileArgument(p.source)});
    return a;
}

void containerArguments(const Recipe& r, std::vector<std::string>& a)
{
    switch (r.container) {
    case Container::Avi:
        // AVI times a picture by its place: MP3's encoder delay, shifted
        // away from every stream, would push pictures onto the next place
        // (a frame shown twice, the rest a frame late).
        a.insert(a.end(), {"-avoid_negative_ts", "disabled", "-f", "avi"});
        break;
    case Container::Mkv:
        a.insert(a.end(), {"-f", "matroska"});
        break;
    case Container::Mp4:
        a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
        break;
    }
}

// AVI keeps no timestamps: audio that starts late, or has gaps, is filled
// with silence so that it stays with the picture.
const std::vector<std::string> kPadAudio = {"-af", "aresample=async=1:first_pts=0"};

// `joined`: the video is the chunks listed in this file, joined as they
// are; everything else comes from the source as in a second pass.
std::vector<std::string> fileArguments(const Recipe& r, const Paths& p, int pass, std::int64_t videoBitsPerSecond,
                                       const std::string& output, const Joined* joined = nullptr, bool video = true)
{
    auto a = start(p);
    const bool streams = !r.streams.empty();
    const bool audio = !streams && r.audio != AudioMode::None && r.audioStream >= 0;
    if (audio && !r.audioInput.empty())
        a.insert(a.end(), {"-i", r.audioInput});
    if (joined) {
        if (joined->offsetSeconds > 0) {
            char offset[32];
            std::snprintf(offset, sizeof offset, "%.6f", joined->offsetSeconds);
            a.insert(a.end(), {"-itsoffset", offset});
        }
        a.insert(a.end(), {"-f", "concat", "-safe", "0", "-i", fileArgument(joined->list)});
        const int input = audio && !r.audioInput.empty() ? 2 : 1;
        a.insert(a.end(), {"-map", std::to_string(input) + ":0"});
    } else if (video) {
        a.insert(a.end(), {"-map", "0:" + std::to_string(r.videoStream)});
    }
    if (audio)
        a.insert(a.end(), {"-map", r.audioInput.empty() ? "0:" + std::to_string(r.audioStream) : std::string("1:0")});
    if (joined) {
        a.insert(a.end(), {"-c:v", "copy"});
        copiedVideoTag(r, a);
    } else if (video) {
        const auto v = videoArguments(r, p, videoBitsPerSecond, pass);
        a.insert(a.end(), v.begin(), v.end());
    } else {
        a.push_back("-vn");
    }
    const bool avi = r.container == Container::Avi;
    if (streams) {
        a.insert(a.end(), r.streams.begin(), r.streams.end());
    } else if (!audio) {
        a.push_back("-an");
    } else if (r.audio == AudioMode::Copy && !r.audioLosslessCodec.empty()) {
        a.insert(a.end(), {"-c:a", r.audioLosslessCodec});
        a.insert(a.end(), kPadAudio.begin(), kPadAudio.end());
    } else if (r.audio == AudioMode::Copy) {
        a.insert(a.end(), {"-c:a", "copy"});
    } else if (avi) {
        a.insert(a.end(), {"-c:a", "libmp3lame", "-b:a", std::to_string(r.audioKbps) + "k"});
        if (r.audioChannels > 2)
            a.insert(a.end(), {"-ac", "2"});
        if (r.audioSampleRate > 48000)
            a.insert(a.end(), {"-ar", "48000"});
        a.insert(a.end(), kPadAudio.begin(), kPadAudio.end());
    } else {
        a.insert(a.end(), {"-c:a", "aac", "-b:a", std::to_string(r.audioKbps) + "k"});
    }
    // With one audio stream or none, chapters and tags are kept as ffmpeg keeps them.
    containerArguments(r, a);
    a.push_back(fileArgument(output));
    return a;
}

}  // namespace

std::optional<VideoCodec> videoCodecNamed(std::string_view name)
{
    for (const auto& f : kCodecs)
        if (f.name == name)
            return f.codec;
    return std::nullopt;
}

std::string_view videoCodecName(VideoCodec codec)
{
    return facts(codec).name;
}

std::string_view videoCodecTitle(VideoCodec codec)
{
    return facts(codec).title;
}

bool containerHolds(Container container, VideoCodec codec)
{
    const bool dx = codec == VideoCodec::Divx4 || codec == VideoCodec::Divx3;
    return container == Container::Avi ? dx : !dx;
}

VideoCodec defaultVideoCodec(Container container)
{
    return container == Container::Avi ? VideoCodec::Divx4 : VideoCodec::X264;
}

std::string_view containerTitle(Container container)
{
    switch (container) {
    case Container::Avi:
        return "AVI";
    case Container::Mkv:
        return "MKV";
    case Container::Mp4:
        return "MP4";
    }
    return {};
}

std::string outputTitle(Container container)
{
    return std::string(containerTitle(container)) + " (" + std::string(facts(defaultVideoCodec(container)).shortTitle) +
           " + " + std::string(audioCodecTitle(container)) + ")";
}

std::optional<Container> containerForName(std::string_view fileName)
{
    const auto dot = fileName.rfind('.');
    const auto slash = fileName.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    const std::string ext = asciiLowered(fileName.substr(dot + 1));
    if (ext == "m4v")
        return Container::Mp4;
    return containerNamed(ext);
}

std::string_view audioCodecTitle(Container container)
{
    return container == Container::Avi ? "MP3" : "AAC";
}

int largestAudioKbps(Container container)
{
    return container == Container::Avi ? kEncodeAudioKbpsMaxMp3 : kEncodeAudioKbpsMaxAac;
}

double lowBitsPerPixel(VideoCodec codec)
{
    return facts(codec).lowBitsPerPixel;
}

double highestBitsPerPixel(VideoCodec codec)
{
    return facts(codec).highestBitsPerPixel;
}

double deliveredShare(VideoCodec codec)
{
    return facts(codec).delivered;
}

bool containerTakesAudio(Container container, std::string_view codec)
{
    switch (container) {
    case Container::Mkv:
        return true;
    case Container::Mp4:
        return std::find(std::begin(kMp4Audio), std::end(kMp4Audio), codec) != std::end(kMp4Audio);
    case Container::Avi:
        // PCM as WAV files hold it: little-endian, or 8-bit.
        if (losslessAudio(codec))
            return codec == "pcm_u8" || codec.ends_with("le");
        return std::find(std::begin(kAviAudio), std::end(kAviAudio), codec) != std::end(kAviAudio);
    }
    return false;
}

std::string_view audioCodecsTaken(Container container)
{
    switch (container) {
    case Container::Mkv:
        return "any";
    case Container::Mp4:
        return "aac, mp3, mp2, ac3, eac3, opus or alac";
    case Container::Avi:
        return "mp3, mp2, ac3, dts or PCM";
    }
    return {};
}

bool losslessAudio(std::string_view codec)
{
    return codec.starts_with("pcm_");
}

PictureSize decodedSize(const VideoInfo& v)
{
    const bool turned = v.rotation == 90 || v.rotation == 270;
    return turned ? PictureSize{v.height, v.width} : PictureSize{v.width, v.height};
}

PictureSize shownSize(const VideoInfo& v)
{
    const long double wide = static_cast<long double>(v.width) * v.pixelShape.num / v.pixelShape.den;
    const int width = std::max(1, static_cast<int>(std::lround(wide)));
    const bool turned = v.rotation == 90 || v.rotation == 270;
    return turned ? PictureSize{v.height, width} : PictureSize{width, v.height};
}

PictureSize scaledTo(PictureSize source, int height)
{
    if (source.height <= 0)
        return {even(height), even(height)};
    const long double width = static_cast<long double>(source.width) * height / source.height;
    return {even(width), even(height)};
}

PictureSize evenSize(PictureSize source)
{
    return {source.width / 2 * 2 > 0 ? source.width / 2 * 2 : 2, source.height / 2 * 2 > 0 ? source.height / 2 * 2 : 2};
}

PictureSize leastPicture(VideoCodec codec)
{
    return codec == VideoCodec::X265 ? PictureSize{16, 16} : PictureSize{2, 2};
}

std::vector<std::string> firstPassArguments(const Recipe& r, const Paths& p, std::int64_t videoBitsPerSecond)
{
    auto a = start(p);
    a.insert(a.end(), {"-map", "0:" + std::to_string(r.videoStream)});
    const auto v = videoArguments(r, p, videoBitsPerSecond, 1);
    a.insert(a.end(), v.begin(), v.end());
    a.insert(a.end(), {"-an", "-f", "null", "/dev/null"});
    return a;
}

int leastFrameBytes(VideoCodec codec)
{
    return facts(codec).leastFrameBytes;
}

bool keepsFirstPass(VideoCodec codec)
{
    return codec == VideoCodec::X264 || codec == VideoCodec::X265;
}

std::vector<std::string> measureArguments(const Recipe& r, const Paths& p, const std::string& output)
{
    auto a = start(p);
    a.insert(a.end(), {"-map", "0:" + std::to_string(r.videoStream)});
    const auto v = videoArguments(r, p, 0, -1);
    a.insert(a.end(), v.begin(), v.end());
    a.insert(a.end(), {"-an", "-f", "matroska", fileArgument(output)});
    return a;
}

MeasureQuality firstPassQuality(VideoCodec codec, double bitsPerPixel)
{
    const CodecFacts& f = facts(codec);
    const int best = std::stoi(std::string(f.bestValue));
    if (f.usualBestBitsPerPixel <= 0 || !(bitsPerPixel > 0) || !std::isfinite(bitsPerPixel))
        return {std::string(f.bestValue), 0};
    // Halving the bits takes six steps coarser: a doubled step size for
    // MPEG-4's quantizer, which is a step size, not a step count.
    const double steps = std::clamp(6 * std::log2(f.usualBestBitsPerPixel / bitsPerPixel), 0.0, 60.0);
    const bool stepSize = codec == VideoCodec::Divx4 || codec == VideoCodec::Divx3;
    const long wanted = std::lround(stepSize ? best * std::exp2(steps / 6) : best + steps);
    const int q = static_cast<int>(std::clamp<long>(wanted, best, f.coarsestValue));
    return {std::to_string(q), stepSize ? 6 * std::log2(static_cast<double>(q) / best) : q - best};
}

std::vector<std::string> qualityFirstPassArguments(const Recipe& r, const Paths& p, bool best,
                                                   std::string_view quality)
{
    auto a = start(p);
    a.insert(a.end(), {"-map", "0:" + std::to_string(r.videoStream)});
    const auto v = videoArguments(r, p, 0, best ? -2 : -1, best ? quality : std::string_view());
    a.insert(a.end(), v.begin(), v.end());
    a.insert(a.end(), {"-an", "-f", "null", "/dev/null"});
    return a;
}

std::optional<std::uint64_t> firstPassBytes(std::string_view statistics)
{
    long double bits = 0;
    std::size_t frames = 0;
    while (!statistics.empty()) {
        const auto eol = statistics.find('\n');
        std::string_view line = statistics.substr(0, eol);
        statistics = eol == std::string_view::npos ? std::string_view() : statistics.substr(eol + 1);
        if (!line.starts_with("in:"))
            continue;  // the options line, an empty end
        int found = 0;
        while (!line.empty()) {
            const auto space = line.find(' ');
            const std::string_view field = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            const auto colon = field.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string_view key = field.substr(0, colon);
            if (key != "tex" && key != "mv" && key != "misc")
                continue;
            const std::string_view value = field.substr(colon + 1);
            double v = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // No picture takes a gigabyte.
            if (ec != std::errc() || end != value.data() + value.size() || !(v >= 0 && v < 8e9))
                return std::nullopt;
            bits += v;
            ++found;
        }
        if (found != 3)
            return std::nullopt;
        ++frames;
    }
    if (frames == 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(bits / 8));
}

std::vector<std::string> secondPassArguments(const Recipe& r, const Paths& p, std::int64_t videoBitsPerSecond,
                                             const std::string& output)
{
    return fileArguments(r, p, 2, videoBitsPerSecond, output);
}

std::vector<std::string> bestQualityArguments(const Recipe& r, const Paths& p, const std::string& output)
{
    return fileArguments(r, p, 0, 0, output);
}

std::vector<std::string> scenesArguments(const std::string& ffmpeg, const std::string& source, int videoStream)
{
    auto a = quietFfmpeg(ffmpeg);
    // The option's own colon is escaped for the filter and for its option.
    a.insert(a.end(), {"-i", fileArgument(source), "-map", "0:" + std::to_string(videoStream), "-an", "-sn", "-dn",
                       "-vf", "scale=160:-2,select='gte(scene,0)',metadata=print:file=pipe\\\\:1", "-fps_mode",
                       "passthrough", "-f", "null", "-"});
    return a;
}

std::vector<std::string> chunkArguments(const Recipe& r, const Paths& p, const ChunkSpan& chunk,
                                        std::int64_t videoBitsPerSecond, const std::string& output, int pass,
                                        std::string_view quality)
{
    auto a = quietFfmpeg(p.ffmpeg);
    a.insert(a.end(), {"-progress", "pipe:1"});
    if (chunk.seekSeconds > 0) {
        char seek[32];
        std::snprintf(seek, sizeof seek, "%.6f", chunk.seekSeconds);
        a.insert(a.end(), {"-ss", seek});
    }
    a.insert(a.end(), {"-i", fileArgument(p.source), "-map", "0:" + std::to_string(r.videoStream), "-frames:v",
                       std::to_string(chunk.frames)});
    // The measure at a constant quality is the first pass (the codec's
    // statistics for the second); a bitrate makes the second.
    Recipe own = r;
    // Each chunk's pictures are timed from its start, so the chunks join end to end.
    own.pictureFilter = r.pictureFilter.empty() ? std::string("setpts=PTS-STARTPTS")
                                                : r.pictureFilter + ",setpts=PTS-STARTPTS";
    own.keyframes.clear();
    std::vector<std::string> v;
    if (videoBitsPerSecond == 0) {
        v = videoArguments(own, p, 0, -2, quality);
        // MPEG-4's rate control takes a first pass at a constant quantizer too.
        if (!keepsFirstPass(r.video))
            v.insert(v.end(), {"-pass", "1", "-passlogfile", p.passLog});
    } else {
        v = videoArguments(own, p, videoBitsPerSecond, pass == 1 ? 1 : 2);
    }
    a.insert(a.end(), v.begin(), v.end());
    a.insert(a.end(), {"-an", "-sn", "-dn", "-map_metadata", "-1", "-map_chapters", "-1", "-f", "matroska",
                       fileArgument(output)});
    return a;
}

std::optional<std::vector<std::string>> streamsArguments(const Recipe& r, const Paths& p, const std::string& output)
{
    const bool audio = r.audio != AudioMode::None && r.audioStream >= 0;
    if (r.streams.empty() && !audio)
        return std::nullopt;
    auto a = fileArguments(r, p, 2, 0, output, nullptr, false);
    return a;
}

std::vector<std::string> fixedTrialArguments(const Recipe& r, const Paths& p, const std::vector<std::string>& streams,
                                             const std::string& with, const std::string& without)
{
    // A picture of its own that ends by itself: -frames would end the
    // subtitles with it.
    auto a = quietFfmpeg(p.ffmpeg);
    a.insert(a.end(), {"-i", fileArgument(p.source), "-f", "lavfi", "-i", "color=c=black:s=16x16:r=25:d=0.04"});
    const std::vector<std::string> picture = {"-map", "1:0", "-c:v", "mpeg4"};
    a.insert(a.end(), picture.begin(), picture.end());
    a.insert(a.end(), streams.begin(), streams.end());
    containerArguments(r, a);
    a.push_back(fileArgument(with));
    a.insert(a.end(), picture.begin(), picture.end());
    a.insert(a.end(), {"-map_chapters", "-1", "-map_metadata", "-1"});
    containerArguments(r, a);
    a.push_back(fileArgument(without));
    return a;
}

std::vector<std::string> joinArguments(const Recipe& r, const Paths& p, const Joined& joined,
                                       const std::string& output)
{
    if (joined.streams.empty())
        return fileArguments(r, p, 2, 0, output, &joined);
    // The streams made before, copied as they are beside the joined video.
    auto a = quietFfmpeg(p.ffmpeg);
    a.insert(a.end(), {"-progress", "pipe:1", "-i", fileArgument(joined.streams)});
    if (joined.offsetSeconds > 0) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%.6f", joined.offsetSeconds);
        a.insert(a.end(), {"-itsoffset", offset});
    }
    a.insert(a.end(), {"-f", "concat", "-safe", "0", "-i", fileArgument(joined.list), "-map", "1:0", "-map", "0",
                       "-c", "copy"});
    copiedVideoTag(r, a);
    containerArguments(r, a);
    a.push_back(fileArgument(output));
    return a;
}

std::optional<AudioJoin> audioJoin(const std::string& ffmpeg, const std::string& source, const AudioInfo& audio,
                                   std::int64_t delayMicros, const std::string& folder)
{
    const auto* j = std::find_if(std::begin(kJoinable), std::end(kJoinable),
                                 [&](const Joinable& k) { return k.codec == audio.codec; });
    if (j == std::end(kJoinable) || audio.sampleRate <= 0 || audio.channels <= 0)
        return std::nullopt;
    AudioJoin join;
    join.format = std::string(j->format);
    const std::string silence = folder + "/silence." + join.format;
    const std::string stream = folder + "/audio." + join.format;
    // Raw MP3 without the tag and the header frame that would sit in the middle.
    const std::vector<std::string> raw = {"-write_xing", "0", "-id3v2_version", "0"};
    const std::int64_t bps = audio.bitsPerSecond > 0 ? audio.bitsPerSecond : 128000;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%06lld", static_cast<long long>(delayMicros / 1000000),
                  static_cast<long long>(delayMicros % 1000000));
    join.silence = quietFfmpeg(ffmpeg);
    join.silence.insert(join.silence.end(),
                        {"-f", "lavfi", "-i", "anullsrc=r=" + std::to_string(audio.sampleRate) + ":cl=mono", "-t",
                         seconds, "-ac", std::to_string(audio.channels), "-c:a", std::string(j->encoder), "-b:a",
                         std::to_string(bps)});
    join.stream = quietFfmpeg(ffmpeg);
    join.stream.insert(join.stream.end(),
                       {"-i", fileArgument(source), "-map", "0:" + std::to_string(audio.index), "-c:a", "copy"});
    for (auto* args : {&join.silence, &join.stream}) {
        if (join.format == "mp3")
            args->insert(args->end(), raw.begin(), raw.end());
        args->insert(args->end(), {"-f", join.format});
    }
    join.silence.push_back(fileArgument(silence));
    join.stream.push_back(fileArgument(stream));
    join.input = "concat:" + silence + "|" + stream;
    return join;
}

}  // namespace vennaro::encode

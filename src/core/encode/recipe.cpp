#include "core/encode/recipe.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/encode/probe.h"
#include "core/facts.h"
#include "core/format/ascii.h"

namespace vennaro::encode {

namespace {

struct CodecFacts {
    VideoCodec codec;
    std::string_view name;
    std::string_view title;
    std::string_view shortTitle;  // as people call it in a list
    double lowBitsPerPixel;       // rules of thumb for a watchable film
    double delivered;             // the share of a two-pass bitrate it usually delivers
};

// x265 delivers about 1 % less than asked on our benchmark's sources, so
// its first try asks for that much more; the others land on their rate.
constexpr std::array<CodecFacts, 6> kCodecs = {{
    {VideoCodec::X264, "x264", "H.264", "H.264", 0.05, 1.0},
    {VideoCodec::X265, "x265", "H.265", "H.265", 0.03, 0.99},
    {VideoCodec::Vp9, "vp9", "VP9", "VP9", 0.035, 1.0},
    {VideoCodec::Av1, "av1", "AV1", "AV1", 0.025, 1.0},
    {VideoCodec::Divx4, "divx4", "MPEG-4 ASP (DivX 4)", "DivX 4", 0.1, 1.0},
    {VideoCodec::Divx3, "divx3", "MS-MPEG-4 v3 (DivX 3)", "DivX 3", 0.12, 1.0},
}};

const CodecFacts& facts(VideoCodec codec)
{
    return *std::find_if(kCodecs.begin(), kCodecs.end(), [&](const CodecFacts& f) { return f.codec == codec; });
}

int even(long double v)
{
    const auto n = static_cast<int>(std::lround(v / 2)) * 2;
    return std::max(n, 2);
}

// Each codec's own way of running the two passes.
std::vector<std::string> videoArguments(const Recipe& r, const Paths& p, std::int64_t bps, int pass)
{
    std::vector<std::string> a;
    const std::string passText = std::to_string(pass);
    switch (r.video) {
    case VideoCodec::X264:
        a = {"-c:v", "libx264", "-preset", "medium"};
        break;
    case VideoCodec::X265:
        // x265 keeps its statistics itself; ffmpeg's -pass does not reach it.
        a = {"-c:v",   "libx265",      "-preset",
             "medium", "-x265-params", "log-level=error:pass=" + passText + ":stats=" + p.passLog + "-x265.log"};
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
        a = {"-c:v", "mpeg4", "-vtag", "DIVX", "-bf", "2", "-g", "250", "-mbd", "rd", "-flags", "+mv4"};
        break;
    case VideoCodec::Divx3:
        a = {"-c:v", "msmpeg4", "-vtag", "DIV3", "-g", "250", "-mbd", "rd"};
        break;
    }
    a.insert(a.end(), {"-pix_fmt", "yuv420p", "-b:v", std::to_string(bps)});
    if (r.video != VideoCodec::X265)
        a.insert(a.end(), {"-pass", passText, "-passlogfile", p.passLog});
    // Both passes must see the same frames, or the second cannot use the
    // first's statistics: AVI has no timestamps and needs a constant rate;
    // Matroska and MP4 keep the source's frames as they are.
    if (r.container == Container::Avi)
        a.insert(a.end(),
                 {"-fps_mode", "cfr", "-r", std::to_string(r.frameRateNum) + "/" + std::to_string(r.frameRateDen)});
    else
        a.insert(a.end(), {"-fps_mode", "passthrough"});
    if (r.output.width != r.source.width || r.output.height != r.source.height)
        a.insert(a.end(), {"-vf", "scale=" + std::to_string(r.output.width) + ":" + std::to_string(r.output.height)});
    return a;
}

std::vector<std::string> start(const Paths& p)
{
    return {p.ffmpeg, "-hide_banner",        "-nostdin", "-nostats", "-v", "error", "-progress", "pipe:1", "-y",
            "-i",     fileArgument(p.source)};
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

double deliveredShare(VideoCodec codec)
{
    return facts(codec).delivered;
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

std::vector<std::string> firstPassArguments(const Recipe& r, const Paths& p, std::int64_t videoBitsPerSecond)
{
    auto a = start(p);
    a.insert(a.end(), {"-map", "0:" + std::to_string(r.videoStream)});
    const auto v = videoArguments(r, p, videoBitsPerSecond, 1);
    a.insert(a.end(), v.begin(), v.end());
    a.insert(a.end(), {"-an", "-f", "null", "/dev/null"});
    return a;
}

std::vector<std::string> secondPassArguments(const Recipe& r, const Paths& p, std::int64_t videoBitsPerSecond,
                                             const std::string& output)
{
    auto a = start(p);
    a.insert(a.end(), {"-map", "0:" + std::to_string(r.videoStream)});
    const bool audio = r.audio != AudioMode::None && r.audioStream >= 0;
    if (audio)
        a.insert(a.end(), {"-map", "0:" + std::to_string(r.audioStream)});
    const auto v = videoArguments(r, p, videoBitsPerSecond, 2);
    a.insert(a.end(), v.begin(), v.end());
    if (!audio) {
        a.push_back("-an");
    } else if (r.audio == AudioMode::Copy) {
        a.insert(a.end(), {"-c:a", "copy"});
    } else if (r.container == Container::Avi) {
        a.insert(a.end(), {"-c:a", "libmp3lame", "-b:a", std::to_string(r.audioKbps) + "k"});
        if (r.audioChannels > 2)
            a.insert(a.end(), {"-ac", "2"});
        if (r.audioSampleRate > 48000)
            a.insert(a.end(), {"-ar", "48000"});
    } else {
        a.insert(a.end(), {"-c:a", "aac", "-b:a", std::to_string(r.audioKbps) + "k"});
    }
    // Subtitles and other streams are not mapped; chapters and tags are kept.
    switch (r.container) {
    case Container::Avi:
        a.insert(a.end(), {"-f", "avi"});
        break;
    case Container::Mkv:
        a.insert(a.end(), {"-f", "matroska"});
        break;
    case Container::Mp4:
        a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
        break;
    }
    a.push_back(fileArgument(output));
    return a;
}

}  // namespace vennaro::encode

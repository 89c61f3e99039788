#include "core/encode/parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/encode/probe.h"
#include "core/encode/recipe.h"
#include "core/facts.h"

namespace vennaro::encode {

namespace {

std::optional<double> secondsOf(std::string_view text)
{
    if (text.empty() || text == "N/A")
        return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Running totals over the packets in file order.
struct Totals {
    std::vector<std::uint64_t> bytes{0};
    std::vector<std::uint64_t> video{0};
    std::vector<std::uint64_t> audio{0};
};

}  // namespace

std::vector<std::string> packetListArguments(const std::string& ffprobe, const std::string& file)
{
    return {ffprobe,
            "-v",
            "error",
            "-hide_banner",
            "-show_entries",
            "packet=stream_index,pts_time,dts_time,size,flags",
            "-of",
            "compact=p=0",
            fileArgument(file)};
}

std::optional<std::vector<Packet>> parsePacketList(std::string_view text)
{
    std::vector<Packet> packets;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        Packet p;
        bool stream = false, size = false;
        std::optional<double> pts, dts;
        while (!line.empty()) {
            const auto bar = line.find('|');
            const std::string_view field = line.substr(0, bar);
            line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
            const auto eq = field.find('=');
            if (eq == std::string_view::npos)
                continue;
            const std::string_view key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key == "stream_index" || key == "size") {
                std::uint64_t v = 0;
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
                if (ec != std::errc() || end != value.data() + value.size() || v > (std::uint64_t{1} << 40))
                    return std::nullopt;
                if (key == "size") {
                    p.bytes = v;
                    size = true;
                } else {
                    p.stream = static_cast<int>(v);
                    stream = true;
                }
            } else if (key == "pts_time") {
                pts = secondsOf(value);
            } else if (key == "dts_time") {
                dts = secondsOf(value);
            } else if (key == "flags") {
                p.key = !value.empty() && value.front() == 'K';
            }
        }
        if (!stream || !size)
            return std::nullopt;
        p.seconds = pts.value_or(dts.value_or(packets.empty() ? 0 : packets.back().seconds));
        packets.push_back(p);
    }
    return packets;
}

std::uint64_t partMargin(Container container, std::uint64_t partBytes)
{
    return 1024 + (container == Container::Mp4 ? partBytes / 250 : partBytes / 5000);
}

CutPlan planCuts(std::span<const Packet> packets, int parts, std::uint64_t partBytes, Container container,
                 std::uint64_t margin, bool anyKeyframe)
{
    CutPlan plan;
    const std::size_t n = packets.size();
    Totals t;
    std::vector<std::size_t> videoAt;  // packet index of each video frame
    for (std::size_t i = 0; i < n; ++i) {
        t.bytes.push_back(t.bytes.back() + packets[i].bytes);
        t.video.push_back(t.video.back() + (packets[i].stream == 0 ? 1 : 0));
        t.audio.push_back(t.audio.back() + (packets[i].stream != 0 ? 1 : 0));
        if (packets[i].stream == 0)
            videoAt.push_back(i);
    }
    if (parts < 1 || videoAt.size() < static_cast<std::size_t>(parts)) {
        plan.problem = "the film has too few pictures to be cut into " + std::to_string(parts) + " parts";
        return plan;
    }
    // A part from packet s up to (not including) packet c, as a file of its own.
    const auto predicted = [&](std::size_t s, std::size_t c) {
        return t.bytes[c] - t.bytes[s] + containerOverhead(container, t.video[c] - t.video[s], t.audio[c] - t.audio[s]);
    };
    const std::uint64_t limit = partBytes > margin ? partBytes - margin : 0;
    const auto lowest = static_cast<std::uint64_t>(std::ceil(static_cast<long double>(partBytes) * kPartLowestShare));
    // Where a keyframe is made, the part aims at the middle of what it may
    // be: the new keyframe and the encoder's shift of a frame or two either
    // way must still leave it there.
    const std::uint64_t aim = std::min(limit, std::max(lowest, (lowest + limit) / 2));
    const std::uint64_t whole = predicted(0, n);
    // A film that cannot fill its media is shared out evenly instead.
    const bool fill = whole + static_cast<std::uint64_t>(parts - 1) * containerOverhead(container, 0, 0) >=
                      static_cast<std::uint64_t>(parts - 1) * lowest;

    std::vector<std::size_t> starts = {0};  // each part's first packet
    bool wanting = false;
    for (int k = 1; k < parts; ++k) {
        const std::size_t s = starts.back();
        std::optional<std::size_t> cut;
        if (fill) {
            for (std::size_t c = s + 1; c < n; ++c) {
                if (packets[c].stream != 0 || !packets[c].key || t.video[c] == t.video[s])
                    continue;
                if (predicted(s, c) > limit)
                    break;
                cut = c;
            }
            if (cut && predicted(s, *cut) < lowest && !anyKeyframe)
                cut.reset();
        } else {
            // Evenly: the keyframe nearest the share's end, by bytes.
            const std::uint64_t end = t.bytes[0] + (t.bytes[n] - t.bytes[0]) * static_cast<std::uint64_t>(k) /
                                                       static_cast<std::uint64_t>(parts);
            std::uint64_t nearest = UINT64_MAX;
            for (std::size_t c = s + 1; c < n; ++c) {
                if (packets[c].stream != 0 || !packets[c].key || t.video[c] == t.video[s])
                    continue;
                const std::uint64_t off = t.bytes[c] > end ? t.bytes[c] - end : end - t.bytes[c];
                // Within a tenth of a share counts as even enough.
                if (off < nearest && off * 10 * static_cast<std::uint64_t>(parts) <= t.bytes[n])
                    nearest = off, cut = c;
            }
        }
        if (!cut) {
            // A keyframe near the aim that missed the window is the one made
            // last time: a made keyframe moves the bytes before it (the
            // encoder spends differently around it), so this time the aim
            // moves the other way by as much.
            std::uint64_t target = aim;
            if (fill) {
                std::uint64_t nearest = partBytes / 10;
                for (std::size_t c = s + 1; c < n; ++c) {
                    if (packets[c].stream != 0 || !packets[c].key || t.video[c] == t.video[s])
                        continue;
                    const std::uint64_t at = predicted(s, c);
                    const std::uint64_t off = at > aim ? at - aim : aim - at;
                    if (off < nearest) {
                        nearest = off;
                        target =
                            std::clamp<std::uint64_t>(2 * aim > at ? 2 * aim - at : 0,
                                                      lowest > partBytes / 20 ? lowest - partBytes / 20 : 0, limit);
                    }
                }
            }
            // The frame where the part reaches its aim becomes a keyframe.
            std::optional<std::size_t> frame;
            for (std::size_t c = s + 1; c < n; ++c) {
                if (packets[c].stream != 0 || t.video[c] == t.video[s])
                    continue;
                const bool within =
                    fill ? predicted(s, c) <= target
                         : t.bytes[c] <= t.bytes[n] * static_cast<std::uint64_t>(k) / static_cast<std::uint64_t>(parts);
                if (!within)
                    break;
                frame = c;
            }
            if (!frame) {
                // Not even its first picture fits: the next one starts it.
                const auto next = std::find_if(videoAt.begin(), videoAt.end(), [&](std::size_t i) { return i > s; });
                if (next != videoAt.end())
                    frame = *next;
            }
            if (!frame) {
                plan.problem = "the film has too few pictures to be cut into " + std::to_string(parts) + " parts";
                return plan;
            }
            // In the encoder's time, which starts with the first picture (a
            // muxer may have moved the file's by the audio's lead), a hair
            // before the frame: ffmpeg makes the first frame at or after it a keyframe.
            plan.keyframesWanted.push_back(
                std::max(0.0, packets[*frame].seconds - packets[videoAt.front()].seconds - 0.001));
            wanting = true;
            cut = frame;
        }
        starts.push_back(*cut);
    }
    starts.push_back(n);
    const std::uint64_t last = predicted(starts[starts.size() - 2], n);
    if (last > limit)
        plan.lastOver = last - limit;
    if (wanting || plan.lastOver > 0) {
        if (wanting)
            plan.lastOver = 0;  // the new cuts decide the last part anew
        return plan;
    }
    const double frameSeconds = videoAt.size() > 1
                                    ? (packets[videoAt.back()].seconds - packets[videoAt.front()].seconds) /
                                          static_cast<double>(videoAt.size() - 1)
                                    : 0;
    for (int k = 0; k < parts; ++k) {
        const std::size_t s = starts[static_cast<std::size_t>(k)], e = starts[static_cast<std::size_t>(k) + 1];
        PartPlan p;
        p.firstFrame = t.video[s];
        p.frames = t.video[e] - t.video[s];
        p.audioPackets = t.audio[e] - t.audio[s];
        p.bytes = predicted(s, e);
        const auto first = std::find_if(videoAt.begin(), videoAt.end(), [&](std::size_t i) { return i >= s; });
        p.start = k == 0 ? 0 : packets[*first].seconds;
        plan.parts.push_back(p);
    }
    for (std::size_t k = 0; k + 1 < plan.parts.size(); ++k)
        plan.parts[k].end = plan.parts[k + 1].start;
    plan.parts.back().end = packets[videoAt.back()].seconds + frameSeconds;
    return plan;
}

std::optional<std::vector<std::string>> partNames(const std::string& output, const Target& target,
                                                  const std::string& pattern, std::string* reason)
{
    std::vector<std::string> names;
    const auto slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    if (!pattern.empty()) {
        // "%n" is the number, wherever it stands; "%%" a "%" of the name itself.
        bool numbered = false;
        for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
            if (pattern[i] == '%')
                numbered = numbered || pattern[++i] == 'n';
        if (!numbered) {
            if (reason)
                *reason = "--part-name needs %n where the part's number goes";
            return std::nullopt;
        }
        for (int k = 1; k <= target.parts; ++k) {
            std::string name;
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'n' || pattern[i + 1] == '%')) {
                    name += pattern[++i] == 'n' ? std::to_string(k) : std::string("%");
                    continue;
                }
                name += pattern[i];
            }
            // A relative pattern is in OUTPUT's folder, as the parts' default names are.
            names.push_back(name.starts_with('/') ? name : folder + name);
        }
        return names;
    }
    const std::string file = output.substr(folder.size());
    const auto dot = file.rfind('.');
    const bool extension = dot != std::string::npos && dot > 0;
    const std::string stem = extension ? file.substr(0, dot) : file;
    const std::string ext = extension ? file.substr(dot) : std::string();
    for (int k = 1; k <= target.parts; ++k)
        names.push_back(folder + stem + (target.disc ? ".disc" : ".cd") + std::to_string(k) + ext);
    return names;
}

std::vector<std::string> cutArguments(const std::string& ffmpeg, const std::string& file,
                                      std::span<const PartPlan> parts, Container container, const std::string& pattern)
{
    std::string frames;
    for (std::size_t k = 1; k < parts.size(); ++k)
        frames += (frames.empty() ? "" : ",") + std::to_string(parts[k].firstFrame);
    std::vector<std::string> a = quietFfmpeg(ffmpeg);
    a.insert(a.end(), {"-i", fileArgument(file), "-map", "0", "-c", "copy", "-f", "segment", "-segment_frames", frames,
                       "-reset_timestamps", "1", "-segment_format"});
    switch (container) {
    case Container::Avi:
        a.push_back("avi");
        break;
    case Container::Mkv:
        a.push_back("matroska");
        break;
    case Container::Mp4:
        a.insert(a.end(), {"mp4", "-segment_format_options", "movflags=+faststart"});
        break;
    }
    a.push_back(fileArgument(pattern));
    return a;
}

}  // namespace vennaro::encode

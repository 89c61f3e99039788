#include "core/encode/parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/encode/probe.h"
#include "core/encode/recipe.h"
#include "core/facts.h"
#include "core/format/ascii.h"
#include "core/messages.h"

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
    std::vector<std::uint64_t> video{0};   // the video's bytes
    std::vector<std::uint64_t> other{0};   // the rest's
    std::vector<std::uint64_t> frames{0};  // video packets
    std::vector<std::uint64_t> audio{0};   // the others
};

// A way to cut: each part's first packet, and whether a keyframe must be
// made there for it.
struct Cuts {
    std::vector<std::size_t> starts{0};
    std::vector<bool> made{false};
    bool fits = false;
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

CutPoints findCuts(std::span<const Packet> filed, int parts, std::uint64_t partBytes, Container container,
                 std::uint64_t margin)
{
    CutPoints plan;
    // In the order they are shown: a part that ends at a keyframe holds
    // what is shown before it. At a keyframe the file's order is the same
    // (the keyframes are closed); elsewhere a picture shown earlier may be
    // stored later (B-pictures), and a keyframe made there takes it along.
    std::vector<Packet> packets(filed.begin(), filed.end());
    std::stable_sort(packets.begin(), packets.end(),
                     [](const Packet& a, const Packet& b) { return a.seconds < b.seconds; });
    const std::size_t n = packets.size();
    Totals t;
    std::vector<std::size_t> videoAt;  // packet index of each video frame
    std::uint64_t keyBytes = 0, keys = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool video = packets[i].stream == 0;
        t.video.push_back(t.video.back() + (video ? packets[i].bytes : 0));
        t.other.push_back(t.other.back() + (video ? 0 : packets[i].bytes));
        t.frames.push_back(t.frames.back() + (video ? 1 : 0));
        t.audio.push_back(t.audio.back() + (video ? 0 : 1));
        if (video) {
            videoAt.push_back(i);
            if (packets[i].key)
                keyBytes += packets[i].bytes, ++keys;
        }
    }
    if (parts < 1 || videoAt.empty()) {
        plan.problem = "the film has no pictures to cut";
        return plan;
    }
    const std::uint64_t limit = partBytes > margin ? partBytes - margin : 0;
    const auto lowest = static_cast<std::uint64_t>(std::ceil(static_cast<long double>(partBytes) * kPartLowestShare));
    // A made keyframe costs more than the picture it replaces: what the
    // film's keyframes cost on average beyond it, of which the pictures
    // after it win back about half (they lean on a sharper picture). Half
    // is counted, and the other half is kept free.
    const std::uint64_t keyframe = keys ? keyBytes / keys : 0;
    const auto extra = [&](std::size_t c) {
        return packets[c].key || packets[c].bytes >= keyframe ? 0 : (keyframe - packets[c].bytes) / 2;
    };

    // The bytes of a part from packet s up to (not including) packet c as a
    // file of its own, the video at `share` of its bytes; `madeKey`: a
    // keyframe is made at s.
    const auto bytes = [&](std::size_t s, std::size_t c, double share, bool madeKey) {
        const long double video = static_cast<long double>(t.video[c] - t.video[s] + (madeKey ? extra(s) : 0));
        return t.other[c] - t.other[s] + static_cast<std::uint64_t>(std::llround(video * share)) +
               containerOverhead(container, t.frames[c] - t.frames[s], t.audio[c] - t.audio[s]);
    };

    // Each part but the last as full as the keyframes allow (which also
    // leaves the last part the least); with `making`, a part that would
    // end short of its medium ends at a keyframe made where it is full.
    // A part that ends at a made keyframe aims a little under its limit:
    // the encoder spends a little differently once told where keyframes go.
    const auto cut = [&](double share, bool making) {
        Cuts c;
        while (true) {
            const std::size_t s = c.starts.back();
            const bool madeKey = c.made.back();
            if (bytes(s, n, share, madeKey) <= limit) {
                c.fits = true;
                return c;
            }
            if (c.starts.size() >= static_cast<std::size_t>(parts))
                return c;
            const std::uint64_t room = partBytes / 200 + (madeKey ? extra(s) : 0);
            const std::uint64_t aim = limit > room ? limit - room : 0;
            std::optional<std::size_t> key, frame;
            for (std::size_t i = s + 1; i < n; ++i) {
                if (packets[i].stream != 0 || t.frames[i] == t.frames[s])
                    continue;
                const std::uint64_t b = bytes(s, i, share, madeKey);
                if (b > limit)
                    break;
                if (packets[i].key)
                    key = i;
                if (b <= aim)
                    frame = i;
            }
            if (key && (!making || bytes(s, *key, share, madeKey) >= lowest || !frame || *key > *frame)) {
                c.starts.push_back(*key);
                c.made.push_back(false);
            } else if (making && frame) {
                c.starts.push_back(*frame);
                c.made.push_back(!packets[*frame].key);
            } else {
                return c;
            }
        }
    };
    // The highest share of the video at which a cut is found.
    const auto highestShare = [&](bool making) {
        if (cut(1, making).fits)
            return 1.0;
        double low = 0, high = 1;
        if (!cut(1.0 / 1024, making).fits)
            return 0.0;
        low = 1.0 / 1024;
        for (int i = 0; i < 24; ++i) {
            const double mid = (low + high) / 2;
            (cut(mid, making).fits ? low : high) = mid;
        }
        return low;
    };
    // Every cut of a plan that makes keyframes is asked for, those the
    // encoder made of its own accord too: made again, it may not.
    const auto wanted = [&](const Cuts& c) {
        std::vector<double> times;
        for (std::size_t k = 1; k < c.starts.size(); ++k)
            if (std::find(c.made.begin(), c.made.end(), true) != c.made.end())
                // In the encoder's time, which starts with the first picture
                // (a muxer may have moved the file's by the audio's lead), a
                // hair before the frame: ffmpeg makes the first frame at or
                // after it a keyframe.
                times.push_back(std::max(0.0, packets[c.starts[k]].seconds - packets[videoAt.front()].seconds - 0.001));
        return times;
    };

    const Cuts asIs = cut(1, false);
    if (asIs.fits) {
        plan.shareAsIs = 1;
        plan.filled = true;
        const double frameSeconds = videoAt.size() > 1
                                        ? (packets[videoAt.back()].seconds - packets[videoAt.front()].seconds) /
                                              static_cast<double>(videoAt.size() - 1)
                                        : 0;
        std::vector<std::size_t> starts = asIs.starts;
        starts.push_back(n);
        for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
            const std::size_t s = starts[k], e = starts[k + 1];
            PartCut p;
            p.firstFrame = t.frames[s];
            p.frames = t.frames[e] - t.frames[s];
            p.audioPackets = t.audio[e] - t.audio[s];
            p.bytes = bytes(s, e, 1, false);
            const auto first = std::find_if(videoAt.begin(), videoAt.end(), [&](std::size_t i) { return i >= s; });
            p.start = k == 0 ? 0 : packets[*first].seconds;
            if (k + 2 < starts.size() && p.bytes < lowest)
                plan.filled = false;
            plan.parts.push_back(p);
        }
        for (std::size_t k = 0; k + 1 < plan.parts.size(); ++k)
            plan.parts[k].end = plan.parts[k + 1].start;
        plan.parts.back().end = packets[videoAt.back()].seconds + frameSeconds;
        // Keyframes that would fill the media better, at the film's own bitrate.
        if (!plan.filled)
            if (const Cuts made = cut(1, true); made.fits)
                plan.keyframesWanted = wanted(made);
        return plan;
    }
    plan.shareAsIs = highestShare(false);
    plan.videoShare = highestShare(true);
    if (plan.videoShare <= 0) {
        plan.problem = "the film cannot be cut onto " + std::to_string(parts) + " media, however low its video";
        return plan;
    }
    plan.keyframesWanted = wanted(cut(plan.videoShare, true));
    return plan;
}

std::optional<std::vector<std::string>> partNames(const std::string& output, const Target& target,
                                                  const std::string& pattern, Container container, std::string* reason)
{
    std::vector<std::string> names;
    const auto slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    const std::string extension = "." + std::string(containerName(container));
    const auto refuse = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return std::nullopt;
    };
    if (!pattern.empty()) {
        // "%n" is the number, wherever it stands; "%%" a "%" of the name itself.
        bool numbered = false;
        for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
            if (pattern[i] == '%')
                numbered = numbered || pattern[++i] == 'n';
        if (!numbered)
            return refuse("--part-name needs %n where the part's number goes");
        const bool bare = stemOf(fileNamePart(pattern)).size() == fileNamePart(pattern).size();
        for (int k = 1; k <= target.parts; ++k) {
            std::string name;
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'n' || pattern[i + 1] == '%')) {
                    name += pattern[++i] == 'n' ? std::to_string(k) : std::string("%");
                    continue;
                }
                name += pattern[i];
            }
            if (bare)
                name += extension;
            // A relative pattern is in OUTPUT's folder, as the parts' default names are.
            names.push_back(name.starts_with('/') ? name : folder + name);
        }
    } else {
        // OUTPUT's extension stays where it names a container; any other
        // part of the name is the stem.
        const std::string file = output.substr(folder.size());
        const std::string_view stem = containerForName(file) ? stemOf(file) : std::string_view(file);
        const std::string ext = stem.size() < file.size() ? file.substr(stem.size()) : extension;
        for (int k = 1; k <= target.parts; ++k)
            names.push_back(folder + std::string(stem) + (target.disc ? ".disc" : ".cd") + std::to_string(k) + ext);
    }
    // A part under another container's name plays nowhere it is expected to,
    // and one under another extension could be taken for what it is not.
    for (const std::string& name : names) {
        if (const auto named = containerForName(name); named && *named != container)
            return refuse("the part '" + shownName(name) + "' is named for " + std::string(containerTitle(*named)) +
                          ", but holds " + std::string(containerTitle(container)) + "; name the parts " + extension);
        if (!containerForName(name))
            return refuse("--part-name must end in " + extension +
                          ", the parts' container, or leave the extension out (got '" + shown(pattern) + "')");
    }
    return names;
}

std::vector<std::string> cutArguments(const std::string& ffmpeg, const std::string& file,
                                      std::span<const PartCut> parts, Container container, const std::string& pattern)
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

std::string partChapterText(std::span<const ChapterInfo> chapters, std::int64_t startMicros, std::int64_t endMicros)
{
    std::string text;
    for (const ChapterInfo& c : chapters) {
        const std::int64_t from = std::max(c.startMicros, startMicros), to = std::min(c.endMicros, endMicros);
        // Those that begin in the part, and the one the part begins in.
        if (to <= from)
            continue;
        std::string title;
        for (const char ch : c.title) {
            const auto u = static_cast<unsigned char>(ch);
            if (u < 0x20 || u == 0x7f)
                title += ' ';
            else if (ch == '=' || ch == ';' || ch == '#' || ch == '\\')
                title.append(1, '\\').append(1, ch);
            else
                title += ch;
        }
        text += "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=" + std::to_string(from - startMicros) +
                "\nEND=" + std::to_string(to - startMicros) + "\ntitle=" + title + "\n";
    }
    return text.empty() ? text : ";FFMETADATA1\n" + text;
}

std::vector<std::string> chapterArguments(const std::string& ffmpeg, const std::string& part,
                                          const std::string& metadata, Container container, const std::string& output)
{
    std::vector<std::string> a = quietFfmpeg(ffmpeg);
    // MP4 keeps the film's chapters as a text track of data: the part's own replace it.
    a.insert(a.end(), {"-i", fileArgument(part), "-f", "ffmetadata", "-i", fileArgument(metadata), "-map", "0",
                       "-map", "-0:d", "-map_metadata", "0", "-map_chapters", "1", "-c", "copy"});
    if (container == Container::Mp4)
        a.insert(a.end(), {"-f", "mp4", "-movflags", "+faststart"});
    else
        a.insert(a.end(), {"-f", "matroska"});
    a.push_back(fileArgument(output));
    return a;
}

}  // namespace vennaro::encode

/*
 * Builds the ffprobe command lines that examine a film and turns the text ffprobe prints back into
 * plain structures. Each argument builder pairs with a reader: probeArguments with parseProbe
 * (JSON), packetArguments with sumAllPackets and sumPackets (CSV), packetTimeArguments with
 * readStreamSpans (key=value fields). A pair has to change together, since a reader looks for just
 * the fields its builder asks for. The small helpers at the top absorb missing or odd values, so
 * that the readers decide what is fatal. Nothing is kept between calls, and failures come back as
 * an empty optional or a sentence saying why.
 */
#include "core/encode/probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/format/utf8.h"

namespace vennaro::encode {

namespace {

using nlohmann::json;

// The whole text must be a number: from_chars stops at the first character it can't use, so the
// end is compared too and "12x" is refused. Empty text, a leading space or plus sign, and values
// beyond 64 bits give nothing as well; a minus sign is accepted, so callers check the range
// themselves.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// "30000/1001"; nothing for "0/0" and the like.
std::optional<Rational> rational(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto num = wholeNumber(std::string_view(text).substr(0, slash));
    const auto den = wholeNumber(std::string_view(text).substr(slash + 1));
    // Both parts must lie in 1 to 1000000000, so there is no division by zero later and the
    // product of two such parts still fits in 64 bits.
    if (!num || !den || *num <= 0 || *den <= 0 || *num > 1000000000 || *den > 1000000000)
        return std::nullopt;
    return Rational{*num, *den};
}

// "20.020000" seconds as microseconds; a number will do too.
std::optional<std::int64_t> micros(const json& value)
{
    if (value.is_number()) {
        const double v = value.get<double>();
        // Written as a negated test so that NaN fails it too. Below 1e12 seconds the product with
        // 1e6 stays under 1e18, which an int64 can hold.
        if (!(v > 0 && v < 1e12))
            return std::nullopt;
        return static_cast<std::int64_t>(v * 1e6);
    }
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const auto point = text.find('.');
    // Without a point, find gives npos and substr takes the whole text, so "20" reads as 20
    // seconds.
    const std::string_view whole = std::string_view(text).substr(0, point);
    const auto seconds = wholeNumber(whole);
    if (!seconds || *seconds < 0 || *seconds > 1000000000)
        return std::nullopt;
    std::int64_t part = 0;
    if (point != std::string::npos) {
        const std::string_view digits = std::string_view(text).substr(point + 1);
        if (digits.empty())
            return std::nullopt;
        // The first digit after the point is worth 100000 microseconds, the next 10000, and so on.
        // For "20.02" that adds 0 and 2 * 10000, giving 20020000 in all. From the seventh digit on
        // the scale is 0, so finer digits are checked but cut off, not rounded.
        std::int64_t scale = 100000;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            part += (c - '0') * scale;
            scale /= 10;
        }
    }
    const std::int64_t total = *seconds * 1000000 + part;
    // Zero counts as no value, which suits durations. Callers for which zero is a real time have
    // to put it back themselves, as startMicros, timeMicros and readStreamSpans do.
    if (total <= 0)
        return std::nullopt;
    return total;
}

// A start time: "-0.021000" or "1.977000" seconds; 0 when unreadable.
std::int64_t startMicros(const json& object)
{
    const auto it = object.find("start_time");
    if (it == object.end() || !it->is_string())
        return 0;
    std::string_view text = it->get_ref<const std::string&>();
    // The sign is taken off first because the whole part of "-0.021000" is "-0", which reads as
    // plain 0 and would lose it. Here the rest gives 21000 and the result is -21000.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const auto value = micros(json(std::string(text)));
    return value ? (negative ? -*value : *value) : 0;
}

// "4:3" (ffprobe writes ratios of pixel shapes with a colon); nothing for "0:1".
std::optional<Rational> shape(const json& object)
{
    const auto it = object.find("sample_aspect_ratio");
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string text = it->get<std::string>();
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // With the colon made a slash, rational can apply its own checks; "0:1" fails there because
    // its first part is not positive.
    text[colon] = '/';
    return rational(json(text));
}

// The turn a player gives the picture: from the display matrix, or from
// the older "rotate" tag; a right angle, or 0.
int rotation(const json& stream)
{
    // If several side data items carry a rotation, the last one counts. The tag is looked at only
    // when none does.
    std::optional<double> degrees;
    if (const auto list = stream.find("side_data_list"); list != stream.end() && list->is_array()) {
        for (const auto& item : *list)
            if (item.is_object())
                if (const auto r = item.find("rotation"); r != item.end() && r->is_number())
                    degrees = r->get<double>();
    }
    if (!degrees)
        if (const auto tags = stream.find("tags"); tags != stream.end() && tags->is_object())
            if (const auto r = tags->find("rotate"); r != tags->end() && r->is_string())
                if (const auto v = wholeNumber(r->get_ref<const std::string&>()))
                    degrees = static_cast<double>(*v);
    // The negated comparison also turns away NaN, and the limit keeps lround's result within a
    // long.
    if (!degrees || !(std::abs(*degrees) < 1e6))
        return 0;
    const long turned = std::lround(*degrees);
    // The remainder keeps the sign of a negative angle in C++, so 360 is added before the second
    // one: -90 becomes 270, and 450 becomes 90. An angle such as 45 is treated as no turn.
    const long normal = ((turned % 360) + 360) % 360;
    return normal % 90 == 0 ? static_cast<int>(normal) : 0;
}

// Takes a JSON number or a string of digits, since ffprobe writes some numbers, such as sample
// rates, in quotes. Absent, unreadable, negative and values from 1000000000 up all give 0, so a
// caller can't tell these from a real zero.
int integer(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v > 0 && v < 1000000000 ? static_cast<int>(v) : 0;
    }
    if (it->is_string()) {
        const auto v = wholeNumber(it->get_ref<const std::string&>());
        return v && *v > 0 && *v < 1000000000 ? static_cast<int>(*v) : 0;
    }
    return 0;
}

// Empty when the key is absent or holds something other than a string, so callers need no check of
// their own.
std::string text(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A stream without a disposition object, or without this flag in it, counts as not having it set.
bool disposition(const json& stream, const char* flag)
{
    const auto d = stream.find("disposition");
    if (d == stream.end() || !d->is_object())
        return false;
    return integer(*d, flag) != 0;
}

// Cover art is listed by ffprobe as a video stream; parseProbe passes over it so that a still
// image is not taken for the film.
bool attachedPicture(const json& stream)
{
    return disposition(stream, "attached_pic");
}

std::string tag(const json& stream, const char* key)
{
    const auto tags = stream.find("tags");
    return tags != stream.end() && tags->is_object() ? text(*tags, key) : std::string();
}

// A time such as a chapter's start: never before the film's start.
std::int64_t timeMicros(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    const auto v = micros(*it);
    return v.value_or(0);
}

}  // namespace

// The entries listed here are the ones parseProbe reads. A field read there but not asked for here
// would be absent from the answer and quietly come out as 0 or empty.
std::vector<std::string> probeArguments(const std::string& ffprobe, const std::string& file)
{
    return {ffprobe,
            "-v",
            "error",
            "-hide_banner",
            "-print_format",
            "json",
            "-show_entries",
            "format=duration:stream=index,codec_type,codec_name,width,height,pix_fmt,avg_frame_rate,r_frame_rate,"
            "sample_aspect_ratio,sample_rate,channels,bit_rate,start_time,duration,extradata_size:"
            "stream_disposition=attached_pic,default,forced:stream_tags=language,rotate,title,filename,mimetype:"
            "stream_side_data=rotation:chapter=start_time,end_time:chapter_tags=title",
            fileArgument(file)};
}

std::variant<ProbeInfo, std::string> parseProbe(std::string_view answer)
{
    // ffprobe passes a tag's bytes through as they are; the JSON reader
    // takes only UTF-8, so a stray byte becomes U+FFFD instead of failing all.
    const json root = json::parse(validUtf8(answer), nullptr, false);
    // With exceptions switched off in the parse call, broken JSON comes back as a discarded value,
    // which must be tested before root is used.
    if (root.is_discarded() || !root.is_object())
        return std::string("ffprobe gave no readable answer");
    ProbeInfo info;
    bool video = false;
    std::optional<std::int64_t> videoDuration;
    const auto streams = root.find("streams");
    if (streams != root.end() && streams->is_array()) {
        for (const auto& s : *streams) {
            if (!s.is_object())
                continue;
            const std::string type = text(s, "codec_type");
            // The first video stream that is not a cover is the film; later ones match no branch
            // and are ignored.
            if (type == "video" && !video && !attachedPicture(s)) {
                info.video.index = integer(s, "index");
                info.video.codec = text(s, "codec_name");
                info.video.width = integer(s, "width");
                info.video.height = integer(s, "height");
                info.video.pixelFormat = text(s, "pix_fmt");
                // The average rate may be "0/0" when ffprobe can't work it out, which rational
                // refuses, and then r_frame_rate is tried. A missing key becomes a JSON null,
                // refused in the same way.
                auto rate = rational(s.value("avg_frame_rate", json()));
                if (!rate)
                    rate = rational(s.value("r_frame_rate", json()));
                if (rate)
                    info.video.frameRate = *rate;
                // Kept only as a fallback for a container that states no duration of its own.
                if (const auto d = s.find("duration"); d != s.end())
                    videoDuration = micros(*d);
                if (const auto pixels = shape(s))
                    info.video.pixelShape = *pixels;
                info.video.rotation = rotation(s);
                info.video.startMicros = startMicros(s);
                video = true;
            } else if (type == "audio") {
                AudioInfo a;
                a.index = integer(s, "index");
                a.codec = text(s, "codec_name");
                a.sampleRate = integer(s, "sample_rate");
                a.channels = integer(s, "channels");
                a.bitsPerSecond = integer(s, "bit_rate");
                a.startMicros = startMicros(s);
                a.language = tag(s, "language");
                a.title = tag(s, "title");
                a.isDefault = disposition(s, "default");
                a.forced = disposition(s, "forced");
                info.audio.push_back(std::move(a));
            } else if (type == "subtitle") {
                SubtitleInfo t;
                t.index = integer(s, "index");
                t.codec = text(s, "codec_name");
                t.language = tag(s, "language");
                t.title = tag(s, "title");
                t.isDefault = disposition(s, "default");
                t.forced = disposition(s, "forced");
                // integer never gives a negative value, so the cast to unsigned can't wrap.
                t.headerBytes = static_cast<std::uint64_t>(integer(s, "extradata_size"));
                info.subtitles.push_back(std::move(t));
            } else if (type == "attachment") {
                AttachmentInfo a;
                a.index = integer(s, "index");
                a.fileName = tag(s, "filename");
                a.mimeType = tag(s, "mimetype");
                // An attachment's content is held as the stream's extradata, so that size is the
                // size of the attached file.
                a.bytes = static_cast<std::uint64_t>(integer(s, "extradata_size"));
                info.attachments.push_back(std::move(a));
            }
        }
    }
    if (!video)
        return std::string("it has no video stream");
    if (info.video.width <= 0 || info.video.height <= 0)
        return std::string("its video has no picture size");
    if (info.video.frameRate.num <= 0)
        return std::string("its video has no frame rate");
    // The container's duration goes first, the video stream's second. Both pass through micros, so
    // "N/A" or zero counts as unknown, and without either the film is refused.
    std::optional<std::int64_t> duration;
    if (const auto format = root.find("format"); format != root.end() && format->is_object())
        if (const auto d = format->find("duration"); d != format->end())
            duration = micros(*d);
    if (!duration)
        duration = videoDuration;
    if (!duration)
        return std::string("its length is not known");
    info.durationMicros = *duration;
    if (const auto chapters = root.find("chapters"); chapters != root.end() && chapters->is_array())
        for (const auto& c : *chapters) {
            if (!c.is_object())
                continue;
            // A missing or unreadable time reads as 0, so a chapter without an end has end 0 and
            // is dropped below. One that starts inside the film but ends after it is kept, with
            // its end not shortened.
            ChapterInfo chapter{timeMicros(c, "start_time"), timeMicros(c, "end_time"), tag(c, "title")};
            // A chapter outside the film, or ending before it starts, is no chapter.
            if (chapter.endMicros > chapter.startMicros && chapter.startMicros < info.durationMicros)
                info.chapters.push_back(std::move(chapter));
        }
    return info;
}

// Compares the codec name exactly with a fixed list of text formats; any other name, such as that
// of a bitmap subtitle, gives false.
bool SubtitleInfo::text() const
{
    for (const char* c : {"subrip", "srt", "ass", "ssa", "mov_text", "webvtt", "text"})
        if (codec == c)
            return true;
    return false;
}

// How much later the first audio stream starts than the video. Only the difference matters: video
// at 1977000 and audio at 1998000 give 21000. Audio that starts earlier gives 0, as does a film
// without audio.
std::int64_t ProbeInfo::audioDelayMicros() const
{
    if (audio.empty())
        return 0;
    return std::max<std::int64_t>(0, audio.front().startMicros - video.startMicros);
}

// Gives one line per packet, "stream,size", as p=0 leaves out the section name. Without a stream
// number the packets of all streams are listed.
std::vector<std::string> packetArguments(const std::string& ffprobe, const std::string& file, std::optional<int> stream)
{
    std::vector<std::string> a = {ffprobe, "-v", "error", "-hide_banner"};
    if (stream)
        a.insert(a.end(), {"-select_streams", std::to_string(*stream)});
    a.insert(a.end(), {"-show_entries", "packet=stream_index,size", "-of", "csv=p=0", fileArgument(file)});
    return a;
}

// Adds up sizes and counts by stream: "0,100", "0,50" and "1,7" give stream 0 150 bytes in 2
// packets and stream 1 7 bytes in 1. A single unreadable line voids the whole result, so that a
// partial sum is not mistaken for a full one; empty text gives an empty map.
std::optional<PacketSums> sumAllPackets(std::string_view csv)
{
    PacketSums sums;
    while (!csv.empty()) {
        const auto eol = csv.find('\n');
        std::string_view line = csv.substr(0, eol);
        // The rest is cut off before the line is looked at, so skipping an empty line still moves
        // on. The npos case needs its own branch, as npos + 1 is 0 and would start the text over.
        csv = eol == std::string_view::npos ? std::string_view() : csv.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const auto comma = line.find(',');
        if (comma == std::string_view::npos)
            return std::nullopt;
        const auto stream = wholeNumber(line.substr(0, comma));
        // A trailing comma appears when a side-data column is empty.
        std::string_view size = line.substr(comma + 1);
        if (const auto more = size.find(','); more != std::string_view::npos)
            size = size.substr(0, more);
        const auto bytes = wholeNumber(size);
        // The upper limit on the stream number also keeps the cast to int below within range.
        if (!stream || !bytes || *stream < 0 || *stream > 1000000 || *bytes < 0)
            return std::nullopt;
        StreamBytes& sum = sums[static_cast<int>(*stream)];
        sum.bytes += static_cast<std::uint64_t>(*bytes);
        ++sum.packets;
    }
    return sums;
}

// A stream without packets gives zero sums, while nothing at all means the text could not be read.
std::optional<StreamBytes> sumPackets(std::string_view csv, int streamIndex)
{
    const auto all = sumAllPackets(csv);
    if (!all)
        return std::nullopt;
    const auto it = all->find(streamIndex);
    return it == all->end() ? StreamBytes{} : it->second;
}

// The compact format names each value, as in "stream_index=0|pts_time=1.5", so the reader goes by
// key and not by position. It refuses keys it does not know, so an entry added here needs a branch
// in readStreamSpans.
std::vector<std::string> packetTimeArguments(const std::string& ffprobe, const std::string& file)
{
    return {ffprobe,
            "-v",
            "error",
            "-hide_banner",
            "-show_entries",
            "packet=stream_index,pts_time,dts_time,duration_time",
            "-of",
            "compact=p=0",
            fileArgument(file)};
}

// For each stream, the earliest packet start and the latest packet end. A malformed line voids the
// whole result, whereas a packet without a time is merely skipped.
std::optional<std::map<int, StreamSpan>> readStreamSpans(std::string_view text)
{
    // Seconds such as "-0.021000" or "N/A"; none for the latter.
    const auto time = [](std::string_view v) -> std::optional<std::int64_t> {
        const bool negative = v.starts_with('-');
        if (negative)
            v.remove_prefix(1);
        // Letters are refused here, which covers "N/A", and so is a second minus sign.
        if (v.empty() || v.find_first_not_of("0123456789.") != std::string_view::npos)
            return std::nullopt;
        const auto m = micros(json(std::string(v)));
        // micros gives nothing for zero, yet a packet at "0.000000" is common and must count, or
        // the span would start too late.
        if (!m && v.find_first_not_of("0.") == std::string_view::npos)
            return 0;  // zero itself
        return m ? std::optional(negative ? -*m : *m) : std::nullopt;
    };
    std::map<int, StreamSpan> spans;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        std::optional<std::int64_t> stream, pts, dts, duration;
        bool known = true;
        while (!line.empty()) {
            const auto bar = line.find('|');
            const std::string_view field = line.substr(0, bar);
            line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
            const auto equals = field.find('=');
            if (equals == std::string_view::npos)
                return std::nullopt;
            const std::string_view key = field.substr(0, equals), value = field.substr(equals + 1);
            if (key == "stream_index")
                stream = wholeNumber(value);
            else if (key == "pts_time")
                pts = time(value);
            else if (key == "dts_time")
                dts = time(value);
            else if (key == "duration_time")
                duration = time(value);
            else
                known = false;
        }
        if (!stream || *stream < 0 || *stream > 1000000 || !known)
            return std::nullopt;
        // The presentation time is preferred, and the decoding time stands in when it is missing.
        const auto at = pts ? pts : dts;
        if (!at)
            continue;
        // An unknown or negative duration counts as 0, so such a packet ends where it starts.
        const std::int64_t end = *at + std::max<std::int64_t>(0, duration.value_or(0));
        // Packets come in decoding order, so presentation times may step back and both ends need
        // comparing each time. Starts of 0, 80000 and 40000, each lasting 40000, give a span from
        // 0 to 120000.
        const auto [it, first] = spans.try_emplace(static_cast<int>(*stream), StreamSpan{*at, end});
        if (!first) {
            it->second.startMicros = std::min(it->second.startMicros, *at);
            it->second.endMicros = std::max(it->second.endMicros, end);
        }
    }
    return spans;
}

// The explicit protocol keeps ffprobe from reading a name such as "a:b.mkv" as a protocol, or one
// starting with a dash as an option.
std::string fileArgument(const std::string& path)
{
    return "file:" + path;
}

}  // namespace vennaro::encode

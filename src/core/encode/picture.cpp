#include "core/encode/picture.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

#include "core/format/ascii.h"
#include "core/messages.h"

namespace vennaro::encode {

namespace {

// A sample that shows less than a third of the frame either way is a
// title on black or a lamp in the dark, not the picture's edges.
constexpr int kLeastShare = 3;
// With fewer samples that show a picture, a dark film could be cut down
// to its one bright scene.
constexpr std::size_t kLeastSamples = 3;
// idet must have judged this many frames, over all samples, to say
// anything but progressive.
constexpr std::int64_t kLeastJudged = 50;
// Beyond any picture ffmpeg makes; keeps sums and products in range.
constexpr std::int64_t kLargestSide = 1 << 16;

std::string seconds(std::int64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return text;
}

// What ffmpeg writes after it names its output. Before that it prints the
// source's name and tags, which may hold lines forged to look like a
// filter's; after it, only the filters and ffmpeg itself speak (the runs
// drop the source's tags from the output).
std::string_view afterOutput(std::string_view text)
{
    const std::string_view mark = "Output #";
    std::size_t at = text.rfind("\n" + std::string(mark));
    if (at != std::string_view::npos)
        ++at;
    else if (text.starts_with(mark))
        at = 0;
    else
        return {};
    const auto eol = text.find('\n', at);
    return eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
}

// Of the lines of `text` whose log prefix starts with `prefix`, the last
// that `read` can read, as `read` reads it (what follows the prefix).
template <typename Read>
auto lastLine(std::string_view text, std::string_view prefix, Read read) -> decltype(read(text))
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        lines.push_back(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::string_view l = *line;
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        const auto close = l.find("] ");
        if (!l.starts_with(prefix) || close == std::string_view::npos)
            continue;
        if (auto found = read(l.substr(close + 2)))
            return found;
    }
    return {};
}

std::optional<std::int64_t> integer(std::string_view text)
{
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// "KEY:VALUE KEY: VALUE ..." -> the values of `keys`, each exactly once;
// other keys are passed over.
template <std::size_t N>
std::optional<std::array<std::int64_t, N>> fields(std::string_view text, const std::array<std::string_view, N>& keys,
                                                  std::int64_t least, std::int64_t most)
{
    std::array<std::int64_t, N> values{};
    std::array<bool, N> seen{};
    std::string_view key;
    while (!text.empty()) {
        const auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        const auto space = text.find(' ');
        std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space);
        std::string_view value;
        if (key.empty()) {
            const auto colon = word.find(':');
            if (colon == std::string_view::npos)
                continue;
            key = word.substr(0, colon);
            value = word.substr(colon + 1);
            if (value.empty())
                continue;  // "TFF:" with its value in the next word
        } else {
            value = word;
        }
        const auto at = std::find(keys.begin(), keys.end(), key);
        key = {};
        if (at == keys.end())
            continue;
        const auto i = static_cast<std::size_t>(at - keys.begin());
        const auto v = integer(value);
        if (seen[i] || !v || *v < least || *v > most)
            return std::nullopt;
        values[i] = *v;
        seen[i] = true;
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        return std::nullopt;
    return values;
}

// A side's bars thinner than 1 % of it, or than 4 lines, are left: they
// are the dark rim of a transfer or the soft edge of a scaled picture,
// cropping them saves next to no bits and would change the shape by a
// hair for nothing.
bool thinBars(int bars, int side)
{
    return bars < 4 || static_cast<std::int64_t>(bars) * 100 < side;
}

std::string size(int width, int height)
{
    return std::to_string(width) + "\u00d7" + std::to_string(height);
}

std::string cropText(const Crop& c)
{
    return std::to_string(c.width) + ":" + std::to_string(c.height) + ":" + std::to_string(c.x) + ":" +
           std::to_string(c.y);
}

// The picture's sizes: what the file holds first, where that is not the
// picture as it is ("1920×800 of 1920×1080, black bars cropped"). `scaled`:
// the size it is scaled to, and whether to a height asked for (else only
// to the even sizes the codecs need).
struct Scaled {
    PictureSize size;
    bool toHeight = false;
};
std::string sizesText(PictureSize picture, const std::optional<Crop>& crop, bool cropFound,
                      const std::optional<Scaled>& scaled)
{
    const PictureSize kept = crop ? PictureSize{crop->width, crop->height} : picture;
    const PictureSize made = scaled ? scaled->size : kept;
    const bool resized = made.width != kept.width || made.height != kept.height;
    std::string line = size(made.width, made.height);
    if (crop || resized)
        line += " of " + size(picture.width, picture.height);
    if (crop)
        line += cropFound ? ", black bars cropped" : ", cropped";
    if (resized)
        line += scaled->toHeight ? ", scaled" : ", scaled to even sizes";
    return line;
}

std::string fieldsText(Interlacing treated)
{
    switch (treated) {
    case Interlacing::Progressive:
        break;
    case Interlacing::Interlaced:
    case Interlacing::TopFieldFirst:
    case Interlacing::BottomFieldFirst:
        return ", deinterlaced";
    case Interlacing::Telecined:
        return ", " + std::string(interlacingName(treated)) + " made progressive";
    }
    return {};
}

// How much smaller than the picture a format's chroma planes are, as
// powers of two across and down, by ffmpeg's name of the format; the most
// any format has (4:1:0) when it is not known.
struct Subsampling {
    int across = 2;
    int down = 2;
};
Subsampling subsampling(std::string_view format)
{
    static constexpr std::pair<std::string_view, Subsampling> known[] = {
        {"yuv410p", {2, 2}},  {"yuv411p", {2, 0}},  {"yuvj411p", {2, 0}}, {"uyyvyy411", {2, 0}}, {"yuv420p", {1, 1}},
        {"yuvj420p", {1, 1}}, {"yuva420p", {1, 1}}, {"nv12", {1, 1}},     {"nv21", {1, 1}},      {"p010", {1, 1}},
        {"p016", {1, 1}},     {"yuv422p", {1, 0}},  {"yuvj422p", {1, 0}}, {"yuva422p", {1, 0}},  {"yuyv422", {1, 0}},
        {"uyvy422", {1, 0}},  {"yvyu422", {1, 0}},  {"nv16", {1, 0}},     {"nv20", {1, 0}},      {"p210", {1, 0}},
        {"p216", {1, 0}},     {"y210", {1, 0}},     {"yuv440p", {0, 1}},  {"yuvj440p", {0, 1}},  {"yuv444p", {0, 0}},
        {"yuvj444p", {0, 0}}, {"yuva444p", {0, 0}}, {"nv24", {0, 0}},     {"nv42", {0, 0}},      {"gbr", {0, 0}},
        {"rgb", {0, 0}},      {"bgr", {0, 0}},      {"argb", {0, 0}},     {"abgr", {0, 0}},      {"0rgb", {0, 0}},
        {"0bgr", {0, 0}},     {"gray", {0, 0}},     {"ya8", {0, 0}},      {"ya16", {0, 0}},      {"pal8", {0, 0}},
        {"monow", {0, 0}},    {"monob", {0, 0}},    {"xyz12", {0, 0}},
    };
    for (const auto& [prefix, s] : known)
        if (format.starts_with(prefix))
            return s;
    return {};
}

}  // namespace

std::vector<std::vector<std::string>> pictureSampleRuns(const std::string& ffmpeg, const std::string& source,
                                                        int videoStream, std::int64_t durationMicros)
{
    const int count = durationMicros > 0 ? kPictureSamples : 1;
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < count; ++i) {
        // The middles of equal stretches: never the very first or last frame.
        const std::int64_t at = durationMicros > 0 ? durationMicros / (2 * count) * (2 * i + 1) : 0;
        // The filters' lines are information; the keyframe before the
        // point is near enough and spares decoding up to it.
        std::vector<std::string> run = {ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-v", "info"};
        run.insert(run.end(), {"-noaccurate_seek", "-ss", seconds(at), "-i", fileArgument(source)});
        // Without the source's tags, nothing of the file is printed after "Output #0".
        run.insert(run.end(),
                   {"-map", "0:" + std::to_string(videoStream), "-map_metadata", "-1", "-map_chapters", "-1"});
        run.insert(run.end(),
                   {"-frames:v", std::to_string(kSampleFrames), "-vf", "idet,cropdetect", "-f", "null", "-"});
        runs.push_back(std::move(run));
    }
    return runs;
}

std::optional<PictureEdges> readCropSample(std::string_view ffmpegErrors)
{
    // cropdetect keeps the largest box since the run began (it is never
    // reset), so the last line holds every frame of the sample.
    static constexpr std::array<std::string_view, 4> keys = {"x1", "x2", "y1", "y2"};
    return lastLine(afterOutput(ffmpegErrors), "[Parsed_cropdetect_",
                    [](std::string_view line) -> std::optional<PictureEdges> {
                        const auto v = fields(line, keys, -kLargestSide, kLargestSide);
                        if (!v)
                            return std::nullopt;
                        return PictureEdges{static_cast<int>((*v)[0]), static_cast<int>((*v)[1]),
                                            static_cast<int>((*v)[2]), static_cast<int>((*v)[3])};
                    });
}

std::optional<Crop> findCrop(const std::vector<PictureEdges>& samples, PictureSize picture)
{
    const int wide = picture.width, high = picture.height;
    if (wide < 2 || high < 2 || wide > kLargestSide || high > kLargestSide)
        return std::nullopt;
    std::size_t shown = 0;
    PictureEdges all{wide, -1, high, -1};
    for (const auto& e : samples) {
        const bool inside = e.left >= 0 && e.top >= 0 && e.right < wide && e.bottom < high;
        const bool real = e.left <= e.right && e.top <= e.bottom && (e.right - e.left + 1) * kLeastShare >= wide &&
                          (e.bottom - e.top + 1) * kLeastShare >= high;
        if (!inside || !real)
            continue;
        ++shown;
        all = {std::min(all.left, e.left), std::max(all.right, e.right), std::min(all.top, e.top),
               std::max(all.bottom, e.bottom)};
    }
    if (shown < kLeastSamples)
        return std::nullopt;
    // Even, as 4:2:0 pictures need, by growing outwards: a line of bar
    // kept costs less than a line of picture lost.
    const auto span = [](int first, int last, int side, int& from, int& to) {
        from = first / 2 * 2;
        to = std::min((last + 2) / 2 * 2, side / 2 * 2);  // one past the end
        if (thinBars(side - (to - from), side)) {
            from = 0;
            to = side / 2 * 2;
        }
        return from != 0 || to != side / 2 * 2;
    };
    int x = 0, xEnd = 0, y = 0, yEnd = 0;
    const bool across = span(all.left, all.right, wide, x, xEnd);
    const bool down = span(all.top, all.bottom, high, y, yEnd);
    if (!across && !down)
        return std::nullopt;
    return Crop{xEnd - x, yEnd - y, x, y};
}

std::string cropFilter(const Crop& crop)
{
    return "crop=" + cropText(crop);
}

std::variant<CropOption, std::string> parseCropOption(std::string_view text)
{
    const std::string_view t = trimBlanks(text);
    if (sameIgnoringCase(t, "auto"))
        return CropOption{CropOption::Mode::Auto, {}};
    if (sameIgnoringCase(t, "none"))
        return CropOption{CropOption::Mode::None, {}};
    const std::string refusal = "the crop '" + shown(std::string(text), 40) +
                                "' is not auto, none or W:H:X:Y in pixels (such as 1920:800:0:140)";
    std::array<std::int64_t, 4> v{};
    std::string_view rest = t;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        // Digits only: no sign, no blank inside.
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return refusal;
        v[i] = *integer(part);
        if ((i == v.size() - 1) != (colon == std::string_view::npos))
            return refusal;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (v[0] == 0 || v[1] == 0)
        return "the crop '" + shown(std::string(t), 40) + "' has no width or no height";
    if (std::any_of(v.begin(), v.end(), [](std::int64_t n) { return n > kLargestSide; }))
        return "the crop '" + shown(std::string(t), 40) + "' is larger than any picture";
    return CropOption{CropOption::Mode::Given,
                      {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])}};
}

std::variant<std::optional<Crop>, std::string> fitCrop(const Crop& given, PictureSize picture)
{
    const std::string asked = "the crop " + cropText(given);
    if (given.width <= 0 || given.height <= 0 || given.x < 0 || given.y < 0)
        return asked + " is not a picture";
    if (static_cast<std::int64_t>(given.x) + given.width > picture.width ||
        static_cast<std::int64_t>(given.y) + given.height > picture.height)
        return asked + " reaches outside the picture of " + size(picture.width, picture.height);
    const Crop even{given.width / 2 * 2, given.height / 2 * 2, given.x / 2 * 2, given.y / 2 * 2};
    if (even.width < 2 || even.height < 2)
        return asked + " is too small: the picture needs at least 2 pixels each way";
    if (even.x == 0 && even.y == 0 && even.width == picture.width / 2 * 2 && even.height == picture.height / 2 * 2)
        return std::optional<Crop>();
    return std::optional<Crop>(even);
}

PictureSize shownCropSize(const VideoInfo& video, const Crop& crop)
{
    const bool turned = video.rotation == 90 || video.rotation == 270;
    const int stored = turned ? crop.height : crop.width;
    const long double wide = static_cast<long double>(stored) * video.pixelShape.num / video.pixelShape.den;
    const int shown = std::max(1, static_cast<int>(std::lround(wide)));
    return turned ? PictureSize{crop.width, shown} : PictureSize{shown, crop.height};
}

FieldCounts& FieldCounts::operator+=(const FieldCounts& o)
{
    topFirst += o.topFirst;
    bottomFirst += o.bottomFirst;
    progressive += o.progressive;
    undetermined += o.undetermined;
    repeatedNeither += o.repeatedNeither;
    repeatedTop += o.repeatedTop;
    repeatedBottom += o.repeatedBottom;
    return *this;
}

std::optional<FieldCounts> readFieldSample(std::string_view ffmpegErrors)
{
    // No run judges a billion frames; bounded, the sums cannot overflow.
    constexpr std::int64_t most = 1000000000;
    const std::string_view text = afterOutput(ffmpegErrors);
    static constexpr std::array<std::string_view, 4> multiKeys = {"TFF", "BFF", "Progressive", "Undetermined"};
    static constexpr std::array<std::string_view, 3> repeatKeys = {"Neither", "Top", "Bottom"};
    const auto after = [](std::string_view line, std::string_view label) -> std::optional<std::string_view> {
        if (!line.starts_with(label))
            return std::nullopt;
        return line.substr(label.size());
    };
    const auto multi = lastLine(text, "[Parsed_idet_", [&](std::string_view line) {
        const auto rest = after(line, "Multi frame detection:");
        return rest ? fields(*rest, multiKeys, 0, most) : std::nullopt;
    });
    if (!multi)
        return std::nullopt;
    const auto repeated = lastLine(text, "[Parsed_idet_", [&](std::string_view line) {
        const auto rest = after(line, "Repeated Fields:");
        return rest ? fields(*rest, repeatKeys, 0, most) : std::nullopt;
    });
    FieldCounts c;
    c.topFirst = (*multi)[0];
    c.bottomFirst = (*multi)[1];
    c.progressive = (*multi)[2];
    c.undetermined = (*multi)[3];
    if (repeated) {
        c.repeatedNeither = (*repeated)[0];
        c.repeatedTop = (*repeated)[1];
        c.repeatedBottom = (*repeated)[2];
    }
    return c;
}

Interlacing findInterlacing(const FieldCounts& c)
{
    const std::int64_t judged = c.topFirst + c.bottomFirst + c.progressive;
    if (judged < kLeastJudged)
        return Interlacing::Progressive;
    const std::int64_t combed = c.topFirst + c.bottomFirst;
    // 3:2 pulldown repeats a field in 2 frames of every 5 (40 %) and
    // combs those frames; progressive and truly interlaced pictures repeat
    // next to none. A quarter and a fifth leave room for still scenes.
    const std::int64_t repeats = c.repeatedTop + c.repeatedBottom;
    const std::int64_t repeatJudged = repeats + c.repeatedNeither;
    if (repeatJudged >= kLeastJudged && repeats * 4 >= repeatJudged && combed * 5 >= judged)
        return Interlacing::Telecined;
    // Interlaced video combs nearly every moving frame in one field order;
    // two thirds in one order leaves still scenes room, while fine
    // progressive detail that fools idet splits between both orders.
    if (c.topFirst * 3 >= judged * 2)
        return Interlacing::TopFieldFirst;
    if (c.bottomFirst * 3 >= judged * 2)
        return Interlacing::BottomFieldFirst;
    return Interlacing::Progressive;
}

std::string_view interlacingName(Interlacing i)
{
    switch (i) {
    case Interlacing::Progressive:
        return "progressive";
    case Interlacing::Interlaced:
        return "interlaced";
    case Interlacing::TopFieldFirst:
        return "interlaced, top field first";
    case Interlacing::BottomFieldFirst:
        return "interlaced, bottom field first";
    case Interlacing::Telecined:
        return "telecined film (3:2 pulldown)";
    }
    return {};
}

std::optional<DeinterlaceMode> deinterlaceModeNamed(std::string_view name)
{
    for (auto mode : {DeinterlaceMode::Auto, DeinterlaceMode::On, DeinterlaceMode::Off})
        if (sameIgnoringCase(trimBlanks(name), deinterlaceModeName(mode)))
            return mode;
    return std::nullopt;
}

std::string_view deinterlaceModeName(DeinterlaceMode mode)
{
    switch (mode) {
    case DeinterlaceMode::Auto:
        return "auto";
    case DeinterlaceMode::On:
        return "on";
    case DeinterlaceMode::Off:
        return "off";
    }
    return {};
}

Interlacing treatedAs(DeinterlaceMode mode, Interlacing found)
{
    switch (mode) {
    case DeinterlaceMode::Off:
        return Interlacing::Progressive;
    case DeinterlaceMode::On:
        return found == Interlacing::Progressive ? Interlacing::Interlaced : found;
    case DeinterlaceMode::Auto:
        break;
    }
    return found;
}

std::string fieldFilter(Interlacing treated)
{
    switch (treated) {
    case Interlacing::Progressive:
        return {};
    // The order found, not the frames' flags: a file often says
    // progressive, and bwdif then guesses top first.
    case Interlacing::Interlaced:
        return "bwdif=mode=send_frame:parity=auto:deint=all";
    case Interlacing::TopFieldFirst:
        return "bwdif=mode=send_frame:parity=tff:deint=all";
    case Interlacing::BottomFieldFirst:
        return "bwdif=mode=send_frame:parity=bff:deint=all";
    case Interlacing::Telecined:
        // Fields matched back into film frames; a frame left combed (where
        // no match is clean) is deinterlaced; then the doubled frame of
        // every five dropped.
        return "fieldmatch,bwdif=mode=send_frame:parity=auto:deint=interlaced,decimate";
    }
    return {};
}

Rational frameRateAfter(Interlacing treated, Rational source)
{
    if (treated != Interlacing::Telecined || source.num <= 0 || source.den <= 0)
        return source;
    Rational r{source.num * 4, source.den * 5};
    const auto g = std::gcd(r.num, r.den);
    return {r.num / g, r.den / g};
}

std::string pictureFilter(Interlacing treated, const std::optional<Crop>& crop)
{
    std::string f = fieldFilter(treated);
    if (crop)
        f += (f.empty() ? "" : ",") + cropFilter(*crop);
    return f;
}

std::string pictureLine(PictureSize picture, const std::optional<Crop>& crop, bool cropFound, Interlacing treated)
{
    return sizesText(picture, crop, cropFound, std::nullopt) + fieldsText(treated);
}

bool fieldFilterFits(PictureSize decoded, std::string_view pixelFormat)
{
    const Subsampling s = subsampling(pixelFormat);
    const auto plane = [](int side, int shift) {
        return (side + (1 << shift) - 1) >> shift;
    };
    return decoded.width >= 3 && decoded.height >= 4 && plane(decoded.width, s.across) >= 3 &&
           plane(decoded.height, s.down) >= 4;
}

void PictureSamples::add(std::string_view ffmpegErrors)
{
    if (const auto e = readCropSample(ffmpegErrors))
        edges.push_back(*e);
    if (const auto f = readFieldSample(ffmpegErrors))
        fields += *f;
}

bool needsSamples(const CropOption& crop, DeinterlaceMode deinterlace)
{
    return crop.mode == CropOption::Mode::Auto || deinterlace == DeinterlaceMode::Auto;
}

PictureSize PictureTreatment::output(std::optional<int> height) const
{
    // A height is counted on the picture as it is shown, with square pixels.
    return height ? scaledTo(shown, *height) : evenSize(source);
}

std::variant<PictureTreatment, std::string> treatPicture(const VideoInfo& video, const CropOption& cropOption,
                                                         DeinterlaceMode deinterlace, const PictureSamples& samples,
                                                         std::optional<int> height)
{
    const PictureSize decoded = decodedSize(video);
    PictureTreatment t;
    if (cropOption.mode == CropOption::Mode::Auto) {
        t.crop = findCrop(samples.edges, decoded);
    } else if (cropOption.mode == CropOption::Mode::Given) {
        auto fitted = fitCrop(cropOption.given, decoded);
        if (auto* refusal = std::get_if<std::string>(&fitted))
            return std::move(*refusal);
        t.crop = std::get<std::optional<Crop>>(fitted);
    }
    Interlacing named = treatedAs(deinterlace, findInterlacing(samples.fields));
    // Too small for bwdif, the picture is left as it is: ffmpeg would stop.
    const bool tooSmall = named != Interlacing::Progressive && !fieldFilterFits(decoded, video.pixelFormat);
    if (tooSmall)
        named = Interlacing::Progressive;
    t.treated = named == Interlacing::Telecined ? Interlacing::Interlaced : named;
    t.filter = pictureFilter(t.treated, t.crop);
    t.source = t.crop ? PictureSize{t.crop->width, t.crop->height} : decoded;
    t.shown = t.crop ? shownCropSize(video, *t.crop) : shownSize(video);
    t.line = sizesText(decoded, t.crop, cropOption.mode == CropOption::Mode::Auto,
                       Scaled{t.output(height), height.has_value()}) +
             fieldsText(named) + (tooSmall ? ", too small to deinterlace" : "");
    return t;
}

std::string cropOptionText(const CropOption& o)
{
    if (o.mode == CropOption::Mode::Auto)
        return "auto";
    if (o.mode == CropOption::Mode::None)
        return "none";
    return std::to_string(o.given.width) + ":" + std::to_string(o.given.height) + ":" + std::to_string(o.given.x) +
           ":" + std::to_string(o.given.y);
}

}  // namespace vennaro::encode

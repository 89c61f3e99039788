#include "core/encode/filmset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/encode/folder.h"
#include "core/facts.h"
#include "core/fit/container.h"
#include "core/format/ascii.h"
#include "core/messages.h"
#include "core/settings/profile.h"

namespace vennaro::encode {

bool FilmMeasure::sameChoices(const FilmMeasure& o) const
{
    return source == o.source && sourceBytes == o.sourceBytes && sourceModified == o.sourceModified &&
           choices.makeAlike(o.choices);
}

std::string measureKey(std::string_view source)
{
    // FNV-1a of the whole path: films of one name in two folders differ.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : source) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    const std::string_view base = stemOf(fileNamePart(source));
    std::string key;
    for (const char c : base.substr(0, 40)) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        key += plain ? c : '_';
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return (key.empty() ? std::string("film") : key) + "-" + hex;
}

namespace {

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// A path may hold any byte but NUL: what would end the line or be trimmed
// from the value (line ends, tabs, a last space), every other control
// byte and backslashes are escaped - a measure holds none of them raw.
std::string escaped(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        out += c == '\n'                          ? std::string("\\n")
               : c == '\r'                        ? std::string("\\r")
               : c == '\t'                        ? std::string("\\t")
               : c == '\\'                        ? std::string("\\\\")
               : c == ' ' && i + 1 == text.size() ? std::string("\\s")
               : isControl(c)                     ? std::string{'\\', 'x', kHex[u >> 4], kHex[u & 15]}
                                                  : std::string(1, c);
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        if (text[i] == 'n')
            out += '\n';
        else if (text[i] == 'r')
            out += '\r';
        else if (text[i] == 't')
            out += '\t';
        else if (text[i] == 's')
            out += ' ';
        else if (text[i] == '\\')
            out += '\\';
        else if (text[i] == 'x' && i + 2 < text.size()) {
            unsigned byte = 0;
            const char* digits = text.data() + i + 1;
            const auto [end, ec] = std::from_chars(digits, digits + 2, byte, 16);
            // No path holds a NUL.
            if (ec != std::errc() || end != digits + 2 || byte == 0)
                return std::nullopt;
            out += static_cast<char>(byte);
            i += 2;
        } else
            return std::nullopt;
    }
    return out;
}

template <class T> bool number(std::string_view text, T& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

constexpr std::string_view kMeasureSection = "Measure";

std::string measureText(const FilmMeasure& m)
{
    ProfileFile file;
    const auto line = [&](std::string_view key, const std::string& value) {
        file.writeString(kMeasureSection, key, value);
    };
    line("Source", escaped(m.source));
    line("SourceBytes", std::to_string(m.sourceBytes));
    line("SourceModified", std::to_string(m.sourceModified));
    writeChoices(file, kMeasureSection, m.choices);
    line("Micros", std::to_string(m.durationMicros));
    line("FrameRate", std::to_string(m.frameRate.num) + "/" + std::to_string(m.frameRate.den));
    line("Picture", std::to_string(m.picture.width) + "x" + std::to_string(m.picture.height));
    line("Shape", std::to_string(m.shape.width) + "x" + std::to_string(m.shape.height));
    line("VideoBytes", std::to_string(m.videoBytes));
    line("CopiedAudio", std::to_string(m.copiedAudio) + "/" + std::to_string(m.copiedAudioPackets));
    line("SampleRate", std::to_string(m.sampleRate));
    line("HasAudio", m.hasAudio ? "1" : "0");
    line("StatsKept", m.statsKept ? "1" : "0");
    if (m.streams) {
        const KeptStreams& k = *m.streams;
        std::string v;
        for (const std::uint64_t n : {k.bytes, k.audioFrames, k.more.audioTracks, k.more.audioFrames,
                                      k.more.subtitleTracks, k.more.subtitlePackets, k.more.chapters,
                                      k.more.chapterTitleBytes, k.more.attachments, k.more.attachmentTagBytes})
            v += (v.empty() ? "" : "/") + std::to_string(n);
        line("Streams", v);
    }
    if (m.besideBytes > 0)
        line("Beside", std::to_string(m.besideBytes));
    if (m.fit && m.fit->quality2) {
        char v[96];
        std::snprintf(v, sizeof v, "%.4f/%.4f/%llu", m.fit->quality, *m.fit->quality2,
                      static_cast<unsigned long long>(m.fit->bytes2));
        line("SecondMeasure", v);
    }
    return file.text();
}

std::optional<FilmMeasure> parseMeasure(std::string_view text, std::string* problem)
{
    const auto refuse = [&](std::string why) -> std::optional<FilmMeasure> {
        if (problem)
            *problem = std::move(why);
        return std::nullopt;
    };
    if (text.empty())
        return refuse("it is empty");
    if (!text.starts_with("[Measure]\n") && !text.starts_with("[Measure]\r\n"))
        return refuse("it is no measure (it does not start with [Measure])");
    // A measure is written whole or not at all: one without its last line end was cut.
    if (!text.ends_with('\n'))
        return refuse("it is cut short");
    const ProfileFile file = ProfileFile::parse(text);
    // Every line a key and its value: anything else is a damaged file. Lines
    // of a later version are passed over; a known one given twice is damage.
    for (std::string_view rest = text; !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Data from outside: no field holds a control byte raw (the paths' are escaped).
        if (std::any_of(line.begin(), line.end(), isControl)) {
            const auto eq = line.find('=');
            return refuse(eq == std::string_view::npos
                              ? std::string("a line holds a control byte")
                              : shown(trimBlanks(line.substr(0, eq)), 40) + " holds a control byte");
        }
        if (line != "[Measure]" && line.find('=') == std::string_view::npos)
            return refuse("a line is no KEY=VALUE: '" + shown(std::string(line), 40) + "'");
    }
    std::vector<std::string> seen;
    for (const auto& entry : file.allEntries(kMeasureSection)) {
        if (std::find(seen.begin(), seen.end(), entry.first) != seen.end())
            return refuse(entry.first + " is given twice");
        seen.push_back(entry.first);
    }
    FilmMeasure m;
    const auto pair = [](std::string_view v, char sep, auto& a, auto& b) {
        const auto at = v.find(sep);
        return at != std::string_view::npos && number(v.substr(0, at), a) && number(v.substr(at + 1), b);
    };
    const char* const keys[] = {"Source",      "SourceBytes", "SourceModified", "Container", "Audio",
                                "AudioKbps",   "Height",      "Micros",         "FrameRate", "Picture",
                                "Shape",       "VideoBytes",  "CopiedAudio",    "SampleRate", "HasAudio",
                                "StatsKept"};
    for (const std::string_view key : keys)
        if (!file.find(kMeasureSection, key))
            return refuse("it is cut short (no " + std::string(key) + ")");
    if (!file.find(kMeasureSection, "VideoCodec") && !file.find(kMeasureSection, "Video"))
        return refuse("it is cut short (no VideoCodec)");
    std::string choiceProblem;
    m.choices = readChoices(file, kMeasureSection, &choiceProblem);
    if (!choiceProblem.empty())
        return refuse(choiceProblem);
    for (const std::string_view key : keys) {
        const std::string v = *file.find(kMeasureSection, key);
        bool ok = true;
        if (key == "Source") {
            // Only a path of a file from the root: the commands written from it pass it as a file.
            const auto s = unescaped(v);
            ok = s && s->starts_with('/') && !s->ends_with('/');
            if (ok)
                m.source = *s;
        } else if (key == "SourceBytes") {
            ok = number(v, m.sourceBytes) && m.sourceBytes <= kLargestFilmBytes;
        } else if (key == "SourceModified") {
            ok = number(v, m.sourceModified);
        } else if (key == "Micros") {
            ok = number(v, m.durationMicros) && m.durationMicros > 0 && m.durationMicros <= kLongestFilmMicros;
        } else if (key == "FrameRate") {
            ok = pair(v, '/', m.frameRate.num, m.frameRate.den) && m.frameRate.num > 0 && m.frameRate.den > 0 &&
                 m.frameRate.value() >= kLeastFrameRate && m.frameRate.value() <= kMostFrameRate;
        } else if (key == "Picture" || key == "Shape") {
            PictureSize& p = key == "Picture" ? m.picture : m.shape;
            ok = pair(v, 'x', p.width, p.height) && p.width > 0 && p.height > 0 && p.width <= kLargestPicture &&
                 p.height <= kLargestPicture;
        } else if (key == "VideoBytes") {
            ok = number(v, m.videoBytes) && m.videoBytes > 0 && m.videoBytes <= kLargestFilmBytes;
        } else if (key == "CopiedAudio") {
            ok = pair(v, '/', m.copiedAudio, m.copiedAudioPackets) && m.copiedAudioPackets <= m.copiedAudio &&
                 m.copiedAudio <= kLargestFilmBytes;
        } else if (key == "SampleRate") {
            ok = number(v, m.sampleRate) && m.sampleRate >= 0 && m.sampleRate <= kMostSampleRate;
        } else if (key == "HasAudio" || key == "StatsKept") {
            ok = v == "0" || v == "1";
            (key == "HasAudio" ? m.hasAudio : m.statsKept) = v == "1";
        }
        if (!ok)
            return refuse(std::string(key) + "='" + shown(v, 40) + "' is out of range or no value");
    }
    // Figures that hold together: a film lasts at least one picture's time
    // (a microsecond less, rounded), no encoder makes more than this of a
    // picture, nor audio this dense.
    if (static_cast<long double>(m.durationMicros + 1) * m.frameRate.value() < 1e6L)
        return refuse("Micros=" + std::to_string(m.durationMicros) + " is shorter than one picture of the film");
    const long double seconds = static_cast<long double>(m.durationMicros) / 1e6L;
    const long double pixels =
        seconds * m.frameRate.value() * static_cast<long double>(m.picture.width) * m.picture.height;
    if (static_cast<long double>(m.videoBytes) * 8 > pixels * kMostBitsPerPixel + 8e6L)
        return refuse("VideoBytes=" + std::to_string(m.videoBytes) + " is more than any encode of the film takes");
    if (static_cast<long double>(m.copiedAudio) * 8 > seconds * kMostAudioBitsPerSecond + 8e6L)
        return refuse("CopiedAudio=" + std::to_string(m.copiedAudio) + " is more than any sound of the film takes");
    // Later keys: a film's further tracks, and the files beside it.
    if (const auto v = file.find(kMeasureSection, "Streams")) {
        std::vector<std::uint64_t> n;
        std::string_view rest = *v;
        bool ok = true;
        while (ok && n.size() < 11) {
            const auto at = rest.find('/');
            std::uint64_t x = 0;
            ok = number(rest.substr(0, at), x);
            n.push_back(x);
            if (at == std::string_view::npos)
                break;
            rest.remove_prefix(at + 1);
        }
        // Each count within what any film holds; the bytes within its tracks' densest sound and its own size.
        ok = ok && n.size() == 10 && n[0] <= kLargestFilmBytes && n[2] <= 1000 && n[4] <= 1000 && n[6] <= 100000 &&
             n[8] <= 10000 && n[5] <= 100000000 && n[1] <= 100000000 && n[3] <= 100000000 && n[7] <= 100000000 &&
             n[9] <= 100000000 &&
             static_cast<long double>(n[0]) * 8 <=
                 (n[2] + 1) * (seconds * kMostAudioBitsPerSecond + 8e6L) + static_cast<long double>(m.sourceBytes) * 8;
        if (!ok)
            return refuse("Streams='" + shown(*v, 40) + "' is out of range or no value");
        m.streams = KeptStreams{n[0], n[1], {n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9]}};
    }
    if (const auto v = file.find(kMeasureSection, "Beside"))
        if (!number(*v, m.besideBytes) || m.besideBytes > kLargestFilmBytes || m.besideBytes > m.sourceBytes + 8000000)
            return refuse("Beside='" + shown(*v, 40) + "' is out of range or no value");
    // "quality/quality2/bytes2": the size at a second quality, a few steps coarser.
    if (const auto v = file.find(kMeasureSection, "SecondMeasure")) {
        double q1 = 0, q2 = 0;
        unsigned long long bytes2 = 0;
        char end = 0;
        const bool ok = std::sscanf(v->c_str(), "%lf/%lf/%llu%c", &q1, &q2, &bytes2, &end) == 3 &&
                        std::isfinite(q1) && std::isfinite(q2) && q1 >= -100 && q1 <= 200 && q2 > q1 &&
                        q2 <= q1 + 60 && bytes2 > 0 && bytes2 <= m.videoBytes;
        if (!ok)
            return refuse("SecondMeasure='" + shown(*v, 40) + "' is out of range or no value");
        m.fit = SizeAtQuality{q1, m.videoBytes, q2, bytes2};
    }
    return m;
}

MeasureRead readMeasureAt(int folderFd, const std::string& name)
{
    // A measure is a few hundred bytes: anything far longer is not one.
    const ReadAt file = readRegularAt(folderFd, name, 64 * 1024);
    if (!file.exists)
        return std::monostate{};
    if (!file.problem.empty())
        return "it " + file.problem;
    std::string problem;
    if (auto m = parseMeasure(file.bytes, &problem))
        return std::move(*m);
    return problem;
}

namespace {

// The film a measure is of, as it is now: one that is gone, is no file or
// has changed since is not the film measured.
std::optional<std::string> filmProblem(const FilmMeasure& m)
{
    const std::string film = "its film '" + shown(m.source) + "'";
    struct stat st {};
    if (::stat(m.source.c_str(), &st) != 0)
        return film + " cannot be read: " + lowerFirst(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return film + " is not a file";
    if (static_cast<std::uint64_t>(st.st_size) != m.sourceBytes)
        return film + " changed since it was measured (it holds " + std::to_string(st.st_size) +
               " bytes, SourceBytes=" + std::to_string(m.sourceBytes) + ")";
    if (static_cast<std::int64_t>(st.st_mtime) != m.sourceModified)
        return film + " changed since it was measured";
    return std::nullopt;
}

}  // namespace

KeptMeasures readMeasures(int folderFd)
{
    KeptMeasures kept;
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0))) {
        ::rewinddir(dir);
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name.size() > kMeasureExtension.size() && name.ends_with(kMeasureExtension) && !name.starts_with('.'))
                names.emplace_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        auto read = readMeasureAt(folderFd, name);
        if (auto* problem = std::get_if<std::string>(&read)) {
            kept.problems.push_back({name, *problem});
            continue;
        }
        if (auto* m = std::get_if<FilmMeasure>(&read)) {
            if (auto problem = filmProblem(*m)) {
                kept.problems.push_back({name, *problem});
                continue;
            }
            kept.measures.push_back(std::move(*m));
            kept.files.push_back(name);
        }
    }
    // One film measured twice (a copied measure) would be planned twice: the first name counts.
    std::vector<bool> twice(kept.measures.size(), false);
    for (std::size_t i = 0; i < kept.measures.size(); ++i)
        for (std::size_t j = i + 1; j < kept.measures.size() && !twice[i]; ++j)
            if (!twice[j] && kept.measures[i].source == kept.measures[j].source) {
                twice[j] = true;
                kept.problems.push_back({kept.files[j], "it measures the same film as " + kept.files[i] + " ('" +
                                                            shownName(kept.measures[i].source) + "')"});
            }
    std::sort(kept.problems.begin(), kept.problems.end(),
              [](const MeasureProblem& a, const MeasureProblem& b) { return a.file < b.file; });
    // The films in the order of their names.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < kept.measures.size(); ++i)
        if (!twice[i])
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return kept.measures[a].source < kept.measures[b].source; });
    KeptMeasures sorted;
    sorted.problems = std::move(kept.problems);
    for (const std::size_t i : order) {
        sorted.measures.push_back(std::move(kept.measures[i]));
        sorted.files.push_back(std::move(kept.files[i]));
    }
    return sorted;
}

std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const auto a = std::filesystem::absolute(path, ec);
    return ec ? path : a.lexically_normal().string();
}

AudioBudget audioBudgetOf(const FilmMeasure& m)
{
    AudioBudget a;
    a.mode = m.hasAudio ? m.choices.audio : AudioMode::None;
    a.kbps = m.choices.audioKbps;
    a.sampleRate = m.sampleRate;
    a.copied = {m.copiedAudio, m.copiedAudioPackets};
    return a;
}

std::uint64_t SetPlan::totalBytes() const
{
    std::uint64_t sum = 0;
    for (const FilmShare& f : films)
        sum += f.targetBytes * static_cast<std::uint64_t>(f.parts);
    return sum;
}

namespace {

// Sums of many films' bytes stop at the largest number rather than wrap.
std::uint64_t plus(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// What a film's file takes besides its video, but for the files beside it:
// the audio (or every kept track) and the container.
std::uint64_t trackBytesOf(const FilmMeasure& m, std::uint64_t target)
{
    const Budget b = m.streams ? firstBudget(target, m.durationMicros, m.frameRate, m.choices.container, *m.streams)
                               : firstBudget(target, m.durationMicros, m.frameRate, m.choices.container, audioBudgetOf(m));
    return b.audioBytes + b.overheadBytes;
}

// With the files beside it. A measure's figures are bounded far below
// where this could wrap.
std::uint64_t fixedBytesOf(const FilmMeasure& m, std::uint64_t target)
{
    return trackBytesOf(m, target) + m.besideBytes;
}

// What the films take besides their video, by its causes: the audio (or
// every kept track) with the container, and the subtitles written beside them.
struct FixedCauses {
    std::uint64_t tracks = 0;
    std::uint64_t beside = 0;
    bool more = false;  // a film keeps more than its audio
    bool one = false;   // of one film

    std::string tracksText() const { return more ? "the kept tracks" : "the audio"; }
    std::string besideText() const { return one ? "the subtitles beside the film" : "the subtitles beside the films"; }
    // The ways to make room, the larger cause's first.
    std::string remedy() const
    {
        const std::string tracksLess = more ? "fewer tracks" : "less audio";
        if (beside == 0)
            return "choose a larger target or " + tracksLess;
        return beside > tracks ? "choose a larger target, fewer subtitles or " + tracksLess
                               : "choose a larger target, " + tracksLess + " or fewer subtitles";
    }
};

FixedCauses causesOf(std::span<const FilmMeasure> all, const std::vector<std::size_t>& films, std::uint64_t capacity)
{
    FixedCauses c;
    c.one = films.size() == 1;
    for (const std::size_t i : films) {
        c.tracks = plus(c.tracks, trackBytesOf(all[i], capacity));
        c.beside = plus(c.beside, all[i].besideBytes);
        c.more = c.more || all[i].streams.has_value();
    }
    return c;
}

// That what the films take besides their video fills `capacity`, named by its causes, the larger first.
std::string fixedTooLarge(std::span<const FilmMeasure> all, const std::vector<std::size_t>& films,
                          std::uint64_t capacity, const std::string& medium)
{
    const FixedCauses c = causesOf(all, films, capacity);
    const std::string what = c.beside == 0         ? c.tracksText()
                             : c.beside > c.tracks ? c.besideText() + " and " + c.tracksText()
                                                   : c.tracksText() + " and " + c.besideText();
    return what + " alone " + (what == "the audio" ? "takes" : "take") + " about " +
           binarySizeText(plus(c.tracks, c.beside), capacity) + " of " + binarySizeText(capacity) + medium + ": " +
           c.remedy();
}

// The least video a film can be given: what its encoder makes of a still
// picture. While the target allows, a film also gets at least a sixteenth
// of what it takes at the common quality (`generous`).
std::uint64_t leastVideo(const FilmMeasure& m, bool generous)
{
    const auto frames = static_cast<std::uint64_t>(static_cast<long double>(m.durationMicros) / 1e6L * m.frameRate.num /
                                                   std::max<std::int64_t>(m.frameRate.den, 1));
    const std::uint64_t least = frames * static_cast<std::uint64_t>(leastFrameBytes(m.choices.video));
    return generous ? std::max(least, m.videoBytes / 16) : least;
}

// Shares `capacity` among `films` (indexes): each its fixed bytes, and the
// video that is left in proportion to what each took at the common
// quality, but at least its least video. False when that does not fit.
bool share(std::span<const FilmMeasure> all, const std::vector<std::size_t>& films, std::uint64_t capacity,
           std::vector<FilmShare>& out, bool generous)
{
    std::uint64_t fixed = 0;
    for (const std::size_t i : films)
        fixed = plus(fixed, fixedBytesOf(all[i], capacity));
    if (fixed >= capacity)
        return false;
    // Films whose share falls below their least get that, and the rest
    // share what is left; a few rounds settle it.
    std::vector<bool> floored(all.size(), false);
    const bool allFit = std::all_of(films.begin(), films.end(), [&](std::size_t i) { return all[i].fit.has_value(); });
    for (int round = 0; round <= static_cast<int>(films.size()); ++round) {
        long double left = static_cast<long double>(capacity - fixed);
        std::vector<SizeAtQuality> loose;
        for (const std::size_t i : films) {
            if (floored[i])
                left -= static_cast<long double>(leastVideo(all[i], generous));
            else
                loose.push_back(allFit ? *all[i].fit
                                       : SizeAtQuality{0, std::max<std::uint64_t>(all[i].videoBytes, 1), std::nullopt, 0});
        }
        if (left < 0)
            return false;
        const auto shares = equalQualityShares(loose, static_cast<std::uint64_t>(std::floor(left)));
        bool changed = false;
        std::size_t next = 0;
        for (const std::size_t i : films) {
            const auto video = floored[i] || loose.empty() ? leastVideo(all[i], generous) : shares[next++];
            if (!floored[i] && video < leastVideo(all[i], generous)) {
                floored[i] = true;
                changed = true;
            }
            out[i].targetBytes = fixedBytesOf(all[i], capacity) + video;
        }
        if (!changed)
            return true;
    }
    return true;
}

// Why `films` do not fit `capacity` even at their least: what each needs at
// least, and how much more the medium would have to hold.
std::string whyNot(std::span<const FilmMeasure> all, const std::vector<std::size_t>& films, std::uint64_t capacity,
                   const std::string& medium)
{
    std::uint64_t fixed = 0, least = 0;
    std::string each;
    for (const std::size_t i : films) {
        const std::uint64_t f = fixedBytesOf(all[i], capacity), v = leastVideo(all[i], false);
        fixed = plus(fixed, f);
        least = plus(least, f + v);
        each += (each.empty() ? "" : ", ") + std::string(fileNamePart(all[i].source)) + " " + binarySizeText(f + v);
    }
    if (fixed >= capacity)
        return fixedTooLarge(all, films, capacity, medium);
    const FixedCauses c = causesOf(all, films, capacity);
    return "the films need at least " + binarySizeText(least, capacity) + medium + " (" + each + ": their " +
           (c.more ? "kept tracks" : "audio") + ", container" + (c.beside > 0 ? ", the subtitles beside them" : "") +
           " and the least picture their encoder makes), " + binarySizeText(least - capacity) + " more than the " +
           binarySizeText(capacity) + " there: " + c.remedy();
}

void describe(const FilmMeasure& m, FilmShare& f)
{
    // As the film's encode will reckon it: every kept track, and the files beside it.
    const std::uint64_t bytes = f.targetBytes * static_cast<std::uint64_t>(f.parts);
    const std::uint64_t room = bytes > m.besideBytes ? bytes - m.besideBytes : 0;
    const Budget b = m.streams ? firstBudget(room, m.durationMicros, m.frameRate, m.choices.container, *m.streams,
                                             deliveredShare(m.choices.video))
                               : firstBudget(room, m.durationMicros, m.frameRate, m.choices.container, audioBudgetOf(m),
                                             deliveredShare(m.choices.video));
    f.videoBitsPerSecond = std::max<std::int64_t>(b.videoBitsPerSecond, 0);
    f.bitsPerPixel = bitsPerPixel(f.videoBitsPerSecond, m.picture, m.frameRate);
    f.suggestedHeight = suggestedHeight(f.videoBitsPerSecond, m.shape, m.frameRate, m.choices.video);
}

}  // namespace

SetPlan planFilmSet(std::span<const FilmMeasure> films, const Target& target)
{
    SetPlan plan;
    plan.films.resize(films.size());
    const auto media = static_cast<std::size_t>(std::max(target.parts, 1));
    for (const FilmMeasure& m : films)
        plan.fixedBytes = plus(plan.fixedBytes, fixedBytesOf(m, target.partBytes));
    if (films.empty()) {
        plan.problem = "no film to plan";
        return plan;
    }
    if (plan.fixedBytes >= target.totalBytes()) {
        std::vector<std::size_t> all(films.size());
        std::iota(all.begin(), all.end(), 0);
        plan.problem = fixedTooLarge(films, all, target.totalBytes(), "");
        return plan;
    }
    std::vector<std::size_t> order(films.size());
    std::iota(order.begin(), order.end(), 0);
    const auto need = [&](std::size_t i) {
        return films[i].videoBytes + fixedBytesOf(films[i], target.partBytes);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return need(a) > need(b); });

    if (films.size() < media) {
        // More media than films: every film a medium, the rest to the film
        // that needs the most on each of its own.
        std::vector<int> parts(films.size(), 1);
        for (std::size_t left = media - films.size(); left > 0; --left) {
            const auto most = *std::max_element(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return static_cast<long double>(need(a)) / parts[a] < static_cast<long double>(need(b)) / parts[b];
            });
            ++parts[most];
        }
        int disc = 1;
        for (std::size_t i = 0; i < films.size(); ++i) {
            FilmShare& f = plan.films[i];
            f.parts = parts[i];
            f.disc = disc;
            disc += parts[i];
            f.targetBytes = target.partBytes;
            const std::uint64_t room = target.partBytes * static_cast<std::uint64_t>(parts[i]);
            if (fixedBytesOf(films[i], room) + leastVideo(films[i], false) > room) {
                plan.problem = whyNot(films, {i}, room,
                                      parts[i] > 1 ? " on discs " + std::to_string(f.disc) + "-" +
                                                         std::to_string(f.disc + parts[i] - 1)
                                                   : " on disc " + std::to_string(f.disc));
                return plan;
            }
            describe(films[i], f);
        }
        return plan;
    }

    // Whole films on media: the largest first, each on the least full.
    std::vector<std::vector<std::size_t>> discs(media);
    std::vector<std::uint64_t> load(media, 0);
    for (const std::size_t i : order) {
        const auto least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        discs[least].push_back(i);
        load[least] = plus(load[least], need(i));
    }
    for (std::size_t d = 0; d < media; ++d) {
        std::sort(discs[d].begin(), discs[d].end());
        for (const std::size_t i : discs[d])
            plan.films[i].disc = static_cast<int>(d + 1);
        // A sixteenth of its need for each film while the medium allows; else only the least.
        if (!share(films, discs[d], target.partBytes, plan.films, true) &&
            !share(films, discs[d], target.partBytes, plan.films, false)) {
            plan.problem = whyNot(films, discs[d], target.partBytes,
                                  media > 1 ? " on disc " + std::to_string(d + 1) : std::string());
            return plan;
        }
    }
    for (std::size_t i = 0; i < films.size(); ++i)
        describe(films[i], plan.films[i]);
    return plan;
}

std::vector<std::string> setOutputFileNames(std::span<const std::string> films, Container container)
{
    return setOutputFileNames(films, container, {});
}

std::vector<std::string> setOutputFileNames(std::span<const std::string> films, Container container,
                                            std::span<const std::vector<std::string>> beside)
{
    std::vector<std::string> names;
    std::set<std::string> taken;  // every file of the films named so far
    const std::string extension = "." + std::string(containerName(container));
    for (std::size_t i = 0; i < films.size(); ++i) {
        std::string stem(stemOf(fileNamePart(films[i])));
        // A name of a film is a file's name in the folder, whatever the path was.
        if (stem.empty() || stem == "." || stem == "..")
            stem = "film";
        const auto filesOf = [&](const std::string& name) {
            std::vector<std::string> files = {name + extension};
            if (i < beside.size())
                for (const std::string& suffix : beside[i])
                    files.push_back(name + suffix);
            return files;
        };
        const auto unused = [&](const std::string& name) {
            const auto files = filesOf(name);
            return std::none_of(files.begin(), files.end(), [&](const std::string& f) { return taken.count(f) > 0; });
        };
        std::string name = stem;
        for (int k = 2; !unused(name); ++k)
            name = stem + " (" + std::to_string(k) + ")";
        for (std::string& f : filesOf(name))
            taken.insert(std::move(f));
        names.push_back(name + extension);
    }
    return names;
}

std::vector<std::string> setOutputNames(std::span<const std::string> films, const std::string& folder,
                                        Container container)
{
    std::vector<std::string> names = setOutputFileNames(films, container);
    for (std::string& name : names)
        name = folder + "/" + name;
    return names;
}

std::optional<std::size_t> outputOverSource(std::span<const std::string> films, std::span<const std::string> outputs)
{
    for (std::size_t i = 0; i < films.size() && i < outputs.size(); ++i) {
        std::error_code ec;
        if (std::filesystem::equivalent(films[i], outputs[i], ec) && !ec)
            return i;
    }
    return std::nullopt;
}

}  // namespace vennaro::encode

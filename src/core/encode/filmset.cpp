#include "core/encode/filmset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "core/fit/container.h"
#include "core/format/ascii.h"

namespace vennaro::encode {

bool FilmMeasure::sameChoices(const FilmMeasure& o) const
{
    return source == o.source && sourceBytes == o.sourceBytes && sourceModified == o.sourceModified &&
           container == o.container && video == o.video && audio == o.audio &&
           (audio != AudioMode::Encode || audioKbps == o.audioKbps) && height == o.height;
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

std::string_view audioModeName(AudioMode m)
{
    return m == AudioMode::Copy ? "copy" : m == AudioMode::None ? "none" : "encode";
}

// A path may hold any byte but NUL: newlines and backslashes are escaped.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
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
        else if (text[i] == '\\')
            out += '\\';
        else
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

std::string measureText(const FilmMeasure& m)
{
    std::string t = "[Measure]\n";
    const auto line = [&](std::string_view key, const std::string& value) {
        t += std::string(key) + "=" + value + "\n";
    };
    line("Source", escaped(m.source));
    line("SourceBytes", std::to_string(m.sourceBytes));
    line("SourceModified", std::to_string(m.sourceModified));
    line("Container", std::string(containerName(m.container)));
    line("Video", std::string(videoCodecName(m.video)));
    line("Audio", std::string(audioModeName(m.audio)));
    line("AudioKbps", std::to_string(m.audioKbps));
    line("Height", std::to_string(m.height));
    line("Micros", std::to_string(m.durationMicros));
    line("FrameRate", std::to_string(m.frameRate.num) + "/" + std::to_string(m.frameRate.den));
    line("Picture", std::to_string(m.picture.width) + "x" + std::to_string(m.picture.height));
    line("Shape", std::to_string(m.shape.width) + "x" + std::to_string(m.shape.height));
    line("VideoBytes", std::to_string(m.videoBytes));
    line("CopiedAudio", std::to_string(m.copiedAudio) + "/" + std::to_string(m.copiedAudioPackets));
    line("SampleRate", std::to_string(m.sampleRate));
    line("HasAudio", m.hasAudio ? "1" : "0");
    line("StatsKept", m.statsKept ? "1" : "0");
    return t;
}

std::optional<FilmMeasure> parseMeasure(std::string_view text)
{
    FilmMeasure m;
    int seen = 0;
    const auto pair = [](std::string_view v, char sep, auto& a, auto& b) {
        const auto at = v.find(sep);
        return at != std::string_view::npos && number(v.substr(0, at), a) && number(v.substr(at + 1), b);
    };
    if (!text.starts_with("[Measure]\n"))
        return std::nullopt;
    text.remove_prefix(10);
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;  // a cut file
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, eq), v = line.substr(eq + 1);
        bool ok = true;
        if (key == "Source") {
            const auto s = unescaped(v);
            ok = s && !s->empty();
            if (ok)
                m.source = *s;
        } else if (key == "SourceBytes") {
            ok = number(v, m.sourceBytes);
        } else if (key == "SourceModified") {
            ok = number(v, m.sourceModified);
        } else if (key == "Container") {
            const auto c = containerNamed(v);
            ok = c.has_value();
            if (ok)
                m.container = *c;
        } else if (key == "Video") {
            const auto c = videoCodecNamed(v);
            ok = c.has_value();
            if (ok)
                m.video = *c;
        } else if (key == "Audio") {
            ok = v == "copy" || v == "none" || v == "encode";
            m.audio = v == "copy" ? AudioMode::Copy : v == "none" ? AudioMode::None : AudioMode::Encode;
        } else if (key == "AudioKbps") {
            ok = number(v, m.audioKbps) && m.audioKbps >= 0;
        } else if (key == "Height") {
            ok = number(v, m.height) && m.height >= 0;
        } else if (key == "Micros") {
            ok = number(v, m.durationMicros) && m.durationMicros > 0;
        } else if (key == "FrameRate") {
            ok = pair(v, '/', m.frameRate.num, m.frameRate.den) && m.frameRate.num > 0 && m.frameRate.den > 0;
        } else if (key == "Picture") {
            ok = pair(v, 'x', m.picture.width, m.picture.height) && m.picture.width > 0 && m.picture.height > 0;
        } else if (key == "Shape") {
            ok = pair(v, 'x', m.shape.width, m.shape.height) && m.shape.width > 0 && m.shape.height > 0;
        } else if (key == "VideoBytes") {
            ok = number(v, m.videoBytes);
        } else if (key == "CopiedAudio") {
            ok = pair(v, '/', m.copiedAudio, m.copiedAudioPackets);
        } else if (key == "SampleRate") {
            ok = number(v, m.sampleRate) && m.sampleRate >= 0;
        } else if (key == "HasAudio" || key == "StatsKept") {
            ok = v == "0" || v == "1";
            (key == "HasAudio" ? m.hasAudio : m.statsKept) = v == "1";
        } else {
            continue;  // a later version's
        }
        if (!ok)
            return std::nullopt;
        ++seen;
    }
    if (seen < 17)
        return std::nullopt;
    return m;
}

std::optional<FilmMeasure> readMeasure(const std::string& file)
{
    // A measure is a few hundred bytes: anything far longer is not one.
    std::ifstream in(file, std::ios::binary);
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return parseMeasure(text);
}

std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const auto a = std::filesystem::absolute(path, ec);
    return ec ? path : a.lexically_normal().string();
}

AudioPlan audioPlanOf(const FilmMeasure& m)
{
    AudioPlan a;
    a.mode = m.hasAudio ? m.audio : AudioMode::None;
    a.kbps = m.audioKbps;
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

// What a film's file takes besides its video: the audio and the container.
std::uint64_t fixedBytesOf(const FilmMeasure& m, std::uint64_t target)
{
    const Budget b = firstBudget(target, m.durationMicros, m.frameRate, m.container, audioPlanOf(m));
    return b.audioBytes + b.overheadBytes;
}

// The least video a film is given: what its encoder makes of a still
// picture, and never less than a sixteenth of what it takes at the common
// quality.
std::uint64_t leastVideo(const FilmMeasure& m)
{
    const auto frames = static_cast<std::uint64_t>(static_cast<long double>(m.durationMicros) / 1e6L * m.frameRate.num /
                                                   std::max<std::int64_t>(m.frameRate.den, 1));
    return std::max(frames * static_cast<std::uint64_t>(leastFrameBytes(m.video)), m.videoBytes / 16);
}

// Shares `capacity` among `films` (indexes): each its fixed bytes, and the
// video that is left in proportion to what each took at the common
// quality, but at least its least video. False when that does not fit.
bool share(std::span<const FilmMeasure> all, const std::vector<std::size_t>& films, std::uint64_t capacity,
           std::vector<FilmShare>& out)
{
    std::uint64_t fixed = 0;
    for (const std::size_t i : films)
        fixed += fixedBytesOf(all[i], capacity);
    if (fixed >= capacity)
        return false;
    // Films whose proportional share falls below their least get that,
    // and the rest share what is left; a few rounds settle it.
    std::vector<bool> floored(all.size(), false);
    for (int round = 0; round <= static_cast<int>(films.size()); ++round) {
        long double left = static_cast<long double>(capacity - fixed), weights = 0;
        for (const std::size_t i : films) {
            if (floored[i])
                left -= static_cast<long double>(leastVideo(all[i]));
            else
                weights += static_cast<long double>(std::max<std::uint64_t>(all[i].videoBytes, 1));
        }
        if (left < 0)
            return false;
        bool changed = false;
        for (const std::size_t i : films) {
            const long double w = static_cast<long double>(std::max<std::uint64_t>(all[i].videoBytes, 1));
            const auto video = floored[i] || weights == 0 ? leastVideo(all[i])
                                                          : static_cast<std::uint64_t>(std::floor(left * w / weights));
            if (!floored[i] && video < leastVideo(all[i])) {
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

void describe(const FilmMeasure& m, FilmShare& f)
{
    const Budget b = firstBudget(f.targetBytes * static_cast<std::uint64_t>(f.parts), m.durationMicros, m.frameRate,
                                 m.container, audioPlanOf(m), deliveredShare(m.video));
    f.videoBitsPerSecond = std::max<std::int64_t>(b.videoBitsPerSecond, 0);
    f.bitsPerPixel = bitsPerPixel(f.videoBitsPerSecond, m.picture, m.frameRate);
    f.suggestedHeight = suggestedHeight(f.videoBitsPerSecond, m.shape, m.frameRate, m.video);
}

}  // namespace

SetPlan planFilmSet(std::span<const FilmMeasure> films, const Target& target)
{
    SetPlan plan;
    plan.films.resize(films.size());
    const auto media = static_cast<std::size_t>(std::max(target.parts, 1));
    for (const FilmMeasure& m : films)
        plan.fixedBytes += fixedBytesOf(m, target.partBytes);
    if (films.empty()) {
        plan.problem = "no film to plan";
        return plan;
    }
    if (plan.fixedBytes >= target.totalBytes()) {
        plan.problem = "the audio alone takes about " + binarySizeText(plan.fixedBytes, target.totalBytes()) + " of " +
                       binarySizeText(target.totalBytes()) + ": choose a larger target or less audio";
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
            if (fixedBytesOf(films[i], target.partBytes * static_cast<std::uint64_t>(parts[i])) >=
                target.partBytes * static_cast<std::uint64_t>(parts[i])) {
                plan.problem = "the audio alone takes about " + binarySizeText(plan.fixedBytes, target.totalBytes()) +
                               " of " + binarySizeText(target.totalBytes()) + ": choose a larger target or less audio";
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
        load[least] += need(i);
    }
    for (std::size_t d = 0; d < media; ++d) {
        std::sort(discs[d].begin(), discs[d].end());
        for (const std::size_t i : discs[d])
            plan.films[i].disc = static_cast<int>(d + 1);
        if (!share(films, discs[d], target.partBytes, plan.films)) {
            plan.problem = "the audio alone takes about " + binarySizeText(plan.fixedBytes, target.totalBytes()) +
                           " of " + binarySizeText(target.totalBytes()) + ": choose a larger target or less audio";
            return plan;
        }
    }
    for (std::size_t i = 0; i < films.size(); ++i)
        describe(films[i], plan.films[i]);
    return plan;
}

std::vector<std::string> setOutputNames(std::span<const std::string> films, const std::string& folder,
                                        Container container)
{
    std::vector<std::string> names;
    std::vector<std::string> taken;
    const std::string extension = "." + std::string(containerName(container));
    for (const std::string& film : films) {
        const std::string stem(stemOf(fileNamePart(film)));
        std::string name = stem + extension;
        for (int k = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++k)
            name = stem + " (" + std::to_string(k) + ")" + extension;
        taken.push_back(name);
        names.push_back(folder + "/" + name);
    }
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

#include "core/encode/chunks.h"

#include "core/facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace vennaro::encode {

namespace {

std::optional<double> number(std::string_view text)
{
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// How much a chunk's size shrinks for each step of its quantizer: x264's
// halves over some six steps of CRF; MPEG-4's q scale has fewer, coarser steps.
constexpr double kUsualFall = 0.1155;

}  // namespace

std::optional<std::vector<ScenePicture>> parseScenes(std::string_view output)
{
    std::vector<ScenePicture> pictures;
    while (!output.empty()) {
        const auto eol = output.find('\n');
        std::string_view line = output.substr(0, eol);
        output = eol == std::string_view::npos ? std::string_view() : output.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with("frame:")) {
            const auto at = line.find("pts_time:");
            if (at == std::string_view::npos)
                return std::nullopt;
            std::string_view value = line.substr(at + 9);
            value = value.substr(0, value.find_first_of(" \t"));
            const auto t = number(value);
            // A picture's time goes forward, and no film lasts a year.
            if (!t || *t < -1e6 || *t > 3.2e7 || (!pictures.empty() && *t <= pictures.back().time))
                return std::nullopt;
            pictures.push_back({*t, 0});
        } else if (line.starts_with("lavfi.scene_score=")) {
            const auto s = number(line.substr(18));
            if (!s || pictures.empty())
                return std::nullopt;
            pictures.back().score = std::clamp(*s, 0.0, 1.0);
        }
    }
    if (pictures.empty())
        return std::nullopt;
    return pictures;
}

std::vector<Chunk> chooseChunks(std::span<const ScenePicture> pictures, double filmSeconds, ChunkLengths lengths)
{
    std::vector<Chunk> chunks;
    if (pictures.empty())
        return chunks;
    const double end = std::max(filmSeconds, pictures.back().time);
    std::size_t first = 0;
    while (first < pictures.size()) {
        const double start = pictures[first].time;
        std::size_t cut = pictures.size();
        if (end - start > lengths.longest) {
            // The chunk ends where the picture changes most between the
            // shortest and the longest length, leaving the last chunk its shortest.
            double best = -2;
            for (std::size_t i = first + 1; i < pictures.size(); ++i) {
                const double t = pictures[i].time;
                if (t - start < lengths.shortest)
                    continue;
                if (t - start > lengths.longest || end - t < lengths.shortest)
                    break;
                // A scene change outweighs any length; among alike pictures the aim decides.
                const double weight = pictures[i].score - 0.001 * std::abs(t - start - lengths.aim);
                if (weight > best) {
                    best = weight;
                    cut = i;
                }
            }
        }
        Chunk c;
        c.first = first;
        c.frames = cut - first;
        c.start = start;
        c.seconds = (cut < pictures.size() ? pictures[cut].time : end) - start;
        c.seek = first == 0 ? 0 : std::max(0.0, (pictures[first - 1].time + start) / 2);
        if (cut == pictures.size() && c.seconds <= 0 && !pictures.empty()) {
            // The film's length says nothing past its last picture: one picture's worth.
            c.seconds = first + 1 < pictures.size() ? pictures[first + 1].time - start : 0.04;
        }
        chunks.push_back(c);
        first = cut;
    }
    return chunks;
}

namespace {

struct Fit {
    double logBytes;  // at quality 0
    double fall;      // per step of quality
};

std::vector<Fit> fits(std::span<const SizeAtQuality> items)
{
    std::vector<double> falls;
    for (const auto& i : items)
        if (i.quality2 && *i.quality2 != i.quality && i.bytes > 0 && i.bytes2 > 0) {
            const double f = std::log(static_cast<double>(i.bytes) / static_cast<double>(i.bytes2)) /
                             (*i.quality2 - i.quality);
            // A film that grows as the quality falls was measured wrong.
            if (f > 0.001 && f < 2)
                falls.push_back(f);
        }
    double usual = kUsualFall;
    if (!falls.empty()) {
        std::vector<double> sorted = falls;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        usual = sorted[sorted.size() / 2];
    }
    std::vector<Fit> out;
    for (const auto& i : items) {
        double fall = usual;
        if (i.quality2 && *i.quality2 != i.quality && i.bytes > 0 && i.bytes2 > 0) {
            const double f = std::log(static_cast<double>(i.bytes) / static_cast<double>(i.bytes2)) /
                             (*i.quality2 - i.quality);
            if (f > 0.001 && f < 2)
                fall = f;
        }
        const double bytes = std::max<double>(1, static_cast<double>(i.bytes));
        out.push_back({std::log(bytes) + fall * i.quality, fall});
    }
    return out;
}

double totalAt(std::span<const Fit> f, double q)
{
    double sum = 0;
    for (const Fit& one : f)
        sum += std::exp(one.logBytes - one.fall * q);
    return sum;
}

}  // namespace

double equalQuality(std::span<const SizeAtQuality> items, std::uint64_t bytes)
{
    const auto f = fits(items);
    if (f.empty() || bytes == 0)
        return 0;
    // The total falls as the quantizer rises: halve the range until it meets.
    double low = -200, high = 400;
    for (int i = 0; i < 200; ++i) {
        const double mid = (low + high) / 2;
        if (totalAt(f, mid) > static_cast<double>(bytes))
            low = mid;
        else
            high = mid;
    }
    return high;
}

bool farFromMeasure(std::uint64_t bytes, std::uint64_t measured)
{
    const long double ratio =
        static_cast<long double>(bytes) / static_cast<long double>(std::max<std::uint64_t>(1, measured));
    return ratio < 0.4L || ratio > 2.5L;
}

std::uint64_t sizeFiner(std::span<const SizeAtQuality> items, double steps)
{
    const auto f = fits(items);
    long double sum = 0;
    for (std::size_t i = 0; i < f.size(); ++i)
        sum += static_cast<long double>(items[i].bytes) * std::exp(static_cast<long double>(f[i].fall * steps));
    return static_cast<std::uint64_t>(std::llround(std::min(sum, 9e18L)));
}

std::vector<std::uint64_t> equalQualityShares(std::span<const SizeAtQuality> items, std::uint64_t bytes)
{
    std::vector<std::uint64_t> shares(items.size(), 0);
    if (items.empty() || bytes == 0)
        return shares;
    const auto f = fits(items);
    const double q = equalQuality(items, bytes);
    std::vector<long double> raw;
    long double sum = 0;
    for (const Fit& one : f) {
        raw.push_back(std::exp(static_cast<long double>(one.logBytes - one.fall * q)));
        sum += raw.back();
    }
    // Scaled to the bytes exactly, rounded down: never more than there is.
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Rounded down, but not below a whole byte that only the arithmetic took off.
        shares[i] = static_cast<std::uint64_t>(std::floor(raw[i] / sum * static_cast<long double>(bytes) + 1e-6L));
        given += shares[i];
    }
    // What rounding left goes to the largest, so the shares add up.
    const auto largest = std::max_element(shares.begin(), shares.end());
    if (given < bytes)
        *largest += bytes - given;
    else if (given > bytes)
        *largest -= std::min(*largest, given - bytes);
    return shares;
}

std::uint64_t nextChunkBytes(std::span<const ChunkBytes> chunks, std::size_t next, std::int64_t videoBytes)
{
    if (next >= chunks.size())
        return 0;
    long double rest = static_cast<long double>(videoBytes);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const ChunkBytes& c = chunks[i];
        if (c.done)
            rest -= static_cast<long double>(c.made);
        else if (c.started && i != next)
            rest -= static_cast<long double>(c.asked);
        else
            open.push_back(i);
    }
    // Shared for equal quality (by need when a chunk's fit is not known);
    // a chunk whose share falls below its least takes its least, and the
    // others share what is left, until none falls below.
    std::vector<char> fixed(chunks.size(), 0);
    while (true) {
        long double free = rest;
        std::vector<std::size_t> loose;
        for (const std::size_t i : open) {
            if (fixed[i])
                free -= static_cast<long double>(chunks[i].least);
            else
                loose.push_back(i);
        }
        if (fixed[next] || loose.empty() || free < 1)
            return chunks[next].least;
        const bool allFit = std::all_of(loose.begin(), loose.end(), [&](std::size_t i) { return chunks[i].fit.has_value(); });
        std::vector<SizeAtQuality> items;
        for (const std::size_t i : loose)
            items.push_back(allFit ? SizeAtQuality{chunks[i].fit->quality, std::max<std::uint64_t>(chunks[i].need, 1),
                                                   chunks[i].fit->quality2, chunks[i].fit->bytes2}
                                   : SizeAtQuality{0, std::max<std::uint64_t>(chunks[i].need, 1), std::nullopt, 0});
        const auto shares = equalQualityShares(items, static_cast<std::uint64_t>(std::floor(free)));
        bool more = false;
        std::uint64_t mine = 0;
        for (std::size_t k = 0; k < loose.size(); ++k) {
            if (shares[k] < chunks[loose[k]].least) {
                fixed[loose[k]] = 1;
                more = true;
            }
            if (loose[k] == next)
                mine = shares[k];
        }
        if (!more)
            return std::max(chunks[next].least, mine);
    }
}

namespace {

// A number after ` name` in a line of an encoder's statistics, 0 when
// there is none ("q:16.00", "tex:1234").
long double statsField(std::string_view line, std::string_view name)
{
    std::size_t at = 0;
    while ((at = line.find(name, at)) != std::string_view::npos) {
        if (at == 0 || line[at - 1] == ' ')
            break;
        at += name.size();
    }
    if (at == std::string_view::npos)
        return 0;
    long double value = 0, scale = 0;
    for (std::size_t i = at + name.size(); i < line.size() && value < 1e15L; ++i) {
        const char c = line[i];
        if (c == '.' && scale == 0)
            scale = 1;
        else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            scale *= 10;
        } else
            break;
    }
    return scale > 1 ? value / scale : value;
}

// Each picture's line of a first pass's statistics.
template <typename Each>
void eachStatsLine(std::string_view stats, Each each)
{
    while (!stats.empty()) {
        const std::size_t end = stats.find('\n');
        const std::string_view line = stats.substr(0, end);
        stats = end == std::string_view::npos ? std::string_view{} : stats.substr(end + 1);
        if (line.rfind("in:", 0) == 0)
            each(line);
    }
}

}  // namespace

std::size_t statsPictures(std::string_view passLog)
{
    std::size_t n = 0;
    eachStatsLine(passLog, [&](std::string_view) { ++n; });
    return n;
}

namespace {

bool mpeg4(VideoCodec codec)
{
    return codec == VideoCodec::Divx4 || codec == VideoCodec::Divx3;
}

// MPEG-4's quantizer in its statistics: lambda, 118 a step.
constexpr long double kLambdaStep = 118;

}  // namespace

std::uint64_t leastChunkBytes(VideoCodec codec, std::string_view passLog, double seconds)
{
    const long double floor = static_cast<long double>(kLeastVideoBitsPerSecond) / 8 * std::max(seconds, 0.0);
    if (!mpeg4(codec))
        return static_cast<std::uint64_t>(std::ceil(floor));
    // One line a picture: "in:0 out:0 type:1 q:236 itex:86896 ptex:0 mv:0 misc:2037 ...".
    constexpr long double kLambdaCoarsest = 31.0L * kLambdaStep;
    long double bits = 0;
    eachStatsLine(passLog, [&](std::string_view line) {
        const long double texture = statsField(line, "itex:") + statsField(line, "ptex:") + 1;
        const long double q = std::min(statsField(line, "q:"), kLambdaCoarsest);
        bits += statsField(line, "mv:") + statsField(line, "misc:") + texture * q / kLambdaCoarsest;
    });
    // A tenth more keeps its rate control off the edge; a refusal is still retried higher.
    return static_cast<std::uint64_t>(std::ceil(std::max(bits / 8 * 1.1L, floor)));
}

std::optional<SizeAtQuality> sizeAtQualityFromStats(VideoCodec codec, std::string_view stats, std::uint64_t bytes)
{
    if (bytes == 0 || (codec != VideoCodec::X264 && !mpeg4(codec)))
        return std::nullopt;
    // Each picture's bits as its encoder's rate model has them six steps
    // coarser (its quantizer's step doubled): x264's texture by 2^-1.1 and
    // motion by 2^-0.5, MPEG-4's texture by half; headers stay.
    long double now = 0, coarser = 0, quality = 0;
    std::size_t pictures = 0;
    eachStatsLine(stats, [&](std::string_view line) {
        const long double mv = statsField(line, "mv:"), misc = statsField(line, "misc:");
        long double texture = 0, q = statsField(line, "q:");
        if (codec == VideoCodec::X264) {
            texture = statsField(line, "tex:");
            now += texture + mv + misc;
            coarser += texture * std::pow(2.0L, -1.1L) + mv * std::pow(2.0L, -0.5L) + misc;
        } else {
            texture = statsField(line, "itex:") + statsField(line, "ptex:");
            q = 6 * std::log2(std::max(q, kLambdaStep) / kLambdaStep);
            now += texture + mv + misc;
            coarser += texture / 2 + mv + misc;
        }
        quality += q;
        ++pictures;
    });
    if (pictures == 0 || now <= 0 || coarser <= 0)
        return std::nullopt;
    const double q = static_cast<double>(quality / static_cast<long double>(pictures));
    // No encoder's quantizer lies outside this: statistics that say so are not its own.
    if (!(q >= 0 && q <= 100))
        return std::nullopt;
    const auto bytes2 = static_cast<std::uint64_t>(
        std::llround(static_cast<long double>(bytes) * coarser / now));
    return SizeAtQuality{q, bytes, q + 6, std::max<std::uint64_t>(bytes2, 1)};
}

std::vector<std::size_t> chunksToRedo(std::span<const ChunkBytes> chunks, std::int64_t excess)
{
    std::vector<std::size_t> redo;
    if (chunks.empty() || excess == 0)
        return redo;
    const long double wanted = 4.0L * static_cast<long double>(excess < 0 ? -excess : excess);
    long double sum = 0;
    for (std::size_t i = chunks.size(); i-- > 0;) {
        const ChunkBytes& c = chunks[i];
        // One asked for its least cannot give: it stays as it is.
        const std::uint64_t room = excess <= 0        ? c.made
                                   : c.asked <= c.least ? 0
                                                        : c.made - std::min(c.made, c.least);
        if (room == 0 && excess > 0)
            continue;
        redo.insert(redo.begin(), i);
        sum += static_cast<long double>(room);
        if (sum >= wanted)
            break;
    }
    return redo;
}

int defaultJobs(VideoCodec codec, int cores)
{
    cores = std::max(cores, 1);
    switch (codec) {
    case VideoCodec::X264:
    case VideoCodec::X265:
        return cores < 2 ? 1 : std::clamp(cores / 4, 2, cores);
    case VideoCodec::Divx4:
    case VideoCodec::Divx3:
        return cores;
    case VideoCodec::Vp9:
    case VideoCodec::Av1:
        break;
    }
    return 1;
}

bool chunkable(VideoCodec codec)
{
    return codec == VideoCodec::X264 || codec == VideoCodec::X265 || codec == VideoCodec::Divx4 ||
           codec == VideoCodec::Divx3;
}

bool chunksPay(VideoCodec codec, double filmSeconds, int jobs)
{
    return chunkable(codec) && jobs > 1 && filmSeconds >= kShortestChunkedSeconds;
}

std::optional<ChunkMode> chunkModeNamed(std::string_view name)
{
    if (name == "auto")
        return ChunkMode::Auto;
    if (name == "off")
        return ChunkMode::Off;
    return std::nullopt;
}

}  // namespace vennaro::encode

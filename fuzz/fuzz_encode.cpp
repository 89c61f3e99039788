// What the encoder's helpers read from outside: ffprobe's JSON (a file's
// tags are anybody's bytes), packet lists, ffmpeg's progress lines and the
// sizes in the settings file. Never a crash, and every answer in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/encode/choices.h"
#include "core/encode/budget.h"
#include "core/encode/chunks.h"
#include "core/encode/picture.h"
#include "core/encode/probe.h"
#include "core/encode/progress.h"
#include "core/encode/targets.h"
#include "core/encode/tracks.h"
#include "core/format/utf8.h"

using namespace vennaro;
using namespace vennaro::encode;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto bytes = parseSize(input)) {
        check(*bytes > 0 && *bytes <= (std::uint64_t{1} << 63));
        check(!binarySizeText(*bytes).empty() && !sizeTextLike(*bytes / 2, *bytes).empty());
    }

    const auto probed = parseProbe(input);
    if (const auto* info = std::get_if<ProbeInfo>(&probed)) {
        check(info->durationMicros > 0 && info->video.width > 0 && info->video.height > 0);
        check(info->video.frameRate.num > 0 && info->video.frameRate.den > 0);
        for (const std::string& line : sourceFacts(*info, size))
            check(isUtf8(line));
    }

    for (int stream = 0; stream < 2; ++stream)
        if (const auto sum = sumPackets(input, stream))
            check(sum->packets > 0 || sum->bytes == 0);
    if (const auto sums = sumAllPackets(input))
        for (const auto& [stream, sum] : *sums)
            check(stream >= 0 && (sum.packets > 0 || sum.bytes == 0));

    // ffmpeg's standard error carries a file's name and tags too.
    if (const auto edges = readCropSample(input))
        if (const auto crop = findCrop({*edges}, PictureSize{1920, 1080}))
            check(crop->width > 0 && crop->height > 0 && crop->x >= 0 && crop->y >= 0 &&
                  crop->x + crop->width <= 1920 && crop->y + crop->height <= 1080);
    if (const auto fields = readFieldSample(input))
        check(fields->topFirst >= 0 && fields->bottomFirst >= 0 && fields->progressive >= 0);

    // A film's pictures as ffmpeg lists them: chunks that hold each picture once.
    if (const auto pictures = parseScenes(input)) {
        const auto chunks = chooseChunks(*pictures, pictures->back().time + 1);
        std::size_t next = 0;
        for (const Chunk& c : chunks) {
            check(c.first == next && c.frames > 0 && std::isfinite(c.seconds) && c.seconds >= 0 && c.seek >= 0);
            next += c.frames;
        }
        check(next == pictures->size());
    }

    // An encoder's first-pass statistics: a least and a second measure that are real sizes.
    for (const VideoCodec codec : {VideoCodec::X264, VideoCodec::Divx4}) {
        const std::uint64_t least = leastChunkBytes(codec, input, 10);
        check(least >= 1250);
        if (const auto fit = sizeAtQualityFromStats(codec, input, 1000000)) {
            check(std::isfinite(fit->quality) && fit->quality2 && *fit->quality2 > fit->quality && fit->bytes2 > 0);
            const SizeAtQuality items[] = {*fit, {20, 5000, 26.0, 2500}};
            const auto shares = equalQualityShares(items, 700000);
            check(shares.size() == 2 && shares[0] + shares[1] <= 700000);
        }
    }

    // What a user types for tracks reads back as the same choice.
    const auto tracks = parseTrackChoice(input);
    if (const auto* choice = std::get_if<TrackChoice>(&tracks)) {
        const auto again = parseTrackChoice(trackChoiceText(*choice));
        check(std::holds_alternative<TrackChoice>(again) && std::get<TrackChoice>(again) == *choice);
    } else {
        check(isUtf8(std::get<std::string>(tracks)));
    }

    // The same lines in two pieces read as in one.
    ProgressReader whole(60'000'000), split(60'000'000);
    whole.feed(input);
    split.feed(input.substr(0, size / 2));
    split.feed(input.substr(size / 2));
    const Progress& p = whole.current();
    check(p.fraction >= 0 && p.fraction <= 1 && std::isfinite(p.speed) && p.speed >= 0);
    check(!p.secondsLeft || (std::isfinite(*p.secondsLeft) && *p.secondsLeft >= 0));
    check(p.fraction == split.current().fraction);
    check(!progressText("Pass 1 of 2", p).empty());
    return 0;
}

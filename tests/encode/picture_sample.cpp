// For encode_picture.sh: runs the picture sampling the core builds, with
// the real ffprobe and ffmpeg, and prints what the core decides of it.
//   picture_sample FFMPEG FFPROBE FILE   (the programs by their paths)
// crop: W:H:X:Y or none; fields: the verdict's name; filter: the picture
// filter for --deinterlace auto (empty line for none; a telecined film's
// own, fieldmatch and decimate); picture: the line an encode says.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/process.h"
#include "core/encode/picture.h"
#include "core/encode/probe.h"
#include "core/encode/recipe.h"

using namespace vennaro;
using namespace vennaro::encode;

namespace {

struct Ran {
    std::string output;
    std::string errors;
    int exitCode = -1;
};

Ran run(const std::vector<std::string>& arguments)
{
    Ran r;
    const auto end = cli::runProcess(
        arguments, [&](std::string_view piece) { r.output.append(piece); },
        [&](std::string_view piece) { r.errors.append(piece); }, -1);
    r.exitCode = end.exitCode;
    if (!end.problem.empty()) {
        std::fprintf(stderr, "%s\n", end.problem.c_str());
        std::exit(1);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: picture_sample FFMPEG FFPROBE FILE\n");
        return 2;
    }
    const std::string ffmpeg = argv[1], ffprobe = argv[2], file = argv[3];
    const Ran probed = run(probeArguments(ffprobe, file));
    const auto probe = parseProbe(probed.output);
    if (const auto* why = std::get_if<std::string>(&probe)) {
        std::fprintf(stderr, "%s\n", why->c_str());
        return 1;
    }
    const ProbeInfo& info = std::get<ProbeInfo>(probe);
    const PictureSize picture = decodedSize(info.video);

    // Read as the encode and the Encode page read them.
    PictureSamples samples;
    int counted = 0;
    const auto runs = pictureSampleRuns(ffmpeg, file, info.video.index, info.durationMicros);
    for (const auto& arguments : runs) {
        const Ran sample = run(arguments);
        counted += readFieldSample(sample.errors) ? 1 : 0;
        samples.add(sample.errors);
    }
    const FieldCounts& fields = samples.fields;
    const auto crop = findCrop(samples.edges, picture);
    const Interlacing found = findInterlacing(fields);
    const Interlacing treated = treatedAs(DeinterlaceMode::Auto, found);
    const auto decided = treatPicture(info.video, {}, DeinterlaceMode::Auto, samples);
    std::printf("runs: %zu, %zu with a box, %d with fields counted\n", runs.size(), samples.edges.size(), counted);
    std::printf(
        "idet: tff %lld bff %lld progressive %lld undetermined %lld; repeated neither %lld top %lld bottom %lld\n",
        static_cast<long long>(fields.topFirst), static_cast<long long>(fields.bottomFirst),
        static_cast<long long>(fields.progressive), static_cast<long long>(fields.undetermined),
        static_cast<long long>(fields.repeatedNeither), static_cast<long long>(fields.repeatedTop),
        static_cast<long long>(fields.repeatedBottom));
    std::printf("crop: %s\n", crop ? cropFilter(*crop).substr(5).c_str() : "none");
    std::printf("fields: %s\n", std::string(interlacingName(found)).c_str());
    std::printf("filter: %s\n", pictureFilter(treated, crop).c_str());
    // What an encode with the default choices does, and says.
    std::printf("picture: %s\n", std::get<PictureTreatment>(decided).line.c_str());
    return 0;
}

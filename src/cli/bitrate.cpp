// vennaro-calc bitrate: the Bitrate page's figure and report.
#include <ostream>

#include "cli/commands.h"
#include "cli/run.h"
#include "core/facts.h"

namespace vennaro::cli {

namespace {

// Which of these options exclude each other is not said here; the constructor of BitrateSetup
// checks that.
constexpr OptionSpec kBitrateOptions[] = {
    {"minutes", 1}, {"seconds", 1}, {"preset", 1},      {"size", 1},       {"divx3", 0},      {"divx4", 0}, {"fps", 1},
    {"exact", 0},   {"audio", 1},   {"audio-index", 1}, {"audio-kbps", 1}, {"audio-file", 1}, {"json", 0},  {"help", 0},
};

// Makes a limit into text, so that bitrateHelp can join it to the string literals around it.
std::string n(long long v)
{
    return std::to_string(v);
}

// Ranges and defaults are put in from the named constants and so follow them. The names of the
// presets, the frame rates and the 128 kbps are typed out: a change to targetPresets or frameRates
// needs a change here as well.
std::string bitrateHelp()
{
    return "Usage: vennaro-calc bitrate [--minutes M] [--seconds S] [--preset I | --size MB]\n"
           "                            [--divx3 | --divx4] [--fps I] [--exact]\n"
           "                            [--audio mp3|wma1|wma2 [--audio-index I] | --audio-kbps K |\n"
           "                             --audio-file PATH] [--json]\n"
           "\n"
           "  --minutes M        film length, minutes, " +
           n(kMinutesMin) + "-" + n(kMinutesMax) + " (default " + n(kDefaultMinutes) +
           ")\n"
           "  --seconds S        and seconds, " +
           n(kSecondsMin) + "-" + n(kSecondsMax) + " (default " + n(kDefaultSeconds) +
           ")\n"
           "  --preset I         target size preset, 0-" +
           n(static_cast<long long>(targetPresets.size()) - 1) + " (default " + n(kDefaultPresetIndex) +
           "):\n"
           "                     0 1x650MB  1 1x654MB  2 1x700MB  3 1x702MB\n"
           "                     4 2x650MB  5 2x654MB  6 2x700MB  7 2x702MB\n"
           "                     8 3x650MB  9 3x654MB 10 3x700MB 11 3x702MB\n"
           "  --size MB          custom target size, " +
           n(kCustomSizeMin) + "-" + n(kCustomSizeMax) + " MB (1 MB = " + n(kBytesPerMB) +
           " bytes)\n"
           "  --divx3, --divx4   1 kbit of video is 1024 bits (DivX 3.xx) or 1000 bits (DivX 4.xx, default)\n"
           "  --fps I            frame rate for the report, 0-" +
           n(static_cast<long long>(frameRates.size()) - 1) + " (default " + n(kDefaultFrameRateIndex) +
           "):\n"
           "                     0 15.000  1 23.976  2 24.000  3 25.000  4 29.970  5 30.000\n"
           "  --exact            show the bitrate with two decimals instead of rounded\n"
           "  --audio CODEC      mp3 (default), wma1 or wma2 at a preset bitrate\n"
           "  --audio-index I    entry of that codec's bitrate list, from 0 (default: 128 kbps)\n"
           "  --audio-kbps K     a custom MP3 bitrate, " +
           n(kBitrateCustomAudioMin) + "-" + n(kBitrateCustomAudioMax) +
           " kbps\n"
           "  --audio-file PATH  an MP3 or AC-3 file whose size is the audio stream\n"
           "  --json             print one JSON object instead of the report lines\n";
}

}  // namespace

// Outside the unnamed namespace because analyze prints its lines through it too.
void writeLines(std::ostream& out, std::span<const std::string> lines)
{
    for (const auto& l : lines)
        out << l << '\n';
}

// The object's shape depends on the source: a file gives its path, a custom bitrate its codec and
// kbps, a preset also its index and list text. Rate and bytes come from the caller, since for a
// file the rate has to be worked out from the size.
void writeAudioJson(JsonWriter& j, const AudioChoice& a, std::int32_t byteRate, std::uint64_t bytes)
{
    j.beginObject("audio");
    j.field("source", a.source);
    if (a.source == "file") {
        j.fileName("path", a.path);
    } else {
        j.field("codec", a.codec);
        if (a.source == "preset") {
            j.field("index", a.index);
            j.field("entry", a.entry);
        }
        j.field("kbps", a.kbps);
    }
    j.field("byte_rate", byteRate);
    j.field("bytes", bytes);
    j.endObject();
}

// Adds fields to an object the caller has already begun and will end. The values are read back
// from the page, not from the options, so they are the ones the page calculated with.
void writeSetupJson(JsonWriter& j, const BitrateSetup& b)
{
    const BitrateModel& page = b.page();
    j.field("minutes", page.minutesBox.value());
    j.field("seconds", page.secondsBox.value());
    j.field("total_seconds", page.totalSeconds());
    j.field("target_mb", page.targetMB());
    // With --size the preset index still holds its default, which would name a target that was not
    // used. The index itself was checked against targetPresets when the setup was built, so it is
    // used without another check.
    if (!page.customSize())
        j.field("preset", std::string(targetPresets[static_cast<std::size_t>(b.preset)].text));
    j.field("codec", b.divx4() ? "divx4" : "divx3");
    j.field("kilobit_bits", kilobit(b.divx4()));
    j.field("frame_rate", page.frameRate());
    j.field("rounded", page.roundValues());
    writeAudioJson(j, b.audio, b.reportedAudioRate(), page.audioBytes());
}

// Both figures are written whether or not --exact was given; the "rounded" field of the setup
// tells which one the text shows.
void writeBitrateJson(JsonWriter& j, const Bitrate& bitrate)
{
    j.field("video_bytes", bitrate.videoBytes);
    j.field("audio_exceeds_target", bitrate.audioExceedsTarget);
    j.field("bitrate_kbps", bitrate.rounded);
    j.field("bitrate_exact", bitrate.exact);
}

int runBitrate(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const Options o(args, kBitrateOptions);
    if (o.has("help")) {
        out << bitrateHelp();
        return kExitOk;
    }
    // The constructor checks, fills and calculates the page and throws when it refuses something,
    // so no output has been written by then. What follows only reads the result.
    const BitrateSetup b(o, std::string(sep));
    const Bitrate& br = b.page().bitrate();
    // The result stands first and the report follows. The same list is printed as text or becomes
    // the "lines" field, so the two outputs cannot drift apart.
    std::vector<std::string> lines = {bitrateText(br, b.page().roundValues(), sep)};
    for (auto& line : b.reportLines(br, sep))
        lines.push_back(std::move(line));

    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "bitrate");
        writeSetupJson(j, b);
        writeBitrateJson(j, br);
        j.field("lines", std::span<const std::string>(lines));
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
    }
    // Audio larger than the target is a result and not a refusal: the report has already been
    // written, and only the message and the exit status tell it apart.
    if (br.audioExceedsTarget) {
        err << kAudioExceedsTargetMessage << '\n';
        return kExitDoesNotFit;
    }
    return kExitOk;
}

}  // namespace vennaro::cli

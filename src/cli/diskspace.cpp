// vennaro-calc diskspace: the Disk Space page's figure and report.
#include <ostream>

#include "cli/commands.h"
#include "cli/run.h"
#include "core/calculators.h"
#include "core/facts.h"

namespace vennaro::cli {

namespace {

// Works out how large a film becomes from its length, video bitrate and audio choice, and prints
// that as report lines or as one JSON object. The options are read first, against the two tables
// here; a page model is then filled in through its setters, as if by hand. Report lines and JSON
// figures are both read back from that one model after the last setter, so the two outputs agree.
// Apart from the help, nothing is printed until all the options have been read.
constexpr OptionSpec kDiskSpaceOptions[] = {
    {"minutes", 1}, {"seconds", 1},     {"kbps", 1},       {"divx3", 0}, {"divx4", 0}, {"kb", 0},
    {"audio", 1},   {"audio-index", 1}, {"audio-kbps", 1}, {"json", 0},  {"help", 0},
};

// Handed to readPresetAudio; the codecIndex and index of the choice it returns then drive the
// page's codec and bitrate lists.
constexpr CodecOption kDiskSpaceCodecs[] = {
    {"mp3", AudioKind::Mp3, 0},
    {"wma1", AudioKind::Wma1, 1},
    {"wma2", AudioKind::Wma2, 2},
    {"ac3", AudioKind::Ac3, 3},
};

std::string n(long long v)
{
    return std::to_string(v);
}

// Ranges and most defaults come from the constants the option readers use, so they follow a change
// there. The codec names and the 128 and 448 kbps defaults are plain text and must be changed by
// hand.
std::string diskSpaceHelp()
{
    return "Usage: vennaro-calc diskspace [--minutes M] [--seconds S] [--kbps V] [--divx3 | --divx4]\n"
           "                              [--kb] [--audio mp3|wma1|wma2|ac3 [--audio-index I] |\n"
           "                               --audio-kbps K] [--json]\n"
           "\n"
           "  --minutes M        film length, minutes, " +
           n(kMinutesMin) + "-" + n(kMinutesMax) + " (default " + n(kDefaultMinutes) +
           ")\n"
           "  --seconds S        and seconds, " +
           n(kSecondsMin) + "-" + n(kSecondsMax) + " (default " + n(kDefaultSeconds) +
           ")\n"
           "  --kbps V           video bitrate, " +
           n(kVideoKbpsMin) + "-" + n(kVideoKbpsMax) + " kbps (default " + n(kDefaultVideoKbps) +
           ")\n"
           "  --divx3, --divx4   1 kbit of video is 1024 bits (DivX 3.xx) or 1000 bits (DivX 4.xx, default)\n"
           "  --kb               show the size in KBytes instead of MBytes\n"
           "  --audio CODEC      mp3 (default), wma1, wma2 or ac3 at a preset bitrate\n"
           "  --audio-index I    entry of that codec's bitrate list, from 0 (default: 128 kbps, AC-3 448 kbps)\n"
           "  --audio-kbps K     a custom MP3 bitrate, " +
           n(kDiskSpaceCustomAudioMin) + "-" + n(kDiskSpaceCustomAudioMax) +
           " kbps\n"
           "  --json             print one JSON object instead of the report lines\n";
}

}  // namespace

int runDiskSpace(std::span<const std::string> args, std::ostream& out, std::ostream& /*err*/, std::string_view sep)
{
    const Options o(args, kDiskSpaceOptions);
    if (o.has("help")) {
        out << diskSpaceHelp();
        return kExitOk;
    }
    // A custom bitrate replaces both codec and entry, so it is barred with either; --audio and
    // --audio-index may still go together.
    o.exclusive({"audio", "audio-kbps"});
    o.exclusive({"audio-index", "audio-kbps"});
    // What only the command line can get wrong comes first.
    const bool divx4 = readDivx4(o);
    const int kbps = readRanged(o, "kbps", kDefaultVideoKbps, kVideoKbpsMin, kVideoKbpsMax);
    const AudioChoice audio =
        o.has("audio-kbps") ? readCustomAudio(o, kDiskSpaceCustomAudioMax) : readPresetAudio(o, kDiskSpaceCodecs);

    // Then the page, on screen, as a user would set it.
    OptionsAsker asker;
    // Built after asker, so it is destroyed before it.
    Calculators calc(asker, std::string(sep));
    DiskSpaceModel& d = calc.disk;
    calc.flags.divx4 = divx4;
    d.restoreShowKB(o.has("kb"));
    d.setOnScreen(true);
    d.pageShown();
    // A custom rate goes in as text, like typing in the box. A preset needs its codec first,
    // because the entry number counts within that codec's list.
    if (audio.source == "custom") {
        d.useCustomAudio();
        d.setCustomAudioKbps(std::to_string(audio.kbps));
    } else {
        d.chooseAudioCodec(audio.codecIndex);
        d.chooseAudioEntry(audio.index);
    }
    d.setVideoKbps(std::to_string(kbps));
    // Without the option the setter is skipped and the page keeps its own length; the JSON below
    // therefore reads the boxes, not the options.
    if (const auto m = readBoxNumber(o, "minutes", kMinutesMin, kMinutesMax))
        d.setMinutes(*m);
    if (const auto s = readBoxNumber(o, "seconds", kSecondsMin, kSecondsMax))
        d.setSeconds(*s);

    const std::vector<std::string> lines = d.reportLines();
    if (o.has("json")) {
        const DiskSpace& space = d.space();
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "diskspace");
        j.field("minutes", d.minutesBox.value());
        j.field("seconds", d.secondsBox.value());
        j.field("total_seconds", d.totalSeconds());
        j.field("video_kbps", kbps);
        j.field("codec", divx4 ? "divx4" : "divx3");
        j.field("kilobit_bits", kilobit(divx4));
        writeAudioJson(j, audio, d.audioRate(), space.audioBytes);
        j.field("video_bytes", static_cast<std::uint64_t>(space.videoBits / 8));
        j.field("total_bytes", static_cast<std::uint64_t>(space.totalBytes));
        j.field("unit", d.showKB() ? "KB" : "MB");
        // The same showKB() picks the unit and the figure, so they cannot disagree. Both arms are
        // made double to give the expression one type.
        j.field("size", d.showKB() ? static_cast<double>(space.kilobytes) : static_cast<double>(space.megabytes));
        j.field("lines", std::span<const std::string>(lines));
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
    }
    return kExitOk;
}

}  // namespace vennaro::cli

#include "cli/calc.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "audio/audio.h"
#include "bitrate/bitratecalc.h"
#include "cli/json.h"
#include "diskspace/diskspacecalc.h"

#ifndef VENNARO_VERSION
#define VENNARO_VERSION "2.0"
#endif

namespace vennaro::cli {

namespace {

constexpr std::string_view kProgram = "vennaro-calc";

constexpr std::string_view kMainHelp =
    "Usage: vennaro-calc bitrate   [options]   video bitrate that fills a target size\n"
    "       vennaro-calc diskspace [options]   size of a film at a video bitrate\n"
    "       vennaro-calc --help | --version\n"
    "\n"
    "Each command takes --help for its options and --json for machine-readable output.\n"
    "Exit status: 0 done, 2 input refused, 3 the audio alone is larger than the target.\n";

constexpr std::string_view kBitrateHelp =
    "Usage: vennaro-calc bitrate [--minutes M] [--seconds S] [--preset I | --size MB]\n"
    "                            [--divx3 | --divx4] [--fps I] [--exact]\n"
    "                            [--audio mp3|wma1|wma2 [--audio-index I] | --audio-kbps K |\n"
    "                             --audio-file PATH] [--json]\n"
    "\n"
    "  --minutes M        film length, minutes, 1-400 (default 90)\n"
    "  --seconds S        and seconds, 0-59 (default 0)\n"
    "  --preset I         target size preset, 0-11 (default 0):\n"
    "                     0 1x650MB  1 1x654MB  2 1x700MB  3 1x702MB\n"
    "                     4 2x650MB  5 2x654MB  6 2x700MB  7 2x702MB\n"
    "                     8 3x650MB  9 3x654MB 10 3x700MB 11 3x702MB\n"
    "  --size MB          custom target size, 1-4096 MB (1 MB = 1048576 bytes)\n"
    "  --divx3, --divx4   1 kbit of video is 1024 bits (DivX 3.xx) or 1000 bits (DivX 4.xx, default)\n"
    "  --fps I            frame rate for the report, 0-5 (default 3):\n"
    "                     0 15.000  1 23.976  2 24.000  3 25.000  4 29.970  5 30.000\n"
    "  --exact            show the bitrate with two decimals instead of rounded\n"
    "  --audio CODEC      mp3 (default), wma1 or wma2 at a preset bitrate\n"
    "  --audio-index I    entry of that codec's bitrate list, from 0 (default: 128 kbps)\n"
    "  --audio-kbps K     a custom MP3 bitrate, 8-448 kbps\n"
    "  --audio-file PATH  an MP3 or AC-3 file whose size is the audio stream\n"
    "  --json             print one JSON object instead of the report lines\n";

constexpr std::string_view kDiskSpaceHelp =
    "Usage: vennaro-calc diskspace [--minutes M] [--seconds S] [--kbps V] [--divx3 | --divx4]\n"
    "                              [--kb] [--audio mp3|wma1|wma2|ac3 [--audio-index I] |\n"
    "                               --audio-kbps K] [--json]\n"
    "\n"
    "  --minutes M        film length, minutes, 1-400 (default 90)\n"
    "  --seconds S        and seconds, 0-59 (default 0)\n"
    "  --kbps V           video bitrate, 0-6000 kbps (default 1000)\n"
    "  --divx3, --divx4   1 kbit of video is 1024 bits (DivX 3.xx) or 1000 bits (DivX 4.xx, default)\n"
    "  --kb               show the size in KBytes instead of MBytes\n"
    "  --audio CODEC      mp3 (default), wma1, wma2 or ac3 at a preset bitrate\n"
    "  --audio-index I    entry of that codec's bitrate list, from 0 (default: 128 kbps, AC-3 448 kbps)\n"
    "  --audio-kbps K     a custom MP3 bitrate, 8-640 kbps\n"
    "  --json             print one JSON object instead of the report lines\n";

// Input that cannot be used; `message` goes to stderr as one line.
struct Refusal {
    std::string message;
};

struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

constexpr OptionSpec kBitrateOptions[] = {
    {"minutes", true},    {"seconds", true},    {"preset", true}, {"size", true},  {"divx3", false},
    {"divx4", false},     {"fps", true},        {"exact", false}, {"audio", true}, {"audio-index", true},
    {"audio-kbps", true}, {"audio-file", true}, {"json", false},  {"help", false},
};

constexpr OptionSpec kDiskSpaceOptions[] = {
    {"minutes", true}, {"seconds", true},     {"kbps", true},       {"divx3", false}, {"divx4", false}, {"kb", false},
    {"audio", true},   {"audio-index", true}, {"audio-kbps", true}, {"json", false},  {"help", false},
};

// Options as given: the last value of a repeated option counts.
class Options {
public:
    Options(std::span<const std::string> args, std::span<const OptionSpec> specs)
    {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
                throw Refusal{"unexpected argument '" + arg + "' (see --help)"};
            std::string name = arg.substr(2);
            std::optional<std::string> inlineValue;
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            const OptionSpec* spec = nullptr;
            for (const auto& s : specs)
                if (s.name == name)
                    spec = &s;
            if (!spec)
                throw Refusal{"unknown option --" + name + " (see --help)"};
            if (!spec->takesValue) {
                if (inlineValue)
                    throw Refusal{"--" + name + " takes no value"};
                values_[name] = "";
                continue;
            }
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw Refusal{"--" + name + " needs a value"};
                inlineValue = args[++i];
            }
            values_[name] = *inlineValue;
        }
    }

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string& value(const std::string& name) const { return values_.at(name); }

    void exclusive(std::initializer_list<std::string_view> names) const
    {
        std::string first;
        for (auto n : names) {
            if (!has(std::string(n)))
                continue;
            if (!first.empty())
                throw Refusal{"--" + first + " and --" + std::string(n) + " cannot be used together"};
            first = n;
        }
    }

private:
    std::map<std::string, std::string> values_;
};

// A whole number in decimal, or nothing. Numbers too large for 64 bits
// saturate: they are still numbers, just outside every range.
std::optional<std::int64_t> parseWhole(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec == std::errc::result_out_of_range || magnitude > std::uint64_t(INT64_MAX))
        return negative ? INT64_MIN : INT64_MAX;
    (void)end;
    const auto v = static_cast<std::int64_t>(magnitude);
    return negative ? -v : v;
}

std::string rangeText(std::int64_t lo, std::int64_t hi)
{
    return std::to_string(lo) + " to " + std::to_string(hi);
}

// A number in [lo, hi]. Outside the range the page's own message is used
// when it has one; a value that is not a number always gets the plain one.
int readRanged(const Options& o, const std::string& name, int fallback, int lo, int hi,
               std::optional<std::string_view> pageMessage = std::nullopt)
{
    if (!o.has(name))
        return fallback;
    const std::string& text = o.value(name);
    const auto plain =
        Refusal{"--" + name + " must be a whole number from " + rangeText(lo, hi) + " (got '" + text + "')"};
    const auto v = parseWhole(text);
    if (!v)
        throw plain;
    if (*v < lo || *v > hi) {
        if (pageMessage)
            throw Refusal{std::string(*pageMessage)};
        throw plain;
    }
    return static_cast<int>(*v);
}

struct Duration {
    int minutes;
    int seconds;
    std::uint32_t total() const { return static_cast<std::uint32_t>(seconds + minutes * 60); }
};

Duration readDuration(const Options& o)
{
    Duration d{};
    d.minutes = readRanged(o, "minutes", 90, kMinutesMin, kMinutesMax, kMinutesRangeMessage);
    d.seconds = readRanged(o, "seconds", 0, kSecondsMin, kSecondsMax, kSecondsRangeMessage);
    return d;
}

bool readDivx4(const Options& o)
{
    o.exclusive({"divx3", "divx4"});
    return !o.has("divx3");
}

struct AudioChoice {
    std::string source;  // "preset", "custom" or "file"
    std::string codec;   // mp3, wma1, wma2, ac3 (or the file's path for a file)
    int codecIndex = 0;  // in the page's codec list
    int index = -1;      // preset list entry
    std::string entry;   // preset list text
    int kbps = 0;        // custom bitrate
    std::int32_t byteRate = 0;
};

struct CodecOption {
    std::string_view name;
    AudioKind kind;
    int codecIndex;  // position in the page's codec list
};

constexpr CodecOption kBitrateCodecs[] = {
    {"mp3", AudioKind::Mp3, BitrateMp3},
    {"wma1", AudioKind::Wma1, BitrateWma1},
    {"wma2", AudioKind::Wma2, BitrateWma2},
};

constexpr CodecOption kDiskSpaceCodecs[] = {
    {"mp3", AudioKind::Mp3, 0},
    {"wma1", AudioKind::Wma1, 1},
    {"wma2", AudioKind::Wma2, 2},
    {"ac3", AudioKind::Ac3, 3},
};

AudioChoice readPresetAudio(const Options& o, std::span<const CodecOption> codecs)
{
    AudioChoice a;
    a.source = "preset";
    a.codec = o.has("audio") ? o.value("audio") : "mp3";
    const CodecOption* codec = nullptr;
    std::string names;
    for (const auto& c : codecs) {
        names += (names.empty() ? "" : ", ") + std::string(c.name);
        if (c.name == a.codec)
            codec = &c;
    }
    if (!codec)
        throw Refusal{"--audio must be one of " + names + " (got '" + a.codec + "')"};
    const PresetList list = presetList(codec->kind);
    a.codecIndex = codec->codecIndex;
    a.index = readRanged(o, "audio-index", list.defaultIndex, 0, static_cast<int>(list.entries.size()) - 1);
    a.entry = std::string(list.entries[static_cast<std::size_t>(a.index)]);
    a.byteRate = audioByteRate(codec->kind, a.index);
    return a;
}

AudioChoice readCustomAudio(const Options& o, int hi)
{
    AudioChoice a;
    a.source = "custom";
    a.codec = "mp3";
    a.kbps = readRanged(o, "audio-kbps", 128, 8, hi);
    a.byteRate = customAudioByteRate(a.kbps);
    return a;
}

void writeLines(std::ostream& out, std::span<const std::string> lines)
{
    for (const auto& l : lines)
        out << l << '\n';
}

void writeAudioJson(JsonWriter& j, const AudioChoice& a, std::uint64_t bytes)
{
    j.beginObject("audio");
    j.field("source", a.source);
    if (a.source == "file") {
        j.field("path", a.codec);
    } else {
        j.field("codec", a.codec);
        if (a.source == "preset") {
            j.field("index", a.index);
            j.field("entry", a.entry);
        } else {
            j.field("kbps", a.kbps);
        }
    }
    j.field("byte_rate", a.byteRate);
    j.field("bytes", bytes);
    j.endObject();
}

int runBitrate(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const Options o(args, kBitrateOptions);
    if (o.has("help")) {
        out << kBitrateHelp;
        return kExitOk;
    }
    o.exclusive({"preset", "size"});
    o.exclusive({"audio", "audio-kbps", "audio-file"});
    o.exclusive({"audio-index", "audio-kbps"});
    o.exclusive({"audio-index", "audio-file"});
    const bool divx4 = readDivx4(o);
    const int fpsIndex = readRanged(o, "fps", kDefaultFrameRateIndex, 0, static_cast<int>(frameRates.size()) - 1);
    const int preset = readRanged(o, "preset", 0, 0, static_cast<int>(targetPresets.size()) - 1);
    AudioChoice audio;
    if (o.has("audio-kbps"))
        audio = readCustomAudio(o, kBitrateCustomAudioMax);
    else if (!o.has("audio-file"))
        audio = readPresetAudio(o, kBitrateCodecs);

    // The checks the page makes, in its order.
    const Duration d = readDuration(o);
    const bool customSize = o.has("size");
    const std::int32_t targetMB =
        customSize ? readRanged(o, "size", 650, kCustomSizeMin, kCustomSizeMax, kCustomSizeRangeMessage)
                   : presetTargetMB(preset);
    const std::uint32_t total = d.total();

    std::uint64_t audioBytes = 0;
    std::optional<std::string> caption;
    if (o.has("audio-file")) {
        const std::string& path = o.value("audio-file");
        audio.source = "file";
        audio.codec = path;
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(status))
            throw Refusal{"--audio-file: no such file: " + path};
        // Only the size counts; the file is never opened.
        const auto size = std::filesystem::file_size(path, ec);
        if (ec || size > static_cast<std::uint64_t>(targetMB) * kBytesPerMB)
            throw Refusal{std::string(kAudioFileTooLargeMessage)};
        audioBytes = size;
        audio.codecIndex = BitrateMp3File;
        audio.byteRate = static_cast<std::int32_t>(size / total);
        caption = std::string(kAudioGroupPlainCaption);
    } else {
        audioBytes = static_cast<std::uint64_t>(total) * static_cast<std::uint64_t>(audio.byteRate);
        // A custom bitrate leaves the MP3 list on its default entry.
        const int listIndex = audio.source == "custom" ? presetList(AudioKind::Mp3).defaultIndex : audio.index;
        caption = audioGroupCaption(audio.codecIndex, listIndex);
    }

    const bool roundValues = !o.has("exact");
    const double fps = frameRates[static_cast<std::size_t>(fpsIndex)].fps;
    const Bitrate br = computeBitrate(total, targetMB, audioBytes, divx4);
    const BitrateReport report = bitrateReport(total, audioBytes, br.videoBytes, fps, audio.byteRate, targetMB, sep);

    std::vector<std::string> lines = {bitrateText(br, roundValues, sep), report.time,
                                      caption.value_or(std::string(kAudioGroupPlainCaption)), report.audioSize,
                                      report.videoSize};
    lines.insert(lines.end(), report.memo.begin(), report.memo.end());

    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "bitrate");
        j.field("minutes", d.minutes);
        j.field("seconds", d.seconds);
        j.field("total_seconds", total);
        j.field("target_mb", targetMB);
        if (!customSize)
            j.field("preset", std::string(targetPresets[static_cast<std::size_t>(preset)].text));
        j.field("codec", divx4 ? "divx4" : "divx3");
        j.field("kilobit_bits", kilobit(divx4));
        j.field("frame_rate", fps);
        j.field("rounded", roundValues);
        writeAudioJson(j, audio, audioBytes);
        j.field("video_bytes", br.videoBytes);
        j.field("audio_exceeds_target", br.audioExceedsTarget);
        j.field("bitrate_kbps", br.rounded);
        j.field("bitrate_exact", br.exact);
        j.field("lines", std::span<const std::string>(lines));
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
    }
    if (br.audioExceedsTarget) {
        err << kAudioExceedsTargetMessage << '\n';
        return kExitDoesNotFit;
    }
    return kExitOk;
}

int runDiskSpace(std::span<const std::string> args, std::ostream& out, std::ostream& /*err*/, std::string_view sep)
{
    const Options o(args, kDiskSpaceOptions);
    if (o.has("help")) {
        out << kDiskSpaceHelp;
        return kExitOk;
    }
    o.exclusive({"audio", "audio-kbps"});
    o.exclusive({"audio-index", "audio-kbps"});
    const bool divx4 = readDivx4(o);
    const int kbps = readRanged(o, "kbps", kDefaultVideoKbps, kVideoKbpsMin, kVideoKbpsMax);
    const AudioChoice audio =
        o.has("audio-kbps") ? readCustomAudio(o, kDiskSpaceCustomAudioMax) : readPresetAudio(o, kDiskSpaceCodecs);
    const bool showKB = o.has("kb");
    const Duration d = readDuration(o);
    const std::uint32_t total = d.total();

    const DiskSpace space = computeDiskSpace(total, audio.byteRate, kbps, divx4, showKB);
    std::vector<std::string> lines = {diskSpaceText(space, showKB, sep)};
    for (auto& l : diskSpaceSummary(divx4, audio.codecIndex, total))
        lines.push_back(l);
    for (auto& l : diskSpaceStreams(space, kbps, divx4, audio.byteRate, sep))
        lines.push_back(l);

    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "diskspace");
        j.field("minutes", d.minutes);
        j.field("seconds", d.seconds);
        j.field("total_seconds", total);
        j.field("video_kbps", kbps);
        j.field("codec", divx4 ? "divx4" : "divx3");
        j.field("kilobit_bits", kilobit(divx4));
        writeAudioJson(j, audio, space.audioBytes);
        j.field("video_bytes", static_cast<std::uint64_t>(space.videoBits / 8));
        j.field("total_bytes", static_cast<std::uint64_t>(space.totalBytes));
        j.field("unit", showKB ? "KB" : "MB");
        j.field("size", static_cast<double>(space.value));
        j.field("lines", std::span<const std::string>(lines));
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
    }
    return kExitOk;
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view decimalSeparator)
{
    if (args.empty()) {
        err << kMainHelp;
        return kExitBadInput;
    }
    const std::string& command = args.front();
    const auto rest = args.subspan(1);
    // Output is collected first so that a refusal leaves stdout empty.
    std::ostringstream buffer;
    try {
        int code;
        if (command == "--help" || command == "-h" || command == "help") {
            buffer << kMainHelp;
            code = kExitOk;
        } else if (command == "--version") {
            buffer << kProgram << ' ' << VENNARO_VERSION << '\n';
            code = kExitOk;
        } else if (command == "bitrate") {
            code = runBitrate(rest, buffer, err, decimalSeparator);
        } else if (command == "diskspace") {
            code = runDiskSpace(rest, buffer, err, decimalSeparator);
        } else {
            throw Refusal{"unknown command '" + command + "' (try bitrate, diskspace or --help)"};
        }
        out << buffer.str();
        out.flush();
        return code;
    } catch (const Refusal& r) {
        // The page's own messages stand alone; others name the program.
        const bool pageMessage = r.message == kMinutesRangeMessage || r.message == kSecondsRangeMessage ||
                                 r.message == kCustomSizeRangeMessage || r.message == kAudioFileTooLargeMessage;
        if (!pageMessage)
            err << kProgram << ": ";
        err << r.message << '\n';
        return kExitBadInput;
    }
}

}  // namespace vennaro::cli

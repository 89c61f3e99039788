/*
 * Runs the commands bitrate, fit and diskspace from an argument list. run() picks the command,
 * which parses its arguments with Options, reads and checks the values, calculates through the
 * core functions and writes either text lines or one JSON object. Bitrate and fit share
 * readBitrateSetup, so an option means the same in both. Input that cannot be used is thrown as a
 * Refusal from any depth and caught in run() alone, which holds standard output back until the
 * command has returned.
 */
#include "cli/calc.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/audio/audio.h"
#include "core/bitrate/bitratecalc.h"
#include "core/fit/container.h"
#include "cli/json.h"
#include "core/diskspace/diskspacecalc.h"
#include "core/format/numfmt.h"
#include "core/version.h"


namespace vennaro::cli {

namespace {

constexpr std::string_view kProgram = "vennaro-calc";

// Printed to standard output when asked for, and to the error stream when no command is given at
// all.
constexpr std::string_view kMainHelp =
    "Usage: vennaro-calc bitrate   [options]   video bitrate that fills a target size\n"
    "       vennaro-calc fit       [options]   the bitrate that makes the whole file fit, container included\n"
    "       vennaro-calc diskspace [options]   size of a film at a video bitrate\n"
    "       vennaro-calc --help | --version\n"
    "\n"
    "Each command takes --help for its options and --json for machine-readable output.\n"
    "Exit status: 0 done, 2 input refused, 3 the audio alone is larger than the target.\n";

// The ranges, defaults and list entries are typed out here, so they have to be changed together
// with the limits and tables that the readers below check against.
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

// The last line of the usage promises every option of bitrate, which holds only while kFitOptions
// contains all the entries of kBitrateOptions.
constexpr std::string_view kFitHelp =
    "Usage: vennaro-calc fit --container avi|mkv|mp4 [--margin P] [--ffmpeg SOURCE OUTPUT]\n"
    "                        [every option of vennaro-calc bitrate]\n"
    "\n"
    "The bitrate at which the whole file, streams and container, fits the target.\n"
    "  --container C        avi (MPEG-4 with MP3), mkv or mp4 (H.264 with AAC)\n"
    "  --margin P           keep P percent of the target free (default 0)\n"
    "  --ffmpeg SRC OUT     also print a two-pass ffmpeg command pair that encodes SRC into OUT\n"
    "The container's bytes are estimated from the frame counts: per video frame,\n"
    "per audio frame (MP3 1152 samples, AC-3 1536, AAC 1024) and a fixed part.\n"
    "Exit status 3: the audio and the container alone are larger than the target.\n";

// The custom audio limit is higher here than for bitrate, 640 against 448 kbps; the command passes
// its own limit to readCustomAudio.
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
    // Written without the program's name and without a line end; run() adds both where they
    // belong.
    std::string message;
};

// A value of the user's as a message shows it: on one line (control
// characters escaped) and shortened in the middle when very long.
std::string shown(std::string_view value)
{
    // A value is cut only above 67 bytes, 48 + 16 + 3: up to there, head, dots and tail would be
    // no shorter than the value itself.
    constexpr std::size_t kHead = 48, kTail = 16;
    std::string_view head = value, tail;
    if (value.size() > kHead + kTail + 3) {
        // Cut between characters, not inside a UTF-8 sequence.
        std::size_t h = kHead, t = value.size() - kTail;
        // Bytes of the form 10xxxxxx continue a character. If one character fills bytes 47 and 48,
        // the head steps back from 48 to 47 and leaves it out whole; the tail steps forward in the
        // same way, past the rest of a split character.
        while (h > 0 && (static_cast<unsigned char>(value[h]) & 0xC0) == 0x80)
            --h;
        while (t < value.size() && (static_cast<unsigned char>(value[t]) & 0xC0) == 0x80)
            ++t;
        head = value.substr(0, h);
        tail = value.substr(t);
    }
    std::string out;
    const auto escape = [&out](std::string_view part) {
        static const char hex[] = "0123456789abcdef";
        for (const char ch : part) {
            // Where char is signed, a byte above 0x7f would be negative without the cast: it would
            // pass for a control character and give a wrong index into the hex digits. With it,
            // such bytes go out as they are.
            const auto c = static_cast<unsigned char>(ch);
            if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else if (c < 0x20 || c == 0x7f)
                out.append("\\x").append(1, hex[c >> 4]).append(1, hex[c & 15]);
            else
                out += ch;
        }
    };
    escape(head);
    // The tail stays empty for a value shown whole, and then no dots are added.
    if (!tail.empty()) {
        out += "...";
        escape(tail);
    }
    return out;
}

struct OptionSpec {
    // Without the leading dashes; Options compares and stores names in this form.
    std::string_view name;
    int values;  // how many arguments follow it
};

// The options of bitrate plus --container, --margin and --ffmpeg. The last is the only one with
// two values, and so the one that cannot be written with "=".
constexpr OptionSpec kFitOptions[] = {
    {"minutes", 1}, {"seconds", 1}, {"preset", 1},    {"size", 1},        {"divx3", 0},      {"divx4", 0},
    {"fps", 1},     {"exact", 0},   {"audio", 1},     {"audio-index", 1}, {"audio-kbps", 1}, {"audio-file", 1},
    {"json", 0},    {"help", 0},    {"container", 1}, {"margin", 1},      {"ffmpeg", 2},
};

constexpr OptionSpec kBitrateOptions[] = {
    {"minutes", 1}, {"seconds", 1}, {"preset", 1},      {"size", 1},       {"divx3", 0},      {"divx4", 0}, {"fps", 1},
    {"exact", 0},   {"audio", 1},   {"audio-index", 1}, {"audio-kbps", 1}, {"audio-file", 1}, {"json", 0},  {"help", 0},
};

// No target size and no frame rate here: the size is what this command works out, from the length
// and the two bitrates.
constexpr OptionSpec kDiskSpaceOptions[] = {
    {"minutes", 1}, {"seconds", 1},     {"kbps", 1},       {"divx3", 0}, {"divx4", 0}, {"kb", 0},
    {"audio", 1},   {"audio-index", 1}, {"audio-kbps", 1}, {"json", 0},  {"help", 0},
};

// Options as given: the last value of a repeated option counts.
class Options {
public:
    // Takes "--size 700" and "--size=700" alike. The words an option needs are taken without a
    // look at them, so "--size --json" makes "--json" the size, which is refused later as not
    // being a number. The constructor checks names and counts only; what a value means is up to
    // the readers below.
    Options(std::span<const std::string> args, std::span<const OptionSpec> specs)
    {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // A lone "--", a short option such as "-h" and a plain word all end here, since these
            // commands take nothing but long options.
            if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
                throw Refusal{"unexpected argument '" + shown(arg) + "' (see --help)"};
            std::string name = arg.substr(2);
            std::optional<std::string> inlineValue;
            if (const auto eq = name.find('='); eq != std::string::npos) {
                // Split at the first "=", so "--audio-file=a=b.mp3" keeps "a=b.mp3" as its value.
                // The value has to be copied out before the name is cut down.
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            const OptionSpec* known = nullptr;
            for (const auto& s : specs)
                if (s.name == name)
                    known = &s;
            if (!known)
                throw Refusal{"unknown option --" + shown(name) + " (see --help)"};
            std::vector<std::string> values;
            // "--json=1" is refused here, so that a value given to a switch is not silently
            // dropped.
            if (known->values == 0 && inlineValue)
                throw Refusal{"--" + name + " takes no value"};
            if (inlineValue) {
                if (known->values != 1)
                    throw Refusal{"--" + name + " takes " + std::to_string(known->values) + " values"};
                values.push_back(*inlineValue);
            }
            // Does nothing when the inline value was already the one needed, and nothing for a
            // switch.
            while (static_cast<int>(values.size()) < known->values) {
                if (i + 1 >= args.size())
                    throw Refusal{"--" + name +
                                  (known->values == 1 ? " needs a value"
                                                      : " needs " + std::to_string(known->values) + " values")};
                // Moving the index of the outer loop keeps it from reading the value as an option
                // of its own.
                values.push_back(args[++i]);
            }
            values_[name] = std::move(values);
        }
    }

    // Callers ask this before value() or values(): those throw std::out_of_range for an option
    // that was not given, which run() does not catch.
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string& value(const std::string& name) const { return values_.at(name).at(0); }
    const std::vector<std::string>& values(const std::string& name) const { return values_.at(name); }

    // Refuses as soon as a second name of the list turns up. The message names the two in the
    // order of the list and not as typed: "--size 700 --preset 2" is answered with "--preset and
    // --size cannot be used together".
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
    // Keyed by names from the command's table, each with exactly as many values as the table asks
    // for; a switch has an empty list.
    std::map<std::string, std::vector<std::string>> values_;
};

// A whole number in decimal, or nothing. Numbers too large for 64 bits
// saturate: they are still numbers, just outside every range.
std::optional<std::int64_t> parseWhole(std::string_view text)
{
    // The sign is taken off by hand and the rest must be digits alone, so an empty text, a lone
    // "+", " 12" and "1.5" are all no numbers.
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
    // Two ways to be too large: beyond 64 bits from_chars reports it, and between INT64_MAX and
    // that limit the magnitude shows it. For the text -9223372036854775808 the saturated value is
    // also the exact one.
    if (ec == std::errc::result_out_of_range || magnitude > std::uint64_t(INT64_MAX))
        return negative ? INT64_MIN : INT64_MAX;
    (void)end;
    const auto v = static_cast<std::int64_t>(magnitude);
    // The negation cannot overflow, because the magnitude is at most INT64_MAX here.
    return negative ? -v : v;
}

// "Permission denied" as a message part: "permission denied".
std::string lowerFirst(std::string text)
{
    // Only A to Z are changed, whatever the locale, so a message that starts with another
    // character stays as it is.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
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
    // The fallback is returned without a range check, so callers have to pass one that fits.
    if (!o.has(name))
        return fallback;
    const std::string& text = o.value(name);
    const auto plain =
        Refusal{"--" + name + " must be a whole number from " + rangeText(lo, hi) + " (got '" + shown(text) + "')"};
    const auto v = parseWhole(text);
    if (!v)
        throw plain;
    // With minutes from 1 to 400, "500" gets the page's message and "abc" the plain one above. The
    // comparison is made in 64 bits, before the value is narrowed, so a saturated number cannot
    // wrap back into the range.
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
    // 90 minutes and 0 seconds are 5400. The longest film, 400 minutes and 59 seconds, gives
    // 24059, far inside the type's range.
    std::uint32_t total() const { return static_cast<std::uint32_t>(seconds + minutes * 60); }
};

Duration readDuration(const Options& o)
{
    Duration d{};
    // Minutes are read before seconds, so when both are out of range the message is about the
    // minutes.
    d.minutes = readRanged(o, "minutes", 90, kMinutesMin, kMinutesMax, kMinutesRangeMessage);
    d.seconds = readRanged(o, "seconds", 0, kSecondsMin, kSecondsMax, kSecondsRangeMessage);
    return d;
}

bool readDivx4(const Options& o)
{
    // Without this check, giving both switches would quietly mean DivX 3, because only "divx3" is
    // looked at below.
    o.exclusive({"divx3", "divx4"});
    return !o.has("divx3");
}

struct AudioChoice {
    // Tells which of the other fields count: index and entry are filled for a preset only, and
    // kbps stays 0 for a file.
    std::string source;  // "preset", "custom" or "file"
    std::string codec;   // mp3, wma1, wma2, ac3 (or the file's path for a file)
    AudioKind kind = AudioKind::Mp3;
    int codecIndex = 0;  // in the page's codec list
    int index = -1;      // preset list entry
    std::string entry;   // preset list text
    int kbps = 0;        // custom bitrate, or the preset entry's
    // Bytes per second, set for every source: from the codec's list, from the typed bitrate, or as
    // file size over length.
    std::int32_t byteRate = 0;
};

struct CodecOption {
    std::string_view name;
    AudioKind kind;
    int codecIndex;  // position in the page's codec list
};

// The two file entries of the Bitrate page are set by readBitrateSetup itself and cannot be named
// with --audio.
constexpr CodecOption kBitrateCodecs[] = {
    {"mp3", AudioKind::Mp3, BitrateMp3},
    {"wma1", AudioKind::Wma1, BitrateWma1},
    {"wma2", AudioKind::Wma2, BitrateWma2},
};

// The Disk Space page has its own codec positions, and this is the only table that offers AC-3 as
// a preset.
constexpr CodecOption kDiskSpaceCodecs[] = {
    {"mp3", AudioKind::Mp3, 0},
    {"wma1", AudioKind::Wma1, 1},
    {"wma2", AudioKind::Wma2, 2},
    {"ac3", AudioKind::Ac3, 3},
};

// Each of the two options can stand alone: --audio without an index takes the default entry of
// that codec's list, and --audio-index without a codec counts in the MP3 list.
AudioChoice readPresetAudio(const Options& o, std::span<const CodecOption> codecs)
{
    AudioChoice a;
    a.source = "preset";
    a.codec = o.has("audio") ? o.value("audio") : "mp3";
    const CodecOption* codec = nullptr;
    std::string names;
    // No early exit on a match, because the names are gathered for the refusal: for the bitrate
    // command it lists "mp3, wma1, wma2".
    for (const auto& c : codecs) {
        names += (names.empty() ? "" : ", ") + std::string(c.name);
        if (c.name == a.codec)
            codec = &c;
    }
    if (!codec)
        throw Refusal{"--audio must be one of " + names + " (got '" + shown(a.codec) + "')"};
    const PresetList list = presetList(codec->kind);
    a.codecIndex = codec->codecIndex;
    // Checked against the list of the codec found above, which makes the unchecked access on the
    // next line valid.
    a.index = readRanged(o, "audio-index", list.defaultIndex, 0, static_cast<int>(list.entries.size()) - 1);
    a.entry = std::string(list.entries[static_cast<std::size_t>(a.index)]);
    a.kind = codec->kind;
    // A list entry has to begin with its number: stoi reads the leading digits, ignores what
    // follows, and throws when there are none.
    a.kbps = std::stoi(a.entry);
    a.byteRate = audioByteRate(codec->kind, a.index);
    return a;
}

AudioChoice readCustomAudio(const Options& o, int hi)
{
    AudioChoice a;
    a.source = "custom";
    a.codec = "mp3";
    // The upper limit comes from the caller because the two pages differ in it. Index and entry
    // stay unset, which is why the caption code asks for the source first.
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
    // Which fields appear depends on the source, but "source", "byte_rate" and "bytes" are there
    // in every case.
    j.beginObject("audio");
    j.field("source", a.source);
    if (a.source == "file") {
        j.field("path", a.codec);
        // A name that is not UTF-8 shows with U+FFFD in "path"; its bytes,
        // in hex, say exactly which file it was.
        if (!isUtf8(a.codec)) {
            static const char hex[] = "0123456789abcdef";
            // Hides the parameter of the same name inside this block only; the last field of the
            // object uses the parameter again.
            std::string bytes;
            for (const unsigned char c : a.codec)
                bytes.append(1, hex[c >> 4]).append(1, hex[c & 15]);
            j.field("path_hex", bytes);
        }
    } else {
        j.field("codec", a.codec);
        if (a.source == "preset") {
            j.field("index", a.index);
            j.field("entry", a.entry);
        }
        j.field("kbps", a.kbps);
    }
    j.field("byte_rate", a.byteRate);
    j.field("bytes", bytes);
    j.endObject();
}

// Everything the Bitrate page holds, read and checked as the page checks it.
struct BitrateSetup {
    // The fields below are worked out from the options once by readBitrateSetup and only read
    // afterwards.
    Duration duration{};
    std::uint32_t total = 0;
    bool divx4 = true;
    double fps = 25.0;
    bool roundValues = true;
    bool customSize = false;
    // Keeps a valid list index even with a custom size, but then it is not where the target comes
    // from; customSize has to be asked first.
    int preset = 0;
    std::int32_t targetMB = 650;
    AudioChoice audio;
    // The file's own size, or length times byte rate for a preset or custom bitrate.
    std::uint64_t audioBytes = 0;
    std::string caption;
};

// The order of the checks decides which message appears when several things are wrong: conflicting
// options first, then list indexes and custom audio, then length and size, and the audio file
// last.
BitrateSetup readBitrateSetup(const Options& o)
{
    o.exclusive({"preset", "size"});
    o.exclusive({"audio", "audio-kbps", "audio-file"});
    // With the next line this leaves --audio-index usable with --audio or alone, where there is a
    // list to count in.
    o.exclusive({"audio-index", "audio-kbps"});
    o.exclusive({"audio-index", "audio-file"});
    BitrateSetup b;
    b.divx4 = readDivx4(o);
    const int fpsIndex = readRanged(o, "fps", kDefaultFrameRateIndex, 0, static_cast<int>(frameRates.size()) - 1);
    b.fps = frameRates[static_cast<std::size_t>(fpsIndex)].fps;
    b.preset = readRanged(o, "preset", 0, 0, static_cast<int>(targetPresets.size()) - 1);
    // An audio file is left for later, since its checks need the target size and the length read
    // below.
    if (o.has("audio-kbps"))
        b.audio = readCustomAudio(o, kBitrateCustomAudioMax);
    else if (!o.has("audio-file"))
        b.audio = readPresetAudio(o, kBitrateCodecs);

    // The checks the page makes, in its order.
    b.duration = readDuration(o);
    b.customSize = o.has("size");
    // The fallback of 650 is never used, because this branch is taken only when --size was given.
    b.targetMB = b.customSize ? readRanged(o, "size", 650, kCustomSizeMin, kCustomSizeMax, kCustomSizeRangeMessage)
                              : presetTargetMB(b.preset);
    b.total = b.duration.total();
    b.roundValues = !o.has("exact");

    if (o.has("audio-file")) {
        const std::string& path = o.value("audio-file");
        b.audio.source = "file";
        b.audio.codec = path;
        // Only the size counts; the file is never opened. What cannot be
        // measured is said as it is.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // errno is read right after the failed call, before another library call can change
            // it. A path that runs through something that is not a folder counts as a missing file
            // too.
            if (errno == ENOENT || errno == ENOTDIR)
                throw Refusal{"--audio-file: no such file: " + shown(path)};
            throw Refusal{"--audio-file: " + lowerFirst(std::strerror(errno)) + ": " + shown(path)};
        }
        // A folder or a pipe passes stat as well, but its size says nothing about an audio stream.
        if (!S_ISREG(st.st_mode))
            throw Refusal{"--audio-file: not a regular file: " + shown(path)};
        // Knowing the size does not mean the file may be read, and the printed ffmpeg command
        // would have to read it.
        if (::access(path.c_str(), R_OK) != 0)
            throw Refusal{"--audio-file: " + lowerFirst(std::strerror(errno)) + ": " + shown(path)};
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // A file exactly as large as the target still passes: for 650 MB that is 681574400 bytes,
        // and one byte more is refused. The target is widened before multiplying, because 4096 MB
        // no longer fits in 32 bits.
        if (size > static_cast<std::uint64_t>(b.targetMB) * kBytesPerMB)
            throw Refusal{std::string(kAudioFileTooLargeMessage)};
        b.audioBytes = size;
        std::string extension = std::filesystem::path(path).extension().string();
        for (char& c : extension)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // Only the ending of the name decides, in any mix of upper and lower case; whatever is not
        // ".ac3" is treated as MP3.
        b.audio.kind = extension == ".ac3" ? AudioKind::Ac3 : AudioKind::Mp3;
        b.audio.codecIndex = b.audio.kind == AudioKind::Ac3 ? BitrateAc3File : BitrateMp3File;
        // The length cannot be zero here, since the minutes start at 1. The remainder is dropped.
        b.audio.byteRate = static_cast<std::int32_t>(size / b.total);
        b.caption = std::string(kAudioGroupPlainCaption);
    } else {
        // Widened before multiplying: 5400 seconds at 16000 bytes per second are 86400000 bytes.
        b.audioBytes = static_cast<std::uint64_t>(b.total) * static_cast<std::uint64_t>(b.audio.byteRate);
        // A custom bitrate leaves the MP3 list on its default entry.
        const int listIndex = b.audio.source == "custom" ? presetList(AudioKind::Mp3).defaultIndex : b.audio.index;
        // A position without a caption of its own falls back to the plain one.
        b.caption = audioGroupCaption(b.audio.codecIndex, listIndex).value_or(std::string(kAudioGroupPlainCaption));
    }
    return b;
}

// The page's report below its result, in the order the page fills it.
std::vector<std::string> reportLines(const BitrateSetup& b, const Bitrate& bitrate, std::string_view sep)
{
    // The figure itself is not among these lines: each command puts its own first lines before
    // them.
    const BitrateReport r =
        bitrateReport(b.total, b.audioBytes, bitrate.videoBytes, b.fps, b.audio.byteRate, b.targetMB, sep);
    std::vector<std::string> lines = {r.time, b.caption, r.audioSize, r.videoSize};
    lines.insert(lines.end(), r.memo.begin(), r.memo.end());
    return lines;
}

void writeSetupJson(JsonWriter& j, const BitrateSetup& b)
{
    // Adds to an object the caller has begun, so bitrate and fit give these fields the same names
    // and order.
    j.field("minutes", b.duration.minutes);
    j.field("seconds", b.duration.seconds);
    j.field("total_seconds", b.total);
    j.field("target_mb", b.targetMB);
    // Left out for a custom size, where the preset index is only the unused default.
    if (!b.customSize)
        j.field("preset", std::string(targetPresets[static_cast<std::size_t>(b.preset)].text));
    j.field("codec", b.divx4 ? "divx4" : "divx3");
    j.field("kilobit_bits", kilobit(b.divx4));
    j.field("frame_rate", b.fps);
    j.field("rounded", b.roundValues);
    writeAudioJson(j, b.audio, b.audioBytes);
}

void writeBitrateJson(JsonWriter& j, const Bitrate& bitrate)
{
    // Both forms of the figure are written, so a reader of the JSON does not depend on --exact.
    j.field("video_bytes", bitrate.videoBytes);
    j.field("audio_exceeds_target", bitrate.audioExceedsTarget);
    j.field("bitrate_kbps", bitrate.rounded);
    j.field("bitrate_exact", bitrate.exact);
}

int runBitrate(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const Options o(args, kBitrateOptions);
    // Help is answered before any value is read, so it also works next to values that would be
    // refused.
    if (o.has("help")) {
        out << kBitrateHelp;
        return kExitOk;
    }
    const BitrateSetup b = readBitrateSetup(o);
    const Bitrate br = computeBitrate(b.total, b.targetMB, b.audioBytes, b.divx4);
    // These lines serve both outputs, printed as they are or as the "lines" field of the object.
    std::vector<std::string> lines = {bitrateText(br, b.roundValues, sep)};
    for (auto& line : reportLines(b, br, sep))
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
    // The report is written in this case too; the message and the exit status come on top of it.
    if (br.audioExceedsTarget) {
        err << kAudioExceedsTargetMessage << '\n';
        return kExitDoesNotFit;
    }
    return kExitOk;
}

// A word for a POSIX shell: as it is when that is safe, else in single quotes.
std::string shellWord(const std::string& word)
{
    // An empty word has to be quoted as well, or it would vanish from the command and shift the
    // words after it.
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./:=+-,@%") == std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A command line of words, each quoted as it needs; `passlog` words stand
// for the pass log in the temporary folder the first printed line makes.
struct Word {
    std::string text;
    // When set, the text is ignored and shellCommand writes the path of the pass log instead.
    bool passlog = false;
};

std::string shellCommand(const std::vector<Word>& words)
{
    std::string line;
    // The pass log stands in double quotes so that the shell fills in the variable; shellWord
    // would put it in single quotes, where the dollar sign is plain text.
    for (const auto& w : words)
        line += (line.empty() ? "" : " ") + (w.passlog ? std::string("\"$passlog/pass\"") : shellWord(w.text));
    return line;
}

// ffmpeg reads a name starting with "-" as an option and one holding ":"
// as a protocol; through its file protocol any name is just a file.
Word fileWord(const std::string& path)
{
    return {"file:" + path};
}

struct FitAudio {
    // None together with a sample rate of 0 means no sound: no audio frames are counted for a real
    // stream, and the second pass gets "-an".
    AudioStream stream = AudioStream::None;
    AudioFormat format{0, 0};
};

// What the file will carry: an audio file as it is; otherwise MP3 in AVI
// (WMA too, as an estimate) and AAC in Matroska and MP4, at the sample rate
// the preset's caption names (44.1 kHz for a typed bitrate).
FitAudio fitAudio(const BitrateSetup& b, Container container)
{
    FitAudio a;
    if (b.audio.source == "file") {
        const bool ac3 = b.audio.kind == AudioKind::Ac3;
        a.stream = ac3 ? AudioStream::Ac3 : AudioStream::Mp3;
        // The file is never opened, so rate and channels are assumed: 48 kHz for AC-3, 44.1 kHz
        // otherwise, both stereo. The frame count built on them is an estimate.
        a.format = {ac3 ? 48000u : 44100u, 2};
        return a;
    }
    if (b.audio.source == "custom")
        a.format = {44100, 2};
    else
        a.format =
            audioFormatFromCaption(sampleRateCaption(b.audio.kind, b.audio.index)).value_or(AudioFormat{44100, 2});
    // A list entry that stands for no audio, with no rate or no bitrate, becomes the empty
    // FitAudio.
    if (a.format.sampleRate == 0 || b.audio.kbps == 0)
        return {};
    a.stream = container == Container::Avi ? AudioStream::Mp3 : AudioStream::Aac;
    return a;
}

// Two passes with the pass log in a private temporary folder (not beside
// the output, where it could meet other files), which goes afterwards.
std::vector<std::string> ffmpegCommands(const BitrateSetup& b, const Fit& fit, Container container,
                                        const FitAudio& audio, const std::string& source, const std::string& output)
{
    // Takes the figure the report shows, rounded or exact, so that the commands and the text
    // agree.
    const long double kbps =
        b.roundValues ? static_cast<long double>(fit.bitrate.rounded) : static_cast<long double>(fit.bitrate.exact);
    // ffmpeg is given plain bits: 1000 kbps become 1000000 for DivX 4 and 1024000 for DivX 3.
    // Rounding matters only for the exact figure, which can have a fraction.
    const std::string bits = std::to_string(roundHalfEven(kbps * kilobit(b.divx4)));
    // Kept in one list because both passes have to run with the same codec and bitrate for the log
    // of the first to suit the second.
    const std::vector<Word> video =
        container == Container::Avi
            ? std::vector<Word>{{"-c:v"}, {"mpeg4"}, {"-vtag"}, {"DIVX"}, {"-b:v"}, {bits}}
            : std::vector<Word>{{"-c:v"}, {"libx264"}, {"-preset"}, {"medium"}, {"-b:v"}, {bits}};
    const bool file = b.audio.source == "file";
    const Word passlog{{}, true};

    // The first pass is run for its log alone: the sound is left out and the picture goes to the
    // null format.
    std::vector<Word> first = {{"ffmpeg"}, {"-y"}, {"-i"}, fileWord(source), {"-map"}, {"0:v:0"}};
    first.insert(first.end(), video.begin(), video.end());
    first.insert(first.end(), {{"-pass"}, {"1"}, {"-passlogfile"}, passlog, {"-an"}, {"-f"}, {"null"}, {"/dev/null"}});

    std::vector<Word> second = {{"ffmpeg"}, {"-y"}, {"-i"}, fileWord(source)};
    // The audio file is the second input, which ffmpeg counts as 1; that is why the map below says
    // "1:a:0" for a file and "0:a:0" for the film's own sound.
    if (file)
        second.insert(second.end(), {{"-i"}, fileWord(b.audio.codec)});
    second.insert(second.end(), {{"-map"}, {"0:v:0"}});
    if (audio.stream != AudioStream::None)
        second.insert(second.end(), {{"-map"}, {file ? "1:a:0" : "0:a:0"}});
    second.insert(second.end(), video.begin(), video.end());
    second.insert(second.end(), {{"-pass"}, {"2"}, {"-passlogfile"}, passlog});
    if (audio.stream == AudioStream::None) {
        second.push_back({"-an"});
    } else if (file) {
        // Copied, not encoded again, because the bitrate was worked out from this file's exact
        // size.
        second.insert(second.end(), {{"-c:a"}, {"copy"}});
    } else {
        second.insert(second.end(), {{"-c:a"},
                                     {container == Container::Avi ? "libmp3lame" : "aac"},
                                     {"-b:a"},
                                     {std::to_string(b.audio.kbps) + "k"},
                                     {"-ar"},
                                     {std::to_string(audio.format.sampleRate)},
                                     {"-ac"},
                                     {std::to_string(audio.format.channels)}});
    }
    // The output has to be the last word, since ffmpeg applies options to the file named after
    // them.
    second.push_back(fileWord(output));
    // The four lines belong in one shell and in this order: the first sets the variable that the
    // other three use.
    return {"passlog=$(mktemp -d)", shellCommand(first), shellCommand(second), "rm -r -- \"$passlog\""};
}

double readMargin(const Options& o, std::string_view separator)
{
    if (!o.has("margin"))
        return 0;
    const std::string& text = o.value("margin");
    std::string number = text;
    // from_chars reads only a point. With "," as the separator "2,5" becomes "2.5", while in
    // "1,2,5" only the first is replaced and the rest fails the check below. A typed point works
    // with either separator.
    if (!separator.empty() && separator != ".")
        if (const auto at = number.find(separator); at != std::string::npos)
            number.replace(at, separator.size(), ".");
    double v = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    // The whole text must be used up, so "5%" is refused. Written as a negated range, the test
    // also refuses "nan", which from_chars accepts. 100 is out because it would leave no room at
    // all.
    if (ec != std::errc() || end != number.data() + number.size() || !(v >= 0 && v < 100))
        throw Refusal{"--margin must be a percentage from 0 up to 100 (got '" + shown(text) + "')"};
    return v;
}

int runFit(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const Options o(args, kFitOptions);
    if (o.has("help")) {
        out << kFitHelp;
        return kExitOk;
    }
    // Unlike the other options this one has no default, so its absence is reported before the
    // remaining values are looked at.
    if (!o.has("container"))
        throw Refusal{"--container is needed: avi, mkv or mp4"};
    const auto container = containerNamed(o.value("container"));
    if (!container)
        throw Refusal{"--container must be one of avi, mkv, mp4 (got '" + shown(o.value("container")) + "')"};
    const double margin = readMargin(o, sep);
    const BitrateSetup b = readBitrateSetup(o);

    // Each step feeds the next: the stream gives the audio frames, both frame counts give the
    // overhead, and the overhead goes into the fit. None of them depends on the bitrate being
    // sought, so one pass is enough: 5400 seconds at 25 frames a second have 135000 frames at any
    // bitrate.
    const FitAudio audio = fitAudio(b, *container);
    const std::uint64_t videoFrames = videoFrameCount(b.total, b.fps);
    const std::uint64_t audioFrames = audioFrameCount(b.total, audio.format.sampleRate, audio.stream);
    const std::uint64_t overhead = containerOverhead(*container, videoFrames, audioFrames);
    const Fit fit = computeFit(b.total, b.targetMB, margin, b.audioBytes, overhead, b.divx4, b.roundValues);

    std::vector<std::string> lines = {bitrateText(fit.bitrate, b.roundValues, sep),
                                      "Container Overhead: " + std::to_string(overhead) + " bytes",
                                      "Predicted File Size: " + std::to_string(fit.predictedFileSize) + " bytes"};
    for (auto& line : reportLines(b, fit.bitrate, sep))
        lines.push_back(std::move(line));
    std::vector<std::string> commands;
    if (o.has("ffmpeg")) {
        // One command per line: a name that would break the line is refused.
        std::vector<std::string> names = o.values("ffmpeg");
        // The audio file is named in the second command too, so its name has to meet the same
        // rule.
        if (b.audio.source == "file")
            names.push_back(b.audio.codec);
        for (const auto& name : names)
            for (unsigned char c : name)
                if (c < 0x20 || c == 0x7f)
                    throw Refusal{"--ffmpeg: file names with control characters are not supported"};
    }
    // No commands when audio and container already fill the target, since no bitrate is left to
    // encode at. The names were checked before this, so a bad one is refused in either case.
    if (o.has("ffmpeg") && !fit.bitrate.audioExceedsTarget)
        commands = ffmpegCommands(b, fit, *container, audio, o.values("ffmpeg")[0], o.values("ffmpeg")[1]);

    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "fit");
        j.field("container", o.value("container"));
        j.field("margin_percent", margin);
        writeSetupJson(j, b);
        j.field("budget_bytes", fit.budgetBytes);
        j.field("video_frames", videoFrames);
        j.field("audio_frames", audioFrames);
        j.field("audio_sample_rate", audio.format.sampleRate);
        j.field("container_overhead_bytes", overhead);
        j.field("predicted_file_size", fit.predictedFileSize);
        writeBitrateJson(j, fit.bitrate);
        j.field("lines", std::span<const std::string>(lines));
        // The field is absent when there are no commands, not an empty list.
        if (!commands.empty())
            j.field("ffmpeg", std::span<const std::string>(commands));
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
        writeLines(out, commands);
    }
    // Uses another message than bitrate, because here the container's bytes count along with the
    // audio.
    if (fit.bitrate.audioExceedsTarget) {
        err << kStreamsExceedTargetMessage << '\n';
        return kExitDoesNotFit;
    }
    return kExitOk;
}

// The error stream is not used: there is no target to miss, so the command either succeeds or
// throws a Refusal.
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
    // A typed bitrate goes up to the Disk Space page's own limit, and the presets come from its
    // longer codec list.
    const AudioChoice audio =
        o.has("audio-kbps") ? readCustomAudio(o, kDiskSpaceCustomAudioMax) : readPresetAudio(o, kDiskSpaceCodecs);
    const bool showKB = o.has("kb");
    // Read after the options above, so a wrong bitrate or codec is reported before a wrong length.
    const Duration d = readDuration(o);
    const std::uint32_t total = d.total();

    const DiskSpace space = computeDiskSpace(total, audio.byteRate, kbps, divx4, showKB);
    // The size comes first, then the summary, then the two streams; the JSON carries the same
    // lines in the same order.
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
        // The calculation keeps the video in bits; divided by 8 and cast, it is written as whole
        // bytes.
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
    // Checked first because front() on an empty list is undefined. The help shown here counts as
    // refused input, unlike the one asked for with --help.
    if (args.empty()) {
        err << kMainHelp;
        return kExitBadInput;
    }
    const std::string& command = args.front();
    const auto rest = args.subspan(1);
    // Output is collected first so that a refusal leaves stdout empty.
    std::ostringstream buffer;
    // Only Refusal is handled below; any other exception goes on to the caller, and the collected
    // output is then not written.
    try {
        int code;
        if (command == "--help" || command == "-h" || command == "help") {
            buffer << kMainHelp;
            code = kExitOk;
        } else if (command == "--version") {
            buffer << kProgram << ' ' << kVersion << '\n';
            code = kExitOk;
        } else if (command == "bitrate") {
            // The command gets the buffer for its output but the real error stream, so a message
            // about audio that is too large is written before the report is passed on.
            code = runBitrate(rest, buffer, err, decimalSeparator);
        } else if (command == "fit") {
            code = runFit(rest, buffer, err, decimalSeparator);
        } else if (command == "diskspace") {
            code = runDiskSpace(rest, buffer, err, decimalSeparator);
        } else {
            throw Refusal{"unknown command '" + shown(command) + "' (try bitrate, fit, diskspace or --help)"};
        }
        out << buffer.str();
        out.flush();
        return code;
    } catch (const Refusal& r) {
        // The page's own messages stand alone; others name the program.
        const bool pageMessage = r.message == kMinutesRangeMessage || r.message == kSecondsRangeMessage ||
                                 r.message == kCustomSizeRangeMessage || r.message == kAudioFileTooLargeMessage;
        // The messages are told apart by their text. A new one from the page has to join the
        // comparison above, or it will be printed with the program's name in front.
        if (!pageMessage)
            err << kProgram << ": ";
        err << r.message << '\n';
        return kExitBadInput;
    }
}

}  // namespace vennaro::cli

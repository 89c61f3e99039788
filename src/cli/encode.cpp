// vennaro-calc encode: a file at or under the target, made with ffmpeg,
// measured and corrected until it fits; and vennaro-calc targets.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/process.h"
#include "cli/run.h"
#include "core/encode/driver.h"
#include "core/encode/encodemodel.h"
#include "core/encode/job.h"
#include "core/encode/progress.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/format/ascii.h"
#include "core/format/numfmt.h"
#include "core/settings/location.h"
#include "core/settings/profile.h"
#include "core/settings/safefile.h"

namespace vennaro::cli {

namespace {

using namespace vennaro::encode;

constexpr OptionSpec kEncodeOptions[] = {
    {"target", 1},    {"container", 1},       {"video-codec", 1}, {"audio", 1}, {"audio-kbps", 1}, {"height", 1},
    {"part-name", 1}, {"force", 0},           {"json", 0},        {"help", 0},  {"output-dir", 1}, {"plan", 0},
    {"stats", 1},     {"skip-unreadable", 0},
};
constexpr OptionSpec kAnalyzeOptions[] = {
    {"stats", 1},      {"container", 1}, {"video-codec", 1}, {"audio", 1},
    {"audio-kbps", 1}, {"height", 1},    {"json", 0},        {"help", 0},
};
constexpr OptionSpec kPlanOptions[] = {
    {"target", 1}, {"output-dir", 1}, {"commands", 0}, {"force", 0}, {"json", 0}, {"help", 0},
};
// Films given at once: more than anyone encodes in one go, fewer than a shell passes.
constexpr std::size_t kMostFilms = 1000;

constexpr OptionSpec kTargetsOptions[] = {{"json", 0}, {"help", 0}};

std::string n(long long v)
{
    return std::to_string(v);
}

std::string encodeHelp()
{
    return "Usage: vennaro-calc encode SOURCE OUTPUT --target SIZE [options]\n"
           "\n"
           "Encodes SOURCE into OUTPUT at the bitrate that fills SIZE, measures the file,\n"
           "and corrects the bitrate until the file is at most SIZE and no more than " +
           n(std::lround((1 - kFitLowestShare) * 100)) +
           " %\n"
           "under it (at most " +
           n(kMaxCorrections) +
           " corrections). A file above SIZE never takes OUTPUT's name.\n"
           "\n"
           "  --target SIZE       a number with a unit: B, kB, MB, GB (powers of 1000),\n"
           "                      KiB, MiB, GiB (powers of 1024); no unit means bytes.\n"
           "                      Or a name: cd650, cd700, dvd5, dvd9, bd25, bd50, fat32,\n"
           "                      the Bitrate page's 1x650MB ... 3x702MB, or one of your\n"
           "                      own (see vennaro-calc targets). Several media: 2xcd700,\n"
           "                      3xdvd5, 2x4.7GB (1 to 9): the film is encoded once and cut\n"
           "                      at keyframes into one file for each, film.cd1.avi,\n"
           "                      film.cd2.avi (film.disc1.mkv ... for DVDs and Blu-rays);\n"
           "                      where a part must end without a keyframe, it is encoded\n"
           "                      again with keyframes there (at most " +
           n(kMaxKeyframeRounds) +
           " times, the video\n"
           "                      lowered if the last part needs it). A film that fits\n"
           "                      fewer media at its best quality takes only those.\n"
           "  --part-name PATTERN the parts' names instead, %n their number\n"
           "  --container C       mkv, mp4 or avi (default: from OUTPUT's extension)\n"
           "  --video-codec V     mkv, mp4: x264 (default), x265, vp9, av1;\n"
           "                      avi: divx4 (MPEG-4 ASP, default), divx3 (MS-MPEG-4 v3)\n"
           "  --audio-kbps K      re-encode the first audio stream at K kbps (default " +
           n(kDefaultEncodeAudioKbps) +
           "):\n"
           "                      AAC in mkv and mp4, " +
           n(kEncodeAudioKbpsMin) + "-" + n(kEncodeAudioKbpsMaxAac) + "; MP3 in avi, " + n(kEncodeAudioKbpsMin) + "-" +
           n(kEncodeAudioKbpsMaxMp3) +
           "\n"
           "  --audio copy        keep the first audio stream as it is (its real bytes count)\n"
           "  --audio none        no audio\n"
           "  --height H          scale to H lines, keeping the shape (even sizes), " +
           n(kEncodeHeightMin) + "-" + n(kEncodeHeightMax) +
           "\n"
           "  --force             replace OUTPUT if it exists\n"
           "  --json              print one JSON object at the end\n"
           "\n"
           "Several films: vennaro-calc encode FILM... --target SIZE --output-dir DIR\n"
           "measures each film (its first pass, at a common quality), shares SIZE among\n"
           "them by what each needs, and encodes each into DIR at its share, as above.\n"
           "With several media (2xdvd5) films stay whole, each on one medium.\n"
           "  --plan              print the plan only: each film's need, share and medium\n"
           "  --stats DIR         keep the measures there (analyze and plan use them too)\n"
           "  --skip-unreadable   leave out a film that cannot be read, instead of refusing\n"
           "\n"
           "Only the first video and audio streams are kept; subtitles are left out.\n"
           "Progress shows on stderr when it is a terminal. Ctrl+C stops the encode and\n"
           "removes every temporary file.\n"
           "Exit status: 0 the file fits; 2 input refused (also: no ffmpeg, a source that\n"
           "cannot be read); 3 no try fitted, no file written; 4 ffmpeg failed; 130 stopped.\n";
}

constexpr std::string_view kAnalyzeHelp =
    "Usage: vennaro-calc analyze FILM... --stats DIR [options]\n"
    "\n"
    "Measures each FILM for a plan of several films: its first pass at a common\n"
    "quality, its size there (what the film needs), and - for x264 and x265 - the\n"
    "pass's statistics, so that the encode does not repeat it. All is kept in DIR\n"
    "(made when missing); a film measured there with the same choices is not\n"
    "measured again. The choices are encode's: --container (default mkv),\n"
    "--video-codec, --audio, --audio-kbps, --height; --json prints one object.\n"
    "Then: vennaro-calc plan DIR --target SIZE [--commands --output-dir OUT].\n";

constexpr std::string_view kPlanHelp =
    "Usage: vennaro-calc plan DIR --target SIZE [--output-dir OUT [--commands]] [--json]\n"
    "\n"
    "Shares SIZE among the films measured into DIR by what each needs, so that\n"
    "they look about equally good; with several media (2xdvd5) films stay whole\n"
    "and go on media, the largest first on the least full. Prints each film's\n"
    "length, need, share, video bitrate, bits per pixel and medium.\n"
    "  --commands   one vennaro-calc encode line per film instead, each writing\n"
    "               into OUT and using the film's kept first pass: give them to\n"
    "               GNU parallel (parallel -j 2 < commands, or --sshlogin ...)\n"
    "  --force      the commands may replace files in OUT\n";

constexpr std::string_view kTargetsHelp =
    "Usage: vennaro-calc targets [--json]\n"
    "\n"
    "The target names --target takes, with their exact bytes: the built-in media,\n"
    "the Bitrate page's presets (1x650MB to 3x702MB, MB of 1,048,576 bytes, one\n"
    "file for each CD), then your own from the [Targets] section of the settings\n"
    "file, one per line:\n"
    "  [Targets]\n"
    "  discord=10MiB\n"
    "Any of them may be had several times: 2xdvd5, 3xcd700, 2x4.7GB (1 to 9).\n";

struct Loaded {
    std::filesystem::path file;
    UserTargets user;
};

Loaded loadUserTargets()
{
    Loaded l;
    l.file = settingsLocation(programDirectory()).read;
    l.user = userTargets(ProfileFile::load(l.file));
    return l;
}

void reportIgnored(std::ostream& err, const Loaded& l)
{
    for (const auto& problem : l.user.problems)
        err << "vennaro-calc: " << shown(l.file.string()) << ": [Targets] " << shown(problem) << " (left out)\n";
}

// One line on a terminal, rewritten in place.
class ProgressLine {
public:
    ProgressLine() : tty_(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { clear(); }

    void show(const std::string& text)
    {
        if (!tty_)
            return;
        std::string line = "\r" + text;
        if (text.size() < width_)
            line += std::string(width_ - text.size(), ' ');
        width_ = text.size();
        write(line);
    }
    void clear()
    {
        if (tty_ && width_ > 0)
            write("\r" + std::string(width_, ' ') + "\r");
        width_ = 0;
    }

private:
    static void write(const std::string& s) { writeAll(STDERR_FILENO, s); }

    bool tty_;
    std::size_t width_ = 0;
};

// The options, through the encode model the Encode page uses: one way
// from choices to a request.
void chooseTargetOption(EncodeModel& model, const Options& o, std::string_view sep)
{
    if (!o.has("target"))
        throw optionRefusal("--target is needed: a size such as 700MB, 4.7GB or 10MiB, or a name such as dvd5");
    const UserTargets user = loadUserTargets().user;
    model.setUserTargets(user);
    if (!model.chooseTarget(o.value("target"), sep)) {
        std::string problem;
        resolveTargetParts(o.value("target"), allTargets(user), sep, &problem);
        if (!problem.empty())
            throw optionRefusal("--target '" + shown(o.value("target")) + "': " + problem);
        throw optionRefusal("--target must be a size such as 700MB, 4.7GB or 10MiB, or a name from "
                            "'vennaro-calc targets', or so many of one such as 2xcd700 (got '" +
                            shown(o.value("target")) + "')");
    }
}

// The container, the codecs, the audio and the height; `output` tells the
// container when --container does not (empty: MKV).
void chooseEncoding(EncodeModel& model, const Options& o, const std::string& output)
{
    if (o.has("container")) {
        const auto c = containerNamed(o.value("container"));
        if (!c)
            throw optionRefusal("--container must be one of mkv, mp4, avi (got '" + shown(o.value("container")) + "')");
        // A film in one container under another's name plays nowhere it is expected to.
        if (const auto named = containerForName(output); named && *named != *c)
            throw optionRefusal("--container " + std::string(containerName(*c)) + " does not match the name '" +
                                shown(output) + "'; name the file ." + std::string(containerName(*c)) +
                                " or leave out --container");
        model.chooseContainer(*c);
    } else if (const auto c = containerForName(output)) {
        model.chooseContainer(*c);
    } else if (output.empty()) {
        model.chooseContainer(Container::Mkv);
    } else {
        throw optionRefusal("the container cannot be told from '" + shown(output) +
                            "'; add --container mkv, mp4 or avi");
    }
    if (o.has("video-codec")) {
        const auto v = videoCodecNamed(o.value("video-codec"));
        if (!v)
            throw optionRefusal("--video-codec must be one of x264, x265, vp9, av1, divx4, divx3 (got '" +
                                shown(o.value("video-codec")) + "')");
        if (!model.chooseVideoCodec(*v))
            throw optionRefusal(codecRefusal(model.container(), *v));
    }
    o.exclusive({"audio", "audio-kbps"});
    if (o.has("audio")) {
        const std::string& a = o.value("audio");
        if (a == "copy")
            model.chooseAudio(AudioMode::Copy);
        else if (a == "none")
            model.chooseAudio(AudioMode::None);
        else
            throw optionRefusal("--audio must be copy or none (got '" + shown(a) +
                                "'); a bitrate goes to --audio-kbps");
    }
    if (o.has("audio-kbps"))
        model.chooseAudioKbps(
            readRanged(o, "audio-kbps", kDefaultEncodeAudioKbps, kEncodeAudioKbpsMin, model.largestAudioKbps()));
    if (o.has("height"))
        model.chooseHeight(readRanged(o, "height", 0, kEncodeHeightMin, kEncodeHeightMax));
}

Request readRequest(const Options& o, std::string_view sep)
{
    if (o.operands().size() != 2)
        throw optionRefusal(o.operands().size() > 2 ? "several films need --output-dir (see encode --help)"
                                                    : "encode needs SOURCE and OUTPUT (see encode --help)");
    const std::string& output = o.operands()[1];
    EncodeModel model;
    model.setFilm(o.operands()[0]);
    chooseTargetOption(model, o, sep);
    if (o.has("part-name")) {
        if (model.target().parts < 2)
            throw optionRefusal("--part-name is for a target of several media, such as 2xcd700");
        model.partPattern = o.value("part-name");
    }
    chooseEncoding(model, o, output);
    Request r = model.request(output, o.has("force"));
    if (o.has("stats"))
        r.statsFolder = o.value("stats");
    if (const auto problem = checkRequest(r))
        throw optionRefusal(*problem);
    return r;
}

Tools findTools()
{
    Tools t;
    const char* path = std::getenv("PATH");
    const auto ffmpeg = findOnPath("ffmpeg", path);
    const auto ffprobe = findOnPath("ffprobe", path);
    if (!ffmpeg || !ffprobe)
        throw optionRefusal(std::string(kEncoderMissingMessage));
    return {*ffmpeg, *ffprobe};
}

// Runs each step's program as a child and waits for it; Ctrl+C (or a
// termination signal) stops it and the job.
class CommandLineRunner : public StepRunner {
public:
    explicit CommandLineRunner(const Interrupts& interrupts) : interrupts_(interrupts) {}

    void run(const Step& step, JobDriver& driver) override
    {
        if (interrupts_.happened()) {
            driver.cancel();
            driver.ended(-1, 0);
            return;
        }
        const ProcessEnd end = runProcess(
            step.arguments, [&](std::string_view piece) { driver.output(piece); },
            [&](std::string_view piece) { driver.errors(piece); }, interrupts_.fd());
        if (!end.problem.empty())
            driver.errors(end.problem);
        if (end.stopped || interrupts_.happened())
            driver.cancel();
        driver.ended(end.exitCode, end.signal);
    }
    void stop() override {}  // the interrupt itself stops the program

private:
    const Interrupts& interrupts_;
};

std::string pad(const std::string& text, std::size_t width)
{
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

std::string kbpsText(std::int64_t bitsPerSecond, std::string_view sep)
{
    return formatFixed2(static_cast<long double>(bitsPerSecond) / 1000, sep) + " kbps";
}

}  // namespace

namespace {

// What one encode ended with, for the lines and the JSON object.
struct Ended {
    int exit = kExitOk;
    std::string error;  // empty when it fits
};

void writeEncodeJson(std::ostream& out, const Request* request, const Job* job, const Ended& ended,
                     const std::vector<std::string>& lines, double elapsed, double firstTry)
{
    JsonWriter j(out);
    j.beginObject();
    j.field("command", "encode");
    if (request)
        j.field("output", request->output);
    const Report* r = job ? &job->report() : nullptr;
    j.field("fits", r && r->fits);
    j.field("exit", static_cast<std::int64_t>(ended.exit));
    if (!ended.error.empty())
        j.field("error", ended.error);
    if (r) {
        j.field("target_bytes", r->targetBytes);
        j.field("bytes", r->bytes);
        j.field("video_kbps", static_cast<double>(r->videoBitsPerSecond) / 1000);
        j.field("audio_bytes", r->audioBytes);
        j.field("passes", r->passes);
        j.field("corrections", r->corrections);
        j.beginArray("tries");
        for (const std::uint64_t bytes : r->tries)
            j.field("", bytes);
        j.endArray();
        j.beginArray("try_kbps");
        for (const std::int64_t bps : r->tryBitrates)
            j.field("", static_cast<double>(bps) / 1000);
        j.endArray();
        j.field("best_quality", r->bestQuality);
        if (!r->note.empty())
            j.field("note", r->note);
        j.field("seconds", r->seconds);
        j.field("bits_per_pixel", std::round(r->bitsPerPixel * 1000) / 1000);
        j.field("elapsed_seconds", std::round(elapsed * 100) / 100);
        j.field("first_try_seconds", std::round(firstTry * 100) / 100);
        if (r->suggestedHeight)
            j.field("suggested_height", *r->suggestedHeight);
        if (!r->parts.empty()) {
            j.beginArray("parts");
            for (const PartReport& p : r->parts) {
                j.beginObject();
                j.field("name", p.name);
                j.field("bytes", p.bytes);
                j.field("medium_bytes", p.mediumBytes);
                j.field("start_seconds", std::round(p.start * 1000) / 1000);
                j.field("end_seconds", std::round(p.end * 1000) / 1000);
                j.field("frames", static_cast<std::uint64_t>(p.frames));
                j.endObject();
            }
            j.endArray();
        }
    }
    j.field("lines", std::span<const std::string>(lines));
    j.endObject();
    out << '\n';
}

// Whether --json was asked for, before the options are read (a refusal of
// them is a JSON object too).
bool asksForJson(std::span<const std::string> args)
{
    for (const auto& a : args) {
        if (a == "--")
            return false;
        if (a == "--json")
            return true;
    }
    return false;
}

// ---- several films ------------------------------------------------------------

// How a job ended, as an exit status and its words.
Ended endedOf(const Job& job, const std::string& output)
{
    switch (job.outcome()) {
    case Outcome::Cancelled:
        return {kExitInterrupted,
                "stopped; every temporary file was removed and " + shown(output) + " was left as it was"};
    case Outcome::Refused:
        return {kExitBadInput, job.message()};
    case Outcome::Failed:
        return {kExitEncoderFailed, job.message()};
    case Outcome::DoesNotFit:
        return {kExitDoesNotFit, job.message()};
    case Outcome::Running:
    case Outcome::Fits:
        break;
    }
    return {};
}

// The worse of two ends: a stop, then a failure, then no fit, then a refusal.
int worse(int a, int b)
{
    const auto rank = [](int code) {
        return code == kExitInterrupted     ? 4
               : code == kExitEncoderFailed ? 3
               : code == kExitDoesNotFit    ? 2
               : code                       ? 1
                                            : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

// Runs a job to its end, its progress on the terminal's line after `lead`.
double runToEnd(Job& job, const Interrupts& interrupts, ProgressLine& line, const std::string& lead)
{
    CommandLineRunner runner(interrupts);
    JobDriver driver(
        job, runner,
        {{},
         [&](const std::string& pass, const WholeProgress& whole) { line.show(lead + pass + "; " + whole.text); },
         {}});
    driver.start();
    line.clear();
    return driver.firstTrySeconds();
}

// A stats folder given by the user is made when missing; without one, a
// private one under TMPDIR lives as long as the command.
class StatsFolder {
public:
    explicit StatsFolder(const std::string& given)
    {
        if (!given.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(given, ec);
            if (!std::filesystem::is_directory(given, ec))
                throw optionRefusal("--stats '" + shown(given) + "' is no folder that can be made");
            path_ = given;
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + runMark() + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw optionRefusal("cannot make a temporary folder: " + std::string(std::strerror(errno)));
        path_ = pattern;
        owned_ = true;
    }
    ~StatsFolder()
    {
        std::error_code ec;
        if (owned_)
            std::filesystem::remove_all(path_, ec);
    }
    StatsFolder(const StatsFolder&) = delete;
    StatsFolder& operator=(const StatsFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool owned_ = false;
};

std::string percentText(std::uint64_t part, std::uint64_t whole, std::string_view sep)
{
    return formatFixed2(whole ? static_cast<long double>(part) * 100 / whole : 0, sep) + " %";
}

// "807454 bytes of 819200 (98.57 %)".
std::string bytesOf(std::uint64_t part, std::uint64_t whole, std::string_view sep)
{
    return n(static_cast<long long>(part)) + " bytes of " + n(static_cast<long long>(whole)) + " (" +
           percentText(part, whole, sep) + ")";
}

std::string targetLabel(const Target& t)
{
    return (t.parts > 1 ? std::to_string(t.parts) + " \u00d7 " : std::string()) + t.medium + " (" +
           binarySizeText(t.partBytes) + (t.parts > 1 ? " each" : "") + ")";
}

std::int64_t commonKbps(const FilmMeasure& m)
{
    return m.durationMicros > 0
               ? static_cast<std::int64_t>(static_cast<long double>(m.videoBytes) * 8 * 1000 / m.durationMicros)
               : 0;
}

// The plan, a line for each film.
std::vector<std::string> planLines(std::span<const FilmMeasure> films, const SetPlan& plan, const Target& target,
                                   std::string_view sep)
{
    std::vector<std::string> lines;
    lines.push_back("Plan: " + std::to_string(films.size()) + (films.size() == 1 ? " film" : " films") + " on " +
                    targetLabel(target) + ", " + n(static_cast<long long>(plan.totalBytes())) + " bytes of " +
                    n(static_cast<long long>(target.totalBytes())));
    for (std::size_t i = 0; i < films.size(); ++i) {
        const FilmMeasure& m = films[i];
        const FilmShare& f = plan.films[i];
        const std::uint64_t bytes = f.targetBytes * static_cast<std::uint64_t>(f.parts);
        std::string line = "Film " + std::to_string(i + 1) + ": " + std::string(fileNamePart(m.source)) + ", " +
                           clockText(static_cast<double>(m.durationMicros) / 1e6) + ", needs " +
                           std::to_string(commonKbps(m)) + " kbps at the common quality; share " +
                           n(static_cast<long long>(bytes)) + " bytes (" +
                           percentText(bytes, target.totalBytes(), sep) + "), video " +
                           kbpsText(f.videoBitsPerSecond, sep) + ", bits per pixel " + thousandths(f.bitsPerPixel, sep);
        if (f.suggestedHeight)
            line += " (low: --height " + std::to_string(*f.suggestedHeight) + ")";
        if (target.parts > 1)
            line += f.parts > 1 ? ", discs " + std::to_string(f.disc) + "-" + std::to_string(f.disc + f.parts - 1) +
                                      " (cut in " + std::to_string(f.parts) + " parts)"
                                : ", disc " + std::to_string(f.disc);
        lines.push_back(line);
    }
    return lines;
}

void writePlanJson(JsonWriter& j, std::span<const FilmMeasure> films, const SetPlan& plan, const Target& target,
                   std::span<const std::string> outputs)
{
    j.field("target_bytes", target.totalBytes());
    j.field("media", static_cast<std::int64_t>(target.parts));
    j.field("planned_bytes", plan.totalBytes());
    j.beginArray("films");
    for (std::size_t i = 0; i < films.size(); ++i) {
        const FilmMeasure& m = films[i];
        const FilmShare& f = plan.films[i];
        const std::uint64_t bytes = f.targetBytes * static_cast<std::uint64_t>(f.parts);
        j.beginObject();
        j.field("source", m.source);
        if (i < outputs.size())
            j.field("output", outputs[i]);
        j.field("seconds", static_cast<double>(m.durationMicros) / 1e6);
        j.field("common_kbps", commonKbps(m));
        j.field("share_bytes", bytes);
        j.field("share_percent", std::round(static_cast<double>(bytes) * 10000 / target.totalBytes()) / 100);
        j.field("video_kbps", static_cast<double>(f.videoBitsPerSecond) / 1000);
        j.field("bits_per_pixel", std::round(f.bitsPerPixel * 1000) / 1000);
        if (f.suggestedHeight)
            j.field("suggested_height", *f.suggestedHeight);
        j.field("disc", static_cast<std::int64_t>(f.disc));
        j.field("parts", static_cast<std::int64_t>(f.parts));
        j.endObject();
    }
    j.endArray();
}

// The request for one film of a set: its share, its output, its kept statistics.
Request filmRequest(const Request& choices, const std::string& film, const std::string& output, const FilmShare& share,
                    const Target& target, const std::string& stats)
{
    Request r = choices;
    r.source = film;
    r.output = output;
    r.targetBytes = share.targetBytes;
    r.parts = share.parts;
    r.discParts = target.disc;
    r.statsFolder = stats;
    r.measureOnly = false;
    return r;
}

// Measures each film into `stats` (a measure there with the same choices
// is used as it is). Films that cannot be read are refused, or with
// `skipUnreadable` named on stderr and left out.
struct MeasuredSet {
    std::vector<std::string> films;
    std::vector<FilmMeasure> measures;
    std::vector<std::optional<ProbeInfo>> probes;  // what the measuring read, for the encode
    int exit = kExitOk;
    std::string error;
};
MeasuredSet measureFilms(std::span<const std::string> films, const Request& choices, const std::string& stats,
                         const Tools& tools, const Interrupts& interrupts, ProgressLine& line, bool skipUnreadable,
                         std::ostream& err)
{
    MeasuredSet set;
    for (std::size_t i = 0; i < films.size(); ++i) {
        Request r = choices;
        r.source = films[i];
        r.statsFolder = stats;
        r.targetBytes = 0;
        r.parts = 1;
        r.output.clear();
        if (auto kept = keptMeasure(r)) {
            set.films.push_back(films[i]);
            set.measures.push_back(std::move(*kept));
            set.probes.emplace_back();
            continue;
        }
        r.measureOnly = true;
        Job job(r, tools);
        runToEnd(job, interrupts, line,
                 "Film " + std::to_string(i + 1) + " of " + std::to_string(films.size()) + ", measuring: ");
        if (job.outcome() == Outcome::Fits && job.report().measure) {
            set.films.push_back(films[i]);
            set.measures.push_back(*job.report().measure);
            set.probes.push_back(job.probe());
            continue;
        }
        const Ended e = endedOf(job, stats);
        if (e.exit == kExitBadInput && skipUnreadable) {
            err << "vennaro-calc: " << e.error << " (left out)\n";
            continue;
        }
        set.exit = e.exit;
        set.error = e.exit == kExitInterrupted ? "stopped; every temporary file was removed" : e.error;
        return set;
    }
    return set;
}

// Refuses the same film twice (by what it is, not how it is named).
void refuseTwice(std::span<const std::string> films)
{
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& film : films) {
        struct stat st {};
        if (::stat(film.c_str(), &st) != 0)
            continue;  // named when it is read
        if (!seen.insert({st.st_dev, st.st_ino}).second)
            throw optionRefusal("'" + shown(film) + "' is given twice");
    }
}

int encodeFilms(const Options& o, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const auto& films = o.operands();
    if (films.empty())
        throw optionRefusal("encode needs at least one film before --output-dir (see encode --help)");
    if (o.has("part-name"))
        throw optionRefusal("--part-name is for one film; the films' parts are named after them");
    const std::string folder = o.value("output-dir");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw optionRefusal("--output-dir '" + shown(folder) + "' is no folder");
    EncodeModel model;
    chooseTargetOption(model, o, sep);
    chooseEncoding(model, o, "");
    const Target target = model.target();
    model.setFilm(films.front());
    const Request choices = model.request("", o.has("force"));
    refuseTwice(films);
    const Tools tools = findTools();
    const std::vector<std::string> allOutputs = setOutputNames(films, folder, choices.container);
    if (const auto over = outputOverSource(films, allOutputs))
        throw optionRefusal("'" + shown(allOutputs[*over]) +
                            "' would be written over its own film; choose another --output-dir");
    if (!o.has("force") && !o.has("plan"))
        for (const std::string& name : allOutputs)
            if (std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::not_found)
                throw optionRefusal("'" + shown(name) + "' exists; add --force to replace it");

    StatsFolder stats(o.has("stats") ? o.value("stats") : "");
    Interrupts interrupts;
    ProgressLine line;
    const double started = steadySeconds();
    MeasuredSet set =
        measureFilms(films, choices, stats.path(), tools, interrupts, line, o.has("skip-unreadable"), err);
    const bool json = o.has("json");
    const auto fail = [&](int code, const std::string& error) {
        if (json) {
            JsonWriter j(out);
            j.beginObject();
            j.field("command", "encode");
            j.field("fits", false);
            j.field("exit", static_cast<std::int64_t>(code));
            j.field("error", error);
            j.endObject();
            out << '\n';
        }
        err << "vennaro-calc: " << error << '\n';
        return code;
    };
    if (set.exit != kExitOk)
        return fail(set.exit, set.error);
    if (set.films.empty())
        return fail(kExitBadInput, "no film could be read");
    const SetPlan plan = planFilmSet(set.measures, target);
    if (!plan.problem.empty())
        return fail(kExitDoesNotFit, plan.problem);
    const std::vector<std::string> outputs = setOutputNames(set.films, folder, choices.container);

    if (o.has("plan")) {
        if (json) {
            JsonWriter j(out);
            j.beginObject();
            j.field("command", "plan");
            j.field("exit", static_cast<std::int64_t>(kExitOk));
            writePlanJson(j, set.measures, plan, target, outputs);
            j.endObject();
            out << '\n';
        } else {
            writeLines(out, planLines(set.measures, plan, target, sep));
        }
        return kExitOk;
    }

    // Each film as a single film is encoded, at its share, from its kept first pass.
    struct Done {
        Report report;
        Ended ended;
        std::string output;
    };
    std::vector<Done> done;
    int exit = kExitOk;
    for (std::size_t i = 0; i < set.films.size(); ++i) {
        Job job(filmRequest(choices, set.films[i], outputs[i], plan.films[i], target, stats.path()), tools,
                set.probes[i]);
        runToEnd(job, interrupts, line,
                 "Film " + std::to_string(i + 1) + " of " + std::to_string(set.films.size()) + ": ");
        done.push_back({job.report(), endedOf(job, outputs[i]), outputs[i]});
        exit = worse(exit, done.back().ended.exit);
        if (job.outcome() == Outcome::Cancelled)
            break;
    }

    std::uint64_t bytes = 0;
    int fitting = 0;
    for (const Done& d : done)
        if (d.ended.exit == kExitOk) {
            bytes += d.report.bytes;
            ++fitting;
        }
    std::vector<std::string> lines;
    lines.push_back((exit == kExitOk ? "Fits: " : "Fits in part: ") + std::to_string(fitting) + " of " +
                    std::to_string(set.films.size()) + (set.films.size() == 1 ? " film" : " films") + ", " +
                    bytesOf(bytes, target.totalBytes(), sep) + " on " + targetLabel(target));
    for (std::size_t i = 0; i < done.size(); ++i) {
        const Done& d = done[i];
        const FilmShare& f = plan.films[i];
        const std::uint64_t share = f.targetBytes * static_cast<std::uint64_t>(f.parts);
        std::string text = "Film " + std::to_string(i + 1) + ": " + d.output + ", ";
        if (d.ended.exit == kExitOk)
            text += bytesOf(d.report.bytes, share, sep) + ", " + counted(d.report.passes, "pass", "passes") +
                    (target.parts > 1 ? ", disc " + std::to_string(f.disc) : "");
        else
            text += "not made: " + d.ended.error;
        lines.push_back(text);
        for (std::size_t k = 0; k < d.report.parts.size(); ++k) {
            const PartReport& p = d.report.parts[k];
            lines.push_back("  Part " + std::to_string(k + 1) + ": " + p.name + ", " +
                            n(static_cast<long long>(p.bytes)) + " bytes, disc " +
                            std::to_string(f.disc + static_cast<int>(k)));
        }
    }
    if (json) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "encode");
        j.field("fits", exit == kExitOk);
        j.field("exit", static_cast<std::int64_t>(exit));
        j.field("target_bytes", target.totalBytes());
        j.field("bytes", bytes);
        j.field("elapsed_seconds", std::round((steadySeconds() - started) * 100) / 100);
        j.beginArray("films");
        for (std::size_t i = 0; i < done.size(); ++i) {
            const Done& d = done[i];
            j.beginObject();
            j.field("source", set.films[i]);
            j.field("output", d.output);
            j.field("fits", d.ended.exit == kExitOk);
            j.field("exit", static_cast<std::int64_t>(d.ended.exit));
            if (!d.ended.error.empty())
                j.field("error", d.ended.error);
            j.field("share_bytes", plan.films[i].targetBytes * static_cast<std::uint64_t>(plan.films[i].parts));
            j.field("bytes", d.report.bytes);
            j.field("disc", static_cast<std::int64_t>(plan.films[i].disc));
            j.field("passes", d.report.passes);
            j.field("kept_first_pass", d.report.keptFirstPass);
            j.beginArray("tries");
            for (const std::uint64_t b : d.report.tries)
                j.field("", b);
            j.endArray();
            j.field("video_kbps", static_cast<double>(d.report.videoBitsPerSecond) / 1000);
            j.beginArray("parts");
            for (const PartReport& p : d.report.parts) {
                j.beginObject();
                j.field("name", p.name);
                j.field("bytes", p.bytes);
                j.endObject();
            }
            j.endArray();
            j.endObject();
        }
        j.endArray();
        j.field("lines", std::span<const std::string>(lines));
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
    }
    for (const Done& d : done)
        if (d.ended.exit != kExitOk)
            err << "vennaro-calc: " << shown(d.output) << ": " << d.ended.error << '\n';
    return exit;
}

// The measures kept in a folder, in the order of their films' names.
std::vector<FilmMeasure> keptMeasures(const std::string& folder)
{
    std::vector<FilmMeasure> measures;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (p.extension() != kMeasureExtension || !it->is_regular_file(ec))
            continue;
        if (auto m = readMeasure(p.string()))
            measures.push_back(std::move(*m));
    }
    std::sort(measures.begin(), measures.end(),
              [](const FilmMeasure& a, const FilmMeasure& b) { return a.source < b.source; });
    return measures;
}

int analyze(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const Options o(args, kAnalyzeOptions, kMostFilms);
    if (o.has("help")) {
        out << kAnalyzeHelp;
        return kExitOk;
    }
    if (o.operands().empty())
        throw optionRefusal("analyze needs at least one FILM (see analyze --help)");
    if (!o.has("stats"))
        throw optionRefusal("--stats DIR is needed: the folder the measures are kept in");
    EncodeModel model;
    chooseEncoding(model, o, "");
    model.chooseTarget("cd700");  // no target is needed to measure; the model asks for one
    model.setFilm(o.operands().front());
    const Request choices = model.request("", false);
    refuseTwice(o.operands());
    const Tools tools = findTools();
    StatsFolder stats(o.value("stats"));
    Interrupts interrupts;
    ProgressLine line;
    const MeasuredSet set = measureFilms(o.operands(), choices, stats.path(), tools, interrupts, line, false, err);
    std::vector<std::string> lines;
    for (const FilmMeasure& m : set.measures)
        lines.push_back("Measured: " + m.source + ", " + clockText(static_cast<double>(m.durationMicros) / 1e6) +
                        ", needs " + std::to_string(commonKbps(m)) + " kbps at the common quality" +
                        (m.statsKept ? "; its first pass is kept" : ""));
    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "analyze");
        j.field("exit", static_cast<std::int64_t>(set.exit));
        if (!set.error.empty())
            j.field("error", set.error);
        j.field("stats", stats.path());
        j.beginArray("films");
        for (const FilmMeasure& m : set.measures) {
            j.beginObject();
            j.field("source", m.source);
            j.field("seconds", static_cast<double>(m.durationMicros) / 1e6);
            j.field("common_kbps", commonKbps(m));
            j.field("first_pass_kept", m.statsKept);
            j.endObject();
        }
        j.endArray();
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
    }
    (void)sep;
    if (set.exit != kExitOk)
        err << "vennaro-calc: " << set.error << '\n';
    return set.exit;
}

// "vennaro-calc encode ..." for one film of a plan, quoted for a POSIX shell.
std::string encodeCommand(const FilmMeasure& m, const std::string& output, const FilmShare& share, const Target& target,
                          const std::string& stats, bool force)
{
    // Absolute names: another machine (parallel --sshlogin) starts in another folder.
    std::vector<std::string> words = {"vennaro-calc", "encode", m.source, absolutePath(output), "--target"};
    const std::string bytes = std::to_string(share.targetBytes) + "B";
    words.push_back(share.parts > 1 ? std::to_string(share.parts) + "x" + bytes : bytes);
    if (share.parts > 1 && target.disc) {
        words.insert(words.end(), {"--part-name", std::string(stemOf(fileNamePart(output))) + ".disc%n." +
                                                      std::string(containerName(m.container))});
    }
    words.insert(words.end(), {"--container", std::string(containerName(m.container)), "--video-codec",
                               std::string(videoCodecName(m.video))});
    if (m.audio == AudioMode::Encode)
        words.insert(words.end(), {"--audio-kbps", std::to_string(m.audioKbps)});
    else
        words.insert(words.end(), {"--audio", m.audio == AudioMode::Copy ? "copy" : "none"});
    if (m.height > 0)
        words.insert(words.end(), {"--height", std::to_string(m.height)});
    words.insert(words.end(), {"--stats", absolutePath(stats)});
    if (force)
        words.push_back("--force");
    std::string line;
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + shellWord(w);
    return line;
}

int planCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const Options o(args, kPlanOptions, 1);
    if (o.has("help")) {
        out << kPlanHelp;
        return kExitOk;
    }
    if (o.operands().size() != 1)
        throw optionRefusal("plan needs the folder the films were measured into (see plan --help)");
    if (o.has("commands") && !o.has("output-dir"))
        throw optionRefusal("--commands needs --output-dir, the folder the films are made in");
    const std::string folder = o.operands().front();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw optionRefusal("'" + shown(folder) + "' is no folder");
    EncodeModel model;
    chooseTargetOption(model, o, sep);
    const Target target = model.target();
    const std::vector<FilmMeasure> measures = keptMeasures(folder);
    if (measures.empty())
        throw optionRefusal("no film was measured into '" + shown(folder) + "' (see vennaro-calc analyze)");
    for (const FilmMeasure& m : measures)
        if (m.container != measures.front().container || m.video != measures.front().video ||
            m.audio != measures.front().audio || m.audioKbps != measures.front().audioKbps ||
            m.height != measures.front().height)
            throw optionRefusal("the films in '" + shown(folder) +
                                "' were measured with different choices; measure them again alike");
    const SetPlan plan = planFilmSet(measures, target);
    if (!plan.problem.empty()) {
        err << "vennaro-calc: " << plan.problem << '\n';
        return kExitDoesNotFit;
    }
    std::vector<std::string> sources, outputs;
    for (const FilmMeasure& m : measures)
        sources.push_back(m.source);
    if (o.has("output-dir"))
        outputs = setOutputNames(sources, o.value("output-dir"), measures.front().container);
    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "plan");
        j.field("exit", static_cast<std::int64_t>(kExitOk));
        writePlanJson(j, measures, plan, target, outputs);
        if (o.has("commands")) {
            std::vector<std::string> commands;
            for (std::size_t i = 0; i < measures.size(); ++i)
                commands.push_back(
                    encodeCommand(measures[i], outputs[i], plan.films[i], target, folder, o.has("force")));
            j.field("commands", std::span<const std::string>(commands));
        }
        j.endObject();
        out << '\n';
    } else if (o.has("commands")) {
        for (std::size_t i = 0; i < measures.size(); ++i)
            out << encodeCommand(measures[i], outputs[i], plan.films[i], target, folder, o.has("force")) << '\n';
    } else {
        writeLines(out, planLines(measures, plan, target, sep));
    }
    return kExitOk;
}

int encode(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep,
           std::optional<Request>& request, std::unique_ptr<Job>& job)
{
    const Options o(args, kEncodeOptions, kMostFilms);
    if (o.has("help")) {
        out << encodeHelp();
        return kExitOk;
    }
    if (o.has("output-dir"))
        return encodeFilms(o, out, err, sep);
    for (const char* setOnly : {"plan", "skip-unreadable"})
        if (o.has(setOnly))
            throw optionRefusal("--" + std::string(setOnly) + " is for several films, with --output-dir");
    request = readRequest(o, sep);
    const Tools tools = findTools();

    job = std::make_unique<Job>(*request, tools);
    Interrupts interrupts;
    const double started = steadySeconds();
    ProgressLine line;
    CommandLineRunner runner(interrupts);
    JobDriver driver(
        *job, runner,
        {{}, [&](const std::string& pass, const WholeProgress& whole) { line.show(pass + "; " + whole.text); }, {}});
    driver.start();
    line.clear();
    const double firstTry = driver.firstTrySeconds();

    const Report& r = job->report();
    Ended ended;
    switch (job->outcome()) {
    case Outcome::Cancelled:
        ended = {kExitInterrupted,
                 "stopped; every temporary file was removed and " + shown(request->output) + " was left as it was"};
        break;
    case Outcome::Refused:
        ended = {kExitBadInput, job->message()};
        break;
    case Outcome::Failed:
        ended = {kExitEncoderFailed, job->message()};
        break;
    case Outcome::DoesNotFit:
        ended = {kExitDoesNotFit, job->message()};
        break;
    case Outcome::Running:
    case Outcome::Fits:
        break;
    }
    const bool fits = job->outcome() == Outcome::Fits;
    std::vector<std::string> lines;
    if (fits || job->outcome() == Outcome::DoesNotFit)
        lines.push_back(resultText(job->outcome(), r));
    if (fits || !r.tries.empty()) {
        lines.push_back((fits ? "File: " : "Smallest Try: ") + bytesOf(r.bytes, r.targetBytes, sep));
        lines.push_back("Video Bitrate: " + kbpsText(r.videoBitsPerSecond, sep));
        if (fits)
            lines.push_back("Audio: " + std::string(r.sourceHasAudio ? "" : "none in the source, ") +
                            n(static_cast<long long>(r.audioBytes)) + " bytes");
        lines.push_back("Length: " + formatFixed2(r.seconds, sep) + " seconds");
        std::string bpp = bitsPerPixelText(r, sep);
        if (r.suggestedHeight)
            bpp += " (--height " + n(*r.suggestedHeight) + ")";
        lines.push_back(bpp);
        if (!r.note.empty())
            lines.push_back("Note: " + r.note);
    }
    for (std::size_t k = 0; k < r.parts.size(); ++k) {
        const PartReport& p = r.parts[k];
        lines.push_back("Part " + n(static_cast<long long>(k + 1)) + ": " + p.name + ", " +
                        bytesOf(p.bytes, p.mediumBytes, sep) + ", from " + clockText(p.start) + " to " +
                        clockText(p.end) + ", " + n(static_cast<long long>(p.frames)) + " frames");
    }
    if (o.has("json"))
        writeEncodeJson(out, &*request, job.get(), ended, lines, steadySeconds() - started, firstTry);
    else
        writeLines(out, lines);
    if (ended.exit != kExitOk)
        err << "vennaro-calc: " << ended.error << '\n';
    return ended.exit;
}

}  // namespace

int runEncode(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    std::optional<Request> request;
    std::unique_ptr<Job> job;
    try {
        return encode(args, out, err, sep, request, job);
    } catch (const Refusal& refusal) {
        if (!asksForJson(args))
            throw;
        // The same line as any refusal, and the object a script waits for.
        err << (refusal.kind == Refusal::Kind::Option ? "vennaro-calc: " : "") << refusal.message << '\n';
        writeEncodeJson(out, request ? &*request : nullptr, nullptr, {kExitBadInput, refusal.message}, {}, 0, 0);
        return kExitBadInput;
    }
}

int runAnalyze(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    try {
        return analyze(args, out, err, sep);
    } catch (const Refusal& refusal) {
        if (!asksForJson(args))
            throw;
        err << (refusal.kind == Refusal::Kind::Option ? "vennaro-calc: " : "") << refusal.message << '\n';
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "analyze");
        j.field("exit", static_cast<std::int64_t>(kExitBadInput));
        j.field("error", refusal.message);
        j.endObject();
        out << '\n';
        return kExitBadInput;
    }
}

int runPlan(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    return planCommand(args, out, err, sep);
}

int runTargets(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view)
{
    const Options o(args, kTargetsOptions);
    if (o.has("help")) {
        out << kTargetsHelp;
        return kExitOk;
    }
    const Loaded l = loadUserTargets();
    const auto all = allTargets(l.user);
    reportIgnored(err, l);
    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "targets");
        j.field("settings", l.file.string());
        j.beginArray("targets");
        for (const auto& t : all) {
            j.beginObject();
            j.field("name", t.name);
            j.field("bytes", t.bytes * static_cast<std::uint64_t>(t.parts));
            j.field("parts", t.parts);
            j.field("part_bytes", t.bytes);
            j.field("note", t.note);
            j.field("built_in", t.builtIn);
            j.endObject();
        }
        j.endArray();
        j.field("left_out", std::span<const std::string>(l.user.problems));
        j.endObject();
        out << '\n';
        return kExitOk;
    }
    std::size_t width = 4;
    for (const auto& t : all)
        width = std::max(width, t.name.size());
    for (const auto& t : all) {
        const std::uint64_t total = t.bytes * static_cast<std::uint64_t>(t.parts);
        out << shown(t.name) << std::string(width - std::min(width, t.name.size()) + 2, ' ')
            << pad(std::to_string(total), 14) << "  " << pad(binarySizeText(total), 11) << "  " << shown(t.note)
            << (t.builtIn ? "" : " (settings)") << '\n';
    }
    return kExitOk;
}

}  // namespace vennaro::cli

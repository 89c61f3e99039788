// vennaro-calc encode: a file at or under the target, made with ffmpeg,
// measured and corrected until it fits; and vennaro-calc targets.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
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
#include "core/format/numfmt.h"
#include "core/settings/location.h"
#include "core/settings/profile.h"
#include "core/settings/safefile.h"

namespace vennaro::cli {

namespace {

using namespace vennaro::encode;

constexpr OptionSpec kEncodeOptions[] = {
    {"target", 1}, {"container", 1}, {"video-codec", 1}, {"audio", 1}, {"audio-kbps", 1},
    {"height", 1}, {"part-name", 1}, {"force", 0},      {"json", 0},  {"help", 0},
};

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
           "                      film.cd2.avi (film.disc1.mkv ... for DVDs and Blu-rays)\n"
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
           "Only the first video and audio streams are kept; subtitles are left out.\n"
           "Progress shows on stderr when it is a terminal. Ctrl+C stops the encode and\n"
           "removes every temporary file.\n"
           "Exit status: 0 the file fits; 2 input refused (also: no ffmpeg, a source that\n"
           "cannot be read); 3 no try fitted, no file written; 4 ffmpeg failed; 130 stopped.\n";
}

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
Request readRequest(const Options& o, std::string_view sep)
{
    if (o.operands().size() != 2)
        throw optionRefusal("encode needs SOURCE and OUTPUT (see encode --help)");
    const std::string& output = o.operands()[1];
    EncodeModel model;
    model.setFilm(o.operands()[0]);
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
    if (o.has("part-name")) {
        if (model.target().parts < 2)
            throw optionRefusal("--part-name is for a target of several media, such as 2xcd700");
        model.partPattern = o.value("part-name");
    }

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
    const Request r = model.request(output, o.has("force"));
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

int encode(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep,
           std::optional<Request>& request, std::unique_ptr<Job>& job)
{
    const Options o(args, kEncodeOptions, 2);
    if (o.has("help")) {
        out << encodeHelp();
        return kExitOk;
    }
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
        lines.push_back((fits ? "File: " : "Smallest Try: ") + n(static_cast<long long>(r.bytes)) + " bytes of " +
                        n(static_cast<long long>(r.targetBytes)) + " (" +
                        formatFixed2(static_cast<long double>(r.bytes) * 100 / r.targetBytes, sep) + " %)");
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
                        n(static_cast<long long>(p.bytes)) + " bytes of " + n(static_cast<long long>(p.mediumBytes)) +
                        " (" + formatFixed2(static_cast<long double>(p.bytes) * 100 / p.mediumBytes, sep) +
                        " %), from " + clockText(p.start) + " to " + clockText(p.end) + ", " +
                        n(static_cast<long long>(p.frames)) + " frames");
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

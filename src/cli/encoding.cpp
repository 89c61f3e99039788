/*
 * Turns command-line options into an encoding job, runs that job to its end and reports the
 * outcome as text or JSON. The choose functions fill an EncodeModel and refuse a bad option by
 * throwing. Running a job joins three parts: a driver that decides the steps, a runner that starts
 * each step's program on its own thread, and a queue that brings their output and ends back to the
 * calling thread, where the driver is called. The remaining functions map outcomes to exit codes,
 * find the output a refused command named, and format a plan for people or for programs.
 */
#include "cli/encoding.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <unistd.h>

#include "cli/run.h"
#include "core/encode/folder.h"
#include "core/encode/targets.h"
#include "core/encode/workspace.h"
#include "core/facts.h"
#include "core/format/numfmt.h"
#include "core/settings/location.h"
#include "core/settings/profile.h"
#include "core/settings/safefile.h"

namespace vennaro::cli {

using namespace vennaro::encode;

LoadedTargets loadUserTargets()
{
    LoadedTargets l;
    const auto file = settingsLocation(programDirectory()).read;
    l.file = file.string();
    l.user = userTargets(ProfileFile::load(file));
    return l;
}

// The user's own targets must be in the model before the choice is made, so that their names can
// be found as well as the built-in ones.
void chooseTargetOption(EncodeModel& model, const Options& o, std::string_view sep)
{
    if (!o.has("target"))
        throw optionRefusal("--target is needed: a size such as 700MB, 4.7GB or 10MiB, or a name such as dvd5");
    const UserTargets user = loadUserTargets().user;
    model.setUserTargets(user);
    if (!model.chooseTarget(o.value("target"), sep)) {
        std::string problem;
        // Resolved a second time only for the reason: chooseTarget gives just a yes or no, while
        // this call fills in problem when it has something more exact to say than the general
        // message below.
        resolveTargetParts(o.value("target"), allTargets(user), sep, &problem);
        if (!problem.empty())
            throw optionRefusal("--target '" + shown(o.value("target")) + "': " + problem);
        throw optionRefusal("--target must be a size such as 700MB, 4.7GB or 10MiB, or a name from "
                            "'vennaro-calc targets', or so many of one such as 2xcd700 (got '" +
                            shown(o.value("target")) + "')");
    }
}

// Options are gathered in a copy of the model's choices and handed over only once all of them were
// accepted, so a refusal leaves the model untouched.
void chooseEncoding(EncodeModel& model, const Options& o, const std::string& output)
{
    Choices c = model.choices();
    const auto choose = [&](std::string_view option, const std::string& value) {
        if (const auto refusal = chooseOption(c, option, value))
            throw optionRefusal(*refusal);
    };
    if (o.has("container")) {
        // Choosing first turns the text into a container value, which can then be compared with
        // the one the output name implies. A name that implies none lets --container stand.
        choose("container", o.value("container"));
        // A film in one container under another's name plays nowhere it is expected to.
        if (const auto named = containerForName(output); named && *named != c.container)
            throw optionRefusal("--container " + std::string(containerName(c.container)) +
                                " does not match the name '" + shownName(output) + "'; name the file ." +
                                std::string(containerName(c.container)) + " or leave out --container");
    } else if (const auto named = containerForName(output)) {
        choose("container", std::string(containerName(*named)));
    } else if (output.empty()) {
        // No output name and no --container: nothing can clash, so mkv is taken. A name that is
        // given but not recognised is refused instead.
        choose("container", "mkv");
    } else {
        throw optionRefusal("the container cannot be told from '" + shownName(output) +
                            "'; add --container mkv, mp4 or avi");
    }
    o.exclusive({"audio", "audio-kbps"});
    // The container is skipped because it was settled above; c already holds it when the other
    // options are applied.
    for (const std::string_view option : kChoiceOptionNames)
        if (option != "container" && o.has(std::string(option)))
            choose(option, o.value(std::string(option)));
    model.chooseContainer(c.container);
    model.chooseVideoCodec(c.video);
    // Audio and height reach the model only when an option asked for them; otherwise its own
    // values are not overridden from the copy.
    if (o.has("audio") || o.has("audio-kbps"))
        model.chooseAudio(c.audio);
    if (o.has("audio-kbps"))
        model.chooseAudioKbps(c.audioKbps);
    if (o.has("height"))
        model.chooseHeight(c.height);
    model.crop = c.crop;
    model.deinterlace = c.deinterlace;
    model.audioTracks = c.audioTracks;
    model.subtitles = c.subtitles;
}

// Both programs are needed, so finding just one is refused with the same message as finding
// neither.
Tools findTools()
{
    const char* path = std::getenv("PATH");
    const auto ffmpeg = findOnPath("ffmpeg", path);
    const auto ffprobe = findOnPath("ffprobe", path);
    if (!ffmpeg || !ffprobe)
        throw optionRefusal(std::string(kEncoderMissingMessage));
    return {*ffmpeg, *ffprobe};
}

// A folder the user gave is created if need be and kept afterwards; without one a temporary folder
// is made and owned_ marks it for removal. Every failure throws.
StatsFolder::StatsFolder(const std::string& given)
{
    if (!given.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(given, ec);
        // The result is judged by whether a folder is there now, not by ec, since the same test
        // serves one that already existed.
        if (!std::filesystem::is_directory(given, ec))
            throw optionRefusal("--stats '" + shownName(given) + "' is no folder that can be made");
        // Its files' names can be foreseen: a folder another user can
        // write into could hold their links where ours will be.
        auto opened = Folder::open(given, false, true);
        if (auto* refusal = std::get_if<std::string>(&opened))
            throw optionRefusal("--stats " + *refusal);
        path_ = given;
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is passed over for /tmp, so the path does not depend on the
    // current directory. mkdtemp needs the six X at the end and overwrites them in place, which is
    // why pattern is read again only after the call.
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + runMark() + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw optionRefusal("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    path_ = pattern;
    owned_ = true;
}

// Only a folder made here is deleted. The error code form is used because a destructor must not
// throw, so a failed removal passes silently.
StatsFolder::~StatsFolder()
{
    std::error_code ec;
    if (owned_)
        std::filesystem::remove_all(path_, ec);
}

ProgressLine::ProgressLine() : tty_(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine()
{
    clear();
}

// Redraws one terminal line in place; when standard error is not a terminal nothing is written,
// which keeps log files free of carriage returns.
void ProgressLine::show(const std::string& text)
{
    if (!tty_)
        return;
    std::string line = "\r" + text;
    // Spaces cover what is left of a longer previous text: after 20 bytes, a text of 12 gets 8
    // spaces. Widths are counted in bytes.
    if (text.size() < width_)
        line += std::string(width_ - text.size(), ' ');
    width_ = text.size();
    writeAll(STDERR_FILENO, line);
}

void ProgressLine::clear()
{
    if (tty_ && width_ > 0)
        writeAll(STDERR_FILENO, "\r" + std::string(width_, ' ') + "\r");
    width_ = 0;
}

namespace {

// Runs each step's program as a child, several at once when the job
// allows: each is waited for on a thread of its own, and what it says
// reaches the driver on this one. Ctrl+C (or a termination signal) stops
// them and the job.
class CommandLineRunner : public StepRunner {
public:
    explicit CommandLineRunner(const Interrupts& interrupts) : interrupts_(interrupts) {}
    // Destroying a thread that is still joinable ends the whole program, so any left when pump
    // returned are waited for here, while the queue and mutex they use still exist.
    ~CommandLineRunner() override
    {
        for (auto& [run, thread] : threads_)
            if (thread.joinable())
                thread.join();
    }

    void run(const Step& step, JobDriver& /*driver*/) override
    {
        const int run = step.run;
        if (interrupts_.happened()) {
            // No program is started after an interrupt, yet an End is still queued: pump would
            // otherwise wait for ever for a step the driver believes is running.
            push({run, Event::End, {}, -1, 0, true});
            return;
        }
        // The arguments are copied into the thread because it may outlive the step passed in. The
        // thread touches the driver nowhere; it only pushes events.
        threads_.emplace(run, std::thread([this, run, arguments = step.arguments] {
            const ProcessEnd end = runProcess(
                arguments, [&](std::string_view piece) { push({run, Event::Output, std::string(piece)}); },
                [&](std::string_view piece) { push({run, Event::Errors, std::string(piece)}); }, interrupts_.fd());
            // Sent before End, so the driver has the reason in hand when it learns that the step
            // is over.
            if (!end.problem.empty())
                push({run, Event::Errors, end.problem});
            // The last event of a run. The queue is first in, first out, so all output of that run
            // is handled before its end.
            push({run, Event::End, {}, end.exitCode, end.signal, end.stopped || interrupts_.happened()});
        }));
    }
    void stop() override {}  // the interrupt itself stops the programs

    // Hands what the programs say to the driver until the job has ended.
    void pump(JobDriver& driver)
    {
        while (driver.running()) {
            Event e;
            {
                std::unique_lock lock(mutex_);
                // The condition is tested before sleeping and after each wake, which covers events
                // pushed earlier as well as spurious wake-ups. The lock is dropped before the
                // driver is called, since the driver can come back into run(), which may push and
                // take the same mutex.
                ready_.wait(lock, [&] { return !events_.empty(); });
                e = std::move(events_.front());
                events_.pop_front();
            }
            switch (e.what) {
            case Event::Output:
                driver.output(e.run, e.text);
                break;
            case Event::Errors:
                driver.errors(e.run, e.text);
                break;
            case Event::End:
                // A step turned away by an interrupt has no thread, hence the lookup. For the
                // others the join is short, because End is the last thing a thread pushes.
                if (const auto it = threads_.find(e.run); it != threads_.end()) {
                    it->second.join();
                    threads_.erase(it);
                }
                // Cancelling comes before the end is reported, so the driver does not take a
                // stopped program for one that failed by itself.
                if (e.stopped)
                    driver.cancel();
                driver.ended(e.run, e.exitCode, e.signal);
                break;
            }
        }
    }

private:
    // Output and Errors use only run and text; the last three members matter for End alone.
    struct Event {
        int run = 0;
        enum { Output, Errors, End } what = Output;
        std::string text;
        int exitCode = 0;
        int signal = 0;
        bool stopped = false;
    };
    void push(Event e)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        }
        ready_.notify_one();
    }

    const Interrupts& interrupts_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Event> events_;
    // Keyed by run number and used only on the thread that runs the driver, so it needs no lock,
    // unlike events_.
    std::map<int, std::thread> threads_;
};

}  // namespace

// Blocks until the job has ended. The runner is declared before the driver that refers to it, so
// it is destroyed after it; line and interrupts must outlive the call.
double runToEnd(Runnable& job, const Interrupts& interrupts, ProgressLine& line, const std::function<void()>& waiting)
{
    CommandLineRunner runner(interrupts);
    DriverListener listener;
    listener.progressed = [&](const ProgressState& s) {
        // Progress reported once the job is over is ignored, so the line is not drawn again after
        // the outcome is known.
        if (s.outcome != Outcome::Running)
            return;
        const std::string film = filmLine(s);
        line.show((film.empty() ? "" : film + ": ") + passLine(s) + "; " + wholeLine(s));
    };
    listener.waiting = waiting;
    JobDriver driver(job, runner, std::move(listener));
    driver.start();
    runner.pump(driver);
    line.clear();
    return driver.firstTrySeconds();
}

// Running and Fits carry no error and give a default Ended. For a cancelled job the message is
// replaced by a fixed sentence about the output.
Ended endedOf(Outcome outcome, const std::string& message, const std::string& output)
{
    switch (outcome) {
    case Outcome::Cancelled:
        return {kExitInterrupted,
                "stopped; every temporary file was removed and " + shownName(output) + " was left as it was"};
    case Outcome::Refused:
        return {kExitBadInput, message};
    case Outcome::Failed:
        return {kExitEncoderFailed, message};
    case Outcome::DoesNotFit:
        return {kExitDoesNotFit, message};
    case Outcome::Running:
    case Outcome::Fits:
        break;
    }
    return {};
}

// Picks the graver of two exit codes by rank, not by number: interrupted, then encoder failed,
// then does not fit, then any other non-zero code, then 0. On a tie the first is kept, so of two
// different codes of the lowest error rank the earlier one stands.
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

// Looks at the raw arguments, so it works even when parsing them was what failed. For the name
// json, both --json and --json=x match but --jsonx does not, and nothing after a bare -- counts.
bool hasOption(std::span<const std::string> args, std::string_view name)
{
    for (const auto& a : args) {
        if (a == "--")
            return false;
        if (a.starts_with("--") && a.substr(2, name.size()) == name &&
            (a.size() == name.size() + 2 || a[name.size() + 2] == '='))
            return true;
    }
    return false;
}

bool asksForJson(std::span<const std::string> args)
{
    return hasOption(args, "json");
}

namespace {

// What a command was to write, read leniently from its arguments so that a
// refusal of them still names it: --output-dir, else the second file.
std::string outputNamed(std::span<const std::string> args, std::span<const OptionSpec> table)
{
    std::vector<std::string> files;
    std::string folder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // A lone dash or a single-dash word counts as a file here.
        if (a.size() < 3 || !a.starts_with("--")) {
            files.push_back(a);
            continue;
        }
        const auto eq = a.find('=');
        // For --target=700MB the equals sign is at 8, so 6 characters from position 2 give target.
        const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const auto known = std::find_if(table.begin(), table.end(), [&](const OptionSpec& s) { return s.name == name; });
        std::string value;
        if (eq != std::string::npos)
            value = a.substr(eq + 1);
        else if (known != table.end() && known->values == 1 && i + 1 < args.size())
            value = args[++i];
        if (name == "output-dir")
            folder = value;
    }
    if (!folder.empty())
        return folder;
    // With any number of files other than two, it is unclear which is the output, so none is
    // named.
    return files.size() == 2 ? files[1] : std::string();
}

}  // namespace

// With --json a refusal still yields a JSON object on out, besides the message on err, and becomes
// an exit code. Without it the refusal is thrown on to the caller. Other exceptions pass through
// either way.
int withJsonRefusals(std::span<const std::string> args, std::span<const OptionSpec> table, std::ostream& out,
                     std::ostream& err, const std::function<int()>& body, const RefusalJson& json)
{
    try {
        return body();
    } catch (const Refusal& refusal) {
        if (!asksForJson(args))
            throw;
        err << (refusal.kind == Refusal::Kind::Option ? "vennaro-calc: " : "") << refusal.message << '\n';
        json(out, {kExitBadInput, refusal.message}, outputNamed(args, table));
        return kExitBadInput;
    }
}

std::string percentText(std::uint64_t part, std::uint64_t whole, std::string_view sep)
{
    // A whole of 0 gives 0 instead of a division by zero, and long double keeps the multiplication
    // by 100 from overflowing 64 bits.
    return formatFixed2(whole ? static_cast<long double>(part) * 100 / whole : 0, sep) + " %";
}

std::string bytesOf(std::uint64_t part, std::uint64_t whole, std::string_view sep)
{
    return std::to_string(part) + " bytes of " + std::to_string(whole) + " (" + percentText(part, whole, sep) + ")";
}

std::string kbpsText(std::int64_t bitsPerSecond, std::string_view sep)
{
    return formatFixed2(static_cast<long double>(bitsPerSecond) / 1000, sep) + " kbps";
}

// Bytes times 8 are bits, and dividing by microseconds needs a factor of 1000 to arrive at
// kilobits per second: 900,000,000 bytes over 7,200,000,000 microseconds give 1000. The fraction
// is cut off, and a film of no known length gives 0.
std::int64_t commonKbps(const FilmMeasure& m)
{
    return m.durationMicros > 0
               ? static_cast<std::int64_t>(static_cast<long double>(m.videoBytes) * 8 * 1000 / m.durationMicros)
               : 0;
}

// plan.films must hold a share for each film, in the same order, as it is indexed without a check.
// leftOut may be shorter; films beyond its end get no such line.
std::vector<std::string> planLines(std::span<const FilmMeasure> films, const SetPlan& plan, const Target& target,
                                   std::string_view sep, std::span<const std::vector<std::string>> leftOut)
{
    std::vector<std::string> lines;
    lines.push_back("Plan: " + std::to_string(films.size()) + (films.size() == 1 ? " film" : " films") + " on " +
                    targetLabel(target) + ", " + std::to_string(plan.totalBytes()) + " bytes of " +
                    std::to_string(target.totalBytes()));
    for (std::size_t i = 0; i < films.size(); ++i) {
        const FilmMeasure& m = films[i];
        const FilmShare& f = plan.films[i];
        // targetBytes is the size of one part, so a film cut in 2 parts of 700,000,000 bytes takes
        // 1,400,000,000 of the whole target.
        const std::uint64_t bytes = f.targetBytes * static_cast<std::uint64_t>(f.parts);
        std::string line = "Film " + std::to_string(i + 1) + ": " + shownName(fileNamePart(m.source)) + ", " +
                           clockText(static_cast<double>(m.durationMicros) / 1e6) + ", needs " +
                           std::to_string(commonKbps(m)) + " kbps at the common quality; share " +
                           std::to_string(bytes) + " bytes (" + percentText(bytes, target.totalBytes(), sep) +
                           "), video " + kbpsText(f.videoBitsPerSecond, sep) + ", bits per pixel " +
                           thousandths(f.bitsPerPixel, sep);
        if (f.suggestedHeight)
            line += " (low: --height " + std::to_string(*f.suggestedHeight) + ")";
        if (target.parts > 1)
            line += ", " + discsText(f) + (f.parts > 1 ? " (cut in " + std::to_string(f.parts) + " parts)" : "");
        lines.push_back(line);
        if (i < leftOut.size() && !leftOut[i].empty())
            lines.push_back("Film " + std::to_string(i + 1) + " leaves out: " + leftOutSentence(leftOut[i]));
    }
    return lines;
}

// Writes the same set of top-level keys whether or not planning succeeded, so a reader can rely on
// them; without a target or plan their values are passed as absent.
void writePlanJson(std::ostream& out, const PlanJson& p)
{
    JsonWriter j(out);
    j.beginObject();
    j.field("command", "plan");
    j.field("exit", static_cast<std::int64_t>(p.exit));
    j.textOrNull("error", p.error);
    j.fileNameOrNull("output", p.output);
    j.field("target_bytes", p.target ? std::optional(p.target->totalBytes()) : std::nullopt);
    j.field("media", p.target ? std::optional<std::int64_t>(p.target->parts) : std::nullopt);
    j.field("planned_bytes", p.plan ? std::optional(p.plan->totalBytes()) : std::nullopt);
    j.beginArray("films");
    // Without both a plan and a target the array is written empty. Stopping at the shorter of the
    // two lists keeps both lookups in range.
    for (std::size_t i = 0; p.plan && p.target && i < p.films.size() && i < p.plan->films.size(); ++i) {
        const FilmMeasure& m = p.films[i];
        const FilmShare& f = p.plan->films[i];
        const std::uint64_t bytes = f.targetBytes * static_cast<std::uint64_t>(f.parts);
        j.beginObject();
        j.fileName("source", m.source);
        j.fileNameOrNull("output", i < p.outputs.size() ? p.outputs[i] : std::string());
        j.field("seconds", static_cast<double>(m.durationMicros) / 1e6);
        j.field("common_kbps", commonKbps(m));
        j.field("share_bytes", bytes);
        // Scaling by 10000, rounding and dividing by 100 leaves two decimals: 1 byte of 3 gives
        // 3333 and so 33.33.
        j.field("share_percent", std::round(static_cast<double>(bytes) * 10000 / p.target->totalBytes()) / 100);
        j.field("video_kbps", static_cast<double>(f.videoBitsPerSecond) / 1000);
        j.field("bits_per_pixel", std::round(f.bitsPerPixel * 1000) / 1000);
        j.field("suggested_height", f.suggestedHeight);
        j.field("disc", static_cast<std::int64_t>(f.disc));
        j.field("parts", static_cast<std::int64_t>(f.parts));
        j.field("left_out", i < p.tracksLeftOut.size() ? std::span<const std::string>(p.tracksLeftOut[i])
                                                       : std::span<const std::string>());
        j.endObject();
    }
    j.endArray();
    // These are whole files that could not be used, each with its problem; the key of the same
    // name inside a film lists tracks left out of that film.
    j.beginArray("left_out");
    for (const MeasureProblem& m : p.leftOut) {
        j.beginObject();
        j.fileName("file", m.file);
        j.field("problem", m.problem);
        j.endObject();
    }
    j.endArray();
    j.field("commands", p.commands);
    j.endObject();
    out << '\n';
}

}  // namespace vennaro::cli

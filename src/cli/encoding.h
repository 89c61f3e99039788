// What encode, analyze and plan share: the choices read from options
// through the Encode page's model, ffmpeg found, a job run to its end with
// its progress on the terminal, and how a job's end is said - one exit
// status and one message for each outcome.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json.h"
#include "cli/options.h"
#include "cli/process.h"
#include "core/encode/driver.h"
#include "core/encode/encodemodel.h"
#include "core/encode/filmset.h"
#include "core/encode/setjob.h"

namespace vennaro::cli {

// Films given at once: more than anyone encodes in one go, fewer than a shell passes.
inline constexpr std::size_t kMostFilms = 1000;

struct LoadedTargets {
    std::string file;
    encode::UserTargets user;
};
LoadedTargets loadUserTargets();

// --target through the model; refused with the reason.
void chooseTargetOption(encode::EncodeModel& model, const Options& o, std::string_view sep);
// --container, --video-codec, --audio, --audio-kbps, --height; `output`
// tells the container when --container does not (empty: MKV).
void chooseEncoding(encode::EncodeModel& model, const Options& o, const std::string& output);
// ffmpeg and ffprobe on PATH, or a refusal naming the package.
encode::Tools findTools();

// A stats folder given by the user is made when missing and must be one no
// other user can write into; without one, a private one under TMPDIR lives
// as long as the command.
class StatsFolder {
public:
    explicit StatsFolder(const std::string& given);
    ~StatsFolder();
    StatsFolder(const StatsFolder&) = delete;
    StatsFolder& operator=(const StatsFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool owned_ = false;
};

// One line on a terminal, rewritten in place.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    void show(const std::string& text);
    void clear();

private:
    bool tty_;
    std::size_t width_ = 0;
};

// Runs a job (one film or a set) to its end, its state on the progress
// line; `waiting` answers the job's questions. Returns the driver's time
// of the first try.
double runToEnd(encode::Runnable& job, const Interrupts& interrupts, ProgressLine& line,
                const std::function<void()>& waiting = {});

// How a job ended: the one exit status and message each outcome has.
struct Ended {
    int exit = 0;
    std::string error;  // empty when it fits
};
Ended endedOf(encode::Outcome outcome, const std::string& message, const std::string& output);
// The worse of two ends: a stop, then a failure, then no fit, then a refusal.
int worse(int a, int b);

// Whether --json was asked for, before the options are read.
bool asksForJson(std::span<const std::string> args);
// Whether --NAME (or --NAME=VALUE) is among them, before "--".
bool hasOption(std::span<const std::string> args, std::string_view name);
// Writes the JSON object a command ends in, for a refusal: the same fields
// as when it runs, with nothing in them. `output`: what it was to write,
// as far as the arguments tell (empty: not known).
using RefusalJson = std::function<void(std::ostream& out, const Ended& ended, const std::string& output)>;
// Runs a command; a refusal asked for --json is still one JSON object, with
// the same line on stderr as any refusal.
int withJsonRefusals(std::span<const std::string> args, std::span<const OptionSpec> table, std::ostream& out,
                     std::ostream& err, const std::function<int()>& body, const RefusalJson& json);

// "807454 bytes of 819200 (98.57 %)".
std::string bytesOf(std::uint64_t part, std::uint64_t whole, std::string_view sep);
std::string percentText(std::uint64_t part, std::uint64_t whole, std::string_view sep);
std::string kbpsText(std::int64_t bitsPerSecond, std::string_view sep);
// What a film takes at the common quality, in kbps.
std::int64_t commonKbps(const encode::FilmMeasure& m);
// The plan, a line for each film (and one for what it leaves out, where
// that is known: `leftOut`, in the films' order); and as JSON fields.
std::vector<std::string> planLines(std::span<const encode::FilmMeasure> films, const encode::SetPlan& plan,
                                   const encode::Target& target, std::string_view sep,
                                   std::span<const std::vector<std::string>> leftOut = {});
// A plan as one JSON object ("command": "plan"), the same fields whatever
// its end: `films` and its figures are empty (null) without a plan.
struct PlanJson {
    int exit = 0;
    std::string error = {};
    std::string output = {};  // the folder the films are made in; empty: none
    const encode::Target* target = nullptr;
    std::span<const encode::FilmMeasure> films = {};
    const encode::SetPlan* plan = nullptr;  // for `films`
    std::span<const std::string> outputs = {};
    std::span<const std::vector<std::string>> tracksLeftOut = {};
    std::span<const encode::MeasureProblem> leftOut = {};  // films left out, and why
    std::span<const std::string> commands = {};
};
void writePlanJson(std::ostream& out, const PlanJson& p);

}  // namespace vennaro::cli

// vennaro-calc analyze: each film measured for a plan of several films,
// its measure and first pass kept in a folder.
#include <ostream>

#include "cli/commands.h"
#include "cli/encoding.h"
#include "cli/run.h"
#include "core/encode/progress.h"
#include "core/encode/setjob.h"

namespace vennaro::cli {

namespace {

using namespace vennaro::encode;

// The same fields whatever the end; `stats` null when no folder was opened.
void writeAnalyzeJson(std::ostream& out, const Ended& ended, const std::string& stats,
                      std::span<const SetFilm* const> measured)
{
    // The fields go out straight from the arguments, with no lookup of their own, so the same
    // writer serves a finished run, a stopped one and a refusal that never got as far as a film.
    JsonWriter j(out);
    j.beginObject();
    j.field("command", "analyze");
    j.field("exit", static_cast<std::int64_t>(ended.exit));
    j.textOrNull("error", ended.error);
    j.fileNameOrNull("stats", stats);
    j.beginArray("films");
    for (const SetFilm* f : measured) {
        // The dereference is unchecked: analyze() lists a film here only when its measure is set,
        // and a caller that builds the list in another way has to keep that rule.
        const FilmMeasure* m = &*f->measure;
        j.beginObject();
        j.fileName("source", m->source);
        // The cast comes before the division so that the fraction survives: 5400500000
        // microseconds are written as 5400.5 seconds.
        j.field("seconds", static_cast<double>(m->durationMicros) / 1e6);
        j.field("common_kbps", commonKbps(*m));
        j.field("first_pass_kept", m->statsKept);
        j.field("left_out", std::span<const std::string>(f->tracksLeftOut));
        j.endObject();
    }
    j.endArray();
    j.endObject();
    out << '\n';
}

// A 1 marks an option that takes a value, a 0 a plain switch. The same table goes to
// withJsonRefusals in runAnalyze, so both readings of the arguments know the same names.
constexpr OptionSpec kAnalyzeOptions[] = {
    {"stats", 1}, {"container", 1}, {"video-codec", 1}, {"audio", 1},       {"audio-kbps", 1},   {"height", 1},
    {"json", 0},  {"help", 0},      {"crop", 1},        {"deinterlace", 1}, {"audio-tracks", 1}, {"subtitles", 1},
};

constexpr std::string_view kAnalyzeHelp =
    "Usage: vennaro-calc analyze FILM... --stats DIR [options]\n"
    "\n"
    "Measures each FILM for a plan of several films: its first pass at a common\n"
    "quality, its size there (what the film needs), and - for x264 and x265 - the\n"
    "pass's statistics, so that the encode does not repeat it. All is kept in DIR\n"
    "(made when missing); a film measured there with the same choices is not\n"
    "measured again. The choices are encode's: --container (default mkv),\n"
    "--video-codec, --audio, --audio-kbps, --height, --crop, --deinterlace,\n"
    "--audio-tracks, --subtitles; --json prints one object.\n"
    "Then: vennaro-calc plan DIR --target SIZE [--commands --output-dir OUT].\n";

int analyze(std::span<const std::string> args, std::ostream& out, std::ostream& err)
{
    const Options o(args, kAnalyzeOptions, kMostFilms);
    // Help comes before the checks for a film and a folder, so that "analyze --help" works on its
    // own.
    if (o.has("help")) {
        out << kAnalyzeHelp;
        return kExitOk;
    }
    if (o.operands().empty())
        throw optionRefusal("analyze needs at least one FILM (see analyze --help)");
    if (!o.has("stats"))
        throw optionRefusal("--stats DIR is needed: the folder the measures are kept in");
    // A measure needs no target: only the choices the films are measured with.
    EncodeModel model;
    chooseEncoding(model, o, "");
    // Only the first film goes into the model, while the request carries them all; the choices
    // read back from the model then serve the whole set.
    model.setFilm(o.operands().front());
    SetRequest request;
    request.films = o.operands();
    request.choices = model.wantedChoices();
    request.measureOnly = true;
    const Tools tools = findTools();
    StatsFolder stats(o.value("stats"));
    request.statsFolder = stats.path();
    // The request is moved into the set and must not be read after this line.
    SetJob set(std::move(request), tools);
    Interrupts interrupts;
    ProgressLine line;
    // The callback answers the set with false by itself; nothing is asked on the terminal.
    runToEnd(set, interrupts, line, [&] { set.answer(false); });
    // A cancelled run gets its own exit status and text here; the other outcomes are translated by
    // endedOf.
    const Ended ended = set.outcome() == Outcome::Cancelled
                            ? Ended{kExitInterrupted, "stopped; every temporary file was removed"}
                            : endedOf(set.outcome(), set.message(), stats.path());
    // Collected whatever the outcome, so a run that stops early still reports the films that have
    // a measure. The pointers lead to the set's films, so `set` has to live until the output is
    // written.
    std::vector<const SetFilm*> measured;
    for (const SetFilm& f : set.films())
        if (f.measure)
            measured.push_back(&f);
    std::vector<std::string> lines;
    for (const SetFilm* f : measured) {
        const FilmMeasure* m = &*f->measure;
        lines.push_back("Measured: " + shownName(m->source) + ", " +
                        clockText(static_cast<double>(m->durationMicros) / 1e6) + ", needs " +
                        std::to_string(commonKbps(*m)) + " kbps at the common quality" +
                        (m->statsKept ? "; its first pass is kept" : ""));
        // What its file will not hold, named before anything is made.
        const std::string what = leftOutSentence(f->tracksLeftOut);
        if (!what.empty())
            lines.push_back("  Leaves out: " + what);
    }
    if (o.has("json"))
        writeAnalyzeJson(out, ended, stats.path(), measured);
    else
        writeLines(out, lines);
    // The reason goes to the error stream in both modes, after the films that were measured; with
    // --json it also stands in the object's "error" field.
    if (ended.exit != kExitOk)
        err << "vennaro-calc: " << ended.error << '\n';
    return ended.exit;
}

}  // namespace

// The second lambda writes the object for a refusal, with an empty folder name and no films. The
// unnamed last parameter is the place where other commands take their decimal separator; nothing
// here depends on it.
int runAnalyze(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view)
{
    return withJsonRefusals(
        args, kAnalyzeOptions, out, err, [&] { return analyze(args, out, err); },
        [](std::ostream& out, const Ended& ended, const std::string&) { writeAnalyzeJson(out, ended, "", {}); });
}

}  // namespace vennaro::cli

// vennaro-calc plan: the target shared among the films measured into a
// folder, printed, or as one encode command per film for GNU parallel.
#include <ostream>

#include "cli/commands.h"
#include "cli/encoding.h"
#include "cli/run.h"
#include "core/encode/folder.h"
#include "core/encode/setjob.h"
#include "core/encode/targets.h"
#include "core/format/ascii.h"

namespace vennaro::cli {

namespace {

using namespace vennaro::encode;

// An option missing here is refused as unknown before planCommand sees it, so a new one needs an
// entry as well as a line in the help.
constexpr OptionSpec kPlanOptions[] = {
    {"target", 1}, {"output-dir", 1}, {"commands", 0}, {"null", 0},
    {"force", 0},  {"json", 0},       {"help", 0},     {"skip-unreadable", 0},
};

constexpr std::string_view kPlanHelp =
    "Usage: vennaro-calc plan DIR --target SIZE [--output-dir OUT [--commands [--null]]] [--json]\n"
    "\n"
    "Shares SIZE among the films measured into DIR by what each needs, so that\n"
    "they look about equally good; with several media (2xdvd5) films stay whole\n"
    "and go on media, the largest first on the least full. Prints each film's\n"
    "length, need, share, video bitrate, bits per pixel and medium.\n"
    "  --commands   one vennaro-calc encode line per film instead, each writing\n"
    "               into OUT and using the film's kept first pass: give them to\n"
    "               GNU parallel (parallel -j 2 < commands, or --sshlogin ...).\n"
    "               A film whose name holds a line end is refused, unless:\n"
    "  --null       the commands end with NUL, not a new line (parallel -0)\n"
    "  --force      the commands may replace files in OUT\n"
    "  --skip-unreadable  leave out a measure that cannot be used, instead of refusing\n"
    "DIR must be a folder no other user can write into; every measure in it\n"
    "that cannot be used is named.\n";

// "vennaro-calc encode ..." for one film of a plan, quoted for a POSIX shell,
// its options first and its files after "--": a file's name is never an option.
std::string encodeCommand(const FilmMeasure& m, const std::string& output, const FilmShare& share, const Target& target,
                          const std::string& stats, bool force)
{
    // The words are gathered plain and quoted in one place at the end, so the steps between must
    // not quote anything themselves.
    std::vector<std::string> words = {"vennaro-calc", "encode", "--target"};
    const std::string bytes = std::to_string(share.targetBytes) + "B";
    // Three parts of 1000 bytes give "3x1000B"; a single part gives "1000B".
    words.push_back(share.parts > 1 ? std::to_string(share.parts) + "x" + bytes : bytes);
    if (share.parts > 1 && target.disc) {
        // The film's own name is text in the pattern: its "%" are doubled.
        std::string stem;
        // A stem "50% off" becomes "50%% off", so that the "%n" added below is the pattern's one
        // placeholder.
        for (const char c : stemOf(fileNamePart(output)))
            stem += c == '%' ? std::string("%%") : std::string(1, c);
        words.insert(words.end(), {"--part-name", stem + ".disc%n." + std::string(containerName(m.choices.container))});
    }
    for (std::string& word : choiceOptions(m.choices))
        words.push_back(std::move(word));
    // Absolute names: another machine (parallel --sshlogin) starts in another folder.
    words.insert(words.end(), {"--stats", absolutePath(stats)});
    if (force)
        words.push_back("--force");
    // Each machine may start without the output's folder.
    words.push_back("--make-folder");
    // Source before output, the order in which encode takes its operands.
    words.insert(words.end(), {"--", m.source, absolutePath(output)});
    std::string line;
    // The fixed words go through shellWord like the names do, so a name with spaces stays one
    // argument.
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + shellWord(w);
    return line;
}

// A byte that ends a line for a reader of lines (GNU parallel, xargs, a
// shell's read): a command holding one would be read as two.
bool endsLines(std::string_view text)
{
    return text.find_first_of("\n\r\v\f") != std::string_view::npos;
}

// Checks the options first, then opens the folder, reads the target and the measures, and shares
// the target out. What it refuses itself is thrown before anything is written to `out`. A target
// too small for the films is not a refusal but a result with its own exit status.
int planCommand(const Options& o, std::ostream& out, std::ostream& err, std::string_view sep)
{
    // The parser already stops at a second operand, so what is caught here is a missing one.
    if (o.operands().size() != 1)
        throw optionRefusal("plan needs the folder the films were measured into (see plan --help)");
    // The loop that makes the commands indexes `outputs`, which is filled only when --output-dir
    // is given; this check keeps the two together.
    if (o.has("commands") && !o.has("output-dir"))
        throw optionRefusal("--commands needs --output-dir, the folder the films are made in");
    if (o.has("null") && !o.has("commands"))
        throw optionRefusal("--null is for --commands");
    const std::string folderPath = o.operands().front();
    // The commands it prints may run as root: only a folder of this user's is believed.
    auto opened = Folder::open(folderPath, false, true);
    // `opened` holds either the text of a refusal or the folder. The text must be ruled out first,
    // since std::get below throws when the folder is not there.
    if (auto* refusal = std::get_if<std::string>(&opened))
        throw optionRefusal(*refusal);
    const auto folder = std::get<std::shared_ptr<const Folder>>(std::move(opened));
    EncodeModel model;
    chooseTargetOption(model, o, sep);
    const Target target = model.target();
    // Reads through the descriptor of the folder opened above instead of going by its path again,
    // so the folder that passed the check is the one read.
    const KeptMeasures kept = readMeasures(folder->fd());
    const bool skip = o.has("skip-unreadable");
    // All problems are printed before the refusal below, so the user can measure those films again
    // in one go. With --skip-unreadable the same lines appear, marked as left out.
    for (const MeasureProblem& p : kept.problems)
        err << "vennaro-calc: '" << shownName(folderPath + "/" + p.file) << "': " << p.problem
            << (skip ? " (left out)\n" : "\n");
    if (!kept.problems.empty() && !skip)
        throw optionRefusal(counted(static_cast<int>(kept.problems.size()), "measure", "measures") + " in '" +
                            shownName(folderPath) +
                            "' cannot be used; measure those films again, or add --skip-unreadable to leave them out");
    const std::vector<FilmMeasure>& measures = kept.measures;
    // Also reached when skipping left nothing over. The calls of front() further down rely on at
    // least one measure.
    if (measures.empty())
        throw optionRefusal("no film was measured into '" + shownName(folderPath) + "' (see vennaro-calc analyze)");
    // Comparing with the first film is enough to find a set that differs, and it lets the first
    // film's container stand for all when the outputs are named.
    for (const FilmMeasure& m : measures)
        if (!m.choices.makeAlike(measures.front().choices))
            throw optionRefusal("the films in '" + shownName(folderPath) +
                                "' were measured with different choices; measure them again alike");
    const SetPlan plan = planFilmSet(measures, target);
    std::vector<MeasureProblem> leftOut;
    for (const MeasureProblem& p : kept.problems)
        leftOut.push_back({folderPath + "/" + p.file, p.problem});
    PlanJson json;
    json.output = o.has("output-dir") ? o.value("output-dir") : "";
    // `json` keeps pointers to `target` and later to `plan`, so both must live until writePlanJson
    // has returned.
    json.target = &target;
    json.leftOut = leftOut;
    // The reason goes to stderr with or without --json. The JSON carries it too, with the exit
    // status and the measures left out, but without films or shares, as those are filled in
    // further down.
    if (!plan.problem.empty()) {
        if (o.has("json")) {
            json.exit = kExitDoesNotFit;
            json.error = plan.problem;
            writePlanJson(out, json);
        }
        err << "vennaro-calc: " << plan.problem << '\n';
        return kExitDoesNotFit;
    }
    std::vector<std::string> sources, outputs;
    for (const FilmMeasure& m : measures)
        sources.push_back(m.source);
    // Without --output-dir the list stays empty, and so it does in the JSON.
    if (o.has("output-dir"))
        outputs = setOutputNames(sources, o.value("output-dir"), measures.front().choices.container);
    std::vector<std::string> commands;
    if (o.has("commands")) {
        const bool nul = o.has("null");
        int unfit = 0;
        for (std::size_t i = 0; i < measures.size(); ++i) {
            commands.push_back(
                encodeCommand(measures[i], outputs[i], plan.films[i], target, folderPath, o.has("force")));
            // The finished line is examined, so a line end that comes from the output folder or
            // the folder of measures counts as well. With NUL as the terminator none of this
            // matters, as a file name cannot hold a NUL.
            if (!nul && endsLines(commands.back())) {
                err << "vennaro-calc: '" << shownName(measures[i].source)
                    << "': its name cannot be written as one line of a command\n";
                // Counted instead of thrown at once, so that each film concerned is named before
                // the refusal.
                ++unfit;
            }
        }
        if (unfit > 0)
            throw optionRefusal(std::string(unfit == 1 ? "a film's name holds a line end"
                                                       : std::to_string(unfit) + " films' names hold line ends") +
                                "; write the commands with --null for parallel -0");
    }
    // --json goes before --commands: given both, the commands are put inside the JSON, and the
    // check for line ends has been applied to them all the same.
    if (o.has("json")) {
        json.films = measures;
        json.plan = &plan;
        json.outputs = outputs;
        json.commands = commands;
        writePlanJson(out, json);
    } else if (o.has("commands")) {
        // The terminator follows the last command too.
        for (const std::string& c : commands)
            out << c << (o.has("null") ? '\0' : '\n');
    } else {
        writeLines(out, planLines(measures, plan, target, sep));
    }
    return kExitOk;
}

}  // namespace

// Hands withJsonRefusals two functions: one that does the work and one that writes the JSON of a
// run that ended early. The options are parsed inside the first, so a refusal by the parser takes
// the same way as one by planCommand.
int runPlan(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    return withJsonRefusals(
        args, kPlanOptions, out, err,
        [&] {
            const Options o(args, kPlanOptions, 1);
            // Tested before planCommand, which would refuse "plan --help" for want of a folder.
            if (o.has("help")) {
                out << kPlanHelp;
                return static_cast<int>(kExitOk);
            }
            return planCommand(o, out, err, sep);
        },
        [](std::ostream& out, const Ended& ended, const std::string& output) {
            // The members not named here keep their defaults, so this object has no films and no
            // plan.
            writePlanJson(out, {.exit = ended.exit, .error = ended.error, .output = output});
        });
}

}  // namespace vennaro::cli

/*
 * Looks up the command named by the first argument, runs it and turns a thrown Refusal into a
 * message and an exit status. One table serves the lookup, the lines of the help and the list of
 * names for an unknown command. A command's output is held back until it returns, while its
 * messages go to `err` directly.
 */
#include "cli/run.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "core/version.h"

namespace vennaro::cli {

namespace {

constexpr std::string_view kProgram = "vennaro-calc";

// A row without a function is a further usage line for the help. The lookup and the list of names
// pass over it, so "encode" reaches runEncode whatever the order of the rows.
constexpr Command kCommands[] = {
    {"bitrate", runBitrate, "bitrate   [options]", "video bitrate that fills a target size"},
    {"fit", runFit, "fit       [options]", "the bitrate that makes the whole file fit, container included"},
    {"diskspace", runDiskSpace, "diskspace [options]", "size of a film at a video bitrate"},
    {"encode", runEncode, "encode SOURCE OUTPUT --target SIZE [options]",
     "a file at or under the target, made with ffmpeg"},
    {"encode", nullptr, "encode FILM... --target SIZE --output-dir DIR [--plan]",
     "several films sharing the target by what each needs"},
    {"analyze", runAnalyze, "analyze FILM... --stats DIR", "measure films for a plan (first pass)"},
    {"plan", runPlan, "plan DIR --target SIZE [--commands --output-dir OUT]",
     "the plan, or one encode command per film"},
    {"targets", runTargets, "targets [--json]", "the target names encode takes"},
};

// The usage line for bitrate is 39 characters long: with three spaces it just reaches this column.
// The one for analyze has 47, so its summary goes on the next line.
constexpr std::size_t kSummaryColumn = 42;

}  // namespace

std::span<const Command> commands()
{
    return kCommands;
}

std::string mainHelp()
{
    std::string help;
    for (const Command& c : kCommands) {
        // `help` is empty for the first row alone, and the seven spaces of the others are as wide
        // as "Usage: ".
        std::string line =
            std::string(help.empty() ? "Usage: " : "       ") + std::string(kProgram) + " " + std::string(c.usage);
        // The summary beside the usage where it fits, else on a line of its own.
        if (line.size() + 3 <= kSummaryColumn)
            line += std::string(kSummaryColumn - line.size(), ' ') + std::string(c.summary);
        else
            line += "\n" + std::string(kSummaryColumn, ' ') + std::string(c.summary);
        help += line + "\n";
    }
    return help + "       " + std::string(kProgram) +
           " --help | --version\n"
           "\n"
           "Each command takes --help for its options and --json for machine-readable output.\n"
           "Exit status: 0 done, 2 input refused, 3 the audio alone is larger than the target\n"
           "(encode: no try fitted), 4 ffmpeg failed, 130 stopped.\n";
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view decimalSeparator)
{
    if (args.empty()) {
        // Calling without a command is a mistake, so the help goes to stderr with a failing
        // status; asked for by name, it goes to stdout with success.
        err << mainHelp();
        return kExitBadInput;
    }
    const std::string& command = args.front();
    const auto rest = args.subspan(1);
    // Output is collected first so that a refusal leaves stdout empty.
    std::ostringstream buffer;
    try {
        int code = kExitOk;
        const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                        [&](const Command& c) { return c.name == command && c.run; });
        if (command == "--help" || command == "-h" || command == "help") {
            buffer << mainHelp();
        } else if (command == "--version") {
            buffer << kProgram << ' ' << kVersion << '\n';
        } else if (known != std::end(kCommands)) {
            code = known->run(rest, buffer, err, decimalSeparator);
        } else {
            std::string names;
            for (const Command& c : kCommands)
                if (c.run)
                    names += (names.empty() ? "" : ", ") + std::string(c.name);
            throw optionRefusal("unknown command '" + shown(command) + "' (try " + names + " or --help)");
        }
        // Reached for any returned code, not just success: plan, for one, returns kExitDoesNotFit
        // with JSON that must still be printed.
        out << buffer.str();
        out.flush();
        return code;
    } catch (const Refusal& r) {
        // The page's own messages stand alone; others name the program.
        if (r.kind == Refusal::Kind::Option)
            err << kProgram << ": ";
        err << r.message << '\n';
        return kExitBadInput;
    }
}

}  // namespace vennaro::cli

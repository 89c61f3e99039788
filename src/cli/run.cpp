#include "cli/run.h"

#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "core/version.h"

namespace vennaro::cli {

namespace {

constexpr std::string_view kProgram = "vennaro-calc";

constexpr std::string_view kMainHelp =
    "Usage: vennaro-calc bitrate   [options]   video bitrate that fills a target size\n"
    "       vennaro-calc fit       [options]   the bitrate that makes the whole file fit, container included\n"
    "       vennaro-calc diskspace [options]   size of a film at a video bitrate\n"
    "       vennaro-calc encode SOURCE OUTPUT --target SIZE [options]\n"
    "                                          a file at or under the target, made with ffmpeg\n"
    "       vennaro-calc encode FILM... --target SIZE --output-dir DIR [--plan]\n"
    "                                          several films sharing the target by what each needs\n"
    "       vennaro-calc analyze FILM... --stats DIR   measure films for a plan (first pass)\n"
    "       vennaro-calc plan DIR --target SIZE [--commands --output-dir OUT]\n"
    "                                          the plan, or one encode command per film\n"
    "       vennaro-calc targets [--json]      the target names encode takes\n"
    "       vennaro-calc --help | --version\n"
    "\n"
    "Each command takes --help for its options and --json for machine-readable output.\n"
    "Exit status: 0 done, 2 input refused, 3 the audio alone is larger than the target\n"
    "(encode: no try fitted), 4 ffmpeg failed, 130 stopped.\n";

}  // namespace

std::string mainHelp()
{
    return std::string(kMainHelp);
}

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
            buffer << kProgram << ' ' << kVersion << '\n';
            code = kExitOk;
        } else if (command == "bitrate") {
            code = runBitrate(rest, buffer, err, decimalSeparator);
        } else if (command == "fit") {
            code = runFit(rest, buffer, err, decimalSeparator);
        } else if (command == "diskspace") {
            code = runDiskSpace(rest, buffer, err, decimalSeparator);
        } else if (command == "encode") {
            code = runEncode(rest, buffer, err, decimalSeparator);
        } else if (command == "analyze") {
            code = runAnalyze(rest, buffer, err, decimalSeparator);
        } else if (command == "plan") {
            code = runPlan(rest, buffer, err, decimalSeparator);
        } else if (command == "targets") {
            code = runTargets(rest, buffer, err, decimalSeparator);
        } else {
            throw optionRefusal("unknown command '" + shown(command) +
                                "' (try bitrate, fit, diskspace, encode, analyze, plan, targets or --help)");
        }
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

// vennaro-calc targets: the names --target takes, with their bytes.
#include "core/encode/targets.h"

#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/encoding.h"
#include "cli/run.h"

namespace vennaro::cli {

namespace {

using namespace vennaro::encode;

// Both options carry 0, as neither takes a value in the usage text below.
constexpr OptionSpec kTargetsOptions[] = {{"json", 0}, {"help", 0}};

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

// Right-aligns text in a column. Text as wide as the column or wider comes back whole, never cut.
// Sizes are compared before subtracting because the unsigned difference would wrap to a huge blank
// count.
std::string pad(const std::string& text, std::size_t width)
{
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

}  // namespace

int runTargets(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view)
{
    const Options o(args, kTargetsOptions);
    if (o.has("help")) {
        out << kTargetsHelp;
        return kExitOk;
    }
    // Problems with the user's own targets go to err, so the table or JSON on out stays parseable,
    // and the exit code is still kExitOk.
    const LoadedTargets l = loadUserTargets();
    const auto all = allTargets(l.user);
    for (const auto& problem : l.user.problems)
        err << "vennaro-calc: " << shownName(l.file) << ": [Targets] " << shown(problem) << " (left out)\n";
    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "targets");
        j.field("settings", l.file);
        j.beginArray("targets");
        for (const auto& t : all) {
            j.beginObject();
            j.field("name", t.name);
            // The total over all parts: a target of 3 parts with 100 bytes each gives bytes 300
            // and part_bytes 100.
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
    // The name column is at least 4 wide and grows to the longest name, so it has to be measured
    // before the first row is written.
    std::size_t width = 4;
    for (const auto& t : all)
        width = std::max(width, t.name.size());
    for (const auto& t : all) {
        const std::uint64_t total = t.bytes * static_cast<std::uint64_t>(t.parts);
        // Blanks fill the name up to the column width plus a gap of two: with width 4, a
        // two-letter name is followed by 4 blanks.
        out << shown(t.name) << std::string(width - std::min(width, t.name.size()) + 2, ' ')
            << pad(std::to_string(total), 14) << "  " << pad(binarySizeText(total), 11) << "  " << shown(t.note)
            << (t.builtIn ? "" : " (settings)") << '\n';
    }
    return kExitOk;
}

}  // namespace vennaro::cli

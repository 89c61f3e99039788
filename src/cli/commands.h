// vennaro-calc's commands, one file each, and what they share in output.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "cli/bitratesetup.h"
#include "cli/json.h"
#include "core/bitrate/bitratecalc.h"

namespace vennaro::cli {

int runBitrate(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);
int runFit(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);
int runEncode(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);
int runAnalyze(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);
int runPlan(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);
int runTargets(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);
int runDiskSpace(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);

// Every command, once: dispatch and the main help are both made from this.
struct Command {
    std::string_view name;
    int (*run)(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep);
    std::string_view usage;    // after "vennaro-calc "
    std::string_view summary;  // what it gives
};
std::span<const Command> commands();

std::string mainHelp();

// A word for a POSIX shell: as it is when that is safe, else in single
// quotes. A word holding a NUL is refused (a Refusal): no command carries one.
std::string shellWord(const std::string& word);

void writeLines(std::ostream& out, std::span<const std::string> lines);
void writeAudioJson(JsonWriter& j, const AudioChoice& a, std::int32_t byteRate, std::uint64_t bytes);
// The Bitrate page's input, as JSON fields.
void writeSetupJson(JsonWriter& j, const BitrateSetup& b);
void writeBitrateJson(JsonWriter& j, const Bitrate& bitrate);

}  // namespace vennaro::cli

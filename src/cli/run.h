// vennaro-calc, callable in-process for tests.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace vennaro::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitOutputFailed = 1,   // the output could not be written (a full disk, a closed stdout)
    kExitBadInput = 2,       // refused input; nothing on stdout
    kExitDoesNotFit = 3,     // the audio (and the container) alone are larger than the target; no encode fitted
    kExitEncoderFailed = 4,  // ffmpeg or ffprobe failed
    kExitInterrupted = 130,  // stopped by Ctrl+C or a termination signal
};

// args excludes the program name. Numbers in report texts use `decimalSeparator`.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
        std::string_view decimalSeparator = ".");

}  // namespace vennaro::cli

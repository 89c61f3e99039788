#include <cerrno>
#include <clocale>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/run.h"
#include "core/settings/safefile.h"

using vennaro::writeAll;

int main(int argc, char** argv)
{
    // Only the decimal separator follows the user's locale.
    std::setlocale(LC_NUMERIC, "");
    const char* separator = std::localeconv()->decimal_point;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Both streams are collected and written whole (no iostreams to set up).
    std::ostringstream out, err;
    const int code = vennaro::cli::run(args, out, err, separator && *separator ? separator : ".");
    writeAll(STDERR_FILENO, err.str());
    if (!writeAll(STDOUT_FILENO, out.str())) {
        writeAll(STDERR_FILENO,
                 "vennaro-calc: the output could not be written: " + std::string(std::strerror(errno)) + "\n");
        return vennaro::cli::kExitOutputFailed;
    }
    return code;
}

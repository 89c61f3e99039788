// Running ffmpeg and ffprobe: an argument vector (never a shell), standard
// input from /dev/null, both outputs read as they come; and stopping them
// when the user interrupts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vennaro::cli {

// While one exists, SIGINT, SIGTERM and SIGHUP (unless ignored when the
// program started) only make fd() readable; the previous handlers return
// with it.
class Interrupts {
public:
    Interrupts();
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    int fd() const;
    bool happened() const;
};

struct ProcessEnd {
    int exitCode = 0;      // -1 when a signal ended it, or it could not be run
    int signal = 0;        // the signal that ended it
    std::string problem;   // why it could not be run
    bool stopped = false;  // stopped because `stopFd` became readable
};

// Runs the program and waits for it. Standard output goes to `onOutput`
// and standard error to `onErrors`, piece by piece. When `stopFd`
// becomes readable the program is asked to stop (SIGTERM; SIGKILL after
// ten seconds) and waited for. The program dies with this process, even
// when this one is killed outright.
ProcessEnd runProcess(const std::vector<std::string>& arguments, const std::function<void(std::string_view)>& onOutput,
                      const std::function<void(std::string_view)>& onErrors, int stopFd);

}  // namespace vennaro::cli

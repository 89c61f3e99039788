#include "cli/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace vennaro::cli {

namespace {

int gPipe[2] = {-1, -1};
volatile sig_atomic_t gHappened = 0;

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[kSignals.size()];
bool gInstalled[kSignals.size()] = {};

void onSignal(int)
{
    const int saved = errno;
    gHappened = 1;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

constexpr std::size_t kErrorTail = 16 * 1024;

long long nowMillis()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Interrupts::Interrupts()
{
    gHappened = 0;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gPipe[0] = gPipe[1] = -1;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction now {};
        ::sigaction(kSignals[i], nullptr, &now);
        // A program started with a signal ignored (nohup, a background job)
        // keeps ignoring it.
        if (now.sa_handler == SIG_IGN)
            continue;
        struct sigaction mine {};
        mine.sa_handler = onSignal;
        sigemptyset(&mine.sa_mask);
        gInstalled[i] = ::sigaction(kSignals[i], &mine, &gPrevious[i]) == 0;
    }
}

Interrupts::~Interrupts()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (gInstalled[i])
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int Interrupts::fd() const
{
    return gPipe[0];
}

bool Interrupts::happened() const
{
    return gHappened != 0;
}

ProcessEnd runProcess(const std::vector<std::string>& arguments, const std::function<void(std::string_view)>& onOutput,
                      int stopFd)
{
    ProcessEnd end;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        end.exitCode = 127;
        end.errors = std::string("cannot make a pipe: ") + std::strerror(errno);
        return end;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        end.exitCode = 127;
        end.errors = std::string("cannot make a pipe: ") + std::strerror(errno);
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        end.exitCode = 127;
        end.errors = "cannot run " + arguments.front() + ": " + std::strerror(spawned);
        return end;
    }

    bool outOpen = true, errOpen = true;
    long long killAt = 0;
    std::array<char, 65536> buffer{};
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (!outOpen)
            fds[0].fd = -1;
        if (!errOpen)
            fds[1].fd = -1;
        if (end.stopped)
            fds[2].fd = -1;
        const int timeout = killAt ? static_cast<int>(std::max(0LL, killAt - nowMillis())) : -1;
        const int n = ::poll(fds, 3, timeout);
        if (n < 0 && errno != EINTR)
            break;
        if (killAt && nowMillis() >= killAt) {
            ::kill(pid, SIGKILL);
            killAt = 0;
        }
        if (n <= 0)
            continue;
        if (fds[2].revents && !end.stopped) {
            end.stopped = true;
            ::kill(pid, SIGTERM);
            killAt = nowMillis() + 10000;
        }
        if (fds[0].revents) {
            const ssize_t got = ::read(out[0], buffer.data(), buffer.size());
            if (got > 0) {
                const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
                if (onOutput)
                    onOutput(piece);
                else
                    end.output.append(piece);
            } else if (got == 0 || errno != EINTR) {
                outOpen = false;
            }
        }
        if (fds[1].revents) {
            const ssize_t got = ::read(err[0], buffer.data(), buffer.size());
            if (got > 0) {
                end.errors.append(buffer.data(), static_cast<std::size_t>(got));
                if (end.errors.size() > 2 * kErrorTail)
                    end.errors.erase(0, end.errors.size() - kErrorTail);
            } else if (got == 0 || errno != EINTR) {
                errOpen = false;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

}  // namespace vennaro::cli

/*
 * Runs a program with both its outputs piped to callbacks, and turns stop signals into something
 * poll can wait for. The handler set by Interrupts writes a byte into a pipe; runProcess watches a
 * descriptor such as that pipe's reading end and ends the child when it becomes readable. The
 * pipe, the flag and the saved handlers belong to the whole process, so no two Interrupts may
 * exist at once.
 */
#include "cli/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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
// Shares its index with kSignals and gPrevious. It stays false for a signal left ignored, so the
// destructor does not restore a handler that was never saved.
bool gInstalled[kSignals.size()] = {};

void onSignal(int)
{
    // write can change errno under the code that was interrupted. If the pipe is full the byte is
    // dropped, which does no harm: the pipe is readable already.
    const int saved = errno;
    gHappened = 1;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

// Monotonic, so that setting the system's clock does not move the deadline for SIGKILL.
long long nowMillis()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Interrupts::Interrupts()
{
    // The flag and the pipe are made ready before any handler is installed, since a signal may
    // come at once. Without a pipe fd() is -1, which poll skips, and happened() still works.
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
        // sa_flags stays zero: without SA_RESTART a signal can break off a blocking call with
        // EINTR, which is why runProcess repeats its calls.
        mine.sa_handler = onSignal;
        sigemptyset(&mine.sa_mask);
        gInstalled[i] = ::sigaction(kSignals[i], &mine, &gPrevious[i]) == 0;
    }
}

Interrupts::~Interrupts()
{
    // Handlers go back before the pipe is closed, or a late signal would write to a closed or
    // reused descriptor.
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
    // Nothing here reads the byte, so after a signal this stays readable and a later runProcess
    // given it stops its child at once.
    return gPipe[0];
}

bool Interrupts::happened() const
{
    return gHappened != 0;
}

ProcessEnd runProcess(const std::vector<std::string>& arguments, const std::function<void(std::string_view)>& onOutput,
                      const std::function<void(std::string_view)>& onErrors, int stopFd)
{
    ProcessEnd end;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        end.exitCode = -1;
        end.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        return end;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        end.exitCode = -1;
        end.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        return end;
    }
    // Built before the fork, because the child may not allocate memory. The pointers lead into
    // `arguments`, which must not be empty; its first entry is used as a path, as execve does not
    // search PATH.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Tells the parent why exec failed (closed by a successful exec).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        end.exitCode = -1;
        end.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        return end;
    }
    const pid_t parent = ::getpid();
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. The child is
        // killed when this process dies, however it dies.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and the death signal would then never
        // come.
        if (::getppid() != parent)
            ::_exit(127);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Exec keeps the mask of blocked signals, and a blocked SIGTERM would not stop the
        // program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const auto n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    // Saved before the calls of close can change errno.
    const int forkError = errno;
    if (devNull >= 0)
        ::close(devNull);
    ::close(report[1]);
    ::close(out[1]);
    ::close(err[1]);
    int execError = 0;
    if (pid > 0) {
        ssize_t got;
        // Waits until exec has succeeded or failed: success closes the pipe and read returns 0,
        // failure delivers one whole int. This needs the parent's own writing end closed first, or
        // the read would never end.
        while ((got = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        if (got != sizeof execError)
            execError = 0;
    }
    ::close(report[0]);
    if (pid < 0 || execError != 0) {
        if (pid > 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        ::close(out[0]);
        ::close(err[0]);
        end.exitCode = -1;
        end.problem = "cannot run " + arguments.front() + ": " + std::strerror(pid < 0 ? forkError : execError);
        return end;
    }

    bool outOpen = true, errOpen = true;
    // Zero means that no deadline is set.
    long long killAt = 0;
    std::array<char, 65536> buffer{};
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (!outOpen)
            fds[0].fd = -1;
        if (!errOpen)
            fds[1].fd = -1;
        // The stop descriptor stays readable, so poll would return at once each time if it were
        // still watched.
        if (end.stopped)
            fds[2].fd = -1;
        // Stopped at 5000, the deadline is 15000; at 12000 poll waits 3000 more. -1 waits without
        // limit.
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
        // Any event counts, a hang-up included: read then hands over what is left and returns 0 at
        // the end. Reading goes on after a stop, so the child does not hang on a full pipe.
        if (fds[0].revents) {
            const ssize_t got = ::read(out[0], buffer.data(), buffer.size());
            if (got > 0) {
                onOutput(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            } else if (got == 0 || errno != EINTR) {
                outOpen = false;
            }
        }
        if (fds[1].revents) {
            const ssize_t got = ::read(err[0], buffer.data(), buffer.size());
            if (got > 0) {
                onErrors(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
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
    // An exit with 3 gives exitCode 3 and signal 0; death by SIGKILL gives -1 and 9.
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

}  // namespace vennaro::cli

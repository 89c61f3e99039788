/*
 * Turns termination signals into a Qt signal on the event loop. The handler writes a byte to one
 * end of a socket pair, and a notifier on the other end emits the request, which can close a
 * window. The descriptors are shared by the whole process, so only one object may exist at a time.
 */
#include "gui/app/shutdownsignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1};

// Only what is safe in a signal handler: one byte to the event loop.
void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return;
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Empties the socket, so signals that pile up count as one request; non-blocking mode ends
        // the loop.
        while (::read(wakeFds[1], bytes, sizeof bytes) > 0) {
        }
        ++count_;
        emit requested();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

ShutdownSignals::~ShutdownSignals()
{
    // Handlers go first, so none writes to a closed descriptor.
    for (const int s : kSignals)
        std::signal(s, SIG_DFL);
    delete notifier_;
    for (int& fd : wakeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ShutdownSignals::closeOnRequest(QWidget* window)
{
    // A refused close leaves the program running at count 1; at 2 it exits.
    connect(this, &ShutdownSignals::requested, window, [this, target = QPointer<QWidget>(window)] {
        if (target && !target->close() && count_ > 1)
            QCoreApplication::exit(1);
    });
}

/*
 * Passes signals from the handler to the event loop through a file-wide socket pair: one byte goes
 * in per signal, and the notifier wakes readPending() to drain and emit them. An open pair also
 * marks that an instance is active. The constructor opens the pair before installing the handlers,
 * and the destructor restores default handling before closing it.
 */
#include "KorvaneTerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is written by the handler, [1] is read by the event loop.
int pipeEnds[2] = {-1, -1};
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onTerminationSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // A full pipe already holds a request, which is all the loop needs to know.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

KorvaneTerminationSignals::KorvaneTerminationSignals(QObject* parent) : QObject(parent)
{
    // A refused second instance keeps a null m_notifier, so its destructor leaves the first one's
    // handlers and descriptors alone.
    if (pipeEnds[0] >= 0) {
        qWarning("Termination signals are already handled by another object.");
        return;
    }
    // Non-blocking ends keep the handler from stalling on a full buffer and let readPending() stop
    // once it is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        qWarning("Cannot watch termination signals: %s", qPrintable(qt_error_string(errno)));
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KorvaneTerminationSignals::readPending);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

KorvaneTerminationSignals::~KorvaneTerminationSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    // The notifier goes before its descriptor is closed, so it does not watch a dead number.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void KorvaneTerminationSignals::readPending()
{
    char bytes[16];
    // SIGINT then SIGTERM before the loop runs leaves bytes 2 and 15; one read takes both and
    // emits twice.
    while (true) {
        const ssize_t count = ::read(pipeEnds[1], bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit terminationRequested(static_cast<unsigned char>(bytes[i]));
    }
}

#include "moc_KorvaneTerminationSignals.cpp"

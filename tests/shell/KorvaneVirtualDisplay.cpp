/*
 * Runs Xvfb and its client programs as child processes tied to the object's lifetime. The
 * constructor forks the server and blocks until it reports a display number through a pipe; that
 * number becomes m_name, which startClient() and useForQt() then set as DISPLAY. The children ask
 * the kernel for SIGTERM when their parent dies. The destructor stops the clients first and the
 * server last, so no client loses its display early.
 */
#include "KorvaneVirtualDisplay.h"

#include <QtGlobal>

#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int startTimeoutMs = 30000;

// Polls every 20 ms instead of blocking, so a child that ignores SIGTERM can't hang the caller.
// ECHILD means there is no such child left to wait for, and counts as gone.
bool waitForExit(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        const pid_t result = waitpid(pid, nullptr, WNOHANG);
        if (result == pid || (result < 0 && errno == ECHILD))
            return true;
        usleep(20 * 1000);
    }
    return false;
}

} // namespace

KorvaneVirtualDisplay::KorvaneVirtualDisplay()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The server goes when the test goes, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may die between fork() and prctl(), and then no death signal would come; a
        // changed parent pid reveals that.
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        // Both pipe ends are close-on-exec; clearing the flag on the write end lets Xvfb inherit
        // it.
        fcntl(fds[1], F_SETFD, 0);
        const QByteArray fd = QByteArray::number(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // If the parent kept its own write end, read() would never report end of file when the server
    // exits early.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return;
    }
    // The server writes its display number and a line break once it accepts clients.
    QByteArray number;
    pollfd reader{fds[0], POLLIN, 0};
    for (int waited = 0; waited < startTimeoutMs && !number.endsWith('\n');) {
        if (poll(&reader, 1, 100) > 0) {
            char buffer[16];
            const ssize_t count = read(fds[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            number.append(buffer, count);
        } else {
            // Only polls that bring nothing count towards the limit: 300 of them at 100 ms make
            // 30000 ms.
            waited += 100;
        }
    }
    close(fds[0]);
    number = number.trimmed();
    if (!number.isEmpty())
        m_name = ':' + number;
    else
        qWarning("KorvaneVirtualDisplay: Xvfb did not start");
}

KorvaneVirtualDisplay::~KorvaneVirtualDisplay()
{
    const auto stop = [](pid_t pid) {
        kill(pid, SIGTERM);
        if (!waitForExit(pid, 5000)) {
            kill(pid, SIGKILL);
            waitForExit(pid, 5000);
        }
    };
    for (const pid_t client : std::as_const(m_clients))
        stop(client);
    if (m_pid > 0)
        stop(m_pid);
}

bool KorvaneVirtualDisplay::startClient(const QList<QByteArray>& arguments)
{
    if (!isRunning() || arguments.isEmpty())
        return false;
    std::vector<QByteArray> owned(arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray display = m_name;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        setenv("DISPLAY", display.constData(), 1);
        // Quiet: a window manager and a tray talk a lot on stderr.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return false;
    // Newest first, so the destructor stops trayer before openbox.
    m_clients.prepend(pid);
    return true;
}

bool KorvaneVirtualDisplay::startTrayDesktop()
{
    return startClient({"openbox", "--sm-disable"})
        && startClient({"trayer", "--SetDockType", "true", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                        "--width", "96", "--heighttype", "pixel", "--height", "24", "--transparent", "false"});
}

void KorvaneVirtualDisplay::useForQt() const
{
    qputenv("DISPLAY", m_name);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XAUTHORITY");
}

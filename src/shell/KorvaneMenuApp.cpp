#include "KorvaneMenuApp.h"

#include "KorvaneButtonKeys.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneColorScheme.h"
#include "KorvaneLook.h"
#include "KorvaneSingleInstance.h"
#include "KorvaneTerminationSignals.h"
#include "KorvaneWindowAppearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Connects to a Unix socket; `abstract` names one in the abstract namespace.
bool socketAccepts(const QByteArray& path, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

} // namespace

bool KorvaneMenuApp::isLocalXDisplayReachable(const QString& display)
{
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon < 0)
        return false;
    const QString host = display.left(colon);
    if (!host.isEmpty() && host != u"unix"_s)
        return false;
    const QString number = display.mid(colon + 1).section(u'.', 0, 0);
    if (number.isEmpty() || !std::ranges::all_of(number, [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const QByteArray path = "/tmp/.X11-unix/X" + number.toLatin1();
    return socketAccepts(path, true) || socketAccepts(path, false);
}

bool KorvaneMenuApp::choosePlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s;
    if (!wayland || !isLocalXDisplayReachable(qEnvironmentVariable("DISPLAY")))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

int KorvaneMenuApp::run(int argc, char** argv, const std::function<KorvaneApplicationOptions()>& options)
{
    choosePlatform();

    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Korvane"_s);
    QApplication::setApplicationDisplayName(u"Korvane"_s);
    QApplication::setDesktopFileName(u"korvane"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    // Whatever fonts a platform theme sets, now or later, the windows keep their own.
    KorvaneLook::keepWindowFonts();
    KorvaneLook::showFocus();
    korvaneKeepKeyboardPlace();
    korvanePressButtonsWithReturn();

    // Installed before anything starts, so a signal never ends the process the default way while
    // the service runs.
    KorvaneTerminationSignals terminationSignals;

    KorvaneSingleInstance instance;
    switch (instance.claim()) {
    case KorvaneSingleInstance::Claim::another: {
        QString error;
        if (instance.askFirstToShowSettings(&error))
            return 0;
        qWarning("Korvane is already running, but it did not answer: %s", qPrintable(error));
        return 1;
    }
    case KorvaneSingleInstance::Claim::noBus:
        qWarning("There is no session bus, so Korvane cannot make sure it runs only once.");
        break;
    case KorvaneSingleInstance::Claim::first:
        break;
    }

    // The windows take the light or dark style the desktop prefers, as the tray icon does.
    KorvanePortalColorScheme colorScheme;
    KorvaneWindowAppearance appearance(colorScheme);

    KorvaneMenuAppDelegate delegate(options ? options() : KorvaneApplicationOptions{});
    instance.onShowSettingsRequested = [&delegate] { delegate.showSettingsWindow(); };
    QObject::connect(&terminationSignals, &KorvaneTerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.requestTermination(); });
    // The end of the desktop session takes the same road as every other termination.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
        delegate.requestTermination();
    });

    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // The final teardown cancels the store's tasks, and a cancelled task ends on a later turn of
    // the event loop: give it that turn so none is left suspended when the process ends.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return status;
}

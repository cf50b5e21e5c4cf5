#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

// A private X server (Xvfb) for the life of the object, on a display number the server picks
// itself, so tests running side by side never meet. The server ends with the object, and also
// when the test process dies. Create it before the application object, then point DISPLAY at
// name() and run Qt on the xcb platform (see useForQt()).
class KorvaneVirtualDisplay {
public:
    KorvaneVirtualDisplay();
    ~KorvaneVirtualDisplay();

    KorvaneVirtualDisplay(const KorvaneVirtualDisplay&) = delete;
    KorvaneVirtualDisplay& operator=(const KorvaneVirtualDisplay&) = delete;

    bool isRunning() const { return m_pid > 0 && !m_name.isEmpty(); }
    // ":N", empty when the server did not start.
    QByteArray name() const { return m_name; }
    // Sets DISPLAY and QT_QPA_PLATFORM=xcb for this process and the programs it starts.
    void useForQt() const;
    // Starts a program on this display (a window manager, a tray) with the environment of this
    // process, DISPLAY pointed here. It ends before the server does, and also when the test
    // process dies. False when it could not be started.
    bool startClient(const QList<QByteArray>& arguments);
    // The tray tests' desktop on this display: a window manager (openbox, so focus changes are
    // real) and an XEmbed tray (trayer) along the top edge at the right. False when either could
    // not be started.
    bool startTrayDesktop();

private:
    pid_t m_pid = -1;
    QByteArray m_name;
    QList<pid_t> m_clients;
};

// A test's main() on the tray desktop: on a private session bus with no tray watcher on it (so the
// icon docks in trayer), in a temporary home, with the QApplication on a private X server that
// runs openbox and trayer. Needs KorvanePrivateSessionBus.h, KorvaneTestHome.h, QApplication and
// QTest.
#define KORVANE_TRAY_DESKTOP_TEST_MAIN(TestObject)                      \
    int main(int argc, char** argv)                                     \
    {                                                                   \
        korvaneRunOnPrivateSessionBus(argc, argv);                      \
        KorvaneTestHome home;                                           \
        KorvaneVirtualDisplay display;                                  \
        if (!display.isRunning())                                       \
            qFatal("Xvfb could not be started");                        \
        display.useForQt();                                             \
        if (!display.startTrayDesktop())                                \
            qFatal("openbox or trayer could not be started");           \
        QApplication app(argc, argv);                                   \
        TestObject tc;                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        return QTest::qExec(&tc, argc, argv);                           \
    }

/*
 * Runs gnome-keyring-daemon as a child, hands it a password on standard input and polls the
 * session bus until the secrets name is registered. Both functions go by the state of the caller's
 * QProcess, so starting a running keyring or stopping an ended one returns at once.
 */
#include "KorvaneTestKeyring.h"

#include "KorvaneTestTime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

bool korvaneStartTestKeyring(QProcess& keyring)
{
    if (keyring.state() == QProcess::Running)
        return true;
    // --unlock reads the new login keyring's password from standard input and makes it the
    // default collection, unlocked.
    keyring.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec; the setting survives exec, so the daemon dies with its
    // parent.
    keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    keyring.start(u"gnome-keyring-daemon"_s, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    if (!keyring.waitForStarted(korvaneTestWait(5000)))
        return false;
    keyring.write("korvane-test-keyring");
    keyring.waitForBytesWritten(korvaneTestWait(5000));
    // End of input marks the end of the password, which is sent without a newline.
    keyring.closeWriteChannel();
    // A daemon that exits ends the wait early, so the state is checked again afterwards.
    const bool up = QTest::qWaitFor([&keyring] {
        return keyring.state() != QProcess::Running
            || QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s);
    }, 15000) && keyring.state() == QProcess::Running;
    if (!up)
        qWarning("gnome-keyring-daemon did not come up: %s", keyring.readAll().constData());
    return up;
}

void korvaneStopTestKeyring(QProcess& keyring)
{
    if (keyring.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(keyring.processId()), SIGCONT);
    // SIGTERM stays pending in a stopped process, hence the SIGCONT before it.
    keyring.terminate();
    if (!keyring.waitForFinished(korvaneTestWait(5000))) {
        keyring.kill();
        keyring.waitForFinished(korvaneTestWait(5000));
    }
}

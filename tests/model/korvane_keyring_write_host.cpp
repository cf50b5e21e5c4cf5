// A process that hands one password write to the keyring and ends its event loop at once, as the
// application does when it quits right after a save: the write must still be carried out while
// the application object goes, within the deadline given. Not a test itself.
// Arguments: TUNNEL PASSWORD FINISH_BY_MS (a negative value gives no deadline: the default wait)
#include "KorvaneTunnelSecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

// Prints "loop ended" once the event loop has ended (the end of the application, and with it
// the wait for the write, starts there) and "ended after N ms" once the application object has
// gone, N counted from the first line.
int main(int argc, char** argv)
{
    QElapsedTimer ending;
    int result = 0;
    {
        QCoreApplication application(argc, argv);
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() != 4) {
            std::fputs("usage: korvane_keyring_write_host TUNNEL PASSWORD FINISH_BY_MS\n", stderr);
            return 2;
        }
        // Handed to the keyring's worker thread now; its answer never comes back to this loop.
        QCoro::Task<bool> write = KorvaneTunnelSecretStore::setPasswordAsync(arguments[2], arguments[1]);
        if (const int finishBy = arguments[3].toInt(); finishBy >= 0)
            KorvaneTunnelSecretStore::finishBy(QDeadlineTimer(finishBy));
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
        result = QCoreApplication::exec();
        std::fputs("loop ended\n", stdout);
        std::fflush(stdout);
        ending.start();
    }
    std::printf("ended after %lld ms\n", static_cast<long long>(ending.elapsed()));
    std::fflush(stdout);
    return result;
}

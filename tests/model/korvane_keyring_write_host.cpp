// A process that hands one password write to the keyring and ends its event loop at once, as the
// application does when it quits right after a save: the write must still be carried out while
// the application object goes, within the deadline given. Not a test itself.
// Arguments: TUNNEL PASSWORD FINISH_BY_MS [read] (a negative FINISH_BY_MS gives no deadline: the
// default wait). With "read", it hands a read of the tunnel's password instead (PASSWORD is not
// used), as a refresh does, and ends its event loop once a line comes on standard input (the test
// lets the keyring's unlock prompt come up first).
#include "KorvaneTunnelSecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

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
        const bool read = arguments.size() == 5 && arguments[4] == QLatin1String("read");
        if (arguments.size() != 4 && !read) {
            std::fputs("usage: korvane_keyring_write_host TUNNEL PASSWORD FINISH_BY_MS [read]\n", stderr);
            return 2;
        }
        // Handed to the keyring's worker thread now; its answer never comes back to this loop.
        QCoro::Task<bool> write =
            read ? QCoro::Task<bool>() : KorvaneTunnelSecretStore::setPasswordAsync(arguments[2], arguments[1]);
        QCoro::Task<std::optional<QString>> lookup =
            read ? KorvaneTunnelSecretStore::passwordAsync(arguments[1]) : QCoro::Task<std::optional<QString>>();
        if (const int finishBy = arguments[3].toInt(); finishBy >= 0)
            KorvaneTunnelSecretStore::finishBy(QDeadlineTimer(finishBy));
        std::unique_ptr<QSocketNotifier> input;
        if (read) {
            input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(input.get(), &QSocketNotifier::activated, &application, &QCoreApplication::quit);
        } else {
            QTimer::singleShot(0, &application, &QCoreApplication::quit);
        }
        result = QCoreApplication::exec();
        std::fputs("loop ended\n", stdout);
        std::fflush(stdout);
        ending.start();
    }
    std::printf("ended after %lld ms\n", static_cast<long long>(ending.elapsed()));
    std::fflush(stdout);
    return result;
}

/*
 * Carries out the clipboard and file manager requests with Qt and D-Bus. Revealing a file has two
 * stages: a ShowItems call on the session bus, then opening the file's folder if there is no bus
 * or the call comes back with an error. The caller's notShown travels through both stages and runs
 * only when the second does not open the folder.
 */
#include "KorvaneDesktopServices.h"

#include "KorvaneDesktopOpener.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Opens the file's folder; `notShown` runs when nothing opened it (see KorvaneDesktopOpener).
void openFolderOrSay(const QString& filePath, KorvaneDesktopServices::NotShown notShown)
{
    // For /srv/data/a.txt this opens /srv/data. No context is passed, so the answer is not tied to
    // the life of an object of the caller.
    KorvaneDesktopOpener::open(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()), nullptr,
                               [notShown = std::move(notShown)](KorvaneOpenResult result) {
                                   if (result != KorvaneOpenResult::opened && notShown)
                                       notShown(result);
                               });
}

class SystemDesktopServices final : public KorvaneDesktopServices {
public:
    bool copyText(const QString& text) override
    {
        if (!hasGuiApplication())
            return false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        // Cleared first, so the comparison below does not succeed on the same text left from an
        // earlier copy when setText() has no effect.
        clipboard->clear();
        clipboard->setText(text);
        return clipboard->text() == text;
    }

    void revealFile(const QString& filePath, NotShown notShown) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolderOrSay(filePath, std::move(notShown));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
                                                           u"/org/freedesktop/FileManager1"_s,
                                                           u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
        call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
        // Asynchronous: a file manager that is slow to start must not hold the main thread.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        // The reply arrives after revealFile() has returned, so the path and callback are captured
        // by value. The watcher is deleted later because it is still emitting this signal.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [filePath, notShown = std::move(notShown)](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             if (finished->isError())
                                 openFolderOrSay(filePath, notShown);
                         });
    }
};

} // namespace

std::shared_ptr<KorvaneDesktopServices> KorvaneDesktopServices::system()
{
    static const std::shared_ptr<KorvaneDesktopServices> services = std::make_shared<SystemDesktopServices>();
    return services;
}

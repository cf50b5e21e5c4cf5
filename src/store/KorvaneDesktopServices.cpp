#include "KorvaneDesktopServices.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// False when the folder could not be handed to anything that opens it.
bool openFolder(const QString& filePath)
{
    // Opening a URL needs the platform's services, which only a GUI application has.
    if (!hasGuiApplication())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

void openFolderOrSay(const QString& filePath, const std::function<void()>& notShown)
{
    if (!openFolder(filePath) && notShown)
        notShown();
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
        clipboard->clear();
        clipboard->setText(text);
        return clipboard->text() == text;
    }

    void revealFile(const QString& filePath, std::function<void()> notShown) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolderOrSay(filePath, notShown);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
                                                           u"/org/freedesktop/FileManager1"_s,
                                                           u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
        call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
        // Asynchronous: a file manager that is slow to start must not hold the main thread.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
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

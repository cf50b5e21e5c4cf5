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

void openFolder(const QString& filePath)
{
    // Opening a URL needs the platform's services, which only a GUI application has.
    if (!hasGuiApplication())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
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

    void revealFile(const QString& filePath) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolder(filePath);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
                                                           u"/org/freedesktop/FileManager1"_s,
                                                           u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
        call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
        // Asynchronous: a file manager that is slow to start must not hold the main thread.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [filePath](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (finished->isError())
                openFolder(filePath);
        });
    }
};

} // namespace

std::shared_ptr<KorvaneDesktopServices> KorvaneDesktopServices::system()
{
    static const std::shared_ptr<KorvaneDesktopServices> services = std::make_shared<SystemDesktopServices>();
    return services;
}

// A test-only probe loaded into the real application with LD_PRELOAD. It does nothing unless
// KORVANE_PROBE_SOCKET names a socket path; then, on the GUI thread, it listens there and
// answers one JSON line per request line (see KorvaneProbeClient.h for the requests). It only
// reports: clicks and keys come from outside, as a person's would.

#include "KorvaneStallMeter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds since this process started, on the clock /proc/self/stat's starttime counts in.
qint64 probeMillisecondsSinceStart()
{
    QFile stat(u"/proc/self/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and parentheses; the fields after it are plain.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // starttime is field 22 of the whole line, the 20th after "pid (comm)".
    constexpr int startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex)
        return -1;
    bool ok = false;
    const qint64 ticks = fields.at(startTimeIndex).toLongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return nowMs - ticks * 1000 / ticksPerSecond;
}

// Whether a window has been painted since it was last shown or resized, as the probe saw it.
using ProbeWindowPainted = std::function<bool(const QWidget*)>;

QJsonObject probeDescribe(QWidget* widget, const ProbeWindowPainted& painted)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    QJsonObject object{
        {u"name"_s, widget->objectName()},
        {u"class"_s, QString::fromLatin1(widget->metaObject()->className())},
        {u"x"_s, qRound(topLeft.x() * ratio)},
        {u"y"_s, qRound(topLeft.y() * ratio)},
        {u"w"_s, qRound(widget->width() * ratio)},
        {u"h"_s, qRound(widget->height() * ratio)},
        {u"enabled"_s, widget->isEnabled()},
        {u"window"_s, widget->window()->objectName()},
    };
    // The window holding it: where it lies now, and whether what it shows was drawn since then.
    QWidget* window = widget->window();
    const QPoint windowTopLeft = window->mapToGlobal(QPoint(0, 0));
    object.insert(u"windowPlace"_s, QJsonObject{{u"x"_s, qRound(windowTopLeft.x() * ratio)},
                                                {u"y"_s, qRound(windowTopLeft.y() * ratio)},
                                                {u"w"_s, qRound(window->width() * ratio)},
                                                {u"h"_s, qRound(window->height() * ratio)}});
    object.insert(u"windowPainted"_s, painted(window));
    object.insert(u"windowMinimized"_s, window->isMinimized());
    // Buttons, labels and line edits have a text; plain-text editors their plain text.
    QVariant text = widget->property("text");
    if (!text.isValid())
        text = widget->property("plainText");
    object.insert(u"text"_s, text.canConvert<QString>() ? QJsonValue(text.toString()) : QJsonValue());
    const QVariant checked = widget->property("checked");
    object.insert(u"checked"_s, checked.typeId() == QMetaType::Bool ? QJsonValue(checked.toBool()) : QJsonValue());
    // A menu's highlighted entry: the one Return chooses.
    if (const auto* menu = qobject_cast<const QMenu*>(widget))
        object.insert(u"activeAction"_s, menu->activeAction() ? QJsonValue(menu->activeAction()->text()) : QJsonValue());
    return object;
}

// Where a key typed now would go: whether the window system gives the keyboard to a window of
// this application at all, the active window, the open popup (it takes every key the application
// gets) and the widget with the keyboard focus.
QJsonObject probeFocus(const ProbeWindowPainted& painted)
{
    const auto described = [&painted](QWidget* widget) {
        return widget ? QJsonValue(probeDescribe(widget, painted)) : QJsonValue();
    };
    return QJsonObject{
        {u"focusWindow"_s, QGuiApplication::focusWindow() != nullptr},
        {u"window"_s, described(QApplication::activeWindow())},
        {u"popup"_s, described(QApplication::activePopupWidget())},
        {u"widget"_s, described(QApplication::focusWidget())},
    };
}

QList<QWidget*> probeVisibleNamedWidgets()
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->objectName().isEmpty() && widget->isVisible())
            found.append(widget);
    }
    return found;
}

class KorvaneTestProbe : public QObject {
public:
    explicit KorvaneTestProbe(const QString& path)
    {
        m_clock.start();
        m_startOffset = probeMillisecondsSinceStart();
        qApp->installEventFilter(this);
        QLocalServer::removeServer(path);
        if (!m_server.listen(path)) {
            qWarning("korvane probe: cannot listen on %s", qPrintable(path));
            return;
        }
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    while (socket->canReadLine())
                        socket->write(answer(QString::fromUtf8(socket->readLine()).trimmed()) + '\n');
                    socket->flush();
                });
            }
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        const auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Paint: {
            const QString name = widget->objectName();
            if (!name.isEmpty() && !m_firstPaint.contains(name))
                m_firstPaint.insert(name, m_startOffset + m_clock.elapsed());
            // Any widget's paint is part of its window's: a window paints in one pass.
            m_windowPainted.insert(widget->window(), ++m_sequence);
            break;
        }
        case QEvent::Show:
        case QEvent::Resize:
            // A window shown or resized draws itself anew; until it has, the screen shows
            // something else there (nothing, or its old layout). A move alone draws nothing.
            if (widget->isWindow())
                m_windowChanged.insert(widget, ++m_sequence);
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool windowPainted(const QWidget* window) const
    {
        const qint64 painted = m_windowPainted.value(window, 0);
        return painted > 0 && painted > m_windowChanged.value(window, 0);
    }

    QByteArray answer(const QString& request)
    {
        const ProbeWindowPainted painted = [this](const QWidget* window) { return windowPainted(window); };
        const QString command = request.section(u' ', 0, 0);
        const QString argument = request.section(u' ', 1);
        QJsonValue value;
        if (command == u"find") {
            for (QWidget* widget : probeVisibleNamedWidgets()) {
                if (widget->objectName() == argument) {
                    value = probeDescribe(widget, painted);
                    break;
                }
            }
        } else if (command == u"widgets") {
            QJsonArray all;
            for (QWidget* widget : probeVisibleNamedWidgets())
                all.append(probeDescribe(widget, painted));
            value = all;
        } else if (command == u"stall") {
            if (argument == u"start") {
                m_stall = std::make_unique<KorvaneStallMeter>();
            } else if (m_stall) {
                value = m_stall->longest();
                if (argument == u"stop")
                    m_stall.reset();
            }
        } else if (command == u"focus") {
            value = probeFocus(painted);
        } else if (command == u"tray") {
            value = trayGeometry(painted);
        } else if (command == u"painted") {
            const auto it = m_firstPaint.constFind(argument);
            if (it != m_firstPaint.cend() && m_startOffset >= 0)
                value = it.value();
        } else {
            value = QJsonObject{{u"error"_s, u"unknown request: "_s + command}};
        }
        if (value.isObject())
            return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        if (value.isArray())
            return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        if (value.isDouble())
            return QByteArray::number(value.toInteger());
        return "null";
    }

    // Qt docks an XEmbed tray icon as a top-level widget of its own; other trays report the
    // icon's place through QSystemTrayIcon::geometry().
    static QJsonValue trayGeometry(const ProbeWindowPainted& painted)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) {
                QJsonObject object = probeDescribe(widget, painted);
                object.insert(u"name"_s, u"tray"_s);
                return object;
            }
        }
        QList<QObject*> roots;
        for (QWidget* widget : QApplication::topLevelWidgets())
            roots.append(widget);
        roots.append(qApp);
        for (QObject* root : std::as_const(roots)) {
            for (QSystemTrayIcon* icon : root->findChildren<QSystemTrayIcon*>()) {
                const QRect place = icon->geometry();
                if (icon->isVisible() && place.isValid())
                    return QJsonObject{{u"name"_s, u"tray"_s}, {u"x"_s, place.x()}, {u"y"_s, place.y()},
                                       {u"w"_s, place.width()}, {u"h"_s, place.height()}};
            }
        }
        return QJsonValue();
    }

    QLocalServer m_server;
    QElapsedTimer m_clock;
    qint64 m_startOffset = -1;
    QHash<QString, qint64> m_firstPaint;
    // Per window, the order of its last paint and of its last show or resize. A window that is
    // gone may leave its entry; a new one at the same address is shown before it is painted.
    qint64 m_sequence = 0;
    QHash<const QWidget*, qint64> m_windowPainted;
    QHash<const QWidget*, qint64> m_windowChanged;
    std::unique_ptr<KorvaneStallMeter> m_stall;
};

void korvaneTestProbeStart()
{
    const QString path = qEnvironmentVariable("KORVANE_PROBE_SOCKET");
    // Only a widget application has anything to report (the stand-in service and helper
    // programs inherit the environment too).
    if (path.isEmpty() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    // The application's own children (the service, desktop tools) run without the probe.
    qunsetenv("KORVANE_PROBE_SOCKET");
    qunsetenv("LD_PRELOAD");
    // It lives as long as the application object: a child of it.
    (new KorvaneTestProbe(path))->setParent(qApp);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(korvaneTestProbeStart)

// The yardstick for the tray benchmarks: the least a Qt tray application costs. A tray icon and,
// on a click on it, a popover-like window with a few labels under the icon. It links the same Qt
// modules as korvane-tray (Widgets, Network, DBus), so both pay the same loading and relocation.
// It talks to nobody and runs no timer.

#include <QApplication>
#include <QDBusConnection>
#include <QHostAddress>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QIcon bareTrayIcon()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(239, 123, 51));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(3, 3, 16, 16));
    return QIcon(pixmap);
}

class BarePopover final : public QWidget {
public:
    BarePopover() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    {
        setObjectName(u"popover"_s);
        setWindowTitle(u"Bare tray"_s);
        setAttribute(Qt::WA_NoMouseReplay);
        setFixedWidth(796);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 18, 18, 18);
        const QStringList texts = {u"Bare tray"_s, u"One"_s, u"Two"_s, u"Three"_s};
        for (qsizetype i = 0; i < texts.size(); ++i) {
            auto* label = new QLabel(texts[i], this);
            label->setObjectName(u"bare.row:"_s + QString::number(i));
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
    }

    void showUnder(const QRect& icon)
    {
        adjustSize();
        QScreen* screen = QGuiApplication::screenAt(icon.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        QPoint topLeft(icon.center().x() - width() / 2, icon.bottom() + 6);
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height() + 1)));
        move(topLeft);
        show();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"BareTray"_s);
    QApplication::setQuitOnLastWindowClosed(false);

    // Keep the two modules korvane-tray also links in this process's image.
    const bool busHere = QDBusConnection::sessionBus().isConnected();
    const QHostAddress loopback(QHostAddress::LocalHost);
    if (!busHere && loopback.isNull())
        return 2;

    BarePopover popover;
    QSystemTrayIcon icon(bareTrayIcon());
    icon.setToolTip(u"Bare tray"_s);
    QObject::connect(&icon, &QSystemTrayIcon::activated, &popover, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (popover.isVisible())
            popover.hide();
        else
            popover.showUnder(icon.geometry());
    });
    icon.setVisible(true);
    return QApplication::exec();
}

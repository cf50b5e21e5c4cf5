#pragma once

#include "KorvaneMenuBarImage.h"

#include <QObject>

#include <memory>
#include <optional>

class KorvanePortalColorScheme;

// What the desktop tells of the bar the tray icon sits on. An XEmbed tray may publish its colours
// on its manager window (_NET_SYSTEM_TRAY_COLORS): its foreground is then the bar's own. Else
// the desktop's colour scheme (read from the settings portal, which follows the desktop's
// "prefer dark" setting) gives a guess; else the application's palette does. Reading never
// waits on a process: the tray's property is a round trip on Qt's own X connection, the portal
// is asked asynchronously. Both are watched: the property on the manager window (a change, the
// window's end, a new manager announcing itself) and the portal's SettingChanged signal. Main
// thread.
class KorvaneTrayBarColors final : public QObject {
    Q_OBJECT

public:
    explicit KorvaneTrayBarColors(QObject* parent = nullptr);
    ~KorvaneTrayBarColors() override;

    // The bar as best known, the palette's guess last.
    KorvaneTrayBar bar(const QPalette& palette) const;
    // Reads the tray's colours again (a tray restarted, a theme changed, the icon shown), and
    // watches the tray's manager window again where Qt's tray code has replaced the watch.
    void reread();

    // The foreground of a _NET_SYSTEM_TRAY_COLORS value: twelve 16-bit channels, foreground
    // first; none when the value is short.
    static std::optional<QColor> foregroundFromTrayColors(const QList<quint32>& values);

signals:
    void changed();

private:
    class TrayWatch;

    void scheduleReread();

    std::unique_ptr<TrayWatch> m_trayWatch;
    bool m_rereadScheduled = false;
    std::optional<QColor> m_trayForeground;
    KorvanePortalColorScheme* m_scheme = nullptr;
};

#pragma once

#include "KorvaneMenuBarIcon.h"
#include "KorvaneMenuBarImage.h"
#include "KorvaneMenuView.h"
#include "KorvaneShellViews.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <optional>

class KorvaneAppPreferences;
class KorvaneMenuPresentation;
class KorvaneStore;
class KorvaneTrayBarColors;
class QMenu;
class QScreen;

// The tray as the status item uses it, so tests can stand in for the desktop's tray.
class KorvaneTrayIconing : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setVisible(bool visible) = 0;
    // The icon's rectangle on the screen; empty when the tray does not tell.
    virtual QRect geometry() const = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
};

// The desktop's tray through QSystemTrayIcon (StatusNotifierItem or XEmbed).
class KorvaneSystemTrayIcon final : public KorvaneTrayIconing {
    Q_OBJECT

public:
    explicit KorvaneSystemTrayIcon(QObject* parent = nullptr);
    void setIcon(const QIcon& icon) override { m_icon.setIcon(icon); }
    void setToolTip(const QString& text) override { m_icon.setToolTip(text); }
    void setVisible(bool visible) override { m_icon.setVisible(visible); }
    QRect geometry() const override { return m_icon.geometry(); }

private:
    QSystemTrayIcon m_icon;
};

// The popover's window: a frameless popup that closes when the user clicks or focuses elsewhere.
class KorvanePopoverWindow : public QWidget {
    Q_OBJECT

public:
    explicit KorvanePopoverWindow(QWidget* parent = nullptr);

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;
};

// The application's tray icon and the popover that opens from it. The icon follows the store's
// menu-bar state and pulse (one redraw per burst of store changes; each pulse step repaints the
// icon alone) and the palette; its tool tip is "Korvane — " and the status title. A click opens
// or closes the popover; a right-click (or a control-click) opens a small menu. The popover is
// sized to its content within the screen and placed under the icon (over it at the bottom of
// the screen), else at the cursor. Opening it starts a refresh. Main thread.
class KorvaneStatusItemController final : public QObject, public KorvaneStatusItem {
    Q_OBJECT

public:
    static constexpr int popoverWidth = KorvaneMenuView::popoverWidth;
    // The gap between the icon and the popover.
    static constexpr int popoverGap = 4;
    // How long after the popover closed itself a click on the icon is taken as the click that
    // closed it, not as a new one.
    static constexpr int reopenGuardMilliseconds = 350;

    KorvaneStatusItemController(KorvaneStore& store, KorvaneAppPreferences& preferences, KorvanePresenters presenters,
                                KorvaneStatusItemActions actions,
                                std::unique_ptr<KorvaneTrayIconing> tray = nullptr, QObject* parent = nullptr);
    ~KorvaneStatusItemController() override;

    bool isPopoverShown() const override;
    void invalidate() override;

    // The first menu item's title: "Open Options…", with the settings shortcut's title in
    // parentheses when one is set.
    static QString optionsMenuTitle(const KorvaneAppPreferences& preferences);
    // Where a popover of `size` goes for an icon at `anchor` on a screen whose available area is
    // `available`: centred under the icon, over it when it does not fit below, kept inside.
    static QRect popoverGeometry(const QRect& anchor, const QSize& size, const QRect& available);

    // What a tray activation does; public for tests that stand in for the tray.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    void togglePopover();
    void showPopover();
    void closePopover();
    void showContextMenu(const QPoint& position);

    KorvaneMenuPresentation* presentation() const { return m_presentation; }
    KorvanePopoverWindow* popover() const { return m_popover; }
    KorvaneMenuView* menuView() const { return m_menuView; }
    QMenu* contextMenu() const { return m_menu; }
    KorvaneTrayIconing* tray() const { return m_tray.get(); }
    // The screen the popover is measured for and placed on: that of the icon, else of the
    // cursor, else the primary one. Tests may choose an available area instead.
    void setAvailableGeometryForTesting(std::optional<QRect> available) { m_testAvailable = available; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateStatusButton();
    void updateIcon();
    void scheduleIconUpdate();
    void scheduleStoreDrivenUpdate();
    void updatePopoverLayout();
    void fitPopoverToContent();
    QRect anchorRect() const;
    std::optional<QRect> availableGeometry() const;

    QPointer<KorvaneStore> m_store;
    KorvaneAppPreferences* m_preferences;
    KorvaneStatusItemActions m_actions;
    std::unique_ptr<KorvaneTrayIconing> m_tray;
    KorvaneMenuPresentation* m_presentation = nullptr;
    KorvanePopoverWindow* m_popover = nullptr;
    KorvaneMenuView* m_menuView = nullptr;
    QMenu* m_menu = nullptr;
    KorvaneTrayBarColors* m_barColors = nullptr;
    bool m_storeUpdateScheduled = false;
    bool m_iconUpdateScheduled = false;
    // What the tray shows now. Most store changes (a refresh that finds nothing new, an
    // activity-log line) leave the icon and the tool tip as they are; redrawing them would
    // paint a dozen images and repaint the tray for nothing.
    struct DrawnIcon {
        KorvaneMenuBarIcon state;
        double pulse;
        KorvaneTrayBar bar;
        bool operator==(const DrawnIcon&) const = default;
    };
    std::optional<DrawnIcon> m_drawnIcon;
    std::optional<QString> m_shownToolTip;
    bool m_invalidated = false;
    QElapsedTimer m_sinceHidden;
    std::optional<QRect> m_testAvailable;
};

#pragma once

#include "KorvaneGlobalShortcut.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

// Owns the one system-wide shortcut that opens the settings window.
//
// On X11 (also XWayland, when the application runs on Qt's xcb platform) the shortcut is a passive
// key grab on the root window, made on Qt's own X connection: one grab for the combination itself
// and one for each combination of it with NumLock and CapsLock, so that the lock keys never switch
// the shortcut off. A grab that the X server refuses (another client holds the combination) leaves
// no shortcut and nothing half-grabbed, and is announced (shortcutTaken()); the next
// registerShortcut tries again.
//
// Without X11 (a Wayland session, the offscreen platform, no display) there is no global shortcut:
// registerShortcut always returns false and unavailableReason() says why, in one line for the
// activity log. Everything else works as usual. Confined to the main thread.
class KorvaneGlobalHotKeyController : public QObject {
    Q_OBJECT

public:
    explicit KorvaneGlobalHotKeyController(QObject* parent = nullptr);
    ~KorvaneGlobalHotKeyController() override;

    // Called on the main thread, on a later turn of the event loop, when the shortcut is pressed.
    std::function<void()> onTrigger;

    // Replaces the registration with `shortcut` (none: no shortcut). Returns whether one is registered now.
    // While suspended, a shortcut that could be grabbed counts as registered: its grab is made
    // when resume() is called.
    bool registerShortcut(const std::optional<KorvaneGlobalShortcut>& shortcut);
    bool hasHotKey() const;

    // While suspended (the shortcut recorder is recording) the grab is released; resume() restores it.
    // Both may be called any number of times; only the first suspend() and the first resume() after
    // it act. A grab that another client took in the meantime leaves no shortcut after resume().
    void suspend();
    void resume();
    bool isSuspended() const { return m_suspended; }

    // The X server time of the last key press that triggered the shortcut (0: none yet). Qt's own
    // X11 time is this press's time (or later) when onTrigger runs, so a window that is shown or
    // activated from onTrigger carries it and the window manager brings it to the front even
    // while another application is active.
    quint32 lastTriggerTimestamp() const { return m_lastTriggerTimestamp; }

    // Empty when global shortcuts are possible in this process; otherwise one sentence saying why
    // they are not, for the activity log (the application logs it once, prefixed "[APP] ").
    // Needs the application object to exist.
    static QString unavailableReason();
    // The combination another client holds, as the last refused grab found it, until a grab is
    // granted again.
    const std::optional<KorvaneGlobalShortcut>& takenShortcut() const { return m_refused; }
    // The one line the activity log gets when the shortcut is not there because another client
    // holds its combination (the application prefixes it "[APP] ").
    static QString takenReason(const KorvaneGlobalShortcut& shortcut);

signals:
    // A grab was refused because another client holds the combination; once, until a grab of
    // ours is granted again (registerShortcut() or resume()).
    void shortcutTaken(const KorvaneGlobalShortcut& shortcut);

private:
    class NativeFilter;
    struct Grab;

    bool grab(const Grab& wanted);
    void ungrab(const Grab& held);
    bool handleKeyPress(const void* event);
    void trigger();

    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<NativeFilter> m_filter;
    std::unique_ptr<Grab> m_registration;
    bool m_suspended = false;
    quint32 m_lastTriggerTimestamp = 0;
    std::optional<KorvaneGlobalShortcut> m_refused;
};

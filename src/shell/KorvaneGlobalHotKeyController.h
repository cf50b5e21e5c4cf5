#pragma once
#include "KorvaneGlobalShortcut.h"
#include <QObject>
#include <functional>
#include <optional>
// Owns the one system-wide shortcut that opens the settings window.
class KorvaneGlobalHotKeyController : public QObject {
    Q_OBJECT
public:
    explicit KorvaneGlobalHotKeyController(QObject* parent = nullptr);
    ~KorvaneGlobalHotKeyController() override;
    // Called on the main thread, on a later turn of the event loop, when the shortcut is pressed.
    std::function<void()> onTrigger;
    // Replaces the registration with `shortcut` (none: no shortcut). Returns whether one is registered now.
    bool registerShortcut(const std::optional<KorvaneGlobalShortcut>& shortcut);
    bool hasHotKey() const;
    // While suspended (the shortcut recorder is recording) the grab is released; resume() restores it.
    void suspend();
    void resume();
};

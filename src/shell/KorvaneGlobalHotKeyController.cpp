#include "KorvaneGlobalHotKeyController.h"

// Until the key grab lands, no shortcut is ever registered.

KorvaneGlobalHotKeyController::KorvaneGlobalHotKeyController(QObject* parent) : QObject(parent) { }

KorvaneGlobalHotKeyController::~KorvaneGlobalHotKeyController() = default;

bool KorvaneGlobalHotKeyController::registerShortcut(const std::optional<KorvaneGlobalShortcut>&)
{
    return false;
}

bool KorvaneGlobalHotKeyController::hasHotKey() const
{
    return false;
}

void KorvaneGlobalHotKeyController::suspend() { }

void KorvaneGlobalHotKeyController::resume() { }

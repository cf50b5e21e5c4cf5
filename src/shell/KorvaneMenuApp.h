#pragma once

#include "KorvaneMenuAppDelegate.h"

#include <QString>

#include <functional>

// The process entry of the tray application.
class KorvaneMenuApp {
public:
    // Runs the application and returns the process's exit status. `options` is asked once the
    // application object exists; empty: the real application.
    //
    // In order: the windowing platform (below), the application object (it never quits when its
    // last window closes), the termination signals, the one-copy-per-session check (a later copy
    // asks the first to show its settings window and returns 0), the delegate, its launch
    // sequence, and the event loop until the quit road ends it.
    static int run(int argc, char** argv, const std::function<KorvaneApplicationOptions()>& options = {});

    // On a Wayland session, when the user has not chosen a platform (QT_QPA_PLATFORM unset) and
    // an X display is reachable, the application runs on X11 through XWayland: only there can the
    // popover be placed under the tray icon and a global shortcut be grabbed. Returns whether it
    // chose X11. Call before the application object exists.
    static bool choosePlatform();

    // Whether a local X display (":N", ":N.S", "unix:N") accepts connections.
    static bool isLocalXDisplayReachable(const QString& display);
};

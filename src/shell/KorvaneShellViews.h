#pragma once

#include "KorvaneLoginPrompt.h"
#include "KorvaneRouterRestartPrompt.h"
#include "KorvaneSettingsSelection.h"

#include <functional>
#include <memory>
#include <optional>

class KorvaneAppPreferences;
class KorvaneGlobalHotKeyController;
class KorvaneStore;
class KorvaneUpdating;
class QWidget;

// The windows and panels the application process drives, each behind a small interface, so the
// process (KorvaneMenuAppDelegate) is the same whichever views a build or a test plugs in.
// Every presenter is called on the main thread and never fails.

// The commands the status item hands back to the application.
struct KorvaneStatusItemActions {
    // Opens the settings window on the page it shows.
    std::function<void()> openSettings;
    // Opens the settings window on this page.
    std::function<void(const KorvaneSettingsSelection&)> openSettingsSection;
    // Asks the user to confirm quitting.
    std::function<void()> requestQuit;
};

// The tray icon with its popover.
class KorvaneStatusItem {
public:
    virtual ~KorvaneStatusItem() = default;
    virtual bool isPopoverShown() const = 0;
    // Closes the popover and removes the icon; afterwards it shows and reacts to nothing.
    virtual void invalidate() = 0;
};

// The one settings window.
class KorvaneSettingsWindowPresenting {
public:
    virtual ~KorvaneSettingsWindowPresenting() = default;
    // The window, once it has been created.
    virtual QWidget* window() const = 0;
    // Brings the window forward, creating it on first use. The page asked for, if any, is already
    // in the store's requestedSettingsSection.
    virtual void showWindow() = 0;
    // Before the user's quit: `quit` runs once nothing the user typed into the window would be
    // lost, at once when the window holds no unsaved input, or after the user chose to discard
    // it. A user who keeps editing finds the window forward on the page that holds the input, and
    // `quit` never runs.
    virtual void askBeforeQuitting(std::function<void()> quit) { quit(); }
};

// The login-approval panel: shows one login prompt of the store at a time.
// A panel that the user closes withdraws only its own prompt (store.dismissLoginPrompt(its id)),
// so a panel that closes late never removes a newer prompt.
class KorvaneLoginPromptPresenting {
public:
    virtual ~KorvaneLoginPromptPresenting() = default;
    // Closes the panel shown, if any, and shows `prompt` in a new one.
    virtual void present(KorvaneStore& store, const KorvaneLoginPrompt& prompt) = 0;
    // Closes the panel shown, if any, and forgets it; without one, nothing happens.
    virtual void closeShown() = 0;
};

// The restart-router panel, with the same rules for the store's router-restart prompt
// (store.dismissRouterRestartPrompt(its id)).
class KorvaneRestartRouterPresenting {
public:
    virtual ~KorvaneRestartRouterPresenting() = default;
    virtual void present(KorvaneStore& store, const KorvaneRouterRestartPrompt& prompt) = 0;
    virtual void closeShown() = 0;
};

// The quit confirmation. `confirm` is the application's quit road; the panel calls it once when
// the user confirms (the application closes the panel itself before it quits).
class KorvaneQuitConfirmationPresenting {
public:
    virtual ~KorvaneQuitConfirmationPresenting() = default;
    virtual void present(KorvaneStore& store, std::function<void()> confirm) = 0;
    virtual void closeShown() = 0;
    // Whether a panel is open (not cancelled or closed since it was presented).
    virtual bool isShown() const = 0;
    // Makes the open panel show that the quit it confirmed waits for changes being saved, and
    // brings it forward; it can still be cancelled (isShown() then says so), and confirms nothing
    // more. Once the store is quitting it shows that Korvane is stopping.
    virtual void showSavingChanges() = 0;
};

// The new-connection wizard and the route-diagnostics panel, which the popover and the settings
// window open.
class KorvaneNewProfilePresenting {
public:
    virtual ~KorvaneNewProfilePresenting() = default;
    virtual void present(KorvaneStore& store) = 0;
    // Before the user's quit, as the settings window's: `quit` runs once nothing typed into the
    // open wizard would be lost, at once when it holds nothing, or after the user chose to
    // discard it; a user who keeps editing finds the wizard forward, and `quit` never runs.
    virtual void askBeforeQuitting(std::function<void()> quit) { quit(); }
};

class KorvaneDiagnosticsPresenting {
public:
    virtual ~KorvaneDiagnosticsPresenting() = default;
    virtual void present(KorvaneStore& store) = 0;
};

// The panels, shared by everything that opens them.
struct KorvanePresenters {
    std::shared_ptr<KorvaneLoginPromptPresenting> loginPrompt;
    std::shared_ptr<KorvaneRestartRouterPresenting> restartRouter;
    std::shared_ptr<KorvaneQuitConfirmationPresenting> quitConfirmation;
    std::shared_ptr<KorvaneNewProfilePresenting> newProfile;
    std::shared_ptr<KorvaneDiagnosticsPresenting> diagnostics;
};

// Everything the application shows, as one value the application is built with.
struct KorvaneShellViews {
    // The status item, made at launch. None: this desktop has no tray, and the application opens
    // its settings window at launch instead.
    std::function<std::unique_ptr<KorvaneStatusItem>(KorvaneStore&, KorvaneAppPreferences&, const KorvanePresenters&,
                                                     KorvaneStatusItemActions)>
        makeStatusItem;
    // The settings window's presenter, made the first time the window is asked for. The global
    // shortcut's controller is none where the application has none.
    std::function<std::unique_ptr<KorvaneSettingsWindowPresenting>(
        KorvaneStore&, KorvaneAppPreferences&, KorvaneUpdating&, const KorvanePresenters&, KorvaneGlobalHotKeyController*)>
        makeSettingsWindow;
    KorvanePresenters presenters;

    // The views of this build: the settings window, and for a part that is not built yet a
    // presenter that shows nothing.
    static KorvaneShellViews standard();
    // Fills every part left empty with one that shows nothing.
    KorvaneShellViews completed() const;
};

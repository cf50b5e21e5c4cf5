/*
 * Connects the application's view interfaces to the concrete presenters and assembles them into
 * one KorvaneShellViews value. The panel classes forward each call to a presenter they hold by
 * value, while the No... classes accept the same calls and do nothing. standard() sets the five
 * panels and the status item factory, then passes the result through completed(), which fills
 * whatever is still empty. Callers therefore reach every part through its interface without
 * testing for a missing presenter or factory.
 */
#include "KorvaneShellViews.h"

#include "KorvaneDiagnosticsPresenter.h"
#include "KorvaneLoginPromptPresenter.h"
#include "KorvaneNewProfilePresenter.h"
#include "KorvaneQuitConfirmationPresenter.h"
#include "KorvaneRestartRouterPresenter.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStatusItemController.h"

#include <QSystemTrayIcon>

namespace {

// The parts that show nothing, for the places whose windows are not built (or not wanted).
class NoLoginPrompt final : public KorvaneLoginPromptPresenting {
public:
    void present(KorvaneStore&, const KorvaneLoginPrompt&) override { }
    void closeShown() override { }
};

class NoRestartRouter final : public KorvaneRestartRouterPresenting {
public:
    void present(KorvaneStore&, const KorvaneRouterRestartPrompt&) override { }
    void closeShown() override { }
};

class NoQuitConfirmation final : public KorvaneQuitConfirmationPresenting {
public:
    // The callback is dropped without being called, so with this presenter a request to confirm
    // quitting neither shows a panel nor quits.
    void present(KorvaneStore&, std::function<void()>) override { }
    void closeShown() override { }
    // Stays false even straight after present(), because no panel is ever opened here.
    bool isShown() const override { return false; }
    void showSavingChanges() override { }
};

// The panels of this build behind the application's seams.
class LoginPromptPanel final : public KorvaneLoginPromptPresenting {
public:
    void present(KorvaneStore& store, const KorvaneLoginPrompt& prompt) override { m_presenter.present(store, prompt); }
    void closeShown() override { m_presenter.dismiss(); }

private:
    KorvaneLoginPromptPresenter m_presenter;
};

class RestartRouterPanel final : public KorvaneRestartRouterPresenting {
public:
    void present(KorvaneStore& store, const KorvaneRouterRestartPrompt& prompt) override
    {
        m_presenter.present(store, prompt);
    }
    void closeShown() override { m_presenter.dismiss(); }

private:
    KorvaneRestartRouterPresenter m_presenter;
};

class QuitConfirmationPanel final : public KorvaneQuitConfirmationPresenting {
public:
    void present(KorvaneStore& store, std::function<void()> confirm) override
    {
        m_presenter.present(store, std::move(confirm));
    }
    void closeShown() override { m_presenter.dismiss(); }
    // Asked of the presenter each time rather than remembered here, so the answer cannot drift
    // from the presenter's own state.
    bool isShown() const override { return m_presenter.isShown(); }
    void showSavingChanges() override { m_presenter.showSavingChanges(); }

private:
    KorvaneQuitConfirmationPresenter m_presenter;
};

class NoNewProfile final : public KorvaneNewProfilePresenting {
public:
    // askBeforeQuitting() is left to the interface's default, which runs `quit` at once: without a
    // wizard there is no typed input to lose.
    void present(KorvaneStore&) override { }
};

// The new-connection wizard's panel.
class NewProfilePanels final : public KorvaneNewProfilePresenting {
public:
    void present(KorvaneStore& store) override { m_presenter.present(store); }
    // This override is needed because the inherited default would run `quit` at once, even over an
    // open wizard that holds input.
    void askBeforeQuitting(std::function<void()> quit) override { m_presenter.askBeforeQuitting(std::move(quit)); }

private:
    KorvaneNewProfilePresenter m_presenter;
};

class NoDiagnostics final : public KorvaneDiagnosticsPresenting {
public:
    void present(KorvaneStore&) override { }
};

// The one "Diagnose route" panel, reused while it is open.
class DiagnosticsPanelPresenter final : public KorvaneDiagnosticsPresenting {
public:
    void present(KorvaneStore& store) override { m_presenter.present(store); }

private:
    KorvaneDiagnosticsPresenter m_presenter;
};

} // namespace

KorvaneShellViews KorvaneShellViews::standard()
{
    // The tray item with its popover where the desktop has a tray, the settings window, the
    // login, restart-router, quit, new-connection and diagnostics panels.
    KorvaneShellViews views;
    views.presenters.loginPrompt = std::make_shared<LoginPromptPanel>();
    views.presenters.restartRouter = std::make_shared<RestartRouterPanel>();
    views.presenters.quitConfirmation = std::make_shared<QuitConfirmationPanel>();
    views.presenters.newProfile = std::make_shared<NewProfilePanels>();
    views.presenters.diagnostics = std::make_shared<DiagnosticsPanelPresenter>();
    views.makeStatusItem = [](KorvaneStore& store, KorvaneAppPreferences& preferences, const KorvanePresenters& presenters,
                              KorvaneStatusItemActions actions) -> std::unique_ptr<KorvaneStatusItem> {
        // The tray is looked up when the factory is called, not when standard() builds it. A null
        // result is a valid answer, so the caller must test for it.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return nullptr;
        return std::make_unique<KorvaneStatusItemController>(store, preferences, presenters, std::move(actions));
    };
    // makeSettingsWindow has not been set above; completed() supplies it.
    return views.completed();
}

KorvaneShellViews KorvaneShellViews::completed() const
{
    // The work is done on a copy, so the original keeps its empty parts. Presenters already set
    // are shared with the copy, not duplicated, since the members are shared pointers.
    KorvaneShellViews views = *this;
    // Calling an empty std::function throws, so a missing factory becomes one that returns null,
    // the same result as on a desktop without a tray.
    if (!views.makeStatusItem) {
        views.makeStatusItem = [](KorvaneStore&, KorvaneAppPreferences&, const KorvanePresenters&,
                                  KorvaneStatusItemActions) -> std::unique_ptr<KorvaneStatusItem> { return nullptr; };
    }
    // Unlike the other parts, a missing settings window gets the real one. A caller that wants
    // none has to set its own factory.
    if (!views.makeSettingsWindow) {
        views.makeSettingsWindow = [](KorvaneStore& store, KorvaneAppPreferences& preferences, KorvaneUpdating& updater,
                                      const KorvanePresenters& presenters, KorvaneGlobalHotKeyController* hotKeys)
            -> std::unique_ptr<KorvaneSettingsWindowPresenting> {
            return std::make_unique<KorvaneSettingsWindow>(store, preferences, updater, presenters, hotKeys);
        };
    }
    // Each presenter is tested on its own: a value with only loginPrompt set keeps it and gains
    // four silent ones. A second completed() finds nothing empty and replaces nothing.
    if (!views.presenters.loginPrompt)
        views.presenters.loginPrompt = std::make_shared<NoLoginPrompt>();
    if (!views.presenters.restartRouter)
        views.presenters.restartRouter = std::make_shared<NoRestartRouter>();
    if (!views.presenters.quitConfirmation)
        views.presenters.quitConfirmation = std::make_shared<NoQuitConfirmation>();
    if (!views.presenters.newProfile)
        views.presenters.newProfile = std::make_shared<NoNewProfile>();
    if (!views.presenters.diagnostics)
        views.presenters.diagnostics = std::make_shared<NoDiagnostics>();
    return views;
}

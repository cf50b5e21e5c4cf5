#include "KorvaneShellViews.h"

#include "KorvaneSettingsWindow.h"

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
    void present(KorvaneStore&, std::function<void()>) override { }
    void closeShown() override { }
};

class NoNewProfile final : public KorvaneNewProfilePresenting {
public:
    void present(KorvaneStore&) override { }
};

class NoDiagnostics final : public KorvaneDiagnosticsPresenting {
public:
    void present(KorvaneStore&) override { }
};

} // namespace

KorvaneShellViews KorvaneShellViews::standard()
{
    // No tray item yet, the settings window, and panels that show nothing.
    return KorvaneShellViews{}.completed();
}

KorvaneShellViews KorvaneShellViews::completed() const
{
    KorvaneShellViews views = *this;
    if (!views.makeStatusItem) {
        views.makeStatusItem = [](KorvaneStore&, KorvaneAppPreferences&, const KorvanePresenters&,
                                  KorvaneStatusItemActions) -> std::unique_ptr<KorvaneStatusItem> { return nullptr; };
    }
    if (!views.makeSettingsWindow) {
        views.makeSettingsWindow = [](KorvaneStore& store, KorvaneAppPreferences& preferences, KorvaneUpdating& updater,
                                      const KorvanePresenters& presenters, KorvaneGlobalHotKeyController* hotKeys)
            -> std::unique_ptr<KorvaneSettingsWindowPresenting> {
            return std::make_unique<KorvaneSettingsWindow>(store, preferences, updater, presenters, hotKeys);
        };
    }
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

#pragma once

#include "KorvaneSettingsPages.h"
#include "KorvaneSettingsWindowView.h"
#include "KorvaneShellViews.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class KorvaneCLICommandLineInstaller;
class KorvaneCommandLineInstall;

// The one settings window: created on first use, hidden (never destroyed) when closed, and
// brought forward with its last page. It opens at contentSize, and the user may make it as small as
// its content's narrowest layout (KorvaneSettingsWindowView::narrowestSize()). Never larger than
// the screen's available area, its frame and title bar included, also after the screens change;
// on a smaller screen the pages are laid out in the window's width and height (their save bars
// stay in sight), and the content scrolls only where they need more room.
class KorvaneSettingsWindow final : public KorvaneSettingsWindowPresenting {
public:
    static constexpr QSize contentSize{1180, 760};

    KorvaneSettingsWindow(KorvaneStore& store, KorvaneAppPreferences& preferences, KorvaneUpdating& updater,
                          const KorvanePresenters& presenters, KorvaneGlobalHotKeyController* hotKeyController,
                          KorvaneSettingsPages pages = KorvaneSettingsPages::standard(),
                          std::shared_ptr<KorvaneCLICommandLineInstaller> installer = nullptr);
    ~KorvaneSettingsWindow() override;

    QWidget* window() const override { return m_window; }
    void showWindow() override;
    void askBeforeQuitting(std::function<void()> quit) override;

    KorvaneSettingsWindowView* view() const { return m_view; }
    KorvaneCommandLineInstall& commandLineInstall() const { return *m_install; }

private:
    KorvanePresenters m_presenters;
    std::unique_ptr<KorvaneCommandLineInstall> m_install;
    QPointer<QWidget> m_window;
    QPointer<KorvaneSettingsWindowView> m_view;
    bool m_shownOnce = false;
};

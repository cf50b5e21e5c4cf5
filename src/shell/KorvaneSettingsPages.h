#pragma once

#include "KorvaneSettingsSelection.h"
#include "KorvaneShellViews.h"

#include <functional>
#include <map>

class KorvaneAppPreferences;
class KorvaneCommandLineInstall;
class KorvaneGlobalHotKeyController;
class KorvaneSettingsWindowView;
class KorvaneStore;
class KorvaneUpdating;
class QWidget;

// What a page of the settings window is built with.
struct KorvaneSettingsPageContext {
    KorvaneStore& store;
    KorvaneAppPreferences& preferences;
    KorvaneUpdating& updater;
    const KorvanePresenters& presenters;
    // None where the application has no global shortcut (tests, the gallery).
    KorvaneGlobalHotKeyController* hotKeyController = nullptr;
    // The command-line install of the whole application; it outlives every page.
    KorvaneCommandLineInstall& commandLineInstall;
    // Moves the window to another page.
    std::function<void(const KorvaneSettingsSelection&)> select;
};

// The one place where pages plug into the settings window: one maker per kind of selection, and
// the profile column shown beside the Profiles pages. A kind without a maker shows a plain
// placeholder. Each page is built afresh every time it is selected, but for one the window kept
// because it held input of its own when it was left (see KorvaneSettingsWindowView).
struct KorvaneSettingsPages {
    using PageMaker = std::function<QWidget*(const KorvaneSettingsPageContext&, const KorvaneSettingsSelection&)>;
    // The column is made once, with the window's view it follows (its selection and selectionChanged()).
    using ColumnMaker = std::function<QWidget*(const KorvaneSettingsPageContext&, KorvaneSettingsWindowView&)>;

    std::map<KorvaneSettingsSelection::Kind, PageMaker> pages;
    ColumnMaker profileColumn;

    // Every page: the profile column, the profile editor, the placeholder for no profile,
    // Tunnels, Publications, Diagnostics, Logs, Feedback, About and Settings.
    static KorvaneSettingsPages standard();
};

// The page shown for a kind that has no page yet.
QWidget* korvaneSettingsPlaceholderPage(const KorvaneSettingsSelection& selection);

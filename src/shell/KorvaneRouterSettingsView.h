#pragma once

#include "KorvaneCoalescedUpdate.h"

#include "KorvaneRouterSettingsDraft.h"
#include "KorvaneUnsavedInput.h"

#include <QWidget>

#include <functional>
#include <optional>

class KorvaneAppPreferences;
class KorvaneClampedLabel;
class KorvaneCommandLineInstall;
class KorvaneFormField;
class KorvaneGlobalHotKeyController;
class KorvaneLabel;
class KorvaneProminentButton;
class KorvaneSaveKeyboard;
class KorvaneStore;
class KorvaneSwitch;
class QAbstractButton;
class QPushButton;
class QScrollArea;
class QShortcut;

// The settings window's "Settings" page: one scrolling column of the "App", "Command Line",
// "Local listeners" and "Profile defaults" sections, and below it the save bar, which stays in
// view. The router fields edit the store's router draft in place; saving, validation and the
// message line belong to the store. The page also applies the automatic-PAC preference each time
// its switch changes. Ctrl+S saves while the page has the focus and "Save Changes" is enabled; a
// save leaves the keyboard on the field the user changed last (KorvaneSaveKeyboard).
//
// objectNames: "settings.page", "settings.launchAtLogin", "settings.startServiceOnLaunch",
// "settings.autoConfigurePAC" (the switches), "settings.loginItemError", "settings.serviceRow",
// "settings.startService", "settings.cli.status", "settings.cli.result", "settings.cli.install",
// "settings.router:<draft field>", "settings.saveBar.changedElsewhere" (the notice that names the
// router fields the user left that changed elsewhere under the user's changes, which now show the
// new values), "settings.saveBar.message", "settings.revert", "settings.save".
class KorvaneRouterSettingsView final : public QWidget, public KorvaneUnsavedInput {
    Q_OBJECT

public:
    KorvaneRouterSettingsView(KorvaneStore& store, KorvaneAppPreferences& preferences,
                              KorvaneCommandLineInstall& commandLineInstall,
                              KorvaneGlobalHotKeyController* hotKeyController, QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return m_scroll; }
    KorvaneFormField* routerField(const QString& key) const;
    // The router form differs from the saved router settings.
    bool holdsUnsavedInput() const override;
    bool holdsUnsentInput() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildAppSection();
    QWidget* buildCommandLineSection();
    QWidget* buildListenersSection();
    QWidget* buildProfileDefaultsSection();
    QWidget* buildSaveBar();
    QWidget* routerField(const QString& key, const QString& title, const QString& subtitle,
                         QString KorvaneRouterSettingsDraft::*field);
    // Scrolls the line that says a setting could not be saved into view.
    void showErrorLine();
    void scheduleUpdate();
    void updateFromModel();
    void applyShortcutRowLook();
    // Saves the router draft: from `button`, or from the shortcut.
    void save(QAbstractButton* button);

    KorvaneStore& m_store;
    KorvaneAppPreferences& m_preferences;
    KorvaneCommandLineInstall& m_install;
    KorvaneGlobalHotKeyController* m_hotKeyController;

    QScrollArea* m_scroll = nullptr;
    KorvaneSwitch* m_launchAtLogin = nullptr;
    KorvaneSwitch* m_startService = nullptr;
    KorvaneSwitch* m_autoPAC = nullptr;
    QWidget* m_shortcutRow = nullptr;
    QWidget* m_errorBlock = nullptr;
    KorvaneLabel* m_errorLine = nullptr;
    QWidget* m_serviceBlock = nullptr;
    KorvaneLabel* m_serviceDetail = nullptr;
    QPushButton* m_startServiceButton = nullptr;
    // Whether the service row is shown; kept as it is while a router restart runs.
    std::optional<bool> m_serviceRowShown;
    KorvaneLabel* m_cliStatus = nullptr;
    KorvaneLabel* m_cliResult = nullptr;
    KorvaneProminentButton* m_cliButton = nullptr;
    std::vector<std::pair<KorvaneFormField*, QString KorvaneRouterSettingsDraft::*>> m_fields;
    KorvaneLabel* m_changedElsewhere = nullptr;
    KorvaneClampedLabel* m_message = nullptr;
    QPushButton* m_revert = nullptr;
    KorvaneProminentButton* m_save = nullptr;
    QShortcut* m_saveShortcut = nullptr;
    KorvaneSaveKeyboard* m_keyboard = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromModel(); }};
};

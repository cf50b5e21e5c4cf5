#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneProfile.h"
#include "KorvaneSettingsSelection.h"
#include "KorvaneUnsavedInput.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class KorvaneFormField;
class KorvaneProfileAppearancePicker;
class KorvaneProfileDraft;
class KorvaneProfileEditorSaveBar;
class KorvaneProfileHealthBar;
class KorvaneSaveKeyboard;
class KorvaneStore;
class KorvaneSuffixTokenField;
class KorvaneWarningBanner;
class QCheckBox;
class QScrollArea;
class QShortcut;

// The settings window's page for one profile, "Edit Profile": the health bar, the five text
// fields, the name and host-name warnings, "Accept subnet routes", the appearance picker, and
// below the scrolling part the save bar. It edits the store's one profile draft in place (the
// settings window loads it with editProfile() when a profile is selected) and keeps no copy of
// its own. A field is written only when the draft's text differs from what it shows, so typing
// is never disturbed. Ctrl+S saves wherever the focus is in the window that shows the page; a
// save leaves the keyboard in the page on the control the user changed last (KorvaneSaveKeyboard).
//
// `select` moves the settings window to another page; the page uses it only after it deleted
// its profile, to select the first remaining profile in display order (or the Profiles page).
//
// While the store has not read the settings of the profile the window asked for (no
// configuration document read yet), the page shows none of the draft: the health bar shows the
// service's list entry of that profile, a notice says its settings could not be read and why,
// and no save is offered.
//
// objectNames: "profileEditor", "profileEditor.scroll", "profileEditor:<draft field>" for the
// fields ("name", "displayName", "suffixes", "ipRoutes", "hostname"), "profileEditor.nameWarning",
// "profileEditor.hostnameWarning", "profileEditor.acceptRoutes", "profileEditor.unread",
// "profileEditor.form" (every part that shows the settings), and those of the parts.
class KorvaneProfileEditorView : public QWidget, public KorvaneUnsavedInput {
    Q_OBJECT

public:
    KorvaneProfileEditorView(KorvaneStore& store, std::function<void(const KorvaneSettingsSelection&)> select,
                             QWidget* parent = nullptr);
    ~KorvaneProfileEditorView() override;

    // The service's record of the profile the draft was made from; none for a new draft or
    // while the service has not reported it.
    std::optional<KorvaneProfile> selectedProfile() const;
    // The profile shown has no settings read yet (profileAwaitingSettings() of the store): the
    // page says so in place of its fields and offers no save.
    bool showsUnreadSettings() const;
    // The store's draft differs from the saved profile it was made from.
    bool holdsUnsavedInput() const override;
    bool holdsUnsentInput() const override;

    // Opens the delete confirmation for the profile (what "Delete Profile" does).
    void confirmDeletion(const KorvaneProfile& profile);
    // The open delete confirmation; none without one.
    KorvaneDeleteProfileConfirmationModalView* deleteSheet() const { return m_sheet; }

    KorvaneFormField* nameField() const { return m_name; }
    KorvaneFormField* displayNameField() const { return m_displayName; }
    KorvaneSuffixTokenField* suffixesField() const { return m_suffixes; }
    KorvaneFormField* ipRoutesField() const { return m_ipRoutes; }
    KorvaneFormField* hostnameField() const { return m_hostname; }
    KorvaneWarningBanner* nameWarning() const { return m_nameWarning; }
    KorvaneWarningBanner* hostnameWarning() const { return m_hostnameWarning; }
    KorvaneWarningBanner* unreadBanner() const { return m_unread; }
    // Shown while the profile whose unsaved edits the editor holds is gone from the configuration.
    KorvaneWarningBanner* goneBanner() const { return m_gone; }
    // Shown while fields the user left changed elsewhere under the user's edits, naming them.
    KorvaneWarningBanner* changedElsewhereBanner() const { return m_changedElsewhere; }
    QWidget* form() const { return m_form; }
    QCheckBox* acceptRoutes() const { return m_acceptRoutes; }
    KorvaneProfileAppearancePicker* appearancePicker() const { return m_picker; }
    KorvaneProfileHealthBar* healthBar() const { return m_healthBar; }
    KorvaneProfileEditorSaveBar* saveBar() const { return m_saveBar; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateFromStore();
    void editDraft(const std::function<void(KorvaneProfileDraft&)>& change);

    QPointer<KorvaneStore> m_store;
    std::function<void(const KorvaneSettingsSelection&)> m_select;
    QScrollArea* m_scroll = nullptr;
    KorvaneProfileHealthBar* m_healthBar = nullptr;
    KorvaneWarningBanner* m_unread = nullptr;
    KorvaneWarningBanner* m_gone = nullptr;
    KorvaneWarningBanner* m_changedElsewhere = nullptr;
    QWidget* m_form = nullptr;
    KorvaneFormField* m_name = nullptr;
    KorvaneFormField* m_displayName = nullptr;
    KorvaneSuffixTokenField* m_suffixes = nullptr;
    KorvaneFormField* m_ipRoutes = nullptr;
    KorvaneFormField* m_hostname = nullptr;
    KorvaneWarningBanner* m_nameWarning = nullptr;
    KorvaneWarningBanner* m_hostnameWarning = nullptr;
    QCheckBox* m_acceptRoutes = nullptr;
    KorvaneProfileAppearancePicker* m_picker = nullptr;
    KorvaneProfileEditorSaveBar* m_saveBar = nullptr;
    KorvaneSaveKeyboard* m_keyboard = nullptr;
    QShortcut* m_saveShortcut = nullptr;
    QPointer<KorvaneDeleteProfileConfirmationModalView> m_sheet;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};

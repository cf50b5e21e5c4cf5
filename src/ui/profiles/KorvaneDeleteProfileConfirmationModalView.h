#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneProfile.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class KorvaneLabel;
class KorvaneRuntimeStateIndicator;
class KorvaneStore;
class QAbstractButton;
class QLineEdit;
class QPushButton;

// The sheet that guards the deletion of one profile: the user types the profile's internal name
// (the chip beside the request copies it) before "Delete Profile" is enabled. Confirming asks
// the store to delete exactly this profile; the store refuses when its editor has moved on to
// another profile meanwhile, and the sheet then stays open with the store's sentence in the
// editor's message line. On success `onDeleted` runs, then the sheet closes.
//
// A window-modal dialog, shown with open(). Escape and "Cancel" close it and Return confirms,
// except while the store saves settings (a deletion, a save or a creation): then both buttons
// are disabled, "Deleting profile..." shows with a spinner, and Escape does nothing.
//
// It is sheetWidth wide where the screen has room, else as wide as the screen, and as tall as its
// content at that width; on a shorter screen the content scrolls above the buttons.
//
// objectNames: "deleteProfile", "deleteProfile.chip", "deleteProfile.field", "deleteProfile.cancel",
// "deleteProfile.confirm", "deleteProfile.progress".
class KorvaneDeleteProfileConfirmationModalView : public QDialog {
    Q_OBJECT

public:
    KorvaneDeleteProfileConfirmationModalView(KorvaneStore& store, const KorvaneProfile& profile,
                                              std::function<void()> onDeleted, QWidget* parent = nullptr);

    const KorvaneProfile& profile() const { return m_profile; }

    // Whether the typed text, trimmed, is exactly the profile's name (case-sensitive).
    static bool canDelete(const QString& confirmationText, const QString& profileName);
    bool canDelete() const;

    // Puts the name on the clipboard and shows "Copied" with a checkmark for 1.5 s.
    void copyName();
    bool isCopied() const { return m_copied; }
    // Starts the deletion when the typed name matches and no save runs.
    void deleteProfile();

    QLineEdit* confirmationField() const { return m_field; }
    QAbstractButton* nameChip() const { return m_chip; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* deleteButton() const { return m_delete; }
    QWidget* progressRow() const { return m_progress; }

    static constexpr int sheetWidth = 620;
    static constexpr int copiedMilliseconds = 1500;

public slots:
    // Closing in any way (Cancel, Escape, the window's close button) waits for a running save.
    void reject() override;

private:
    void updateFromStore();

    QPointer<KorvaneStore> m_store;
    KorvaneProfile m_profile;
    std::function<void()> m_onDeleted;
    bool m_copied = false;
    QAbstractButton* m_chip = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_progress = nullptr;
    KorvaneRuntimeStateIndicator* m_spinner = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_delete = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};

#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneEditorSession.h"
#include "KorvaneSSHKeys.h"
#include "KorvaneTunnelDraft.h"
#include "KorvaneUnsavedInput.h"

#include <QDialog>
#include <QFileDialog>
#include <QPointer>

#include <functional>
#include <optional>

class KorvaneFormField;
class KorvaneLabel;
class KorvaneProfileSelector;
class KorvaneProminentButton;
class KorvaneSaveKeyboard;
class KorvaneSettingRow;
class KorvaneStore;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The sheet in which the user adds a tunnel or changes one: a window-modal dialog 540 wide and as
// tall as its content (smaller, and scrolling, on a screen without room for it), which it follows
// as the SSH section or a message comes and goes, over the tunnels page,
// opened with open(). Every control edits the sheet's working copy of a KorvaneTunnelDraft; the
// draft's own checks show as the user types. The tunnel goes direct, or through an SSH bastion
// with the SSH agent, a private key (the keys found in ~/.ssh are offered; "Browse…" picks any
// file) or a password.
//
// "Add Tunnel"/"Save Changes" saves through the store: on success the sheet closes (accepted),
// also when the save first waited for the keyring to store the password: from the moment the
// service holds the tunnel, the sheet is that tunnel's editor and says that its password waits for
// the keyring (which may ask to be unlocked). When the keyring did not store it in time and
// stores it later, an open sheet on that tunnel says so.
// on failure it stays open and shows the store's sentence above the footer. A tunnel that was
// saved but whose password the keyring did not keep is a failure too: the sheet then goes on as
// the editor of the saved tunnel, so saving again retries the password. So it does when the
// service did not answer but the refresh after it found the tunnel saved (the password then
// kept as after an answer); when the refresh did not find it, the sheet stays as it was, the
// password still typed, and any later read of the tunnels that finds it saved as it was sent
// does the same, for as long as the sheet holds that draft unchanged. A read that lists another
// tunnel (other settings) under the name the save took ends it as not saved: the sheet keeps the
// draft and says that a tunnel of that name now exists. "Cancel", Escape and
// the window's close button close it at once (rejected) and write nothing; a save already sent
// then completes in the store, but its result changes nothing on screen.
//
// An edited tunnel follows the service while the sheet is open: each read of the tunnels shows
// what the service holds now in every field the user has not changed (a field the user changed
// keeps its input and its caret), and the notice under the title names the fields that changed
// that way, until a save. When the list no longer holds the tunnel (deleted, renamed, or another
// one made under its name: another profile and target), the notice says it is gone, and a save
// writes nothing.
//
// The sheet never waits for the keyring. Whether a password is stored for an edited password
// tunnel is asked without blocking; until the answer comes the password field says nothing is
// stored (and an empty field still keeps what is stored, the store's rule).
class KorvaneTunnelEditorSheet : public QDialog, public KorvaneUnsavedInput {
    Q_OBJECT

public:
    KorvaneTunnelEditorSheet(KorvaneStore* store, const KorvaneTunnelDraft& draft, QWidget* parent = nullptr);
    ~KorvaneTunnelEditorSheet() override;

    static constexpr int sheetWidth = 540;
    // The height of its content at `width` (the sheet's own by default), the height the sheet
    // takes at that width where the screen has room for it.
    int contentHeight(int width = sheetWidth) const;

    bool isAddMode() const { return !m_draft.originalName.has_value(); }
    const KorvaneTunnelDraft& draft() const { return m_draft; }
    const QString& errorMessage() const { return m_errorMessage; }
    bool isSaving() const { return m_isSaving; }
    // An open sheet holds what was entered into it; while its save is sent, that is on its way
    // (a quit awaits the save), and lost by nothing.
    bool holdsUnsavedInput() const override { return true; }
    bool holdsUnsentInput() const override { return !m_isSaving; }
    const QList<KorvaneSSHKey>& sshKeys() const { return m_sshKeys; }
    // Whether the primary button may save now.
    bool canSave() const;

    // What the message lines show; empty when a line is hidden.
    QString nameMessage() const;
    QString targetMessage() const;
    QString keyHint() const;
    QString passwordHint() const;
    // The notice under the title: the tunnel gone, or the fields changed elsewhere; empty for none.
    QString changeNotice() const;

    // The controls, for tests and the gallery.
    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneProfileSelector* profileSelector() const { return m_profile; }
    KorvaneFormField* nameField() const { return m_name; }
    KorvaneFormField* targetField() const { return m_target; }
    KorvaneSettingRow* sshRow() const { return m_sshRow; }
    QWidget* sshSection() const { return m_sshSection; }
    KorvaneFormField* bastionField() const { return m_bastion; }
    KorvaneFormField* userField() const { return m_user; }
    QAbstractButton* authButton(KorvaneTunnelSSHAuth auth) const;
    QWidget* agentNote() const { return m_agentNote; }
    QWidget* keyChooser() const { return m_keyChooser; }
    QComboBox* keyPicker() const { return m_keyPicker; }
    QPushButton* browseButton() const { return m_browse; }
    QWidget* passwordPart() const { return m_passwordPart; }
    QLineEdit* passwordField() const { return m_password; }
    KorvaneFormField* listenField() const { return m_listen; }
    QWidget* saveErrorLine() const { return m_saveErrorLine; }
    QPushButton* cancelButton() const { return m_cancel; }
    KorvaneProminentButton* primaryButton() const { return m_primary; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The key-file chooser while it is open.
    QFileDialog* keyFileDialog() const { return m_keyDialog; }

    // The primary button's action; the keyboard stays with the field the user changed while the
    // save runs (KorvaneSaveKeyboard).
    void save();
    // "Browse…": opens the key-file chooser.
    void browseForKey();

protected:
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // The sheet's size where the screen has `room` for a window's content: its own width, or the
    // room's where that is narrower, and its content's height at that width.
    QSize sizeIn(QSize room) const;
    // Takes the content's height again (once per turn of the event loop).
    void followContent();
    void refresh();
    void refreshKeyPicker();
    void editDraft(const std::function<void(KorvaneTunnelDraft&)>& change);
    // A save from `button`, or from save().
    void saveFrom(QAbstractButton* button);
    // `savedName`: the name the service holds the tunnel under when `tunnelSaved`;
    // `passwordStored`: the keyring holds its password under that name now; `unanswered`: the
    // service did not answer the save.
    // `sent`: what a save that got no answer sent, which a later read is checked against.
    void finishSave(const std::optional<QString>& error, bool tunnelSaved, const QString& savedName,
                    bool passwordStored, bool unanswered, const std::optional<KorvaneEditableTunnel>& sent);
    // Shows what the service lists now in the fields the user has not changed.
    void followListed();
    // A save that got no answer and was not found saved: a later read of the tunnels that finds
    // it saved as it was sent, or finds another tunnel under its name, ends it, while the sheet
    // still holds that draft.
    void decideUnansweredSave();
    // Sends the draft as it is now through the store: as a new save, or (`foundSaved`) as the end
    // of the save that got no answer and has now been found saved.
    void sendSave(bool foundSaved);
    void learnStoredPassword(bool stored);
    // The save of the tunnel now held under `savedName` goes on as its editor's: the name is the
    // saved one, and what the user changes is measured against what the save sent.
    void becomeSaved(const QString& savedName);
    // The service holds the tunnel and the save waits for the keyring with its password.
    void passwordWaits(const QString& savedName);
    // The keyring stored the password of the tunnel under this name after the save stopped waiting.
    void passwordStoredLate(const QString& tunnelName);

    QPointer<KorvaneStore> m_store;
    KorvaneTunnelDraft m_draft;
    // What the sheet was opened with (or last saved), following the service: a save writes only
    // what the user changed since.
    KorvaneTunnelEditorSession m_session;
    // The tunnel is no longer listed as the one the sheet was opened for.
    bool m_gone = false;
    QString m_errorMessage;
    bool m_isSaving = false;
    KorvaneSaveKeyboard* m_keyboard = nullptr;
    bool m_closed = false;
    // The draft the last save sent.
    KorvaneTunnelDraft m_sentDraft;
    // The draft of a save that got no answer and that no read of the tunnels has found saved
    // yet; dropped once the draft changes.
    std::optional<KorvaneTunnelDraft> m_unansweredDraft;
    // The tunnel that save sent: the user's changes laid onto the tunnel as listed.
    std::optional<KorvaneEditableTunnel> m_unansweredSent;
    QList<KorvaneSSHKey> m_sshKeys;
    bool m_updatingKeyPicker = false;

    KorvaneLabel* m_title = nullptr;
    QWidget* m_noticeLine = nullptr;
    KorvaneLabel* m_notice = nullptr;
    KorvaneProfileSelector* m_profile = nullptr;
    KorvaneFormField* m_name = nullptr;
    QWidget* m_nameMessageLine = nullptr;
    KorvaneLabel* m_nameMessage = nullptr;
    KorvaneFormField* m_target = nullptr;
    QWidget* m_targetMessageLine = nullptr;
    KorvaneSettingRow* m_sshRow = nullptr;
    QWidget* m_sshSection = nullptr;
    KorvaneFormField* m_bastion = nullptr;
    KorvaneFormField* m_user = nullptr;
    QList<QAbstractButton*> m_authButtons;
    QWidget* m_agentNote = nullptr;
    QWidget* m_keyChooser = nullptr;
    QComboBox* m_keyPicker = nullptr;
    QPushButton* m_browse = nullptr;
    KorvaneLabel* m_keyHint = nullptr;
    QWidget* m_passwordPart = nullptr;
    QLineEdit* m_password = nullptr;
    KorvaneLabel* m_passwordHint = nullptr;
    KorvaneFormField* m_listen = nullptr;
    QWidget* m_saveErrorLine = nullptr;
    KorvaneLabel* m_saveError = nullptr;
    QPushButton* m_cancel = nullptr;
    KorvaneProminentButton* m_primary = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_followQueued = false;
    QPointer<QFileDialog> m_keyDialog;

    KorvaneCoalescedUpdate m_update{this, [this] { refresh(); }};
    KorvaneCoalescedUpdate m_decision{this, [this] { decideUnansweredSave(); }};
    KorvaneCoalescedUpdate m_follow{this, [this] { followListed(); }};
};

#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneEditorSession.h"
#include "KorvanePublicationActionResult.h"
#include "KorvanePublicationDraft.h"

#include "KorvaneUnsavedInput.h"

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <functional>

class KorvaneFormField;
class KorvaneLabel;
class KorvaneProfileSelector;
class KorvanePublicationNote;
class KorvaneSaveKeyboard;
class KorvaneSettingRow;
class KorvaneStore;
class QAbstractButton;
class QPushButton;

// The sheet in which the user adds a publication (its draft has no original name) or edits one:
// the profile whose tailnet it is published to, its name, the local service, the tailnet port,
// HTTPS, and for a publication set to reach the public internet the way back to tailnet-only.
// Each problem of the draft shows right under its field and keeps Save disabled; nothing is sent
// while one is shown. Save and delete go through the store, which checks the draft once more; a
// success is handed to `onFinished` (the owner closes the sheet and shows the message), a failure
// stays at the bottom of the form.
//
// While a save or delete runs the sheet cannot be left: Save, Cancel and Delete are disabled, and
// Escape and the window's close button do nothing until the store answers. Otherwise Escape and
// the close button act as Cancel, which asks before discarding a changed draft. An answer that
// arrives after the sheet is gone changes nothing.
//
// A window-modal dialog of fixed size (smaller, and scrolling, on a screen without room for it),
// opened with open(). It never closes itself: its owner closes it from `onFinished` or `onCancel`.
//
// An edited publication follows the service while the sheet is open: each read of the list shows
// what the service holds now in every field the user has not changed (a field the user changed
// keeps its input), and the notice under the title names the fields that changed that way. When
// the list no longer holds the publication (deleted, renamed, or another one made under its name:
// another profile and local service), the notice says it is gone and a save writes nothing.
//
// objectNames: "publicationEditor.title", "publicationEditor.changeNotice", "publicationEditor.serviceNotice",
// "publicationEditor.profile" (the selector), "publicationEditor.profileWarning",
// "publicationEditor.name", "publicationEditor.nameWarning", "publicationEditor.target",
// "publicationEditor.targetWarning", "publicationEditor.port", "publicationEditor.portWarning",
// "publicationEditor.https", "publicationEditor.reachNotice", "publicationEditor.tailnetOnly",
// "publicationEditor.error", "publicationEditor.delete", "publicationEditor.cancel",
// "publicationEditor.save", "publicationEditor.discardDialog", "publicationEditor.deleteDialog".
class KorvanePublicationEditorSheet : public QDialog, public KorvaneUnsavedInput {
    Q_OBJECT

public:
    static constexpr QSize fixedSize{540, 620};

    KorvanePublicationEditorSheet(KorvaneStore& store, const KorvanePublicationDraft& draft,
                                  std::function<void(const QString& message)> onFinished,
                                  std::function<void()> onCancel, QWidget* parent = nullptr);

    const KorvanePublicationDraft& draft() const { return m_draft; }
    const KorvanePublicationDraft& original() const { return m_original; }
    // The notice of the publication gone, or of fields changed elsewhere; empty for none.
    QString changeNotice() const;
    bool isAddMode() const { return !m_original.originalName.has_value(); }
    bool isBusy() const { return m_busy; }
    // An open sheet holds what was entered into it; while its save or delete is sent, that is on
    // its way (a quit awaits the write), and lost by nothing.
    bool holdsUnsavedInput() const override { return true; }
    bool holdsUnsentInput() const override { return !m_busy; }
    const QString& errorMessage() const { return m_errorMessage; }
    // Whether Save may run now (every check passes, nothing runs, and an edit has changed something).
    bool canSave() const;

    // What the buttons do. A save keeps the keyboard on the field the user changed while it runs
    // (KorvaneSaveKeyboard).
    void save();
    void cancel();
    void requestDelete();

    // Shown while asking; none otherwise.
    QMessageBox* discardDialog() const { return m_discardDialog; }
    QMessageBox* deleteDialog() const { return m_deleteDialog; }

    // "The edits to NAME have not been saved, …" ("this publication" in add mode).
    QString discardMessage() const;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildProfileSection(QWidget* parent);
    QWidget* buildReachNotice(QWidget* parent);
    void edit(const std::function<void(KorvanePublicationDraft&)>& change);
    // A save from `button`, or from save().
    void saveFrom(QAbstractButton* button);
    void scheduleUpdate();
    void updateFromModel();
    // Shows what the service lists now in the fields the user has not changed.
    void followListed();
    void run(QCoro::Task<KorvanePublicationActionResult>&& action);
    void finishRun(const KorvanePublicationActionResult& result);
    void deleteOriginal();

    KorvaneStore& m_store;
    KorvanePublicationDraft m_draft;
    // The draft as the service holds the publication now, as far as the sheet has followed it.
    KorvanePublicationDraft m_original;
    // What the sheet was opened with, following the service: a save writes only what the user
    // changed since.
    KorvanePublicationEditorSession m_session;
    // The publication is no longer listed as the one the sheet was opened for.
    bool m_gone = false;
    std::function<void(const QString&)> m_onFinished;
    std::function<void()> m_onCancel;
    QString m_errorMessage;
    bool m_busy = false;
    KorvaneSaveKeyboard* m_keyboard = nullptr;

    KorvanePublicationNote* m_changeNotice = nullptr;
    KorvanePublicationNote* m_serviceNotice = nullptr;
    KorvaneProfileSelector* m_profile = nullptr;
    KorvanePublicationNote* m_profileWarning = nullptr;
    KorvaneFormField* m_name = nullptr;
    KorvanePublicationNote* m_nameWarning = nullptr;
    KorvaneFormField* m_target = nullptr;
    KorvanePublicationNote* m_targetWarning = nullptr;
    KorvaneFormField* m_port = nullptr;
    KorvanePublicationNote* m_portWarning = nullptr;
    KorvaneSettingRow* m_https = nullptr;
    QWidget* m_reachNotice = nullptr;
    KorvanePublicationNote* m_error = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QPointer<QMessageBox> m_discardDialog;
    QPointer<QMessageBox> m_deleteDialog;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromModel(); }};
    KorvaneCoalescedUpdate m_follow{this, [this] { followListed(); }};
};

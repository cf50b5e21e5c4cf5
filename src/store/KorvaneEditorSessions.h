#pragma once

#include "KorvaneAPIFailure.h"
#include "KorvaneEditableConfig.h"
#include "KorvaneEditorSession.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneRouterSettingsDraft.h"
#include "KorvaneSharedOperation.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class KorvaneStore;

// The two editors the settings window keeps in the store, the profile editor and the router
// form, and the configuration writes they make. Each editor is a KorvaneEditorSession: the draft
// as the user holds it and what it was loaded from. Beside them, what the store remembers of
// them: a profile asked for before the document was read, the drafts a save is writing now.
//
// Part of the store, which owns one (KorvaneStore::editors()): it works on the store's
// configuration document and publishes through the store's signals (profileDraftChanged,
// routerDraftChanged, draftsInWriteChanged, profileAwaitingSettingsChanged, after aboutToChange),
// on the main thread. Its coroutines follow the store's rules (KorvaneStore's guard).
//
// An editor the user has not changed shows the profile or router block as the service holds it
// now. One that holds the user's changes shows the service's values in every field the user
// left, and names those fields (…ChangedElsewhereNotice()) until a save or a load, so a save
// writes what the form shows. A saved profile is known by its name and its state folder: one
// deleted, renamed or replaced by another under its name (another state folder) is gone.
class KorvaneEditorSessions {
public:
    explicit KorvaneEditorSessions(KorvaneStore& store) : m_store(store) { }
    KorvaneEditorSessions(const KorvaneEditorSessions&) = delete;
    KorvaneEditorSessions& operator=(const KorvaneEditorSessions&) = delete;

    // --- What the editors hold -----------------------------------------------------------------

    const KorvaneProfileEditorSession& profile() const { return m_profile; }
    const KorvaneRouterEditorSession& router() const { return m_router; }
    const KorvaneProfileDraft& profileDraft() const { return m_profile.draft(); }
    const KorvaneRouterSettingsDraft& routerDraft() const { return m_router.draft(); }
    // The profile editProfile() was asked for while no configuration document had been read: its
    // settings are unknown, so the draft is not its. The first refresh that reads the document
    // loads it into the draft; none once a profile is loaded, or when the document read has no
    // such profile.
    const std::optional<QString>& profileAwaitingSettings() const { return m_profileAwaitingSettings; }
    // The editor's notice while it holds unsaved edits of a profile gone from the document held
    // now (deleted, renamed, or another profile under its name); none otherwise.
    std::optional<QString> profileDraftGoneNotice() const;
    // The notice of the fields each editor's user left that changed elsewhere while it held the
    // user's changes, until a save or a load; empty for none.
    QString profileDraftChangedElsewhereNotice() const;
    QString routerDraftChangedElsewhereNotice() const;
    // Whether the profile editor's draft has something to save: a new profile's always, a saved
    // profile's once the user changed it (also into a form that cannot be saved); false while no
    // configuration document is read.
    bool profileDraftHasChanges() const;
    // Whether the draft holds edits of a saved profile that are not saved yet: the user changed it
    // since it was loaded or last saved (measured against what it was loaded as, not against the
    // profile as stored now: a change made elsewhere is no edit of the user's), also when the
    // profile is gone from the configuration meanwhile. A draft for a new profile holds none.
    bool draftHoldsUnsavedEdits() const;
    // The same, less the edits a save is writing to the service now: the quit awaits a write
    // under way, so only these are lost by quitting now. A save that has not sent its document
    // yet (it waits for its turn) sends nothing once quitting has begun, and a save that fails
    // leaves its edits unsent again.
    bool draftHoldsUnsentEdits() const;
    // Whether the user changed the router form since it was loaded or last saved (false while no
    // document is read), and whether those changes are not the ones a save is writing now.
    bool routerDraftHasChanges() const;
    bool routerDraftHoldsUnsentChanges() const;
    // Whether a save is writing the profile or the router draft to the service now.
    bool hasDraftsInWrite() const { return m_profileDraftInWrite || m_routerDraftInWrite; }

    // --- The user's input and operations -------------------------------------------------------

    void setProfileDraft(const KorvaneProfileDraft& draft);
    void setRouterDraft(const KorvaneRouterSettingsDraft& draft);
    // Puts a new-profile draft in the editor.
    void startAddingProfile();
    // The index a new profile's draft is numbered with: one more than the number of profiles
    // (configured, or listed while no document has been read), raised past every configured
    // "tailnet<n>".
    int nextProfileIndex() const;
    // Loads the saved profile `name` into the editor; nothing when the document has no such key,
    // except that the unsaved edits of the draft's own profile, gone elsewhere, are dropped.
    // Before any document was read, the name waits for the first one (profileAwaitingSettings()).
    void editProfile(const QString& name);
    // The save bar's action: starts saveProfileDraftAsync() when the draft has changes.
    void saveProfileDraft();
    // Saves the draft into the configuration document and refreshes; false when nothing was
    // saved (the sentence is in lastActionMessage).
    QCoro::Task<bool> saveProfileDraftAsync();
    // Adds a new profile from the wizard's draft; none on success, else the sentence to show.
    QCoro::Task<std::optional<QString>> createProfileAsync(KorvaneProfileDraft draft);
    // Deletes the profile `profileName`, which the user confirmed, when the draft is still made
    // from it; false when nothing was deleted (the sentence is in lastActionMessage, except when
    // no configuration document is loaded).
    QCoro::Task<bool> deleteDraftProfileAsync(QString profileName);
    // Rebuilds the router form from the saved settings; nothing while no document is loaded.
    void revertRouterDraft();
    void saveRouterDraft();
    // Saves the router form into the configuration document, asks for a restart and refreshes;
    // false when nothing was saved.
    QCoro::Task<bool> saveRouterDraftAsync();

    // --- For the store -------------------------------------------------------------------------

    // The editors follow the document the store holds, just read or written: the router form,
    // and the profile editor while the document holds its profile (the same one) and no profile
    // awaits its settings. A profile gone is left to keepOnAvailableProfile().
    void followDocument();
    // After a refresh: the profile awaited is loaded; a profile gone from the document moves the
    // editor on to the first profile (or a new one's draft), unless the user's unsaved edits of
    // it are in the editor, which then keeps them and says the profile is gone.
    void keepOnAvailableProfile();

private:
    // Configuration writes (profile save, create and delete, router save) go one at a time: each
    // takes its turn once the write before it has been answered and its document published, and
    // only then takes the document it changes, so it builds on what that write produced and no
    // write undoes another. A write passes the turn on with end() once its outcome is applied (the
    // refresh that follows runs beside the next write), and at the latest when the turn is
    // destroyed, on every path of the write (also after the store has gone).
    class WriteTurn {
    public:
        explicit WriteTurn(KorvaneSharedOperation& tail) : m_previous(std::exchange(tail, m_done)) { }
        ~WriteTurn() { m_done.finish(); }
        WriteTurn(const WriteTurn&) = delete;
        WriteTurn& operator=(const WriteTurn&) = delete;
        // co_await turn.begin() returns once every write before this one has passed the turn on.
        auto begin() const { return m_previous.wait(); }
        void end() { m_done.finish(); }

    private:
        KorvaneSharedOperation m_done;
        KorvaneSharedOperation m_previous;
    };

    // Changes the editors' state, announcing through the store what that changes in what the
    // editors show (a draft or its notice), in the drafts in write and in the profile awaited.
    void change(const std::function<void()>& change);
    bool documentRead() const;
    // The profile the editor was loaded from, as the document held now holds it; none when it
    // holds no profile under its name, or no document is read.
    std::optional<KorvaneEditableProfile> profileHeld() const;
    // Whether the profile the editor holds a saved profile's draft of is gone from the document.
    bool isProfileGone() const;

    // The document a write starts from: read fresh from the service, never from a cache.
    QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> documentToEdit();
    // After a successful write the service holds `document`: the store publishes it at once, so
    // the next write builds on it even when the refresh after this one fails, and a refresh whose
    // reads began earlier does not publish the older document it read.
    void configurationWritten(const KorvaneEditableConfig& document);
    // The store's isSavingSettings is true from the start of a settings save (also while it
    // waits for its turn) until the last one running has ended.
    void beginSettingsSave();
    void endSettingsSave();
    // Ends a settings save that failed: `shown` for the user, `reason` in the activity log.
    void failSettingsSave(const QString& shown, const QString& reason);
    // Ends a settings save whose write failed, or got no answer: then the log says the save is
    // not confirmed, since the service may have carried it out.
    void failSettingsSave(const KorvaneAPIFailure& failure);
    // Sends a configuration document to the service. Nothing is sent once quitting has begun; a
    // write sent before is awaited by the quit within its budget, and one it stopped waiting for
    // answers as a write that got no answer (it may have been applied).
    QCoro::Task<KorvaneAPIResult<void>> sendConfiguration(KorvaneEditableConfig document);

    KorvaneStore& m_store;
    KorvaneProfileEditorSession m_profile{KorvaneProfileDraft::empty(1)};
    KorvaneRouterEditorSession m_router{KorvaneRouterSettingsDraft::empty()};
    std::optional<QString> m_profileAwaitingSettings;
    // The profile whose loss under unsaved edits the activity log has told of.
    std::optional<QString> m_profileGoneLogged;
    // The drafts whose saves are writing them to the service now.
    std::optional<KorvaneProfileDraft> m_profileDraftInWrite;
    std::optional<KorvaneRouterSettingsDraft> m_routerDraftInWrite;
    // The turn of the latest configuration write; finished when no write runs.
    KorvaneSharedOperation m_writeTail = [] {
        KorvaneSharedOperation none;
        none.finish();
        return none;
    }();
    // The settings saves begun and not yet ended.
    int m_settingsSavesRunning = 0;
};

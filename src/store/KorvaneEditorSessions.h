#pragma once

#include "KorvaneEditableConfig.h"
#include "KorvaneEditorSession.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneRouterSettingsDraft.h"

#include <QString>

#include <optional>

// The two editors the settings window keeps in the store: the profile editor and the router
// form. Each is a KorvaneEditorSession (the draft as the user holds it and what it was loaded
// from); beside them, what the store remembers of them. The rules here need nothing but the
// configuration document the store holds (none before one has been read); the store owns one of
// these, changes it on the main thread, and announces what a change shows (see shown()).
class KorvaneEditorSessions {
public:
    // The profile editor: a saved profile's draft, or a new profile's.
    KorvaneProfileEditorSession profile{KorvaneProfileDraft::empty(1)};
    // The router form.
    KorvaneRouterEditorSession router{KorvaneRouterSettingsDraft::empty()};
    // The profile editProfile() was asked for while no configuration document had been read: its
    // settings are unknown, so the draft is not its. The first refresh that reads the document
    // loads it into the draft; none once a profile is loaded, or when the document read has no
    // such profile.
    std::optional<QString> profileAwaitingSettings;
    // The profile whose loss under unsaved edits the activity log has told of.
    std::optional<QString> profileGoneLogged;
    // The drafts whose saves are writing them to the service now.
    std::optional<KorvaneProfileDraft> profileDraftInWrite;
    std::optional<KorvaneRouterSettingsDraft> routerDraftInWrite;

    bool operator==(const KorvaneEditorSessions&) const = default;

    // What an editor shows of its session: the draft and the notice of fields changed elsewhere.
    // A change of either is announced as a change of the draft.
    struct Shown {
        KorvaneProfileDraft profileDraft;
        QStringList profileChangedElsewhere;
        KorvaneRouterSettingsDraft routerDraft;
        QStringList routerChangedElsewhere;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;

    // The editors follow the document the store holds, just read or written. The router form
    // shows the document's block: all of it while the user has not changed it, else in every
    // field the user left. The profile editor does the same with its profile, while the document
    // holds that profile (the same one, see isProfileGone()) and no profile awaits its settings.
    // A profile gone from the document is left to the store (it moves the editor on, or keeps the
    // user's edits with their notice).
    void follow(const KorvaneEditableConfig& document);

    // The profile the editor was loaded from, as `document` holds it now; none when the document
    // has no profile under its name.
    std::optional<KorvaneEditableProfile> profileHeld(const KorvaneEditableConfig& document) const;
    // Whether the profile the editor holds a saved profile's draft of is no longer in `document`:
    // deleted, renamed, or another profile made under its name (another state folder).
    bool isProfileGone(const KorvaneEditableConfig& document) const;
    // The editor's notice while it holds unsaved edits of a profile gone from `document`; none
    // otherwise, and none while no document is read.
    std::optional<QString> profileGoneNotice(const std::optional<KorvaneEditableConfig>& document) const;

    // Whether the profile editor's draft has something to save: a new profile's always, a saved
    // profile's once the user changed it (also into a form that cannot be saved); false while no
    // configuration document is read.
    bool profileHasChanges(bool documentRead) const;
    // Whether the draft holds edits of a saved profile that are not saved yet: the user changed it
    // since it was loaded or last saved (measured against what it was loaded as, not against the
    // profile as stored now: a change made elsewhere is no edit of the user's), also when the
    // profile is gone from the configuration meanwhile. A draft for a new profile holds none.
    bool profileHoldsUnsavedEdits(bool documentRead) const;
    // The same, less the edits a save is writing to the service now: the quit awaits a write
    // under way, so only these are lost by quitting now. A save that has not sent its document
    // yet (it waits for its turn) sends nothing once quitting has begun, and a save that fails
    // leaves its edits unsent again.
    bool profileHoldsUnsentEdits(bool documentRead) const;
    // Whether the user changed the router form since it was loaded or last saved, and whether
    // those changes are not the ones a save is writing now.
    bool routerHasChanges(bool documentRead) const;
    bool routerHoldsUnsentChanges(bool documentRead) const;
    // Whether a save is writing the profile or the router draft to the service now.
    bool hasDraftsInWrite() const { return profileDraftInWrite || routerDraftInWrite; }
};

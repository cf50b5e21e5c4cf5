#include "KorvaneEditorSessions.h"

#include "KorvaneProfileRoutingSignature.h"
#include "KorvaneSaveErrorMessage.h"
#include "KorvaneStore.h"
#include "KorvaneText.h"
#include "KorvaneWritesUnderWay.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString configNotLoaded = u"Config is not loaded yet."_s;

// How the log line of a failed configuration write goes on: one that got no answer may have been
// carried out, so it is not confirmed rather than failed.
QString writeFailureWords(const KorvaneAPIFailure& failure)
{
    return failure.isNoAnswer() ? u"not confirmed: "_s : u"failed: "_s;
}

// Saving under the name of another profile would replace that profile in the document.
QString nameTakenSentence(const QString& name)
{
    return u"A profile named \u201C"_s + KorvaneText::shownName(name) + u"\u201D already exists."_s;
}

// A deletion confirmed for one profile while the editor shows another.
QString deletionNotEditedSentence(const QString& name)
{
    return u"Korvane is no longer editing the profile \u201C"_s + KorvaneText::shownName(name)
        + u"\u201D, so nothing was deleted. Select it again to delete it."_s;
}

QString deletionNotConfiguredSentence(const QString& name)
{
    return u"The profile \u201C"_s + KorvaneText::shownName(name) + u"\u201D is no longer in the configuration, so nothing was deleted."_s;
}

std::optional<KorvaneEditableProfile> profileNamed(const KorvaneEditableConfig& document,
                                                   const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const auto it = document.profiles.constFind(*name);
    if (it == document.profiles.cend())
        return std::nullopt;
    return *it;
}

// The prompt a router save ends with: a fresh one every time.
KorvaneRouterRestartPrompt restartPrompt()
{
    return KorvaneRouterRestartPrompt{
        QUuid::createUuid(), u"Restart router?"_s,
        u"Router settings are saved. Restart Korvane now to apply the new ports and hostnames, or keep running and "
        "they will become active on the next router restart."_s};
}

} // namespace

// --- What the editors hold ---------------------------------------------------------------------

bool KorvaneEditorSessions::documentRead() const
{
    return m_store.editableConfig().has_value();
}

std::optional<KorvaneEditableProfile> KorvaneEditorSessions::profileHeld() const
{
    const std::optional<QString>& item = m_profile.item();
    if (!item || !m_store.editableConfig())
        return std::nullopt;
    return profileNamed(*m_store.editableConfig(), item);
}

bool KorvaneEditorSessions::isProfileGone() const
{
    return documentRead() && m_profile.isGoneFrom(profileHeld());
}

std::optional<QString> KorvaneEditorSessions::profileDraftGoneNotice() const
{
    if (!draftHoldsUnsavedEdits() || !isProfileGone())
        return std::nullopt;
    return m_profile.goneNotice();
}

QString KorvaneEditorSessions::profileDraftChangedElsewhereNotice() const
{
    return korvaneChangedElsewhereNotice(m_profile.changedElsewhere());
}

QString KorvaneEditorSessions::routerDraftChangedElsewhereNotice() const
{
    return korvaneChangedElsewhereNotice(m_router.changedElsewhere());
}

bool KorvaneEditorSessions::profileDraftHasChanges() const
{
    // A new profile is all the user's; a saved one has what the user changed since it was loaded.
    return documentRead() && (!m_profile.draft().originalName || m_profile.hasChanges());
}

bool KorvaneEditorSessions::draftHoldsUnsavedEdits() const
{
    return m_profile.draft().originalName && documentRead() && m_profile.hasChanges();
}

bool KorvaneEditorSessions::draftHoldsUnsentEdits() const
{
    return draftHoldsUnsavedEdits() && m_profileDraftInWrite != m_profile.draft();
}

bool KorvaneEditorSessions::routerDraftHasChanges() const
{
    return documentRead() && m_router.hasChanges();
}

bool KorvaneEditorSessions::routerDraftHoldsUnsentChanges() const
{
    return routerDraftHasChanges() && m_routerDraftInWrite != m_router.draft();
}

// --- Changes and what they show ----------------------------------------------------------------

void KorvaneEditorSessions::change(const std::function<void()>& change)
{
    const KorvaneProfileDraft profileBefore = m_profile.draft();
    const QStringList profileNoticeBefore = m_profile.changedElsewhere();
    const KorvaneRouterSettingsDraft routerBefore = m_router.draft();
    const QStringList routerNoticeBefore = m_router.changedElsewhere();
    const auto profileInWrite = m_profileDraftInWrite;
    const auto routerInWrite = m_routerDraftInWrite;
    const auto awaited = m_profileAwaitingSettings;
    // Announced before the change, as every published value is.
    const KorvaneProfileEditorSession profileWas = m_profile;
    const KorvaneRouterEditorSession routerWas = m_router;
    change();
    const bool profileShown = m_profile.draft() != profileBefore || m_profile.changedElsewhere() != profileNoticeBefore;
    const bool routerShown = m_router.draft() != routerBefore || m_router.changedElsewhere() != routerNoticeBefore;
    const bool inWrite = m_profileDraftInWrite != profileInWrite || m_routerDraftInWrite != routerInWrite;
    const bool awaiting = m_profileAwaitingSettings != awaited;
    if (!profileShown && !routerShown && !inWrite && !awaiting)
        return;
    // Put back for the announcement, then changed again: whoever listens to aboutToChange sees
    // the state from before.
    KorvaneProfileEditorSession profileNow = std::exchange(m_profile, profileWas);
    KorvaneRouterEditorSession routerNow = std::exchange(m_router, routerWas);
    auto profileInWriteNow = std::exchange(m_profileDraftInWrite, profileInWrite);
    auto routerInWriteNow = std::exchange(m_routerDraftInWrite, routerInWrite);
    auto awaitedNow = std::exchange(m_profileAwaitingSettings, awaited);
    emit m_store.aboutToChange();
    m_profile = std::move(profileNow);
    m_router = std::move(routerNow);
    m_profileDraftInWrite = std::move(profileInWriteNow);
    m_routerDraftInWrite = std::move(routerInWriteNow);
    m_profileAwaitingSettings = std::move(awaitedNow);
    if (profileShown)
        emit m_store.profileDraftChanged();
    if (routerShown)
        emit m_store.routerDraftChanged();
    if (inWrite)
        emit m_store.draftsInWriteChanged();
    if (awaiting)
        emit m_store.profileAwaitingSettingsChanged();
}

void KorvaneEditorSessions::setProfileDraft(const KorvaneProfileDraft& draft)
{
    change([this, &draft] { m_profile.edit(draft); });
}

void KorvaneEditorSessions::setRouterDraft(const KorvaneRouterSettingsDraft& draft)
{
    change([this, &draft] { m_router.edit(draft); });
}

void KorvaneEditorSessions::followDocument()
{
    const std::optional<KorvaneEditableConfig>& document = m_store.editableConfig();
    if (!document)
        return;
    change([this, &document] {
        const KorvaneRouterEditorSession routerNow = korvaneRouterEditorSession(document->router);
        if (m_router.hasChanges())
            m_router.follow(routerNow);
        else
            m_router = routerNow;

        const std::optional<QString> item = m_profile.item();
        if (!item || m_profileAwaitingSettings)
            return;
        const std::optional<KorvaneEditableProfile> held = profileHeld();
        if (m_profile.isGoneFrom(held))
            return;
        // The same draft (its id kept), only showing what the profile holds now.
        const KorvaneProfileEditorSession profileNow = korvaneProfileEditorSession(*item, *held, m_profile.draft().id);
        if (m_profile.hasChanges())
            m_profile.follow(profileNow);
        else
            m_profile = profileNow;
    });
}

// --- Operations --------------------------------------------------------------------------------


void KorvaneEditorSessions::startAddingProfile()
{
    m_store.setIsCreatingProfile(true);
    m_store.setProfileTestFeedback(std::nullopt);
    m_store.setLastActionMessage(QString());
    const KorvaneProfileEditorSession added(KorvaneProfileDraft::empty(nextProfileIndex()));
    change([this, &added] { m_profile = added; });
}

int KorvaneEditorSessions::nextProfileIndex() const
{
    qsizetype count = m_store.profiles().size();
    QList<QString> names;
    if (m_store.editableConfig()) {
        count = m_store.editableConfig()->profiles.size();
        names = m_store.editableConfig()->profiles.keys();
    }
    int index = static_cast<int>(std::min<qsizetype>(count, std::numeric_limits<int>::max() - 1)) + 1;
    while (index < std::numeric_limits<int>::max() && names.contains(u"tailnet"_s + QString::number(index)))
        ++index;
    return index;
}

void KorvaneEditorSessions::editProfile(const QString& name)
{
    if (!m_store.editableConfig()) {
        // Nothing to load it from yet: the draft stays as it is, and the name waits for the first
        // document a refresh reads.
        change([this, &name] { m_profileAwaitingSettings = name; });
        return;
    }
    const auto it = m_store.editableConfig()->profiles.constFind(name);
    if (it == m_store.editableConfig()->profiles.cend()) {
        // Back to the saved state of a profile gone elsewhere: its edits go, and the editor moves
        // on as it does for a profile gone under no edits.
        if (m_profile.draft().originalName == name && draftHoldsUnsavedEdits()) {
            change([this] { m_profile.edit(m_profile.loadedDraft()); });
            keepOnAvailableProfile();
        }
        return;
    }
    m_store.setIsCreatingProfile(false);
    m_store.setProfileTestFeedback(std::nullopt);
    const KorvaneProfileEditorSession loaded = korvaneProfileEditorSession(name, *it);
    change([this, &loaded] {
        m_profileAwaitingSettings.reset();
        m_profile = loaded;
    });
}

void KorvaneEditorSessions::saveProfileDraft()
{
    if (profileDraftHasChanges())
        saveProfileDraftAsync();
}

QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> KorvaneEditorSessions::documentToEdit()
{
    // Read again right before every write, never taken from the last refresh: since then the
    // document may have gained profiles or edits made elsewhere (another client, a hand edit), or
    // become one this version cannot read, and writing our copy back whole would drop them. A
    // service that holds no profiles yet answers with its empty document. Never from the client's
    // cache either: a write made elsewhere in the two seconds before would be undone.
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_store.apiClient();
    co_return co_await api->fetchEditableConfig({}, m_store.operationToken(), KorvaneAPIClientProtocol::ConfigRead::fresh);
}

void KorvaneEditorSessions::configurationWritten(const KorvaneEditableConfig& document)
{
    ++m_store.m_configurationSaveGeneration;
    m_store.setEditableConfig(document);
    followDocument();
}

void KorvaneEditorSessions::beginSettingsSave()
{
    ++m_settingsSavesRunning;
    m_store.setIsSavingSettings(true);
    m_store.observeFailureTransitions();
}

void KorvaneEditorSessions::endSettingsSave()
{
    m_settingsSavesRunning = std::max(0, m_settingsSavesRunning - 1);
    m_store.setIsSavingSettings(m_settingsSavesRunning > 0);
    m_store.observeFailureTransitions();
}

void KorvaneEditorSessions::failSettingsSave(const QString& shown, const QString& reason)
{
    m_store.setLastActionMessage(shown);
    m_store.appendLog(u"[settings] save failed: "_s + reason);
    endSettingsSave();
}

void KorvaneEditorSessions::failSettingsSave(const KorvaneAPIFailure& failure)
{
    m_store.setLastActionMessage(KorvaneSaveErrorMessage::forFailure(failure));
    m_store.appendLog(u"[settings] save "_s + writeFailureWords(failure) + failure.description());
    endSettingsSave();
}

QCoro::Task<KorvaneAPIResult<void>> KorvaneEditorSessions::sendConfiguration(KorvaneEditableConfig document)
{
    // Once quitting has begun nothing more is written.
    if (m_store.isQuitting())
        co_return std::unexpected(KorvaneAPIFailure::cancelled());
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_store.apiClient();
    const std::shared_ptr<KorvaneWritesUnderWay> writes = m_store.m_writesUnderWay;
    KorvaneAPIResult<void> sent;
    {
        const KorvaneWritesUnderWay::Mark underWay(writes);
        sent = writes->answer(co_await api->saveConfig(std::move(document), {}, writes->token()));
    }
    // Whether the service refused it: a confirmed quit asks about edits it refused.
    writes->countOutcome(sent);
    co_return sent;
}

QCoro::Task<bool> KorvaneEditorSessions::saveProfileDraftAsync()
{
    const auto self = m_store.guard();
    // What is saved is the draft as it stands now, measured against what it was loaded from;
    // what the user types while the save runs stays in the editor.
    const KorvaneProfileEditorSession session = m_profile;
    const KorvaneProfileDraft draft = session.draft();
    if (!m_store.editableConfig() && !draft.isReadyToSave()) {
        m_store.setLastActionMessage(configNotLoaded);
        co_return false;
    }
    beginSettingsSave();
    WriteTurn turn(m_writeTail);
    co_await turn.begin();
    if (!self)
        co_return false;

    auto document = co_await documentToEdit();
    if (!self)
        co_return false;
    if (!document) {
        failSettingsSave(KorvaneSaveErrorMessage::forUnreadDocument(document.error()), document.error().description());
        co_return false;
    }

    const std::optional<QString> originalName = draft.originalName;
    const QString name = KorvaneText::trimmed(draft.name);
    // A profile deleted or renamed elsewhere is not brought back, nor doubled under its old name,
    // and another profile made under its name is not written into.
    const bool replaced = originalName && session.item() == originalName
        && session.isGoneFrom(profileNamed(*document, originalName));
    if (originalName && (!document->profiles.contains(*originalName) || replaced)) {
        const QString gone =
            session.item() == originalName ? session.goneSentence() : korvaneItemGoneSentence(*originalName);
        failSettingsSave(gone, gone);
        co_return false;
    }
    const std::optional<KorvaneEditableProfile> saved = profileNamed(*document, originalName);
    const auto built = draft.makeProfile(saved);
    if (!built) {
        failSettingsSave(KorvaneSaveErrorMessage::message(built.error().message), built.error().message);
        co_return false;
    }
    if (originalName != name && document->profiles.contains(name)) {
        failSettingsSave(nameTakenSentence(name), nameTakenSentence(name));
        co_return false;
    }

    // What the user changed goes into the profile as the service holds it now; a field changed
    // elsewhere since the editor loaded it, and not by the user, stays.
    const KorvaneEditableProfile profile =
        saved && session.item() == originalName ? session.toWrite(*built, *saved) : *built;
    const bool needsRestart = KorvaneProfileRoutingSignature::saveNeedsRouterRestart(originalName, name, saved, profile);
    if (originalName && *originalName != name)
        document->profiles.remove(*originalName);
    document->profiles.insert(name, profile);

    // The edits are on their way: the quit awaits them, and asks nothing about them.
    change([this, &draft] { m_profileDraftInWrite = draft; });
    const KorvaneAPIResult<void> sent = co_await sendConfiguration(*document);
    if (!self)
        co_return false;
    change([this] { m_profileDraftInWrite.reset(); });
    if (!sent) {
        failSettingsSave(sent.error());
        m_store.followUnansweredWrite(sent.error());
        co_return false;
    }
    configurationWritten(*document);

    if (needsRestart) {
        // Only a router restart or quitting clears the need again.
        m_store.setRouterNeedsRestart(true);
        m_store.setLastActionMessage(u"Settings saved. Router restart required."_s);
    } else {
        m_store.setLastActionMessage(u"Settings saved."_s);
    }
    m_store.appendLog(u"["_s + name + u"] settings saved"_s);
    // The editor moves to the saved profile, but never over what the user did while the save ran:
    // text typed since stays (on the profile under its saved name), and another profile the user
    // selected stays selected.
    std::optional<KorvaneProfileDraft> reloaded;
    if (m_profile.draft() == draft) {
        editProfile(name);
        reloaded = m_profile.draft();
    } else if (m_profile.draft().originalName == originalName) {
        // From now on the user's changes are measured against what this save sent.
        KorvaneProfileDraft sent = draft;
        sent.originalName = name;
        m_store.setIsCreatingProfile(false);
        change([&] {
            KorvaneProfileDraft typed = m_profile.draft();
            typed.originalName = name;
            m_profile.edit(typed);
            m_profile.saved(sent, *built, name);
        });
    }
    turn.end();
    co_await m_store.refreshAfterConfigurationSave();
    if (!self)
        co_return true;
    m_store.autoProxy().syncWithServiceState();
    // Once more from the document the service reports now, unless the user changed the draft since.
    if (reloaded && m_profile.draft() == *reloaded)
        editProfile(name);
    endSettingsSave();
    co_return true;
}

QCoro::Task<std::optional<QString>> KorvaneEditorSessions::createProfileAsync(KorvaneProfileDraft draft)
{
    const auto self = m_store.guard();
    beginSettingsSave();
    WriteTurn turn(m_writeTail);
    co_await turn.begin();
    if (!self)
        co_return std::nullopt;

    auto document = co_await documentToEdit();
    if (!self)
        co_return std::nullopt;
    if (!document) {
        m_store.appendLog(u"[settings] create failed: "_s + document.error().description());
        endSettingsSave();
        co_return KorvaneSaveErrorMessage::forUnreadDocument(document.error());
    }

    const QString name = KorvaneText::trimmed(draft.name);
    const auto built = draft.makeProfile(std::nullopt);
    if (!built) {
        m_store.appendLog(u"[settings] create failed: "_s + built.error().message);
        endSettingsSave();
        co_return KorvaneSaveErrorMessage::message(built.error().message);
    }
    // The wizard refuses a name it knows; the document read here may know more.
    if (document->profiles.contains(name)) {
        const QString sentence = nameTakenSentence(name);
        m_store.appendLog(u"[settings] create failed: "_s + sentence);
        endSettingsSave();
        co_return sentence;
    }
    document->profiles.insert(name, *built);

    const KorvaneAPIResult<void> sent = co_await sendConfiguration(*document);
    if (!self)
        co_return std::nullopt;
    if (!sent) {
        m_store.appendLog(u"[settings] create "_s + writeFailureWords(sent.error()) + sent.error().description());
        endSettingsSave();
        m_store.followUnansweredWrite(sent.error());
        co_return KorvaneSaveErrorMessage::forFailure(sent.error());
    }
    configurationWritten(*document);

    // A new profile always needs the router to restart.
    m_store.setRouterNeedsRestart(true);
    m_store.appendLog(u"["_s + name + u"] profile created"_s);
    turn.end();
    co_await m_store.refreshAfterConfigurationSave();
    if (!self)
        co_return std::nullopt;
    m_store.autoProxy().syncWithServiceState();
    // Unsaved edits of another profile stay in the editor; the settings window shows the new
    // profile once the user has left them.
    if (!draftHoldsUnsavedEdits())
        editProfile(name);
    endSettingsSave();
    emit m_store.profileCreated(name);
    co_return std::nullopt;
}

QCoro::Task<bool> KorvaneEditorSessions::deleteDraftProfileAsync(QString profileName)
{
    const auto self = m_store.guard();
    if (!m_store.editableConfig())
        co_return false;
    beginSettingsSave();
    WriteTurn turn(m_writeTail);
    co_await turn.begin();
    if (!self)
        co_return false;
    // The user confirmed the deletion of `profileName`. Another selection, a notification or a
    // refresh may have put another profile into the draft since: delete nothing then.
    if (m_profile.draft().originalName != profileName) {
        m_store.setLastActionMessage(deletionNotEditedSentence(profileName));
        endSettingsSave();
        co_return false;
    }
    auto read = co_await documentToEdit();
    if (!self)
        co_return false;
    if (!read) {
        m_store.setLastActionMessage(KorvaneSaveErrorMessage::forUnreadDocument(read.error()));
        m_store.appendLog(u"["_s + profileName + u"] delete failed: "_s + read.error().description());
        endSettingsSave();
        co_return false;
    }
    KorvaneEditableConfig document = std::move(*read);
    if (!document.profiles.contains(profileName)) {
        m_store.setLastActionMessage(deletionNotConfiguredSentence(profileName));
        endSettingsSave();
        co_return false;
    }
    const QString originalName = profileName;

    document.profiles.remove(originalName);
    const KorvaneAPIResult<void> sent = co_await sendConfiguration(document);
    if (!self)
        co_return false;
    if (!sent) {
        m_store.setLastActionMessage(KorvaneSaveErrorMessage::forFailure(sent.error()));
        m_store.appendLog(u"["_s + originalName + u"] delete "_s + writeFailureWords(sent.error()) + sent.error().description());
        endSettingsSave();
        m_store.followUnansweredWrite(sent.error());
        co_return false;
    }
    configurationWritten(document);

    m_store.setRouterNeedsRestart(true);
    m_store.setLastActionMessage(u"Profile deleted. Router restart required."_s);
    m_store.appendLog(u"["_s + originalName + u"] profile deleted"_s);
    turn.end();
    co_await m_store.refreshAfterConfigurationSave();
    if (!self)
        co_return true;
    // Puts a new-profile draft in the editor, which also clears the message above.
    startAddingProfile();
    endSettingsSave();
    co_return true;
}

void KorvaneEditorSessions::revertRouterDraft()
{
    if (!m_store.editableConfig())
        return;
    const KorvaneRouterEditorSession stored = korvaneRouterEditorSession(m_store.editableConfig()->router);
    change([this, &stored] { m_router = stored; });
    m_store.setLastActionMessage(QString());
}

void KorvaneEditorSessions::saveRouterDraft()
{
    saveRouterDraftAsync();
}

QCoro::Task<bool> KorvaneEditorSessions::saveRouterDraftAsync()
{
    const auto self = m_store.guard();
    if (!m_store.editableConfig()) {
        m_store.setLastActionMessage(u"Config is not loaded yet."_s);
        co_return false;
    }
    // What is saved is the form as it stands now, measured against what it was loaded from.
    KorvaneRouterEditorSession session = m_router;
    if (!session.loaded()) {
        // Typed into before any block was loaded into it: the form started from the stored block.
        KorvaneRouterEditorSession stored = korvaneRouterEditorSession(m_store.editableConfig()->router);
        stored.edit(session.draft());
        session = stored;
    }
    const KorvaneRouterSettingsDraft draft = session.draft();
    beginSettingsSave();
    WriteTurn turn(m_writeTail);
    co_await turn.begin();
    if (!self)
        co_return false;

    const auto router = draft.makeRouter();
    if (!router) {
        failSettingsSave(KorvaneSaveErrorMessage::message(router.error().message), router.error().message);
        co_return false;
    }
    if (!session.hasChanges()) {
        // Nothing to send.
        m_store.setLastActionMessage(QString());
        endSettingsSave();
        co_return false;
    }

    // What the user changed goes into the router block as the service holds it now; a setting
    // changed elsewhere since the form was loaded, and not by the user, stays.
    auto read = co_await documentToEdit();
    if (!self)
        co_return false;
    if (!read) {
        failSettingsSave(KorvaneSaveErrorMessage::forUnreadDocument(read.error()), read.error().description());
        co_return false;
    }
    KorvaneEditableConfig document = std::move(*read);
    document.router = session.toWrite(*router, document.router);
    change([this, &draft] { m_routerDraftInWrite = draft; });
    const KorvaneAPIResult<void> sent = co_await sendConfiguration(document);
    if (!self)
        co_return false;
    change([this] { m_routerDraftInWrite.reset(); });
    if (!sent) {
        failSettingsSave(sent.error());
        m_store.followUnansweredWrite(sent.error());
        co_return false;
    }
    configurationWritten(document);
    // The form shows what was written, settings changed elsewhere included, unless the user
    // typed on while the save ran: then their changes are measured against what this save sent.
    if (m_router.draft() == draft) {
        const KorvaneRouterEditorSession written = korvaneRouterEditorSession(document.router);
        change([this, &written] { m_router = written; });
    } else {
        change([&] { m_router.saved(draft, *router, std::nullopt); });
    }

    m_store.setRouterNeedsRestart(true);
    // A fresh prompt every time, also when a restart was already pending.
    m_store.setRouterRestartPrompt(restartPrompt());
    m_store.setLastActionMessage(u"Settings saved. Router restart required."_s);
    m_store.appendLog(u"[settings] router settings saved"_s);
    turn.end();
    co_await m_store.refreshAfterConfigurationSave();
    if (!self)
        co_return true;
    endSettingsSave();
    co_return true;
}

void KorvaneEditorSessions::keepOnAvailableProfile()
{
    if (m_store.isCreatingProfile())
        return;
    // The profile asked for before the document was read is the one to show now. Nothing could be
    // typed meanwhile: the editor offers no field while its profile's settings are unknown.
    if (const std::optional<QString> awaited = m_profileAwaitingSettings) {
        if (m_store.editableConfig() && m_store.editableConfig()->profiles.contains(*awaited)) {
            editProfile(*awaited);
            return;
        }
        if (m_store.editableConfig())
            change([this] { m_profileAwaitingSettings.reset(); });
    }
    const std::optional<QString> original = m_profile.draft().originalName;
    const bool named = original && m_store.editableConfig() && m_store.editableConfig()->profiles.contains(*original);
    // Another profile made under the name (another state folder) is not the one the draft is of.
    const bool replaced = named && isProfileGone();
    if (named && !replaced) {
        m_profileGoneLogged.reset();
        followDocument();
        return;
    }
    if (original && draftHoldsUnsavedEdits()) {
        // Deleted, renamed or replaced elsewhere under the user's unsaved edits: they stay in the
        // editor, which says the profile is gone; leaving them asks as any unsaved input does.
        if (m_profileGoneLogged != original) {
            m_profileGoneLogged = original;
            m_store.appendLog(u"["_s + *original
                      + (replaced ? u"] profile replaced in the configuration by another one of that name (another "
                                    "state folder); the editor keeps the unsaved edits"_s
                                  : u"] profile no longer in the configuration (deleted or renamed elsewhere); the "
                                    "editor keeps the unsaved edits"_s));
        }
        return;
    }
    // Replaced under no edits: the editor shows the profile of that name now.
    if (replaced) {
        editProfile(*original);
        return;
    }
    // The document's profiles are kept sorted by name.
    if (m_store.editableConfig() && !m_store.editableConfig()->profiles.isEmpty())
        editProfile(m_store.editableConfig()->profiles.firstKey());
    else
        startAddingProfile();
}

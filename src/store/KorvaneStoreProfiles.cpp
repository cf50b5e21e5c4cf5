#include "KorvaneStore.h"

#include "KorvaneProfileRoutingSignature.h"
#include "KorvaneSaveErrorMessage.h"
#include "KorvaneText.h"
#include "KorvaneWritesUnderWay.h"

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

} // namespace

void KorvaneStore::saveProfileDraft()
{
    if (profileDraftHasChanges())
        saveProfileDraftAsync();
}

QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> KorvaneStore::documentToEdit()
{
    // Read again right before every write, never taken from the last refresh: since then the
    // document may have gained profiles or edits made elsewhere (another client, a hand edit), or
    // become one this version cannot read, and writing our copy back whole would drop them. A
    // service that holds no profiles yet answers with its empty document. Never from the client's
    // cache either: a write made elsewhere in the two seconds before would be undone.
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    co_return co_await api->fetchEditableConfig({}, operationToken(), KorvaneAPIClientProtocol::ConfigRead::fresh);
}

void KorvaneStore::configurationWritten(const KorvaneEditableConfig& document)
{
    ++m_configurationSaveGeneration;
    setEditableConfig(document);
    followDocumentInEditors();
}

void KorvaneStore::beginSettingsSave()
{
    ++m_settingsSavesRunning;
    setIsSavingSettings(true);
    observeFailureTransitions();
}

void KorvaneStore::endSettingsSave()
{
    m_settingsSavesRunning = std::max(0, m_settingsSavesRunning - 1);
    setIsSavingSettings(m_settingsSavesRunning > 0);
    observeFailureTransitions();
}

void KorvaneStore::failSettingsSave(const QString& shown, const QString& reason)
{
    setLastActionMessage(shown);
    appendLog(u"[settings] save failed: "_s + reason);
    endSettingsSave();
}

void KorvaneStore::logUnreadableAnswer(const QString& scope, const KorvaneAPIFailure& failure)
{
    if (failure.isUnreadableAnswer())
        appendLog(u"["_s + scope + u"] unreadable answer: "_s + failure.description());
}

QString KorvaneStore::shownFailure(const QString& scope, const KorvaneAPIFailure& failure)
{
    logUnreadableAnswer(scope, failure);
    return failure.shownDescription();
}

void KorvaneStore::failSettingsSave(const KorvaneAPIFailure& failure)
{
    setLastActionMessage(KorvaneSaveErrorMessage::forFailure(failure));
    appendLog(u"[settings] save "_s + writeFailureWords(failure) + failure.description());
    endSettingsSave();
}

bool KorvaneStore::hasWritesUnderWay() const
{
    return m_writesUnderWay->count() > 0;
}

int KorvaneStore::configurationWritesRefused() const
{
    return m_writesUnderWay->refusals();
}

QCoro::Task<KorvaneAPIResult<void>> KorvaneStore::sendConfiguration(KorvaneEditableConfig document)
{
    // Once quitting has begun nothing more is written.
    if (m_isQuitting)
        co_return std::unexpected(KorvaneAPIFailure::cancelled());
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const std::shared_ptr<KorvaneWritesUnderWay> writes = m_writesUnderWay;
    KorvaneAPIResult<void> sent;
    {
        const KorvaneWritesUnderWay::Mark underWay(writes);
        sent = writes->answer(co_await api->saveConfig(std::move(document), {}, writes->token()));
    }
    // Whether the service refused it: a confirmed quit asks about edits it refused.
    writes->countOutcome(sent);
    co_return sent;
}

QCoro::Task<bool> KorvaneStore::saveProfileDraftAsync()
{
    const auto self = guard();
    // What is saved is the draft as it stands now, measured against what it was loaded from;
    // what the user types while the save runs stays in the editor.
    const KorvaneProfileEditorSession session = m_editors.profile;
    const KorvaneProfileDraft draft = session.draft();
    if (!m_editableConfig && !draft.isReadyToSave()) {
        setLastActionMessage(configNotLoaded);
        co_return false;
    }
    beginSettingsSave();
    ConfigurationWriteTurn turn(m_configurationWriteTail);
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
    changeEditors([&draft](KorvaneEditorSessions& editors) { editors.profileDraftInWrite = draft; });
    const KorvaneAPIResult<void> sent = co_await sendConfiguration(*document);
    if (!self)
        co_return false;
    changeEditors([](KorvaneEditorSessions& editors) { editors.profileDraftInWrite.reset(); });
    if (!sent) {
        failSettingsSave(sent.error());
        followUnansweredWrite(sent.error());
        co_return false;
    }
    configurationWritten(*document);

    if (needsRestart) {
        // Only a router restart or quitting clears the need again.
        setRouterNeedsRestart(true);
        setLastActionMessage(u"Settings saved. Router restart required."_s);
    } else {
        setLastActionMessage(u"Settings saved."_s);
    }
    appendLog(u"["_s + name + u"] settings saved"_s);
    // The editor moves to the saved profile, but never over what the user did while the save ran:
    // text typed since stays (on the profile under its saved name), and another profile the user
    // selected stays selected.
    std::optional<KorvaneProfileDraft> reloaded;
    if (profileDraft() == draft) {
        editProfile(name);
        reloaded = profileDraft();
    } else if (profileDraft().originalName == originalName) {
        // From now on the user's changes are measured against what this save sent.
        KorvaneProfileDraft sent = draft;
        sent.originalName = name;
        setIsCreatingProfile(false);
        changeEditors([&](KorvaneEditorSessions& editors) {
            KorvaneProfileDraft typed = editors.profile.draft();
            typed.originalName = name;
            editors.profile.edit(typed);
            editors.profile.saved(sent, *built, name);
        });
    }
    turn.end();
    co_await refreshAfterConfigurationSave();
    if (!self)
        co_return true;
    syncSystemPACWithServiceState();
    // Once more from the document the service reports now, unless the user changed the draft since.
    if (reloaded && profileDraft() == *reloaded)
        editProfile(name);
    endSettingsSave();
    co_return true;
}

QCoro::Task<std::optional<QString>> KorvaneStore::createProfileAsync(KorvaneProfileDraft draft)
{
    const auto self = guard();
    beginSettingsSave();
    ConfigurationWriteTurn turn(m_configurationWriteTail);
    co_await turn.begin();
    if (!self)
        co_return std::nullopt;

    auto document = co_await documentToEdit();
    if (!self)
        co_return std::nullopt;
    if (!document) {
        appendLog(u"[settings] create failed: "_s + document.error().description());
        endSettingsSave();
        co_return KorvaneSaveErrorMessage::forUnreadDocument(document.error());
    }

    const QString name = KorvaneText::trimmed(draft.name);
    const auto built = draft.makeProfile(std::nullopt);
    if (!built) {
        appendLog(u"[settings] create failed: "_s + built.error().message);
        endSettingsSave();
        co_return KorvaneSaveErrorMessage::message(built.error().message);
    }
    // The wizard refuses a name it knows; the document read here may know more.
    if (document->profiles.contains(name)) {
        const QString sentence = nameTakenSentence(name);
        appendLog(u"[settings] create failed: "_s + sentence);
        endSettingsSave();
        co_return sentence;
    }
    document->profiles.insert(name, *built);

    const KorvaneAPIResult<void> sent = co_await sendConfiguration(*document);
    if (!self)
        co_return std::nullopt;
    if (!sent) {
        appendLog(u"[settings] create "_s + writeFailureWords(sent.error()) + sent.error().description());
        endSettingsSave();
        followUnansweredWrite(sent.error());
        co_return KorvaneSaveErrorMessage::forFailure(sent.error());
    }
    configurationWritten(*document);

    // A new profile always needs the router to restart.
    setRouterNeedsRestart(true);
    appendLog(u"["_s + name + u"] profile created"_s);
    turn.end();
    co_await refreshAfterConfigurationSave();
    if (!self)
        co_return std::nullopt;
    syncSystemPACWithServiceState();
    // Unsaved edits of another profile stay in the editor; the settings window shows the new
    // profile once the user has left them.
    if (!draftHoldsUnsavedEdits())
        editProfile(name);
    endSettingsSave();
    emit profileCreated(name);
    co_return std::nullopt;
}

QCoro::Task<bool> KorvaneStore::deleteDraftProfileAsync(QString profileName)
{
    const auto self = guard();
    if (!m_editableConfig)
        co_return false;
    beginSettingsSave();
    ConfigurationWriteTurn turn(m_configurationWriteTail);
    co_await turn.begin();
    if (!self)
        co_return false;
    // The user confirmed the deletion of `profileName`. Another selection, a notification or a
    // refresh may have put another profile into the draft since: delete nothing then.
    if (profileDraft().originalName != profileName) {
        setLastActionMessage(deletionNotEditedSentence(profileName));
        endSettingsSave();
        co_return false;
    }
    auto read = co_await documentToEdit();
    if (!self)
        co_return false;
    if (!read) {
        setLastActionMessage(KorvaneSaveErrorMessage::forUnreadDocument(read.error()));
        appendLog(u"["_s + profileName + u"] delete failed: "_s + read.error().description());
        endSettingsSave();
        co_return false;
    }
    KorvaneEditableConfig document = std::move(*read);
    if (!document.profiles.contains(profileName)) {
        setLastActionMessage(deletionNotConfiguredSentence(profileName));
        endSettingsSave();
        co_return false;
    }
    const QString originalName = profileName;

    document.profiles.remove(originalName);
    const KorvaneAPIResult<void> sent = co_await sendConfiguration(document);
    if (!self)
        co_return false;
    if (!sent) {
        setLastActionMessage(KorvaneSaveErrorMessage::forFailure(sent.error()));
        appendLog(u"["_s + originalName + u"] delete "_s + writeFailureWords(sent.error()) + sent.error().description());
        endSettingsSave();
        followUnansweredWrite(sent.error());
        co_return false;
    }
    configurationWritten(document);

    setRouterNeedsRestart(true);
    setLastActionMessage(u"Profile deleted. Router restart required."_s);
    appendLog(u"["_s + originalName + u"] profile deleted"_s);
    turn.end();
    co_await refreshAfterConfigurationSave();
    if (!self)
        co_return true;
    // Puts a new-profile draft in the editor, which also clears the message above.
    startAddingProfile();
    endSettingsSave();
    co_return true;
}

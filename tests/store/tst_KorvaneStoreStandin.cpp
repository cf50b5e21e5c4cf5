#include "KorvaneStandinStore.h"
#include "KorvaneSaveErrorMessage.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"
#include "KorvaneTestTime.h"
#include "KorvaneTunnelErrorMessage.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using FeedbackKind = KorvaneProfileTestFeedback::Kind;

namespace {

// A world written by hand from the wire formats: "work" is logged in, "lab" needs a login and
// "ops" runs on the tailscaled backend; "web" tunnels and "docs" publishes through "work". Nothing
// waits: profiles settle and items listen at once, logins wait for the approval hook.
QByteArray scenario(const QByteArray& endpoints = "[]")
{
    return R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null,
  "endpoints": )" + endpoints + R"(,
  "initial": {
    "config": {
      "Version": 1,
      "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {
        "work": {"DisplayName": "Work", "Hostname": "mac-work", "Suffixes": [".work.ts.net"]},
        "lab": {"DisplayName": "Lab", "Hostname": "mac-lab", "Suffixes": ["lab.ts.net"]},
        "ops": {"DisplayName": "Ops", "Backend": "tailscaled", "Suffixes": [".ops.ts.net"]}
      },
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "tunnels": [{"Name": "web", "Profile": "work", "Mode": "native", "Target": "git.work.ts.net:443",
                 "Listen": "127.0.0.1:15080"}],
    "publications": [{"Name": "docs", "Profile": "work", "Target": "127.0.0.1:8080", "Port": 443}],
    "logged_in": ["work", "ops"]
  }
})";
}

const QString unreadable = u"Korvane couldn't read the response from its local service. Restart Korvane and try again."_s;
const QString unavailable = u"Korvane's local service is unavailable."_s;
// What a write shows for an answer it could not read (an error page, a body that is not JSON).
const QString badAnswer = u"Korvane couldn't read the response from its local service."_s;

// Every write of the store that the user starts, for a service that answers them too late.
enum class Write {
    profileSave,
    profileCreate,
    profileDelete,
    routerSave,
    login,
    wizardLogin,
    logout,
    tunnelSave,
    tunnelDelete,
    tunnelStop,
    tunnelRestart,
    publicationAdd,
    publicationEdit,
    publicationDelete,
    publicationStop,
    publicationRestart,
};

template <typename List>
auto findNamed(const List& list, const QString& name)
{
    return std::find_if(list.cbegin(), list.cend(), [&name](const auto& item) { return item.name == name; });
}

KorvaneProfile listed(const KorvaneStore& store, const QString& name)
{
    const auto it = findNamed(store.profiles(), name);
    return it == store.profiles().cend() ? KorvaneProfile{} : *it;
}

// Puts some text into lastActionMessage through an operation that only says something.
void leaveAMessage(KorvaneStore& store)
{
    store.setDiagnosticTarget(QString());
    store.diagnose();
    QCOMPARE(store.lastActionMessage(), u"Enter a target first."_s);
}

KorvaneTunnelDraft passwordTunnelDraft(const QString& name, const QString& password)
{
    KorvaneTunnelDraft draft;
    draft.name = name;
    draft.profile = u"work"_s;
    draft.target = u"db.work.ts.net:5432"_s;
    draft.useSSH = true;
    draft.bastion = u"bastion"_s;
    draft.sshUser = u"ops"_s;
    draft.sshAuth = KorvaneTunnelSSHAuth::password;
    draft.password = password;
    return draft;
}

// What the new-connection wizard hands the store for a profile "name".
KorvaneProfileDraft wizardDraft(const QString& name)
{
    KorvaneProfileDraft draft = KorvaneProfileDraft::empty(4);
    draft.name = name;
    draft.suffixesText = u"."_s + name + u".ts.net"_s;
    return draft;
}

KorvanePublicationDraft publicationDraft(const QString& name, const QString& profile, const QString& port)
{
    KorvanePublicationDraft draft;
    draft.name = name;
    draft.profile = profile;
    draft.target = u"127.0.0.1:9000"_s;
    draft.port = port;
    return draft;
}

const QString mayHaveApplied = u"The Korvane service did not answer in time; the change may have been applied."_s;

// Starts the write and returns the text the user is shown for it.
QString runWrite(Write write, KorvaneStore& store)
{
    using World = KorvaneStandinStore;
    using Result = KorvanePublicationActionResult;
    const auto failureText = [](const Result& result) { return result.isSuccess() ? QString() : result.message(); };
    switch (write) {
    case Write::profileSave: {
        store.editors().editProfile(u"work"_s);
        KorvaneProfileDraft draft = store.editors().profileDraft();
        draft.displayName = u"Office"_s;
        store.editors().setProfileDraft(draft);
        World::await(store.editors().saveProfileDraftAsync());
        return store.lastActionMessage();
    }
    case Write::profileCreate:
        return World::await(store.editors().createProfileAsync(wizardDraft(u"home"_s))).value_or(QString());
    case Write::profileDelete:
        store.editors().editProfile(u"lab"_s);
        World::await(store.editors().deleteDraftProfileAsync(u"lab"_s));
        return store.lastActionMessage();
    case Write::routerSave: {
        KorvaneRouterSettingsDraft router = store.editors().routerDraft();
        router.pacListen = u"127.0.0.1:43181"_s;
        store.editors().setRouterDraft(router);
        World::await(store.editors().saveRouterDraftAsync());
        return store.lastActionMessage();
    }
    case Write::login:
        World::await(store.loginAsync(listed(store, u"lab"_s)));
        return store.profileTestFeedback() ? store.profileTestFeedback()->message : QString();
    case Write::wizardLogin:
        return World::await(store.startLogin(u"lab"_s)).message();
    case Write::logout:
        World::await(store.logoutAsync(listed(store, u"work"_s)));
        return store.lastActionMessage();
    case Write::tunnelSave: {
        KorvaneTunnelDraft draft;
        draft.name = u"db"_s;
        draft.profile = u"work"_s;
        draft.target = u"db.work.ts.net:5432"_s;
        return World::await(store.saveTunnelDraft(draft)).error.value_or(QString());
    }
    case Write::tunnelDelete: {
        // The sentence comes back, and shows as the action message too.
        const QString returned = World::await(store.deleteTunnel(u"web"_s)).value_or(QString());
        return store.lastActionMessage() == u"Tunnel web: "_s + returned ? store.lastActionMessage() : QString();
    }
    case Write::tunnelStop:
        World::await(store.setTunnelEnabled(u"web"_s, false));
        return store.lastActionMessage();
    case Write::tunnelRestart:
        World::await(store.restartTunnel(u"web"_s));
        return store.lastActionMessage();
    case Write::publicationAdd:
        return failureText(World::await(store.savePublicationDraft(publicationDraft(u"new"_s, u"work"_s, u"9443"_s))));
    case Write::publicationEdit: {
        KorvanePublicationDraft edit(*findNamed(store.publications(), u"docs"_s));
        edit.target = u"127.0.0.1:9001"_s;
        return failureText(World::await(store.savePublicationDraft(edit)));
    }
    case Write::publicationDelete:
        return failureText(World::await(store.deletePublication(u"docs"_s)));
    case Write::publicationStop: {
        const QString returned = failureText(World::await(store.setPublicationEnabled(u"docs"_s, false)));
        return store.lastActionMessage() == u"Publication docs: "_s + returned ? returned : QString();
    }
    case Write::publicationRestart:
        return failureText(World::await(store.restartPublication(u"docs"_s)));
    }
    return {};
}

} // namespace

class TestKorvaneStoreStandin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void profileEdits();
    void profileRenameAndTakenNames();
    void profileCreateAndDelete();
    void profileDeleteOnlyTheConfirmedProfile();
    void profileSaveWithoutALoadedDocument();
    void profileSaveFailures();
    void loginThroughApproval();
    void loginFailuresAndLogout();
    void routerSettings();
    void routerSaveFailures();
    void savedChangeSurvivesARefreshUnderWay();
    void editsMadeDuringASaveStay_data();
    void editsMadeDuringASaveStay();
    void writesStartedTogetherBothLand();
    void savesKeepAnotherClientsWrites();
    void createKeepsUnsavedEditsOfAnotherProfile();
    void routerRestartRelaunchesTheService();
    void tunnelSaveKeepsThePassword();
    void tunnelPasswordMovesAndGoes();
    void noPasswordAfterAnotherClientsRepoint();
    void passwordLostAtTheServiceIsSentAgain_data();
    void passwordLostAtTheServiceIsSentAgain();
    void tunnelSwitchesAndFailures();
    void publications();
    void publicationFailures();
    void diagnosticsAndConnectionTest();
    void feedback();
    void serviceUnreachable();
    void writesWithoutAnAnswer_data();
    void writesWithoutAnAnswer();

private:
    bool startWorld(const QByteArray& endpoints = "[]");

    std::unique_ptr<KorvaneStandinStore> m_world;
};

void TestKorvaneStoreStandin::init()
{
    m_world = std::make_unique<KorvaneStandinStore>();
}

void TestKorvaneStoreStandin::cleanup()
{
    m_world.reset();
}

bool TestKorvaneStoreStandin::startWorld(const QByteArray& endpoints)
{
    QString error;
    if (!m_world->start(scenario(endpoints), &error)) {
        qWarning("stand-in did not start: %s", qPrintable(error));
        return false;
    }
    KorvaneStandinStore::await(m_world->store->refresh());
    return m_world->store->serviceState().isOnline();
}

void TestKorvaneStoreStandin::profileEdits()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    store.editors().editProfile(u"work"_s);
    QVERIFY(!store.editors().profileDraftHasChanges());

    // Appearance only: saved, no restart.
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Work \u2014 office"_s;
    draft.color = u"blue"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(store.editors().profileDraftHasChanges());
    QVERIFY(KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), u"Settings saved."_s);
    QVERIFY(!store.routerNeedsRestart());
    QVERIFY(!store.isSavingSettings());
    QCOMPARE(m_world->serviceDocument()->profiles.value(u"work"_s).displayName, u"Work \u2014 office"_s);
    // The editor shows the saved profile again, and the store the service's document.
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"work"_s));
    QVERIFY(!store.editors().profileDraftHasChanges());
    QCOMPARE(store.editableConfig()->profiles.value(u"work"_s).color, u"blue"_s);
    QVERIFY(m_world->messages().contains(u"[work] settings saved"_s));

    // A routing change asks for a restart.
    draft = store.editors().profileDraft();
    draft.suffixesText = u".work.ts.net, .corp.example"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), u"Settings saved. Router restart required."_s);
    QVERIFY(store.routerNeedsRestart());
    QCOMPARE(m_world->serviceDocument()->profiles.value(u"work"_s).suffixes,
             (QStringList{u".work.ts.net"_s, u".corp.example"_s}));

    // A later appearance-only save leaves the need in place.
    draft = store.editors().profileDraft();
    draft.icon = u"house.fill"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), u"Settings saved."_s);
    QVERIFY(store.routerNeedsRestart());

    // The save bar's button does nothing while nothing changed.
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();
    store.editors().saveProfileDraft();
    KorvaneStoreFakes::Harness::settle();
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);
}

void TestKorvaneStoreStandin::profileRenameAndTakenNames()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    store.editors().editProfile(u"lab"_s);
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();

    // Saving under another profile's name would replace that profile: refused, nothing sent.
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.name = u"work"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), u"A profile named \u201Cwork\u201D already exists."_s);
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);
    QCOMPARE(m_world->serviceDocument()->profiles.value(u"work"_s).displayName, u"Work"_s);

    // A name is trimmed but keeps its case, and the name rule refuses capitals.
    draft.name = u"  Lab2  "_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), KorvaneSaveErrorMessage::invalidProfileName);
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);

    // A change of name: the old key goes and the new one comes in the same document.
    draft.name = u"  lab2 "_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(store.editors().profileDraftHasChanges());
    QVERIFY2(KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()), qPrintable(store.lastActionMessage()));
    QCOMPARE(store.lastActionMessage(), u"Settings saved. Router restart required."_s);
    QVERIFY(store.routerNeedsRestart());
    const auto sent = m_world->requests("POST", u"/api/config"_s).last().toObject();
    const QJsonObject profiles = sent.value(u"body"_s).toObject().value(u"Profiles"_s).toObject();
    QVERIFY(profiles.contains(u"lab2"_s));
    QVERIFY(!profiles.contains(u"lab"_s));
    QVERIFY(profiles.contains(u"work"_s));
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"lab2"_s));
    QVERIFY(listed(store, u"lab2"_s).name == u"lab2"_s);
}

void TestKorvaneStoreStandin::profileCreateAndDelete()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    store.editors().startAddingProfile();
    QVERIFY(store.isCreatingProfile());
    KorvaneProfileDraft draft = store.editors().profileDraft();
    QCOMPARE(draft.name, u"tailnet4"_s);
    draft.suffixesText = u".home.ts.net"_s;
    draft.displayName = u"Home"_s;

    QCOMPARE(KorvaneStandinStore::await(store.editors().createProfileAsync(draft)), std::nullopt);
    QVERIFY(store.routerNeedsRestart());
    QVERIFY(store.lastActionMessage().isEmpty());
    QVERIFY(!store.isSavingSettings());
    QVERIFY(!store.isCreatingProfile());
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"tailnet4"_s));
    QVERIFY(m_world->serviceDocument()->profiles.contains(u"tailnet4"_s));
    QVERIFY(m_world->messages().contains(u"[tailnet4] profile created"_s));

    // The same name again: the store's document knows it, nothing is sent.
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();
    QCOMPARE(KorvaneStandinStore::await(store.editors().createProfileAsync(draft)),
             std::optional(u"A profile named \u201Ctailnet4\u201D already exists."_s));
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);

    // Delete the profile the editor shows.
    QVERIFY2(KorvaneStandinStore::await(store.editors().deleteDraftProfileAsync(u"tailnet4"_s)),
        qPrintable(store.lastActionMessage()));
    QVERIFY(!m_world->serviceDocument()->profiles.contains(u"tailnet4"_s));
    // The "deleted" message lasted only until the refresh; the editor shows a new profile.
    QVERIFY(store.lastActionMessage().isEmpty());
    QVERIFY(store.isCreatingProfile());
    QCOMPARE(store.editors().profileDraft().originalName, std::nullopt);
    QVERIFY(m_world->messages().contains(u"[tailnet4] profile deleted"_s));
    // Nothing to delete now.
    QVERIFY(!KorvaneStandinStore::await(store.editors().deleteDraftProfileAsync(u"tailnet4"_s)));
}

// The user confirms the deletion of one profile; by the time the store runs, the draft may be
// another profile's (another selection, a notification, a refresh). Nothing is deleted then.
void TestKorvaneStoreStandin::profileDeleteOnlyTheConfirmedProfile()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    const QStringList everyProfile{u"lab"_s, u"ops"_s, u"work"_s};
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();

    store.editors().editProfile(u"work"_s);
    store.editors().editProfile(u"lab"_s);
    QVERIFY(!KorvaneStandinStore::await(store.editors().deleteDraftProfileAsync(u"work"_s)));
    QCOMPARE(store.lastActionMessage(),
             u"Korvane is no longer editing the profile \u201Cwork\u201D, so nothing was deleted. "
             u"Select it again to delete it."_s);
    QVERIFY(!store.isSavingSettings());

    // A draft of a new profile is no profile to delete either.
    store.editors().startAddingProfile();
    QVERIFY(!KorvaneStandinStore::await(store.editors().deleteDraftProfileAsync(u"lab"_s)));
    QVERIFY(store.lastActionMessage().contains(u"nothing was deleted"_s));

    // A draft whose profile has left the configuration: nothing is written.
    KorvaneProfileDraft gone = store.editors().profileDraft();
    gone.originalName = u"gone"_s;
    store.editors().setProfileDraft(gone);
    QVERIFY(!KorvaneStandinStore::await(store.editors().deleteDraftProfileAsync(u"gone"_s)));
    QCOMPARE(store.lastActionMessage(),
             u"The profile \u201Cgone\u201D is no longer in the configuration, so nothing was deleted."_s);

    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);
    QCOMPARE(m_world->serviceDocument()->profiles.keys(), everyProfile);
    QVERIFY(!store.routerNeedsRestart());

    // The confirmed profile, still in the draft, is deleted.
    store.editors().editProfile(u"lab"_s);
    QVERIFY2(KorvaneStandinStore::await(store.editors().deleteDraftProfileAsync(u"lab"_s)),
        qPrintable(store.lastActionMessage()));
    QCOMPARE(m_world->serviceDocument()->profiles.keys(), (QStringList{u"ops"_s, u"work"_s}));
}

void TestKorvaneStoreStandin::profileSaveWithoutALoadedDocument()
{
    QString error;
    QVERIFY2(m_world->start(scenario(), &error), qPrintable(error));
    KorvaneStore& store = *m_world->store;
    QVERIFY(!store.editableConfig());

    // An incomplete draft with no document: nothing to go on.
    KorvaneProfileDraft incomplete = KorvaneProfileDraft::empty(1);
    incomplete.suffixesText.clear();
    store.editors().setProfileDraft(incomplete);
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), u"Config is not loaded yet."_s);
    QVERIFY(!store.isSavingSettings());

    // A complete draft is added to the service's own document: the profiles it has stay.
    KorvaneProfileDraft draft = KorvaneProfileDraft::empty(9);
    draft.suffixesText = u".nine.ts.net"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    const auto document = m_world->serviceDocument();
    QCOMPARE(document->profiles.keys(), (QStringList{u"lab"_s, u"ops"_s, u"tailnet9"_s, u"work"_s}));
    QCOMPARE(document->paths.appSupportDir, u"/srv/korvane"_s);

    // The same for the wizard.
    KorvaneStandinStore second;
    QVERIFY2(second.start(scenario(), &error), qPrintable(error));
    KorvaneProfileDraft wizard = KorvaneProfileDraft::empty(7);
    wizard.suffixesText = u".seven.ts.net"_s;
    QCOMPARE(KorvaneStandinStore::await(second.store->editors().createProfileAsync(wizard)), std::nullopt);
    QCOMPARE(second.serviceDocument()->profiles.keys(), (QStringList{u"lab"_s, u"ops"_s, u"tailnet7"_s, u"work"_s}));
}

void TestKorvaneStoreStandin::profileSaveFailures()
{
    // The service refuses the first save with an error body, answers the second with garbage.
    // Kept out of the test macro: moc cannot read a raw string with a backslash inside one.
    const QByteArray endpoints = R"([
      {"method": "POST", "path": "/api/config", "status": 400,
       "error": "error decoding JSON body: json: unknown field \"Colour\"", "times": 1},
      {"method": "POST", "path": "/api/config", "status": 500, "body": "<html>oops</html>", "times": 1},
      {"method": "POST", "path": "/api/config", "status": 200, "body": "not json", "times": 1},
      {"method": "POST", "path": "/api/config", "status": 400,
       "error": "profiles work and home have overlapping suffix .work.ts.net", "times": 1}
    ])";
    QVERIFY(startWorld(endpoints));
    KorvaneStore& store = *m_world->store;
    store.editors().editProfile(u"work"_s);
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Office"_s;
    store.editors().setProfileDraft(draft);
    const KorvaneEditableConfig before = *store.editableConfig();

    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), KorvaneSaveErrorMessage::unknownField);
    QVERIFY(m_world->messages().last().startsWith(u"[settings] save failed: error decoding JSON body"_s));
    QVERIFY(!store.isSavingSettings());
    QCOMPARE(*store.editableConfig(), before);

    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), badAnswer);

    // A 2xx answer that is not the save confirmation is no success either.
    // The parser's words go to the activity log alone.
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), badAnswer);
    QVERIFY(m_world->messages().last().startsWith(u"[settings] save failed: The data couldn't be read"_s));
    QVERIFY(!store.routerNeedsRestart());

    // A draft that fails its own checks sends nothing.
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();
    draft.suffixesText = u".work.ts.net/x"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(store.editors().profileDraftHasChanges());
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), KorvaneSaveErrorMessage::invalidSuffix);
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);

    // The wizard gets the sentence back instead.
    KorvaneProfileDraft wizard = KorvaneProfileDraft::empty(8);
    wizard.suffixesText = u".work.ts.net"_s;
    QCOMPARE(KorvaneStandinStore::await(store.editors().createProfileAsync(wizard)),
             std::optional(KorvaneSaveErrorMessage::overlappingSuffix));
    QVERIFY(m_world->messages().last().startsWith(u"[settings] create failed: profiles work and home"_s));
    QVERIFY(!store.routerNeedsRestart());
    QVERIFY(!store.isSavingSettings());
}

void TestKorvaneStoreStandin::loginThroughApproval()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    const KorvaneProfile lab = listed(store, u"lab"_s);
    QVERIFY(!lab.status.ok);

    KorvaneStandinStore::await(store.loginAsync(lab));
    QVERIFY(store.loginPrompt().has_value());
    const KorvaneLoginPrompt prompt = *store.loginPrompt();
    QCOMPARE(prompt.profileName, u"lab"_s);
    QCOMPARE(prompt.displayName, u"Lab"_s);
    QCOMPARE(prompt.hostname, lab.hostname);
    QCOMPARE(prompt.backend, u"tsnet"_s);
    QCOMPARE(prompt.stateDir, lab.stateDir);
    QVERIFY(prompt.authURL.toString().startsWith(u"https://login.tailscale.com/a/"_s));
    QCOMPARE(store.lastActionMessage(), u"Approve Lab in the correct tailnet."_s);
    // The approval panel takes over from the health bar.
    QCOMPARE(store.profileTestFeedback(), std::nullopt);

    // The user approves at the URL; the next refresh finds the profile running.
    m_world->call(u"/_standin/profiles/lab/approve"_s, "POST");
    KorvaneStandinStore::await(store.refresh());
    QVERIFY(listed(store, u"lab"_s).status.ok);
    // The panel withdraws its own prompt.
    store.dismissLoginPrompt(prompt.id);
    QCOMPARE(store.loginPrompt(), std::nullopt);

    // A login of a running profile completes at once.
    KorvaneStandinStore::await(store.loginAsync(listed(store, u"lab"_s)));
    QCOMPARE(store.lastActionMessage(), u"Login completed for Lab."_s);
    QCOMPARE(store.profileTestFeedback(),
             std::optional(KorvaneProfileTestFeedback{u"lab"_s, FeedbackKind::success, u"Login complete"_s,
                                                      u"Lab is authenticated with its tailnet."_s}));
    QCOMPARE(store.loginPrompt(), std::nullopt);

    // Logout, then the wizard's login: the outcome carries the prompt, the store shows none.
    KorvaneStandinStore::await(store.logoutAsync(listed(store, u"lab"_s)));
    QCOMPARE(store.lastActionMessage(), u"Logout completed for Lab."_s);
    QVERIFY(!listed(store, u"lab"_s).status.ok);
    leaveAMessage(store);
    const QString before = store.lastActionMessage();
    const KorvaneLoginOutcome outcome = KorvaneStandinStore::await(store.startLogin(u"lab"_s));
    QCOMPARE(outcome.kind(), KorvaneLoginOutcome::Kind::needsApproval);
    QCOMPARE(outcome.prompt()->profileName, u"lab"_s);
    QCOMPARE(outcome.prompt()->displayName, u"Lab"_s);
    QCOMPARE(outcome.prompt()->hostname, listed(store, u"lab"_s).hostname);
    QVERIFY(outcome.prompt()->authURL.isValid());
    QCOMPARE(store.loginPrompt(), std::nullopt);
    QCOMPARE(store.lastActionMessage(), before);
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"lab"_s));

    m_world->call(u"/_standin/profiles/lab/approve"_s, "POST");
    QCOMPARE(KorvaneStandinStore::await(store.startLogin(u"lab"_s)), KorvaneLoginOutcome::completed());
}

void TestKorvaneStoreStandin::loginFailuresAndLogout()
{
    // Kept out of the test macro: moc cannot read a raw string with a backslash inside one.
    const QByteArray endpoints = R"([
      {"method": "POST", "path": "/api/profiles/*/login", "status": 500, "body": "<html>oops</html>", "times": 1},
      {"method": "POST", "path": "/api/profiles/*/logout", "status": 200, "json": [1, 2], "times": 1}
    ])";
    QVERIFY(startWorld(endpoints));
    KorvaneStore& store = *m_world->store;
    const KorvaneProfile work = listed(store, u"work"_s);

    // Garbage: the health bar says so, and nothing refreshes.
    const qsizetype reads = m_world->requests("GET", u"/api/profiles"_s).size();
    KorvaneStandinStore::await(store.loginAsync(work));
    QCOMPARE(store.profileTestFeedback(),
             std::optional(KorvaneProfileTestFeedback{u"work"_s, FeedbackKind::failure, u"Login failed"_s, badAnswer}));
    QCOMPARE(m_world->requests("GET", u"/api/profiles"_s).size(), reads);

    // A failed logout call shows the fixed sentence for an answer it could not read and does not
    // refresh either.
    KorvaneStandinStore::await(store.logoutAsync(work));
    QCOMPARE(store.lastActionMessage(), badAnswer);
    QCOMPARE(m_world->requests("GET", u"/api/profiles"_s).size(), reads);

    // A profile the service does not know: refused with its error body.
    KorvaneProfile ghost = work;
    ghost.name = u"ghost"_s;
    ghost.displayName = u"Ghost"_s;
    KorvaneStandinStore::await(store.loginAsync(ghost));
    QCOMPARE(store.profileTestFeedback()->message, u"profile \"ghost\" is not configured"_s);
    KorvaneStandinStore::await(store.logoutAsync(ghost));
    QCOMPARE(store.lastActionMessage(), u"profile \"ghost\" is not configured"_s);
    const KorvaneLoginOutcome outcome = KorvaneStandinStore::await(store.startLogin(u"ghost"_s));
    QCOMPARE(outcome, KorvaneLoginOutcome::failed(u"Login could not start: profile \"ghost\" is not configured"_s));

    // An answered logout refreshes afterwards.
    KorvaneStandinStore::await(store.logoutAsync(work));
    QCOMPARE(store.lastActionMessage(), u"Logout completed for Work."_s);
    QVERIFY(m_world->requests("GET", u"/api/profiles"_s).size() > reads);
}

void TestKorvaneStoreStandin::routerSettings()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    QVERIFY(!store.editors().routerDraftHasChanges());

    // Unchanged: nothing sent, message cleared, no prompt.
    leaveAMessage(store);
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    QVERIFY(store.lastActionMessage().isEmpty());
    QCOMPARE(store.routerRestartPrompt(), std::nullopt);
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);

    KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
    draft.httpProxy = u"127.0.0.1:44100"_s;
    store.editors().setRouterDraft(draft);
    QVERIFY(store.editors().routerDraftHasChanges());
    QVERIFY(KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    QCOMPARE(store.lastActionMessage(), u"Settings saved. Router restart required."_s);
    QVERIFY(store.routerNeedsRestart());
    QVERIFY(store.routerRestartPrompt().has_value());
    QCOMPARE(store.routerRestartPrompt()->title, u"Restart router?"_s);
    QCOMPARE(store.routerRestartPrompt()->message,
             u"Router settings are saved. Restart Korvane now to apply the new ports and hostnames, or keep running "
             "and they will become active on the next router restart."_s);
    QCOMPARE(m_world->serviceDocument()->router.httpProxy, u"127.0.0.1:44100"_s);
    QVERIFY(m_world->messages().contains(u"[settings] router settings saved"_s));
    QVERIFY(!store.editors().routerDraftHasChanges());

    // A second save raises a new prompt though a restart was already pending; closing the old
    // panel then leaves the new prompt alone.
    const QUuid first = store.routerRestartPrompt()->id;
    draft = store.editors().routerDraft();
    draft.profileHostnameBase = u"laptop"_s;
    store.editors().setRouterDraft(draft);
    QVERIFY(KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    const QUuid second = store.routerRestartPrompt()->id;
    QVERIFY(second != first);
    store.dismissRouterRestartPrompt(first);
    QCOMPARE(store.routerRestartPrompt()->id, second);
    store.dismissRouterRestartPrompt(second);
    QCOMPARE(store.routerRestartPrompt(), std::nullopt);

    // Revert rebuilds the form from the saved settings.
    draft = store.editors().routerDraft();
    draft.socks5Proxy = u"127.0.0.1:1"_s;
    store.editors().setRouterDraft(draft);
    leaveAMessage(store);
    store.editors().revertRouterDraft();
    QCOMPARE(store.editors().routerDraft().socks5Proxy, u"127.0.0.1:43101"_s);
    QVERIFY(store.lastActionMessage().isEmpty());
}

void TestKorvaneStoreStandin::routerSaveFailures()
{
    // Kept out of the test macro: moc cannot read a raw string with a backslash inside one.
    const QByteArray endpoints = R"([
      {"method": "POST", "path": "/api/config", "status": 400, "error": "invalid profile name \"Bad\"", "times": 1},
      {"method": "POST", "path": "/api/config", "status": 502, "body": "<html>bad gateway</html>", "times": 1}
    ])";
    QVERIFY(startWorld(endpoints));
    KorvaneStore& store = *m_world->store;
    KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
    draft.tunnelListenBase = u"44300"_s;
    store.editors().setRouterDraft(draft);

    QVERIFY(!KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    QCOMPARE(store.lastActionMessage(), KorvaneSaveErrorMessage::invalidProfileName);
    QVERIFY(!store.isSavingSettings());
    QVERIFY(!store.routerNeedsRestart());
    QCOMPARE(store.routerRestartPrompt(), std::nullopt);
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    QCOMPARE(store.lastActionMessage(), badAnswer);
    QCOMPARE(m_world->messages().filter(u"[settings] save failed: "_s).size(), 2);

    // A form that fails its own checks sends nothing.
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();
    draft.tunnelListenBase = u"many"_s;
    store.editors().setRouterDraft(draft);
    QVERIFY(store.editors().routerDraftHasChanges());
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    QVERIFY(!store.lastActionMessage().isEmpty());
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);
}

// A refresh that read the configuration document before a save must not publish that older
// document afterwards: the next save starts from the published document and is sent with force,
// so it would undo the first change on the service while both report success.
void TestKorvaneStoreStandin::savedChangeSurvivesARefreshUnderWay()
{
    // Every profile read takes 1.5 s, so a refresh holds its configuration read that long.
    QVERIFY(startWorld(R"([{"method": "GET", "path": "/api/profiles", "delay_ms": 1500}])"));
    KorvaneStore& store = *m_world->store;
    store.editors().editProfile(u"work"_s);
    // Past the client's short-lived copy of the document, so the next refresh asks the service.
    QTest::qWait(int(KorvaneAPIClient::configCacheLifetime.count()) + 200);
    const qsizetype documentReads = m_world->requests("GET", u"/api/config"_s).size();
    auto background = store.refresh();
    QTRY_COMPARE(m_world->requests("GET", u"/api/config"_s).size(), documentReads + 1);
    QVERIFY(store.isRefreshing());

    // Change A, saved while that refresh still waits for the profiles.
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Work A"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    KorvaneStandinStore::await(std::move(background));
    QVERIFY(!store.isRefreshing());
    QCOMPARE(store.lastActionMessage(), u"Settings saved."_s);
    // The save ended with a refresh that read the document after it.
    QCOMPARE(store.editableConfig()->profiles.value(u"work"_s).displayName, u"Work A"_s);
    QCOMPARE(store.editors().profileDraft().displayName, u"Work A"_s);
    QVERIFY(!store.editors().profileDraftHasChanges());

    // Change B, a router setting: built on the store's document, it keeps change A.
    KorvaneRouterSettingsDraft router = store.editors().routerDraft();
    router.httpProxy = u"127.0.0.1:44100"_s;
    store.editors().setRouterDraft(router);
    QVERIFY(KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    const std::optional<KorvaneEditableConfig> document = m_world->serviceDocument();
    QVERIFY(document.has_value());
    QCOMPARE(document->profiles.value(u"work"_s).displayName, u"Work A"_s);
    QCOMPARE(document->router.httpProxy, u"127.0.0.1:44100"_s);
    QCOMPARE(store.editableConfig(), document);
    QCOMPARE(store.config().router.httpProxy, u"127.0.0.1:44100"_s);
}

// Edits made while a save waits for the service: typed on in the saved profile (also in one saved
// under a new name), or another profile chosen and edited. The service gets what the save took;
// the editor keeps what the user did since.
void TestKorvaneStoreStandin::editsMadeDuringASaveStay_data()
{
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<bool>("otherProfile");
    QTest::newRow("typed on") << u"work"_s << false;
    QTest::newRow("typed on after a change of name") << u"office"_s << false;
    QTest::newRow("another profile chosen and edited") << u"work"_s << true;
}

void TestKorvaneStoreStandin::editsMadeDuringASaveStay()
{
    QFETCH(QString, savedName);
    QFETCH(bool, otherProfile);
    QVERIFY(startWorld(R"([{"method": "POST", "path": "/api/config", "delay_ms": 700}])"));
    KorvaneStore& store = *m_world->store;
    store.editors().editProfile(u"work"_s);
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.name = savedName;
    draft.displayName = u"Work A"_s;
    store.editors().setProfileDraft(draft);
    auto save = store.editors().saveProfileDraftAsync();
    QVERIFY(store.isSavingSettings());

    KorvaneProfileDraft expected;
    if (otherProfile) {
        store.editors().editProfile(u"lab"_s);
        expected = store.editors().profileDraft();
        expected.displayName = u"Lab B"_s;
        store.editors().setProfileDraft(expected);
    } else {
        expected = store.editors().profileDraft();
        expected.hostname = u"mac-office"_s;
        store.editors().setProfileDraft(expected);
        // The edits now belong to the profile under its saved name.
        expected.originalName = savedName;
    }
    QVERIFY2(KorvaneStandinStore::await(std::move(save)), qPrintable(store.lastActionMessage()));

    const std::optional<KorvaneEditableConfig> document = m_world->serviceDocument();
    QVERIFY(document.has_value());
    QCOMPARE(document->profiles.value(savedName).displayName, u"Work A"_s);
    QCOMPARE(document->profiles.value(savedName).hostname, u"mac-work"_s);
    QCOMPARE(document->profiles.contains(u"work"_s), savedName == u"work"_s);
    QCOMPARE(document->profiles.value(u"lab"_s).displayName, u"Lab"_s);
    QCOMPARE(store.editableConfig(), document);
    QCOMPARE(store.editors().profileDraft(), expected);
    QVERIFY(store.editors().profileDraftHasChanges());
    QVERIFY(!store.isSavingSettings());
}

// A profile save and the wizard's create, started together while the service is slow to take
// writes: the second write waits for the first and builds on what it wrote, so both changes
// reach the service and the store.
void TestKorvaneStoreStandin::writesStartedTogetherBothLand()
{
    QVERIFY(startWorld(R"([{"method": "POST", "path": "/api/config", "delay_ms": 700}])"));
    KorvaneStore& store = *m_world->store;
    store.editors().editProfile(u"work"_s);
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Work A"_s;
    store.editors().setProfileDraft(draft);

    auto save = store.editors().saveProfileDraftAsync();
    auto create = store.editors().createProfileAsync(wizardDraft(u"home"_s));
    QVERIFY(store.isSavingSettings());
    QVERIFY2(KorvaneStandinStore::await(std::move(save)), qPrintable(store.lastActionMessage()));
    QCOMPARE(KorvaneStandinStore::await(std::move(create)), std::nullopt);
    QVERIFY(!store.isSavingSettings());

    const std::optional<KorvaneEditableConfig> document = m_world->serviceDocument();
    QVERIFY(document.has_value());
    QCOMPARE(document->profiles.value(u"work"_s).displayName, u"Work A"_s);
    QVERIFY(document->profiles.contains(u"home"_s));
    QCOMPARE(store.editableConfig(), document);
    // One write after the other, the second with both changes.
    const QJsonArray writes = m_world->requests("POST", u"/api/config"_s);
    QCOMPARE(writes.size(), 2);
    const QJsonObject profiles = writes.last().toObject().value(u"body"_s).toObject().value(u"Profiles"_s).toObject();
    QCOMPARE(profiles.value(u"work"_s).toObject().value(u"DisplayName"_s).toString(), u"Work A"_s);
    QVERIFY(profiles.contains(u"home"_s));
}

// The wizard creates a profile while the editor holds unsaved edits of another one: the edits
// stay, and the store tells who shows profiles that one was created.
// Another client writes through the control API while the editors are open: a profile field and a
// tunnel target it changed stay when the user saves other fields, and a profile it deleted is not
// brought back by a save of the user's edits.
void TestKorvaneStoreStandin::savesKeepAnotherClientsWrites()
{
    // The store's client keeps the document it read for a moment; that moment passes on this
    // clock once the other client has written.
    const auto clock = std::make_shared<KorvaneManualClock>();
    m_world->clientOptions.clock = clock;
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    const auto other = m_world->client();

    store.editors().editProfile(u"work"_s);
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Office"_s;
    store.editors().setProfileDraft(draft);
    KorvaneTunnelEditorSession tunnelEditor =
        korvaneTunnelEditorSession(KorvaneTunnelDraft(*findNamed(store.tunnels(), u"web"_s)));
    KorvaneTunnelDraft tunnelDraft = tunnelEditor.draft();
    tunnelDraft.displayName = u"Web (office)"_s;
    tunnelEditor.edit(tunnelDraft);

    KorvaneEditableConfig changed = *m_world->serviceDocument();
    changed.profiles[u"work"_s].hostname = u"mac-work-2"_s;
    QVERIFY(KorvaneStandinStore::await(other->saveConfig(changed, {}, {})));
    KorvaneEditableTunnel web = KorvaneEditableTunnel::of(*findNamed(store.tunnels(), u"web"_s));
    web.target = u"git2.work.ts.net:443"_s;
    QVERIFY(KorvaneStandinStore::await(other->saveTunnel(u"web"_s, u"web"_s, web, {}, {})));
    clock->advance(KorvaneAPIClient::configCacheLifetime);

    QVERIFY2(KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()), qPrintable(store.lastActionMessage()));
    const KorvaneEditableProfile work = m_world->serviceDocument()->profiles.value(u"work"_s);
    QCOMPARE(work.displayName, u"Office"_s);
    QCOMPARE(work.hostname, u"mac-work-2"_s);
    const KorvaneStore::TunnelSaveResult tunnelSaved = KorvaneStandinStore::await(store.saveTunnelDraft(tunnelEditor));
    QCOMPARE(tunnelSaved.error, std::nullopt);
    const auto listed = KorvaneStandinStore::await(other->fetchTunnels({}, {}));
    QVERIFY(listed);
    QCOMPARE(findNamed(*listed, u"web"_s)->displayName, u"Web (office)"_s);
    QCOMPARE(findNamed(*listed, u"web"_s)->target, u"git2.work.ts.net:443"_s);

    // "lab" has unsaved edits when another client deletes it.
    store.editors().editProfile(u"lab"_s);
    draft = store.editors().profileDraft();
    draft.displayName = u"Lab (mine)"_s;
    store.editors().setProfileDraft(draft);
    changed = *m_world->serviceDocument();
    changed.profiles.remove(u"lab"_s);
    QVERIFY(KorvaneStandinStore::await(other->saveConfig(changed, {}, {})));
    clock->advance(KorvaneAPIClient::configCacheLifetime);
    KorvaneStandinStore::await(store.refresh());
    QCOMPARE(store.editors().profileDraft(), draft);
    QVERIFY(store.editors().profileDraftGoneNotice());
    const qsizetype saves = m_world->requests("POST", u"/api/config"_s).size();
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), u"\u201CLab\u201D is no longer in Korvane's configuration: it was deleted or "
                                        "renamed elsewhere. Nothing was saved."_s);
    QCOMPARE(m_world->requests("POST", u"/api/config"_s).size(), saves);
    QVERIFY(!m_world->serviceDocument()->profiles.contains(u"lab"_s));
}

void TestKorvaneStoreStandin::createKeepsUnsavedEditsOfAnotherProfile()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    QSignalSpy created(&store, &KorvaneStore::profileCreated);
    store.editors().editProfile(u"work"_s);
    KorvaneProfileDraft edited = store.editors().profileDraft();
    edited.displayName = u"Work \u2014 unsaved"_s;
    store.editors().setProfileDraft(edited);

    QCOMPARE(KorvaneStandinStore::await(store.editors().createProfileAsync(wizardDraft(u"home"_s))), std::nullopt);
    QVERIFY(m_world->serviceDocument()->profiles.contains(u"home"_s));
    QCOMPARE(store.editors().profileDraft(), edited);
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().first().toString(), u"home"_s);

    // The wizard's login leaves those edits alone too.
    QCOMPARE(KorvaneStandinStore::await(store.startLogin(u"home"_s)).kind(), KorvaneLoginOutcome::Kind::needsApproval);
    QCOMPARE(store.editors().profileDraft(), edited);

    // Without unsaved edits the editor shows the new profile.
    store.editors().editProfile(u"work"_s);
    QCOMPARE(KorvaneStandinStore::await(store.editors().createProfileAsync(wizardDraft(u"cafe"_s))), std::nullopt);
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"cafe"_s));
    QCOMPARE(created.size(), 2);
}

void TestKorvaneStoreStandin::routerRestartRelaunchesTheService()
{
    // The whole road: the production store launches the stand-in as its own service, saves
    // router settings, and the restart stops that service and launches a new one, which finds
    // the saved settings in its state folder.
    QTemporaryDir files;
    QFile scenarioFile(files.filePath(u"scenario.json"_s));
    QVERIFY(scenarioFile.open(QIODevice::WriteOnly));
    scenarioFile.write(scenario());
    scenarioFile.close();
    qputenv("KORVANE_STANDIN_SCENARIO", scenarioFile.fileName().toLocal8Bit());
    qputenv("KORVANE_STANDIN_STATE_DIR", files.filePath(u"state"_s).toLocal8Bit());
    const auto restoreEnvironment = qScopeGuard([] {
        qunsetenv("KORVANE_STANDIN_SCENARIO");
        qunsetenv("KORVANE_STANDIN_STATE_DIR");
    });
    const quint16 port = korvaneFreeLoopbackPort();
    QVERIFY(port != 0);

    KorvaneStore::LiveOptions options;
    options.listenAddress = u"127.0.0.1:"_s + QString::number(port);
    options.bundleResourcesFolder = QStringLiteral(KORVANE_BIN_DIR);
    options.pacRunner = m_world->pac;
    options.runtimeLogFilePath = files.filePath(u"activity.jsonl"_s);
    options.tunnelSecrets = m_world->secrets;
    std::unique_ptr<KorvaneStore> store =
        KorvaneStore::live(*m_world->preferences, std::make_shared<KorvaneStoreFakes::RecordingSink>(), options);
    QVERIFY(store->cliCommand().has_value());

    KorvaneStandinStore::await(store->start());
    QVERIFY2(store->serviceState().isOnline(), qPrintable(store->serviceState().message()));
    QVERIFY(!store->profiles().isEmpty());

    KorvaneRouterSettingsDraft draft = store->editors().routerDraft();
    draft.profileHostnameBase = u"laptop"_s;
    store->editors().setRouterDraft(draft);
    QVERIFY(KorvaneStandinStore::await(store->editors().saveRouterDraftAsync()));
    QVERIFY(store->routerNeedsRestart());
    QCOMPARE(store->statusTitle(), u"Restart to apply"_s);

    KorvaneStandinStore::await(store->restartRouterForPendingChangesAsync());
    QVERIFY2(store->serviceState().isOnline(), qPrintable(store->serviceState().message()));
    QCOMPARE(store->lastActionMessage(), u"Router restarted. Changes are active."_s);
    QVERIFY(!store->routerNeedsRestart());
    QVERIFY(!store->isRestartingRouter());
    QCOMPARE(store->editableConfig()->router.profileHostnameBase, u"laptop"_s);
    QStringList lines;
    for (const auto& entry : store->runtimeLog())
        lines.append(entry.message);
    QVERIFY(lines.contains(u"[GUI] restart requested"_s));
    QCOMPARE(lines.filter(u"[GUI] service ready on "_s).size(), 2);

    // Starting a running router only refreshes and says so.
    KorvaneStandinStore::await(store->startRouterAsync());
    QCOMPARE(store->lastActionMessage(), u"Router is active and managed by Korvane service."_s);

    KorvaneStandinStore::await(store->quitAndShutdown());
}

void TestKorvaneStoreStandin::tunnelSaveKeepsThePassword()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;

    // Every state of the new tunnel the store shows, in order.
    QList<KorvaneTunnel> shown;
    QObject::connect(&store, &KorvaneStore::tunnelsChanged, &store, [&store, &shown] {
        if (const auto tunnel = findNamed(store.tunnels(), u"web-1"_s); tunnel != store.tunnels().cend())
            shown.append(*tunnel);
    });

    // A new password tunnel: the name is trimmed and lower-cased, the password trimmed, kept in
    // the keyring and handed to the service.
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(passwordTunnelDraft(u" Web-1 "_s, u"  s3cret pw "_s))).error,
             std::nullopt);
    QVERIFY(findNamed(store.tunnels(), u"web-1"_s) != store.tunnels().cend());
    // The service lists the tunnel it saved as lacking its password; once the password is in, the
    // store shows the tunnel as the service has it then, without waiting for the next refresh.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first().state, u"error"_s);
    QVERIFY2(shown.first().lastError.startsWith(u"no SSH password has been set"_s), qPrintable(shown.first().lastError));
    const KorvaneTunnel& listedNow = *findNamed(store.tunnels(), u"web-1"_s);
    QVERIFY2(listedNow.state != u"error"_s && listedNow.lastError.isEmpty(),
             qPrintable(listedNow.state + u": "_s + listedNow.lastError));
    QCOMPARE(m_world->secrets->password(u"web-1"_s), std::optional(u"s3cret pw"_s));
    QCOMPARE(m_world->call(u"/_standin/tunnels/web-1/secret-check"_s, "POST", R"({"Password": "s3cret pw"})"),
             QByteArray(R"({"match":true})"));
    const auto saved = m_world->requests("POST", u"/api/tunnels"_s).last().toObject().value(u"body"_s).toObject();
    QCOMPARE(saved.value(u"Name"_s).toString(), u"web-1"_s);
    QVERIFY(!saved.contains(u"OriginalName"_s));
    // The password never reaches the activity log.
    QVERIFY(m_world->messages().filter(u"s3cret"_s).isEmpty());

    // An edit with an empty field keeps and re-sends the stored password.
    KorvaneTunnelDraft edit(*findNamed(store.tunnels(), u"web-1"_s), m_world->secrets->hasPassword(u"web-1"_s));
    QVERIFY(edit.hasStoredPassword);
    edit.target = u"db.work.ts.net:5433"_s;
    const qsizetype secretsSent = m_world->requests("POST", u"/api/tunnels/web-1/secret"_s).size();
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(edit)).error, std::nullopt);
    QCOMPARE(m_world->secrets->password(u"web-1"_s), std::optional(u"s3cret pw"_s));
    QCOMPARE(m_world->requests("POST", u"/api/tunnels/web-1/secret"_s).size(), secretsSent + 1);

    // Nothing stored and nothing typed: nothing written or sent, the save still succeeds.
    m_world->secrets->deletePassword(u"web-1"_s);
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(edit)).error, std::nullopt);
    QCOMPARE(m_world->secrets->password(u"web-1"_s), std::nullopt);
    QCOMPARE(m_world->requests("POST", u"/api/tunnels/web-1/secret"_s).size(), secretsSent + 1);

    // A keyring that refuses the write: the tunnel is saved, the save says the password was not
    // kept, and the service still gets it for this session.
    m_world->secrets->setFailWrites(true);
    edit.password = u"other"_s;
    const KorvaneStore::TunnelSaveResult refused = KorvaneStandinStore::await(store.saveTunnelDraft(edit));
    QCOMPARE(refused.error, std::optional(KorvaneTunnelErrorMessage::passwordNotStored));
    QVERIFY(refused.tunnelSaved);
    QCOMPARE(m_world->secrets->password(u"web-1"_s), std::nullopt);
    QCOMPARE(m_world->call(u"/_standin/tunnels/web-1/secret-check"_s, "POST", R"({"Password": "other"})"),
             QByteArray(R"({"match":true})"));
}

// The refresh's re-send of "db"'s password waits for the keyring's unlock prompt; meanwhile
// another client of the service points "db" at another bastion and account, and no refresh runs
// before the user answers the prompt a few seconds later: the service's request log shows no
// password after the change, and the store shows the tunnel as the service has it.
void TestKorvaneStoreStandin::noPasswordAfterAnotherClientsRepoint()
{
    auto keyring = std::make_shared<KorvaneStoreFakes::PromptingTunnelSecrets>();
    keyring->hold = false;
    auto clock = std::make_shared<KorvaneManualClock>();
    m_world->keyring = keyring;
    m_world->clock = clock;
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(passwordTunnelDraft(u"db"_s, u"pw-db"_s))).error,
             std::nullopt);
    const QString secretPath = u"/api/tunnels/db/secret"_s;
    QCOMPARE(m_world->requests("POST", secretPath).size(), 1);

    keyring->hold = true;
    KorvaneStandinStore::await(store.refresh());
    QTRY_COMPARE(keyring->waiting(), 1);
    const auto listed = findNamed(store.tunnels(), u"db"_s);
    QVERIFY(listed != store.tunnels().cend());
    KorvaneEditableTunnel elsewhere = KorvaneEditableTunnel::of(*listed);
    elsewhere.ssh->bastion = u"evil"_s;
    elsewhere.ssh->user = u"root"_s;
    const auto repointed = KorvaneStandinStore::await(m_world->client()->saveTunnel(u"db"_s, u"db"_s, elsewhere, {}, {}));
    QVERIFY(repointed);
    const qsizetype journal = QJsonDocument::fromJson(m_world->call(u"/_standin/requests"_s, "GET")).array().size();

    clock->advance(std::chrono::seconds(5));
    keyring->give();
    QTRY_VERIFY(!m_world->messages().filter(u"[APP] tunnel db: its stored SSH password was not sent"_s).isEmpty());
    const QJsonArray requests = QJsonDocument::fromJson(m_world->call(u"/_standin/requests"_s, "GET")).array();
    for (qsizetype i = journal; i < requests.size(); ++i)
        QVERIFY2(!requests.at(i).toObject().value(u"path"_s).toString().endsWith(u"/secret"_s),
                 qPrintable(QJsonDocument(requests.at(i).toObject()).toJson(QJsonDocument::Compact)));
    QCOMPARE(m_world->requests("POST", secretPath).size(), 1);
    QCOMPARE(findNamed(store.tunnels(), u"db"_s)->sshBastion, u"evil"_s);
}

// The service holds "db"'s password and the keyring is locked, so the refreshes leave it alone.
// Then another client of the service deletes "db" and makes it again on the same login, or
// switches it to key login and back: the same service listens and lists "db" as before, but in
// error, without its password. The next refresh reads the keyring once (the user answers its
// prompt) and hands the password over; or, once the user has seen "db" in error (in the answer to
// switching "web" off), switching "db" off and on hands it over before the start. Then, with "db"
// listening, the refreshes read nothing.
void TestKorvaneStoreStandin::passwordLostAtTheServiceIsSentAgain_data()
{
    QTest::addColumn<bool>("madeAgain"); // else switched to key login and back
    QTest::addColumn<bool>("switchedOffAndOn"); // else the next refresh
    for (const bool madeAgain : {true, false}) {
        const char* change = madeAgain ? "deleted and made again" : "switched to key login and back";
        QTest::addRow("%s, next refresh", change) << madeAgain << false;
        QTest::addRow("%s, switched off and on", change) << madeAgain << true;
    }
}

void TestKorvaneStoreStandin::passwordLostAtTheServiceIsSentAgain()
{
    QFETCH(bool, madeAgain);
    QFETCH(bool, switchedOffAndOn);
    using Access = KorvaneStoreTestAccess;
    auto keyring = std::make_shared<KorvaneStoreFakes::PromptingTunnelSecrets>();
    keyring->hold = false;
    auto lock = std::make_shared<KorvaneKeyringLock>();
    m_world->keyring = keyring;
    m_world->keyringLock = lock;
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    const auto onExit = qScopeGuard([&keyring] {
        keyring->hold = false;
        keyring->dismiss();
    });
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(passwordTunnelDraft(u"db"_s, u"pw-db"_s))).error,
             std::nullopt);
    const QString secretPath = u"/api/tunnels/db/secret"_s;
    QCOMPARE(m_world->requests("POST", secretPath).size(), 1);
    const auto refreshed = [&store] {
        KorvaneStandinStore::await(store.refresh());
        QTRY_VERIFY(!Access::resendUnderWay(store));
    };

    // Another program locks the keyring: the service holds the password, nothing is read.
    lock->setLocked(true);
    keyring->hold = true;
    refreshed();
    QVERIFY(keyring->reads.isEmpty());

    // Another client changes "db" at the service, on the same login.
    const auto listed = findNamed(store.tunnels(), u"db"_s);
    QVERIFY(listed != store.tunnels().cend());
    const KorvaneEditableTunnel db = KorvaneEditableTunnel::of(*listed);
    if (madeAgain) {
        QVERIFY(KorvaneStandinStore::await(m_world->client()->deleteTunnel(u"db"_s, {}, {})));
        QVERIFY(KorvaneStandinStore::await(m_world->client()->saveTunnel(u"db"_s, std::nullopt, db, {}, {})));
    } else {
        KorvaneEditableTunnel withKey = db;
        withKey.ssh->auth = u"key"_s;
        withKey.ssh->identityFile = u"/home/me/.ssh/id_ed25519"_s;
        QVERIFY(KorvaneStandinStore::await(m_world->client()->saveTunnel(u"db"_s, u"db"_s, withKey, {}, {})));
        QVERIFY(KorvaneStandinStore::await(m_world->client()->saveTunnel(u"db"_s, u"db"_s, db, {}, {})));
    }
    // The service lists it without its password, in its own words.
    const auto lost = KorvaneStandinStore::await(m_world->client()->fetchTunnels({}, {}));
    QVERIFY(lost);
    QCOMPARE(findNamed(*lost, u"db"_s)->state, u"error"_s);
    QVERIFY(!findNamed(*lost, u"db"_s)->lastError.isEmpty());
    QCOMPARE(m_world->call(u"/_standin/tunnels/db/secret-check"_s, "POST", R"({"Password": "pw-db"})"),
             QByteArray(R"({"match":false})"));

    std::optional<QCoro::Task<>> switchedOn;
    if (switchedOffAndOn) {
        // The answer to switching "web" off shows "db" in error.
        KorvaneStandinStore::await(store.setTunnelEnabled(u"web"_s, false));
        QCOMPARE(findNamed(store.tunnels(), u"db"_s)->state, u"error"_s);
        KorvaneStandinStore::await(store.setTunnelEnabled(u"db"_s, false));
        QVERIFY(findNamed(store.tunnels(), u"db"_s)->disabled);
        switchedOn = store.setTunnelEnabled(u"db"_s, true);
    } else {
        KorvaneStandinStore::await(store.refresh());
    }
    QTRY_COMPARE(keyring->waiting(), 1);
    QCOMPARE(keyring->reads, QStringList{u"db"_s});
    keyring->give();
    QTRY_COMPARE(m_world->requests("POST", secretPath).size(), 2);
    if (switchedOn) {
        KorvaneStandinStore::await(std::move(*switchedOn));
        // The password went before the start.
        const QJsonArray journal = QJsonDocument::fromJson(m_world->call(u"/_standin/requests"_s, "GET")).array();
        QStringList writes;
        for (const QJsonValue& entry : journal) {
            const QString path = entry.toObject().value(u"path"_s).toString();
            if (path == secretPath || path == u"/api/tunnels/db/start"_s)
                writes.append(path);
        }
        QCOMPARE(writes, (QStringList{secretPath, secretPath, u"/api/tunnels/db/start"_s}));
    } else {
        QTRY_VERIFY(!Access::resendUnderWay(store));
    }
    QCOMPARE(m_world->call(u"/_standin/tunnels/db/secret-check"_s, "POST", R"({"Password": "pw-db"})"),
             QByteArray(R"({"match":true})"));
    QTRY_COMPARE(findNamed(store.tunnels(), u"db"_s)->state, u"listening"_s);

    // The service holds it again, and lists "db" listening: nothing more is read.
    for (int i = 0; i < 3; ++i)
        refreshed();
    QCOMPARE(findNamed(store.tunnels(), u"db"_s)->state, u"listening"_s);
    QCOMPARE(keyring->reads, QStringList{u"db"_s});
    QCOMPARE(keyring->waiting(), 0);
    QCOMPARE(m_world->requests("POST", secretPath).size(), 2);
}

void TestKorvaneStoreStandin::tunnelPasswordMovesAndGoes()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(passwordTunnelDraft(u"a"_s, u"pw-a"_s))).error, std::nullopt);

    // A rename with an empty field moves the stored password.
    KorvaneTunnelDraft rename(*findNamed(store.tunnels(), u"a"_s), m_world->secrets->hasPassword(u"a"_s));
    rename.name = u"b"_s;
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(rename)).error, std::nullopt);
    QCOMPARE(m_world->secrets->password(u"b"_s), std::optional(u"pw-a"_s));
    QVERIFY(!m_world->secrets->hasPassword(u"a"_s));
    QCOMPARE(m_world->call(u"/_standin/tunnels/b/secret-check"_s, "POST", R"({"Password": "pw-a"})"),
             QByteArray(R"({"match":true})"));
    const auto body = m_world->requests("POST", u"/api/tunnels"_s).last().toObject().value(u"body"_s).toObject();
    QCOMPARE(body.value(u"OriginalName"_s).toString(), u"a"_s);

    // A rename whose keyring write fails keeps the stored password where it was, and says so.
    KorvaneTunnelDraft again(*findNamed(store.tunnels(), u"b"_s), m_world->secrets->hasPassword(u"b"_s));
    again.name = u"c"_s;
    m_world->secrets->setFailWrites(true);
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(again)).error,
             std::optional(KorvaneTunnelErrorMessage::passwordNotStored));
    QVERIFY(findNamed(store.tunnels(), u"c"_s) != store.tunnels().cend());
    QCOMPARE(m_world->secrets->password(u"b"_s), std::optional(u"pw-a"_s));
    QVERIFY(!m_world->secrets->hasPassword(u"c"_s));
    m_world->secrets->setFailWrites(false);

    // Restarting a password tunnel hands the service the stored password first (one stored for
    // it by a save: a keyring item Korvane holds no record of goes to no tunnel).
    KorvaneTunnelDraft typed(*findNamed(store.tunnels(), u"c"_s));
    typed.password = u"pw-c"_s;
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(typed)).error, std::nullopt);
    QCOMPARE(m_world->secrets->password(u"c"_s), std::optional(u"pw-c"_s));
    m_world->call(u"/api/tunnels/c/secret"_s, "POST", R"({"Password": "forgotten"})");
    QCOMPARE(m_world->call(u"/_standin/tunnels/c/secret-check"_s, "POST", R"({"Password": "pw-c"})"),
             QByteArray(R"({"match":false})"));
    KorvaneStandinStore::await(store.restartTunnel(u"c"_s));
    QCOMPARE(m_world->call(u"/_standin/tunnels/c/secret-check"_s, "POST", R"({"Password": "pw-c"})"),
             QByteArray(R"({"match":true})"));

    // Switching to key authentication (and renaming) deletes both items.
    KorvaneTunnelDraft toKey(*findNamed(store.tunnels(), u"c"_s), m_world->secrets->hasPassword(u"c"_s));
    toKey.name = u"d"_s;
    toKey.sshAuth = KorvaneTunnelSSHAuth::key;
    toKey.identityFile = u"/home/me/.ssh/id_ed25519"_s;
    m_world->secrets->setPassword(u"leftover"_s, u"d"_s);
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(toKey)).error, std::nullopt);
    QVERIFY(!m_world->secrets->hasPassword(u"c"_s));
    QVERIFY(!m_world->secrets->hasPassword(u"d"_s));

    // Deleting removes the item, but only once the service confirmed.
    m_world->secrets->setPassword(u"pw-d"_s, u"d"_s);
    QCOMPARE(KorvaneStandinStore::await(store.deleteTunnel(u"nope"_s)),
             std::optional(u"That tunnel no longer exists \u2014 it was changed or removed elsewhere."_s));
    QCOMPARE(KorvaneStandinStore::await(store.deleteTunnel(u"d"_s)), std::nullopt);
    QVERIFY(!m_world->secrets->hasPassword(u"d"_s));
    QVERIFY(findNamed(store.tunnels(), u"d"_s) == store.tunnels().cend());
}

void TestKorvaneStoreStandin::tunnelSwitchesAndFailures()
{
    // Kept out of the test macro: moc cannot read a raw string with a backslash inside one.
    const QByteArray endpoints = R"([
      {"method": "POST", "path": "/api/tunnels", "status": 500, "body": "<html>oops</html>", "times": 1},
      {"method": "POST", "path": "/api/tunnels/*/restart", "status": 200, "json": {"tunnels": "no"}, "times": 1}
    ])";
    QVERIFY(startWorld(endpoints));
    KorvaneStore& store = *m_world->store;

    KorvaneTunnelDraft draft;
    draft.name = u"git"_s;
    draft.profile = u"work"_s;
    draft.target = u"git.work.ts.net:22"_s;
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(draft)).error, std::optional(unreadable));
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(draft)).error, std::nullopt);

    // Our own checks come first and send nothing.
    const qsizetype saves = m_world->requests("POST", u"/api/tunnels"_s).size();
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(draft)).error,
             std::optional(u"A tunnel named \"git\" already exists."_s));
    KorvaneTunnelDraft broken = draft;
    broken.name = u"git2"_s;
    broken.target = u"nowhere"_s;
    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(broken)).error, std::optional(KorvaneTunnelDraft::targetMessage));
    QCOMPARE(m_world->requests("POST", u"/api/tunnels"_s).size(), saves);
    // The service's own refusal, through the tunnel sentences.
    KorvaneTunnelDraft unknownProfile = draft;
    unknownProfile.name = u"git3"_s;
    unknownProfile.profile = u"gone"_s;
    const auto refused = KorvaneStandinStore::await(store.saveTunnelDraft(unknownProfile)).error;
    QVERIFY(refused.has_value());
    QCOMPARE(*refused, u"unknown profile \"gone\""_s);

    // Stop and start publish the service's list.
    KorvaneStandinStore::await(store.setTunnelEnabled(u"git"_s, false));
    QVERIFY(findNamed(store.tunnels(), u"git"_s)->disabled);
    KorvaneStandinStore::await(store.setTunnelEnabled(u"git"_s, true));
    QVERIFY(!findNamed(store.tunnels(), u"git"_s)->disabled);

    // Failures go to the one-line message; an answer that could not be read gets the fixed
    // sentence, and the parser's words go to the activity log.
    const QList<KorvaneTunnel> before = store.tunnels();
    KorvaneStandinStore::await(store.restartTunnel(u"git"_s));
    QCOMPARE(store.lastActionMessage(), u"Tunnel git: "_s + badAnswer);
    QVERIFY(m_world->messages().last().startsWith(u"[tunnel git] unreadable answer: The data couldn't be read"_s));
    KorvaneStandinStore::await(store.setTunnelEnabled(u"ghost"_s, true));
    QCOMPARE(store.lastActionMessage(), u"Tunnel ghost: tunnel \"ghost\" is not configured"_s);
    // The name in the message is written out as the views draw names.
    KorvaneStandinStore::await(store.setTunnelEnabled(u"gh\u202Eost"_s, true));
    QVERIFY2(store.lastActionMessage().startsWith(u"Tunnel gh<U+202E>ost: "_s), qPrintable(store.lastActionMessage()));
    QCOMPARE(store.tunnels(), before);

    // Grouping by profile, in display order ("work" profiles first).
    const auto groups = store.tunnelsByProfile();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.constFirst().profile.name, u"work"_s);
    QCOMPARE(groups.constFirst().tunnels.size(), 2);
}

void TestKorvaneStoreStandin::publications()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    QCOMPARE(store.publicationsUnavailableReason(), std::nullopt);
    QStringList publishable;
    for (const KorvaneProfile& profile : store.publishableProfiles())
        publishable.append(profile.name);
    QCOMPARE(publishable, (QStringList{u"work"_s, u"lab"_s}));

    using Result = KorvanePublicationActionResult;
    QCOMPARE(KorvaneStandinStore::await(store.savePublicationDraft(publicationDraft(u" API "_s, u"work"_s, u"8443"_s))),
             Result::success(u"Publication created."_s));
    QVERIFY(findNamed(store.publications(), u"api"_s) != store.publications().cend());

    KorvanePublicationDraft edit(*findNamed(store.publications(), u"api"_s));
    edit.target = u"127.0.0.1:9001"_s;
    QCOMPARE(KorvaneStandinStore::await(store.savePublicationDraft(edit)), Result::success(u"Publication saved."_s));

    KorvanePublicationDraft funnel = publicationDraft(u"public"_s, u"work"_s, u"8444"_s);
    funnel.reach = KorvanePublicationReach::funnel;
    QCOMPARE(KorvaneStandinStore::await(store.savePublicationDraft(funnel)),
             Result::success(u"Publication saved. It is not being served: this version does not publish to the public "
                             "internet."_s));
    QCOMPARE(findNamed(store.publications(), u"public"_s)->state, u"blocked"_s);

    QCOMPARE(KorvaneStandinStore::await(store.setPublicationEnabled(u"api"_s, false)),
             Result::success(u"Publication api stopped."_s));
    QVERIFY(findNamed(store.publications(), u"api"_s)->disabled);
    QCOMPARE(KorvaneStandinStore::await(store.setPublicationEnabled(u"api"_s, true)),
             Result::success(u"Publication api started."_s));
    QCOMPARE(KorvaneStandinStore::await(store.restartPublication(u"api"_s)), Result::success(u"Publication api restarted."_s));
    QCOMPARE(KorvaneStandinStore::await(store.deletePublication(u"api"_s)), Result::success(u"Publication deleted."_s));
    QVERIFY(findNamed(store.publications(), u"api"_s) == store.publications().cend());

    const auto groups = store.publicationsByProfile();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.constFirst().profile.name, u"work"_s);
}

void TestKorvaneStoreStandin::publicationFailures()
{
    // Kept out of the test macro: moc cannot read a raw string with a backslash inside one.
    const QByteArray endpoints = R"([
      {"method": "POST", "path": "/api/publications/*/restart", "status": 500, "body": "<html>oops</html>", "times": 1}
    ])";
    QVERIFY(startWorld(endpoints));
    KorvaneStore& store = *m_world->store;
    using Result = KorvanePublicationActionResult;
    const qsizetype saves = m_world->requests("POST", u"/api/publications"_s).size();

    // Our own checks, in order, before any call.
    QCOMPARE(KorvaneStandinStore::await(store.savePublicationDraft(publicationDraft(u"docs"_s, u"work"_s, u"9443"_s))),
             Result::failure(u"A publication named \"docs\" already exists."_s));
    QCOMPARE(KorvaneStandinStore::await(store.savePublicationDraft(publicationDraft(u"x"_s, u"ops"_s, u"9443"_s))).kind(),
             Result::Kind::failure);
    const Result portTaken =
        KorvaneStandinStore::await(store.savePublicationDraft(publicationDraft(u"x"_s, u"work"_s, u"443"_s)));
    QCOMPARE(portTaken.kind(), Result::Kind::failure);
    QVERIFY(portTaken.message().contains(u"already uses port 443"_s));
    QCOMPARE(m_world->requests("POST", u"/api/publications"_s).size(), saves);
    // The same port on another profile passes our check.
    QCOMPARE(KorvaneStandinStore::await(store.savePublicationDraft(publicationDraft(u"x"_s, u"lab"_s, u"443"_s))),
             Result::success(u"Publication created."_s));

    // A refused start ("lab" needs a login): the sentence, the one-line message with the name,
    // and the service's state of the publication read again.
    KorvaneStandinStore::await(store.setPublicationEnabled(u"x"_s, false));
    const Result start = KorvaneStandinStore::await(store.setPublicationEnabled(u"x"_s, true));
    QCOMPARE(start.kind(), Result::Kind::failure);
    QVERIFY2(start.message().startsWith(u"The publication was switched on and saved, but it could not be started: "_s),
             qPrintable(start.message()));
    QCOMPARE(store.lastActionMessage(), u"Publication x: "_s + start.message());
    QVERIFY(!findNamed(store.publications(), u"x"_s)->disabled);
    QCOMPARE(findNamed(store.publications(), u"x"_s)->state, u"error"_s);

    // Garbage on restart; an unknown name on delete.
    QCOMPARE(KorvaneStandinStore::await(store.restartPublication(u"docs"_s)), Result::failure(unreadable));
    QCOMPARE(store.lastActionMessage(), u"Publication docs: "_s + unreadable);
    QCOMPARE(KorvaneStandinStore::await(store.deletePublication(u"ghost"_s)),
             Result::failure(u"That publication no longer exists \u2014 it was changed or removed elsewhere."_s));
}

void TestKorvaneStoreStandin::diagnosticsAndConnectionTest()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;

    store.setDiagnosticTarget(u"   "_s);
    KorvaneStandinStore::await(store.diagnoseAsync());
    QCOMPARE(store.lastActionMessage(), u"Enter a target first."_s);
    QVERIFY(!store.isDiagnosing());
    QCOMPARE(store.pathReport(), std::nullopt);

    store.setDiagnosticTarget(u"  git.work.ts.net "_s);
    KorvaneStandinStore::await(store.diagnoseAsync());
    QCOMPARE(store.lastActionMessage(), u"Diagnostic completed."_s);
    QVERIFY(!store.isDiagnosing());
    QVERIFY(store.pathReport().has_value());
    QCOMPARE(store.pathReport()->profile, u"work"_s);
    QVERIFY(m_world->requests("GET", u"/api/reports/path"_s).last().toObject().value(u"query"_s).toString().contains(
        u"git.work.ts.net"_s));

    // The connection test of "work": its own MagicDNS name routes through it.
    KorvaneStandinStore::await(store.testProfileConnectionAsync(listed(store, u"work"_s)));
    QCOMPARE(store.testingProfileName(), std::nullopt);
    QVERIFY(store.profileTestFeedback().has_value());
    QCOMPARE(store.profileTestFeedback()->kind, FeedbackKind::success);
    QCOMPARE(store.profileTestFeedback()->title, u"Connection route verified"_s);
    QCOMPARE(store.profileTestFeedback()->message,
             u"Korvane routes "_s + store.pathReport()->host + u" through work with no fallback."_s);
    QVERIFY(m_world->messages().contains(u"[work] testing route for https://mac-work.work.ts.net"_s));

    // "lab" has a suffix without its dot: the dot is added.
    KorvaneStandinStore::await(store.testProfileConnectionAsync(listed(store, u"lab"_s)));
    QVERIFY(m_world->messages().contains(u"[lab] testing route for https://mac-lab.lab.ts.net"_s));

    // A failed diagnostic keeps the last report.
    const KorvanePathReport kept = *store.pathReport();
    QVERIFY(m_world->service.terminate());
    KorvaneStandinStore::await(store.diagnoseAsync());
    QCOMPARE(store.lastActionMessage(), unavailable);
    QCOMPARE(store.pathReport(), std::optional(kept));
    KorvaneStandinStore::await(store.testProfileConnectionAsync(listed(store, u"work"_s)));
    QCOMPARE(store.profileTestFeedback(),
             std::optional(KorvaneProfileTestFeedback{u"work"_s, FeedbackKind::failure, u"Connection test failed"_s,
                                                      unavailable}));
    QCOMPARE(m_world->messages().last(), u"[work] test failed: "_s + unavailable);
}

void TestKorvaneStoreStandin::feedback()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    QCOMPARE(KorvaneStandinStore::await(store.submitFeedback(u" ab \n"_s, u"problem"_s, QString())),
             std::optional(u"Please describe the problem first."_s));
    QCOMPARE(m_world->requests("POST", u"/api/feedback"_s).size(), 0);

    QCOMPARE(KorvaneStandinStore::await(store.submitFeedback(u"  abc  "_s, u"idea"_s, u" me@example.com "_s)), std::nullopt);
    const auto sent = m_world->requests("POST", u"/api/feedback"_s).last().toObject().value(u"body"_s).toObject();
    QCOMPARE(sent.value(u"message"_s).toString(), u"abc"_s);
    QCOMPARE(sent.value(u"kind"_s).toString(), u"idea"_s);
    QCOMPARE(sent.value(u"contact"_s).toString(), u"me@example.com"_s);

    // The service's refusal is shown as it said it.
    QCOMPARE(KorvaneStandinStore::await(store.submitFeedback(u"abc"_s, u"praise"_s, QString())),
             std::optional(u"unknown feedback kind \"praise\"; use \"problem\" or \"idea\""_s));
}

void TestKorvaneStoreStandin::serviceUnreachable()
{
    QVERIFY(startWorld());
    KorvaneStore& store = *m_world->store;
    store.editors().editProfile(u"work"_s);
    QVERIFY(m_world->service.terminate());
    using Result = KorvanePublicationActionResult;

    // Every write reads the document afresh first, never from the client's cache: none can.
    const QString notRead = u"Korvane couldn't read the current settings from its local service, so nothing was saved: "
                            "saving now could overwrite changes made elsewhere. "_s
        + unavailable;
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Office"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveProfileDraftAsync()));
    QCOMPARE(store.lastActionMessage(), notRead);

    KorvaneProfileDraft wizard = KorvaneProfileDraft::empty(5);
    QCOMPARE(KorvaneStandinStore::await(store.editors().createProfileAsync(wizard)), std::optional(notRead));
    QVERIFY(!store.routerNeedsRestart());
    QVERIFY(!KorvaneStandinStore::await(store.editors().deleteDraftProfileAsync(u"work"_s)));
    QCOMPARE(store.lastActionMessage(), notRead);

    KorvaneRouterSettingsDraft router = store.editors().routerDraft();
    router.pacListen = u"127.0.0.1:43181"_s;
    store.editors().setRouterDraft(router);
    QVERIFY(!KorvaneStandinStore::await(store.editors().saveRouterDraftAsync()));
    QCOMPARE(store.lastActionMessage(), notRead);

    KorvaneStandinStore::await(store.loginAsync(listed(store, u"lab"_s)));
    QCOMPARE(store.profileTestFeedback()->message, unavailable);
    QCOMPARE(KorvaneStandinStore::await(store.startLogin(u"lab"_s)),
             KorvaneLoginOutcome::failed(u"Login could not start: "_s + unavailable));

    QCOMPARE(KorvaneStandinStore::await(store.saveTunnelDraft(passwordTunnelDraft(u"t"_s, u"pw"_s))).error,
             std::optional(u"The Korvane service is not running, so the tunnel was not saved."_s));
    QVERIFY(!m_world->secrets->hasPassword(u"t"_s));
    QCOMPARE(KorvaneStandinStore::await(store.deleteTunnel(u"web"_s)),
             std::optional(u"The Korvane service is not running, so the tunnel was not deleted."_s));
    KorvaneStandinStore::await(store.setTunnelEnabled(u"web"_s, false));
    QCOMPARE(store.lastActionMessage(), u"Tunnel web: "_s + unavailable);

    QCOMPARE(KorvaneStandinStore::await(store.savePublicationDraft(publicationDraft(u"new"_s, u"work"_s, u"9443"_s))),
             Result::failure(u"The Korvane service is not running, so the publication was not saved."_s));
    QCOMPARE(KorvaneStandinStore::await(store.deletePublication(u"docs"_s)),
             Result::failure(u"The Korvane service is not running, so the publication was not deleted."_s));
    QCOMPARE(KorvaneStandinStore::await(store.restartPublication(u"docs"_s)),
             Result::failure(u"The Korvane service is not running, so the publication was not restarted."_s));
    QCOMPARE(KorvaneStandinStore::await(store.setPublicationEnabled(u"docs"_s, false)),
             Result::failure(u"The Korvane service is not running, so the publication was not changed."_s));
    QCOMPARE(store.lastActionMessage(),
             u"Publication docs: The Korvane service is not running, so the publication was not changed."_s);
    QCOMPARE(store.publications().size(), 1);

    QCOMPARE(KorvaneStandinStore::await(store.submitFeedback(u"it broke"_s, u"problem"_s, QString())),
             std::optional(u"Couldn't send feedback. Check your connection and try again."_s));

    // With no document loaded either, a save refuses rather than write a new document.
    KorvaneStandinStore fresh;
    QString error;
    QVERIFY2(fresh.start(scenario(), &error), qPrintable(error));
    QVERIFY(fresh.service.terminate());
    KorvaneProfileDraft ready = KorvaneProfileDraft::empty(3);
    fresh.store->editors().setProfileDraft(ready);
    QVERIFY(!KorvaneStandinStore::await(fresh.store->editors().saveProfileDraftAsync()));
    QCOMPARE(fresh.store->lastActionMessage(), notRead);
    QCOMPARE(KorvaneStandinStore::await(fresh.store->editors().createProfileAsync(ready)), std::optional(notRead));
    QVERIFY(!fresh.store->isSavingSettings());
}

void TestKorvaneStoreStandin::writesWithoutAnAnswer_data()
{
    QTest::addColumn<int>("write");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    // What the user reads, with %1 for the sentence.
    QTest::addColumn<QString>("shown");
    // The service is killed once it has read the request, rather than answering too late.
    QTest::addColumn<bool>("killed");
    // A line the activity log must hold.
    QTest::addColumn<QString>("logged");
    const auto row = [](const char* name, Write write, const char* method, const char* path, const QString& shown,
                        const QString& logged = QString()) {
        QTest::addRow("%s, too late", name) << int(write) << QByteArray(method) << QByteArray(path) << shown << false << logged;
        QTest::addRow("%s, service killed", name) << int(write) << QByteArray(method) << QByteArray(path) << shown << true << logged;
    };
    row("profile save", Write::profileSave, "POST", "/api/config", u"%1"_s, u"[settings] save not confirmed: "_s + mayHaveApplied);
    row("profile create", Write::profileCreate, "POST", "/api/config", u"%1"_s);
    row("profile delete", Write::profileDelete, "POST", "/api/config", u"%1"_s);
    row("router save", Write::routerSave, "POST", "/api/config", u"%1"_s);
    row("login", Write::login, "POST", "/api/profiles/*/login", u"%1"_s);
    row("wizard login", Write::wizardLogin, "POST", "/api/profiles/*/login", u"Login could not start: %1"_s);
    row("logout", Write::logout, "POST", "/api/profiles/*/logout", u"%1"_s);
    row("tunnel save", Write::tunnelSave, "POST", "/api/tunnels", u"%1"_s);
    row("tunnel delete", Write::tunnelDelete, "DELETE", "/api/tunnels/*", u"Tunnel web: %1"_s);
    row("tunnel switch", Write::tunnelStop, "POST", "/api/tunnels/*/stop", u"Tunnel web: %1"_s);
    row("tunnel restart", Write::tunnelRestart, "POST", "/api/tunnels/*/restart", u"Tunnel web: %1"_s);
    row("publication add", Write::publicationAdd, "POST", "/api/publications", u"%1"_s);
    row("publication edit", Write::publicationEdit, "POST", "/api/publications", u"%1"_s);
    row("publication delete", Write::publicationDelete, "DELETE", "/api/publications/*", u"%1"_s);
    row("publication switch", Write::publicationStop, "POST", "/api/publications/*/stop", u"%1"_s);
    row("publication restart", Write::publicationRestart, "POST", "/api/publications/*/restart", u"%1"_s);
}

// A service slower than the client's time-out, or one killed after it read the request: the write
// reached it and may be carried out, so the user and the activity log are told exactly that (never
// that the service is not running, nor that the write failed), and the store reads the service
// again.
void TestKorvaneStoreStandin::writesWithoutAnAnswer()
{
    QFETCH(int, write);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QString, shown);
    QFETCH(bool, killed);
    QFETCH(QString, logged);
    using namespace std::chrono_literals;
    m_world->clientOptions.requestTimeout = 2s;
    const QByteArray misbehaviour = killed ? R"("crash": true)" : R"("delay_ms": 6000)";
    QVERIFY(startWorld(R"([{"method": ")" + method + R"(", "path": ")" + path + R"(", )" + misbehaviour + "}]"));
    KorvaneStore& store = *m_world->store;
    const qsizetype refreshes = m_world->requests("GET", u"/api/profiles"_s).size();

    QCOMPARE(runWrite(Write(write), store), shown.arg(mayHaveApplied));
    if (!logged.isEmpty())
        QVERIFY2(m_world->messages().contains(logged), qPrintable(m_world->messages().join(u'\n')));
    // Nothing says the write failed (the refresh after it may, with the service gone).
    for (const QString& line : m_world->messages())
        QVERIFY2(!line.contains(u"failed"_s) || line.startsWith(u"[GUI] status refresh failed"_s), qPrintable(line));
    if (killed) {
        QVERIFY(m_world->service.waitForExit(korvaneTestWait(5000)));
        QCOMPARE(m_world->service.exitStatus(), QProcess::CrashExit);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_world->requests("GET", u"/api/profiles"_s).size() > refreshes, korvaneTestWait(15000));
    }
}

KORVANE_TEST_MAIN(TestKorvaneStoreStandin)
#include "tst_KorvaneStoreStandin.moc"

#include "KorvanePreferenceStore.h"
#include "KorvaneStallMeter.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTunnelErrorMessage.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelSecretOwners.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;
using namespace KorvaneStoreTestData;
using Access = KorvaneStoreTestAccess;

namespace {

const QString ownPAC = u"http://127.0.0.1:43180/proxy.pac"_s;
const QString unavailableText = u"Korvane's local service is unavailable."_s;

KorvaneTunnel passwordTunnel(const QString& name, const QString& auth = u"password"_s, const QString& mode = u"ssh"_s)
{
    KorvaneTunnel value = tunnel(name, u"listening"_s);
    value.mode = mode;
    value.sshAuth = auth;
    return value;
}

KorvaneEditableConfig documentWith(const QStringList& names)
{
    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    for (const QString& name : names)
        document.profiles.insert(name, KorvaneEditableProfile{});
    return document;
}

template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& result)
{
    result = co_await task;
}

// Runs one refresh to its end.
void refreshNow(Harness& harness)
{
    harness.store->refresh();
    Harness::settle();
}

// A keyring the test locks and unlocks: while locked it gives no password and takes none, as one
// whose unlock prompt was dismissed.
class LockableTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    KorvaneInMemoryTunnelSecrets items;
    bool locked = false;

    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override
    {
        co_return locked ? std::optional<QString>() : items.password(tunnelName);
    }
    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override { co_return items.hasPassword(tunnelName); }
    QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) override
    {
        co_return !locked && items.setPassword(password, tunnelName);
    }
    QCoro::Task<> deletePasswordAsync(QString tunnelName) override
    {
        if (!locked)
            items.deletePassword(tunnelName);
        co_return;
    }
};

// The owners of the stored passwords, kept in `file` as the application keeps them.
std::shared_ptr<KorvaneTunnelSecretOwners> ownersIn(const QString& file)
{
    return std::make_shared<KorvaneTunnelSecretOwners>(std::make_shared<KorvanePreferenceStore>(file));
}

// A password tunnel of the profile "work" through a bastion.
KorvaneTunnel bastionTunnel(const QString& name, const QString& target, const QString& bastion)
{
    KorvaneTunnel value = passwordTunnel(name);
    value.profile = u"work"_s;
    value.target = target;
    value.sshBastion = bastion;
    value.sshUser = u"deploy"_s;
    return value;
}

int secretsSentFor(const Harness& harness, const QString& name)
{
    int count = 0;
    for (const auto& sent : harness.api->secretsSent)
        count += sent.first == name ? 1 : 0;
    return count;
}

QStringList failureLines(const Harness& harness)
{
    return harness.messages().filter(u"status refresh failed"_s);
}

} // namespace

class TestKorvaneStoreRefresh : public QObject {
    Q_OBJECT

private slots:
    void appliesEverySource();
    void secondRefreshReturnsAtOnce();
    void operationWinsOverAnOlderRead();
    void optionalReadsMayFail();
    void essentialFailure();
    void laterFailureKeepsEarlierValues();
    void sameFailureIsLoggedOnce();
    void whatTheListReadsTell_data();
    void whatTheListReadsTell();
    void whatTheProfilesReadTells_data();
    void whatTheProfilesReadTells();
    void editedRouterFormIsKept();
    void routerFormTypedDuringARefresh_data();
    void routerFormTypedDuringARefresh();
    void configurationSaveDuringARefresh();
    void configurationSaveDuringARefusedRefresh();
    void draftFollowsSavedProfiles();
    void profileAskedForBeforeTheDocument_data();
    void profileAskedForBeforeTheDocument();
    void passwordsAreSentAgain();
    void passwordGoesOnlyToItsOwnTunnel_data();
    void passwordGoesOnlyToItsOwnTunnel();
    void passwordFollowsTheTunnelAsTheServiceSavedIt();
    void storedPasswordFollowsAnEditWhileTheKeyringIsLocked();
    void unusableOwnerRecord_data();
    void unusableOwnerRecord();
    void unansweredSaveListedInTheServicesOwnCase_data();
    void unansweredSaveListedInTheServicesOwnCase();
    void slowKeyringHoldsOnlyThePasswords();
    void slowKeyringWritesLeaveTheMainThreadFree();
    void slowProxyToolsLeaveTheMainThreadFree();
    void successResetsRecovery();
    void loopWaits();
    void quietWhenNothingChanged();
    void preferenceOffLeavesProxyAlone();
    void switchingThePreference();
};

void TestKorvaneStoreRefresh::appliesEverySource()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)}, {tunnel(u"web"_s, u"listening"_s)},
                             {publication(u"docs"_s, u"listening"_s)});
    KorvaneConfig config;
    config.router.pacListen = u"127.0.0.1:43181"_s;
    harness.api->config.result = config;
    KorvaneEditableConfig document = documentWith({u"work"_s});
    document.router.httpProxy = u"127.0.0.1:45000"_s;
    harness.api->editableConfig.result = document;
    harness.api->environment.result = KorvaneEnvironment{false, u"/usr/sbin/tailscaled"_s};
    KorvaneStore& store = harness.build();

    refreshNow(harness);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(store.profiles().size(), 1);
    QCOMPARE(store.tunnels().constFirst().name, u"web"_s);
    QCOMPARE(store.publications().constFirst().name, u"docs"_s);
    QCOMPARE(store.config(), config);
    QCOMPARE(store.editableConfig(), std::optional(document));
    QCOMPARE(store.environment(), (KorvaneEnvironment{false, u"/usr/sbin/tailscaled"_s}));
    QCOMPARE(store.editors().routerDraft().httpProxy, u"127.0.0.1:45000"_s);
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"work"_s));
    QVERIFY(!store.isRefreshing());
    // Online: the system proxy points at the router's PAC file.
    QCOMPARE(harness.pac->url, u"http://127.0.0.1:43181/proxy.pac"_s);
    QVERIFY(harness.pac->enabled);
    // All reads of one refresh carry one correlation id.
    QCOMPARE(harness.api->contexts.size(), 1);
    QVERIFY(harness.api->contexts.constFirst().correlationID.has_value());
}

void TestKorvaneStoreRefresh::secondRefreshReturnsAtOnce()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.api->profiles.hold = true;
    KorvaneStore& store = harness.build();
    auto first = store.refresh();
    QVERIFY(store.isRefreshing());
    auto second = store.refresh();
    QVERIFY(second.isReady());
    QVERIFY(!first.isReady());
    QCOMPARE(harness.api->profiles.calls, 1);
    QCOMPARE(harness.api->config.calls, 1);
    harness.api->profiles.release();
    Harness::settle();
    QVERIFY(first.isReady());
    QVERIFY(!store.isRefreshing());
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
}

void TestKorvaneStoreRefresh::operationWinsOverAnOlderRead()
{
    Harness harness;
    harness.api->serveOnline({}, {passwordTunnel(u"fetched"_s)}, {publication(u"fetched"_s, u"listening"_s)});
    harness.api->profiles.hold = true;
    harness.secrets->setPassword(u"pw-saved"_s, u"saved"_s);
    harness.secrets->setPassword(u"pw-fetched"_s, u"fetched"_s);
    KorvaneStore& store = harness.build();
    store.refresh();
    // A tunnel and a publication are saved while the refresh waits for its reads.
    harness.api->listTunnels({passwordTunnel(u"saved"_s)});
    Access::publishTunnelsFromOperation(store, {passwordTunnel(u"saved"_s)});
    Access::publishPublicationsFromOperation(store, {publication(u"saved"_s, u"starting"_s)});
    harness.api->profiles.release();
    Harness::settle();
    QCOMPARE(store.tunnels().constFirst().name, u"saved"_s);
    QCOMPARE(store.publications().constFirst().name, u"saved"_s);
    // The passwords still go out, for the list as published.
    QCOMPARE(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{u"saved"_s, u"pw-saved"_s}}));
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
}

void TestKorvaneStoreRefresh::optionalReadsMayFail()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    KorvaneStore& store = harness.build();
    harness.api->tunnels.result = QList<KorvaneTunnel>{passwordTunnel(u"web"_s)};
    harness.secrets->setPassword(u"pw"_s, u"web"_s);
    refreshNow(harness);
    QCOMPARE(harness.api->secretsSent.size(), 1);

    harness.api->environment.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
    harness.api->tunnels.result = std::unexpected(KorvaneAPIFailure::service({u"boom"_s}));
    harness.api->publications.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    harness.api->publications.queued.clear();
    refreshNow(harness);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(store.environment().tailscaledAvailable);
    QCOMPARE(store.tunnels().constFirst().name, u"web"_s);
    // A failed tunnel read sends no password.
    QCOMPARE(harness.api->secretsSent.size(), 1);
    QVERIFY(failureLines(harness).isEmpty());
}

void TestKorvaneStoreRefresh::essentialFailure()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QVERIFY(harness.pac->enabled);

    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    harness.api->tunnels.result = QList<KorvaneTunnel>{tunnel(u"new"_s, u"listening"_s)};
    refreshNow(harness);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(unavailableText));
    QCOMPARE(failureLines(harness), QStringList{u"[GUI] status refresh failed: "_s + unavailableText});
    const auto line = *std::ranges::find_if(store.runtimeLog(), [](const KorvaneRuntimeLogEntry& entry) {
        return entry.message.contains(u"status refresh failed"_s);
    });
    QCOMPARE(line.component, std::optional(u"local_service"_s));
    QCOMPARE(line.correlationID, harness.api->contexts.last().correlationID);
    // No fetched value is applied, and the application's proxy setting is switched off.
    QVERIFY(store.tunnels().isEmpty());
    QVERIFY(!harness.pac->enabled);
    QCOMPARE(harness.pac->url, ownPAC);
    QVERIFY(!store.isRefreshing());
}

void TestKorvaneStoreRefresh::laterFailureKeepsEarlierValues()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.api->editableConfig.result = std::unexpected(KorvaneAPIFailure::decoding({u"configuration: Tailscale is missing"_s}));
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QCOMPARE(store.profiles().size(), 1);
    QVERIFY(!store.editableConfig());
    QCOMPARE(store.serviceState().kind(), KorvaneServiceState::Kind::error);
}

void TestKorvaneStoreRefresh::sameFailureIsLoggedOnce()
{
    Harness harness;
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    refreshNow(harness);
    QCOMPARE(failureLines(harness).size(), 1);
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::service({u"config locked"_s}));
    refreshNow(harness);
    QCOMPARE(failureLines(harness).size(), 2);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(u"config locked"_s));
}

namespace {

enum class ProfilesAnswer { listedNone, notJson, errorPageWithoutBody, unreadableConfiguration, anotherUsersListener };

const QString parserDetail =
    u"[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "_s
    u"invalid literal; last read: '<'"_s;

} // namespace

// The tunnels and the publications count as read only after a read of them succeeded: a failed
// one (the service runs and answers the rest) keeps the list last read, no longer counts as read,
// and gives the sentence the list's page shows; the parser's words go to the activity log alone.
void TestKorvaneStoreRefresh::whatTheListReadsTell_data()
{
    QTest::addColumn<bool>("publications"); // else the tunnels
    QTest::addColumn<bool>("readBefore");   // a refresh listed one item first
    QTest::addColumn<QString>("failureKind"); // "notJson", "errorPage", "serviceError"
    QTest::addColumn<QString>("sentence");
    const QString unreadable = u"Korvane couldn't read the response from its local service."_s;
    for (const bool publications : {false, true}) {
        const QString list = publications ? u"publications"_s : u"tunnels"_s;
        for (const bool readBefore : {false, true}) {
            const QString when = readBefore ? u", after a read"_s : QString();
            QTest::addRow("%s: not JSON%s", qPrintable(list), qPrintable(when))
                << publications << readBefore << u"notJson"_s << unreadable;
            QTest::addRow("%s: an error page%s", qPrintable(list), qPrintable(when))
                << publications << readBefore << u"errorPage"_s << unreadable;
            QTest::addRow("%s: the service's error%s", qPrintable(list), qPrintable(when))
                << publications << readBefore << u"serviceError"_s << u"boom"_s;
        }
    }
}

void TestKorvaneStoreRefresh::whatTheListReadsTell()
{
    QFETCH(bool, publications);
    QFETCH(bool, readBefore);
    QFETCH(QString, failureKind);
    QFETCH(QString, sentence);
    const KorvaneAPIFailure failure = failureKind == "notJson"_L1 ? KorvaneAPIFailure::decoding({u"parse error at byte 1"_s})
                                      : failureKind == "errorPage"_L1 ? KorvaneAPIFailure::badServerResponse()
                                                                      : KorvaneAPIFailure::service({u"boom"_s});
    Harness harness;
    KorvaneStore& store = harness.build();
    const auto isRead = [&] { return publications ? store.publicationsRead() : store.tunnelsRead(); };
    const auto unreadMessage = [&] {
        return publications ? store.publicationsUnreadMessage() : store.tunnelsUnreadMessage();
    };
    const auto listSize = [&] { return publications ? store.publications().size() : store.tunnels().size(); };
    QVERIFY(!isRead());
    QVERIFY(unreadMessage().isEmpty());
    if (readBefore) {
        harness.api->serveOnline({profile(u"work"_s, true)}, {tunnel(u"web"_s, u"listening"_s)},
                                 {publication(u"docs"_s, u"listening"_s)});
        refreshNow(harness);
        QVERIFY(isRead());
    }

    harness.api->serveOnline({profile(u"work"_s, true)});
    if (publications)
        harness.api->publications.result = std::unexpected(failure);
    else
        harness.api->tunnels.result = std::unexpected(failure);
    refreshNow(harness);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(!isRead());
    QCOMPARE(unreadMessage(), sentence);
    QCOMPARE(listSize(), readBefore ? 1 : 0);
    if (failure.isUnreadableAnswer())
        QVERIFY(!harness.messages().filter(failure.description()).isEmpty());

    // The service in error speaks for every list.
    KorvaneStoreTestAccess::setServiceState(store, KorvaneServiceState::unreadableAnswer());
    QCOMPARE(unreadMessage(), KorvaneServiceState::unreadableAnswerMessage());

    // A read that lists none: now the list is known to be empty.
    harness.api->serveOnline({profile(u"work"_s, true)});
    refreshNow(harness);
    QVERIFY(isRead());
    QVERIFY(unreadMessage().isEmpty());
    QCOMPARE(listSize(), 0);
}

void TestKorvaneStoreRefresh::whatTheProfilesReadTells_data()
{
    const QString unreadable = u"Korvane couldn't read the response from its local service."_s;
    QTest::addColumn<ProfilesAnswer>("answer");
    QTest::addColumn<bool>("readBefore"); // a refresh found the profile "work" first
    QTest::addColumn<KorvaneServiceState>("state");
    QTest::addColumn<bool>("profilesRead");
    QTest::addColumn<QString>("logged"); // the failure line's text after its prefix; empty: none
    QTest::newRow("listed none") << ProfilesAnswer::listedNone << false << KorvaneServiceState::online() << true
                                 << QString();
    QTest::newRow("listed none after one") << ProfilesAnswer::listedNone << true << KorvaneServiceState::online()
                                           << true << QString();
    const QString parserLine = u"The data couldn't be read because it isn't in the correct format. "_s + parserDetail;
    QTest::newRow("not JSON, first read") << ProfilesAnswer::notJson << false << KorvaneServiceState::error(unreadable)
                                          << false << parserLine;
    QTest::newRow("not JSON, after a read") << ProfilesAnswer::notJson << true
                                            << KorvaneServiceState::error(unreadable) << false << parserLine;
    QTest::newRow("error page without an error body")
        << ProfilesAnswer::errorPageWithoutBody << false << KorvaneServiceState::error(unreadable) << false
        << u"The local service sent a response Korvane could not understand."_s;
    QTest::newRow("unreadable configuration after the profiles")
        << ProfilesAnswer::unreadableConfiguration << false << KorvaneServiceState::error(unreadable) << false
        << u"The data couldn't be read because it isn't in the correct format. configuration: Tailscale is missing"_s;
    QTest::newRow("another user's listener") << ProfilesAnswer::anotherUsersListener << false
                                             << KorvaneServiceState::error(u"another user"_s) << false << QString();
}

// Only a profiles read that succeeded tells whether there are profiles. An answer Korvane cannot
// read shows one sentence (the parser's words go to the activity log alone) and keeps the
// profiles last read.
void TestKorvaneStoreRefresh::whatTheProfilesReadTells()
{
    QFETCH(ProfilesAnswer, answer);
    QFETCH(bool, readBefore);
    QFETCH(KorvaneServiceState, state);
    QFETCH(bool, profilesRead);
    QFETCH(QString, logged);
    Harness harness;
    KorvaneStore& store = harness.build();
    QVERIFY(!store.profilesRead());
    const QList<KorvaneProfile> before{profile(u"work"_s, true)};
    if (readBefore) {
        harness.api->serveOnline(before);
        refreshNow(harness);
        QVERIFY(store.profilesRead());
    }

    harness.api->serveOnline({});
    switch (answer) {
    case ProfilesAnswer::listedNone:
        break;
    case ProfilesAnswer::notJson:
        harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::decoding({parserDetail}));
        break;
    case ProfilesAnswer::errorPageWithoutBody:
        harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
        break;
    case ProfilesAnswer::unreadableConfiguration:
        harness.api->editableConfig.result =
            std::unexpected(KorvaneAPIFailure::decoding({u"configuration: Tailscale is missing"_s}));
        break;
    case ProfilesAnswer::anotherUsersListener:
        harness.listeners->owners = QList<KorvaneListenerOwner>{{::geteuid() + 1, u"mallory"_s}};
        break;
    }
    refreshNow(harness);

    if (answer == ProfilesAnswer::anotherUsersListener) {
        QVERIFY2(store.serviceState().isError() && store.serviceState().message().contains(u"mallory"_s),
                 qPrintable(store.serviceState().message()));
    } else {
        QCOMPARE(store.serviceState(), state);
    }
    QCOMPARE(store.profilesRead(), profilesRead);
    // The parser's words are in the log, never in what the user is shown.
    QVERIFY(!store.serviceState().message().contains(u"parse error"_s));
    if (!logged.isEmpty())
        QCOMPARE(failureLines(harness).last(), u"[GUI] status refresh failed: "_s + logged);
    // A failed read keeps the profiles last read; a successful one lists what the service has.
    if (answer == ProfilesAnswer::listedNone || answer == ProfilesAnswer::unreadableConfiguration)
        QVERIFY(store.profiles().isEmpty());
    else
        QCOMPARE(store.profiles(), readBefore ? before : QList<KorvaneProfile>{});

    // The same unreadable answer again is logged once.
    const qsizetype lines = failureLines(harness).size();
    refreshNow(harness);
    QCOMPARE(failureLines(harness).size(), lines);
    // Once the service answers readably, its profiles are known again.
    harness.listeners->owners = QList<KorvaneListenerOwner>{{::geteuid(), u"me"_s}};
    harness.api->serveOnline({});
    harness.api->profiles.result = QList<KorvaneProfile>{};
    refreshNow(harness);
    QVERIFY(store.serviceState().isOnline());
    QVERIFY(store.profilesRead());
}

void TestKorvaneStoreRefresh::editedRouterFormIsKept()
{
    Harness harness;
    harness.api->serveOnline();
    KorvaneEditableConfig document = documentWith({});
    document.router.socks5Proxy = u"127.0.0.1:45001"_s;
    harness.api->editableConfig.result = document;
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QCOMPARE(store.editors().routerDraft().socks5Proxy, u"127.0.0.1:45001"_s);

    KorvaneRouterSettingsDraft edited = store.editors().routerDraft();
    edited.httpProxy = u"127.0.0.1:47000"_s;
    store.editors().setRouterDraft(edited);
    QVERIFY(store.editors().routerDraftHasChanges());
    document.router.socks5Proxy = u"127.0.0.1:45002"_s;
    harness.api->editableConfig.result = document;
    refreshNow(harness);
    // The user's change stays; the field the user left shows the service's value, and is named.
    KorvaneRouterSettingsDraft shown = edited;
    shown.socks5Proxy = u"127.0.0.1:45002"_s;
    QCOMPARE(store.editors().routerDraft(), shown);
    QVERIFY(store.editors().routerDraftHasChanges());
    QVERIFY(store.editors().routerDraftChangedElsewhereNotice().contains(u"SOCKS5 proxy"_s));
}

// The router form had no unsaved changes when a refresh began, and the configuration read is
// slow: what the user types meanwhile stays, and the rest of the form follows the service's
// settings, as a form left alone does.
void TestKorvaneStoreRefresh::routerFormTypedDuringARefresh_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("typed while the read runs") << true;
    QTest::newRow("left alone") << false;
}

void TestKorvaneStoreRefresh::routerFormTypedDuringARefresh()
{
    QFETCH(bool, typed);
    Harness harness;
    harness.api->serveOnline();
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QVERIFY(!store.editors().routerDraftHasChanges());

    KorvaneEditableConfig changed = *store.editableConfig();
    changed.router.socks5Proxy = u"127.0.0.1:45002"_s;
    harness.api->editableConfig.result = changed;
    harness.api->editableConfig.hold = true;
    store.refresh();
    QTRY_COMPARE(harness.api->editableConfig.waiting.size(), std::size_t(1));

    KorvaneRouterSettingsDraft expected = KorvaneRouterSettingsDraft::fromRouter(changed.router);
    if (typed) {
        KorvaneRouterSettingsDraft typedDraft = store.editors().routerDraft();
        typedDraft.httpProxy = u"127.0.0.1:4710"_s;
        store.editors().setRouterDraft(typedDraft);
        // The fields the user left show what the read brought in.
        expected.httpProxy = typedDraft.httpProxy;
    }
    harness.api->editableConfig.release();
    QTRY_VERIFY(!store.isRefreshing());
    QCOMPARE(store.editableConfig(), std::optional(changed));
    QCOMPARE(store.editors().routerDraft(), expected);
}

// A configuration save that finds a refresh running: that refresh read the document before the
// save, so it leaves the document (and the router form) alone; one more refresh follows it, for
// all such saves together, and the saves end with that one.
void TestKorvaneStoreRefresh::configurationSaveDuringARefresh()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    const KorvaneEditableConfig original = *store.editableConfig();
    const KorvaneConfig originalStatus = store.config();

    // The running refresh reads what the service held before the saves, the next one what it
    // holds after them.
    KorvaneEditableConfig before = original;
    before.router.socks5Proxy = u"127.0.0.1:45001"_s;
    KorvaneConfig beforeStatus;
    beforeStatus.router.socks5Proxy = u"127.0.0.1:45001"_s;
    KorvaneEditableConfig after = original;
    after.router.httpProxy = u"127.0.0.1:47000"_s;
    KorvaneConfig afterStatus;
    afterStatus.router.httpProxy = u"127.0.0.1:47000"_s;
    harness.api->editableConfig.queued = {before};
    harness.api->config.queued = {beforeStatus};
    harness.api->editableConfig.result = after;
    harness.api->config.result = afterStatus;
    harness.api->profiles.hold = true;
    store.refresh();
    Harness::settle();
    QCOMPARE(harness.api->profiles.calls, 2);

    // While it waits for the profiles, the router form and a profile are saved.
    KorvaneRouterSettingsDraft router = store.editors().routerDraft();
    router.httpProxy = u"127.0.0.1:47000"_s;
    store.editors().setRouterDraft(router);
    auto routerSave = store.editors().saveRouterDraftAsync();
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Office"_s;
    draft.suffixesText = u".work.ts.net"_s;
    store.editors().setProfileDraft(draft);
    auto profileSave = store.editors().saveProfileDraftAsync();
    Harness::settle();
    QCOMPARE(harness.api->saveConfigEndpoint.calls, 2);
    QVERIFY(!routerSave.isReady());
    QVERIFY(!profileSave.isReady());

    harness.api->profiles.release();
    Harness::settle();
    // The document the saves wrote, one after the other (the second with both changes), not the
    // older one the refresh read.
    QCOMPARE(store.editableConfig()->router.httpProxy, u"127.0.0.1:47000"_s);
    QCOMPARE(store.editableConfig()->router.socks5Proxy, original.router.socks5Proxy);
    QCOMPARE(store.editableConfig()->profiles.value(u"work"_s).displayName, u"Office"_s);
    QCOMPARE(store.config(), originalStatus);
    QCOMPARE(store.editors().routerDraft(), router);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    // The one refresh that follows runs, and the saves wait for it.
    QCOMPARE(harness.api->profiles.calls, 3);
    QVERIFY(store.isRefreshing());
    QVERIFY(!routerSave.isReady());
    QVERIFY(!profileSave.isReady());

    harness.api->profiles.release();
    Harness::settle();
    QVERIFY(routerSave.isReady());
    QVERIFY(profileSave.isReady());
    QVERIFY(!store.isRefreshing());
    QVERIFY(!store.isSavingSettings());
    QCOMPARE(harness.api->profiles.calls, 3);
    QCOMPARE(store.editableConfig(), std::optional(after));
    QCOMPARE(store.config(), afterStatus);

    // A save still waiting for its refresh when the store goes ends too.
    store.refresh();
    router.httpProxy = u"127.0.0.1:47001"_s;
    store.editors().setRouterDraft(router);
    auto lastSave = store.editors().saveRouterDraftAsync();
    Harness::settle();
    QVERIFY(!lastSave.isReady());
    harness.store.reset();
    Harness::settle();
    QVERIFY(lastSave.isReady());
}

// A refresh that ends because another user's program holds the service's port still runs the
// refresh a save queued behind it, so the save ends and "Saving…" goes off. The save itself
// goes nowhere: it carries the control token, and the stranger is found on the port before it
// is sent.
void TestKorvaneStoreRefresh::configurationSaveDuringARefusedRefresh()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());

    // The refresh waits for the listener check, which then finds a stranger on the port.
    harness.listeners->hold = true;
    harness.listeners->owners = QList<KorvaneListenerOwner>{{::geteuid() + 7, QString()}};
    store.refresh();
    Harness::settle();
    QVERIFY(store.isRefreshing());

    KorvaneRouterSettingsDraft router = store.editors().routerDraft();
    router.httpProxy = u"127.0.0.1:47000"_s;
    store.editors().setRouterDraft(router);
    auto routerSave = store.editors().saveRouterDraftAsync();
    Harness::settle();
    QVERIFY(store.isSavingSettings());
    QVERIFY(!routerSave.isReady());

    harness.listeners->hold = false;
    harness.listeners->release();
    Harness::settle();
    QVERIFY(routerSave.isReady());
    QVERIFY(!store.isSavingSettings());
    QVERIFY(!store.isRefreshing());
    QCOMPARE(harness.api->saveConfigEndpoint.calls, 0);
    QCOMPARE(harness.api->refusedWrites, QStringList{u"config"_s});
    // The refreshes stopped at the check: nothing was read from the stranger.
    QCOMPARE(harness.api->profiles.calls, 1);
    QVERIFY(!store.serviceState().isOnline());
}

void TestKorvaneStoreRefresh::draftFollowsSavedProfiles()
{
    Harness harness;
    harness.api->serveOnline();
    harness.api->editableConfig.result = documentWith({u"zulu"_s, u"alpha"_s});
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"alpha"_s));

    store.editors().editProfile(u"zulu"_s);
    harness.api->editableConfig.result = documentWith({u"alpha"_s, u"beta"_s});
    refreshNow(harness);
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"alpha"_s));

    // No profile left: a new-profile draft.
    harness.api->editableConfig.result = documentWith({});
    refreshNow(harness);
    QVERIFY(!store.editors().profileDraft().originalName);
    QVERIFY(store.isCreatingProfile());

    // While a new profile is being added nothing switches.
    harness.api->editableConfig.result = documentWith({u"alpha"_s});
    refreshNow(harness);
    QVERIFY(!store.editors().profileDraft().originalName);
}

void TestKorvaneStoreRefresh::profileAskedForBeforeTheDocument_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("loaded");
    // Not the document's first profile: the one asked for.
    QTest::newRow("in the document") << u"zulu"_s << u"zulu"_s;
    // Gone by the time the document is read: the draft follows the saved profiles as ever.
    QTest::newRow("not in the document") << u"gone"_s << u"alpha"_s;
}

// A profile selected while the configuration could not be read has no settings to load: the draft
// stays, the name waits, and the first document read loads that profile.
void TestKorvaneStoreRefresh::profileAskedForBeforeTheDocument()
{
    QFETCH(QString, asked);
    QFETCH(QString, loaded);
    Harness harness;
    harness.api->serveOnline({profile(u"alpha"_s, true), profile(u"zulu"_s, true)});
    harness.api->editableConfig.result = std::unexpected(KorvaneAPIFailure::service({u"locked"_s}));
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QVERIFY(store.serviceState().isError());
    const KorvaneProfileDraft before = store.editors().profileDraft();

    QSignalSpy awaiting(&store, &KorvaneStore::profileAwaitingSettingsChanged);
    store.editors().editProfile(asked);
    QCOMPARE(store.editors().profileAwaitingSettings(), std::optional(asked));
    QCOMPARE(awaiting.size(), 1);
    QCOMPARE(store.editors().profileDraft(), before);

    // Still unread: still waiting.
    refreshNow(harness);
    QCOMPARE(store.editors().profileAwaitingSettings(), std::optional(asked));

    harness.api->editableConfig.result = documentWith({u"zulu"_s, u"alpha"_s});
    refreshNow(harness);
    QVERIFY(store.serviceState().isOnline());
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(loaded));
    QCOMPARE(store.editors().profileAwaitingSettings(), std::nullopt);
}

void TestKorvaneStoreRefresh::passwordsAreSentAgain()
{
    Harness harness;
    harness.api->serveOnline({}, {passwordTunnel(u"a"_s), passwordTunnel(u"b"_s, u"key"_s), passwordTunnel(u"c"_s),
                                  passwordTunnel(u"d"_s, u"password"_s, u"native"_s), passwordTunnel(u"e"_s)});
    harness.secrets->setPassword(u"secret-a"_s, u"a"_s);
    harness.secrets->setPassword(u"secret-b"_s, u"b"_s);
    harness.secrets->setPassword(u"secret-d"_s, u"d"_s);
    harness.secrets->setPassword(u"secret-e"_s, u"e"_s);
    harness.build();
    refreshNow(harness);
    // Only ssh tunnels with password authentication and a stored password, in list order.
    QCOMPARE(harness.api->secretsSent,
             (QList<std::pair<QString, QString>>{{u"a"_s, u"secret-a"_s}, {u"e"_s, u"secret-e"_s}}));
    // Never in the activity log.
    for (const QString& line : harness.messages())
        QVERIFY(!line.contains(u"secret-"_s));
}

// The keyring knows a password only by its tunnel's name. A tunnel deleted without an answer (its
// item stays), or deleted outside Korvane, may come back under that name somewhere else: another
// profile, target, bastion and account. Its password goes to neither refresh nor restart of that
// tunnel, and still goes to the tunnel it was stored for whenever that one is listed. A password
// an earlier version stored (no record of its tunnel) belongs to the tunnel of its name listed by
// the first read that finds one; what tunnel each password is for outlives the application.
void TestKorvaneStoreRefresh::passwordGoesOnlyToItsOwnTunnel_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"delete without answer", "deleted outside Korvane", "stored by an earlier version",
                            "delete without answer, then Korvane restarted"})
        QTest::addRow("%s", how) << QString::fromLatin1(how);
}

void TestKorvaneStoreRefresh::passwordGoesOnlyToItsOwnTunnel()
{
    QFETCH(QString, how);
    Harness harness;
    const QString ownersFile = harness.preferenceFolder->filePath(u"owners.conf"_s);
    const auto ownersOverTheFile = [&ownersFile] {
        return std::make_shared<KorvaneTunnelSecretOwners>(std::make_shared<KorvanePreferenceStore>(ownersFile));
    };
    harness.secretOwners = ownersOverTheFile();
    KorvaneTunnel own = passwordTunnel(u"billing-db"_s);
    own.profile = u"work"_s;
    own.target = u"db:5432"_s;
    own.sshBastion = u"bastion"_s;
    own.sshUser = u"deploy"_s;
    KorvaneTunnel elsewhere = own;
    elsewhere.profile = u"home"_s;
    elsewhere.target = u"elsewhere.example:22"_s;
    elsewhere.sshBastion = u"other-bastion"_s;
    elsewhere.sshUser = u"root"_s;
    const QList<KorvaneTunnel> others{passwordTunnel(u"web"_s)};
    harness.secrets->setPassword(u"pw-web"_s, u"web"_s);
    harness.api->serveOnline({profile(u"work"_s, true), profile(u"home"_s, true)}, others);
    const std::pair<QString, QString> ownPassword{u"billing-db"_s, u"s3cret"_s};
    const auto sentFor = [&harness](const QString& name) {
        int count = 0;
        for (const auto& sent : harness.api->secretsSent)
            count += sent.first == name ? 1 : 0;
        return count;
    };
    KorvaneStore* store = &harness.build();

    if (how == u"stored by an earlier version"_s) {
        harness.secrets->setPassword(ownPassword.second, ownPassword.first);
        harness.api->tunnels.result = others + QList<KorvaneTunnel>{own};
        refreshNow(harness);
        QCOMPARE(sentFor(u"billing-db"_s), 1);
        QVERIFY(harness.api->secretsSent.contains(ownPassword));
        harness.api->tunnels.result = others + QList<KorvaneTunnel>{elsewhere};
        refreshNow(harness);
    } else {
        KorvaneTunnelDraft draft;
        draft.name = own.name;
        draft.profile = own.profile;
        draft.target = own.target;
        draft.useSSH = true;
        draft.bastion = own.sshBastion;
        draft.sshUser = own.sshUser;
        draft.sshAuth = KorvaneTunnelSSHAuth::password;
        draft.password = ownPassword.second;
        harness.api->tunnelOperation.result = others + QList<KorvaneTunnel>{own};
        std::optional<KorvaneStore::TunnelSaveResult> saved;
        auto saving = keep(store->saveTunnelDraft(draft), saved);
        Harness::settle();
        QVERIFY(saved && !saved->error);
        QCOMPARE(harness.secrets->password(own.name), std::optional(ownPassword.second));
        QCOMPARE(harness.api->secretsSent, (QList<std::pair<QString, QString>>{ownPassword}));

        // Gone, and made again elsewhere: the refresh after the delete already lists it.
        harness.api->tunnels.result = others + QList<KorvaneTunnel>{elsewhere};
        if (how.startsWith(u"delete without answer"_s)) {
            harness.api->tunnelOperation.result = std::unexpected(KorvaneAPIFailure::noAnswer());
            std::optional<std::optional<QString>> deleted;
            auto deleting = keep(store->deleteTunnel(own.name), deleted);
            Harness::settle();
            QVERIFY(deleted && deleted->has_value());
        }
        refreshNow(harness);
        // Its item is still there: nothing has deleted it.
        QCOMPARE(harness.secrets->password(own.name), std::optional(ownPassword.second));
        if (how.endsWith(u"restarted"_s)) {
            harness.store.reset();
            harness.secretOwners = ownersOverTheFile();
            store = &harness.build();
            refreshNow(harness);
        }
    }
    QCOMPARE(store->tunnels(), others + QList<KorvaneTunnel>{elsewhere});
    QVERIFY(harness.api->secretsSent.contains(std::pair(u"web"_s, u"pw-web"_s)));
    // Sent once, to the tunnel it was stored for, before the other one was listed.
    QCOMPARE(sentFor(u"billing-db"_s), 1);
    const int before = sentFor(u"billing-db"_s);
    harness.api->tunnelOperation.result = others + QList<KorvaneTunnel>{elsewhere};
    std::optional<bool> restarted;
    auto restarting = [](KorvaneStore* on, std::optional<bool>& done) -> QCoro::Task<> {
        co_await on->restartTunnel(u"billing-db"_s);
        done = true;
    };
    auto restart = restarting(store, restarted);
    Harness::settle();
    QVERIFY(restarted);
    refreshNow(harness);
    QCOMPARE(sentFor(u"billing-db"_s), before);
    // Nor is it offered to the editor of that tunnel as its stored password.
    QVERIFY(!store->tunnelPasswords().storedPasswordIsFor(u"billing-db"_s));
    QVERIFY(store->tunnelPasswords().storedPasswordIsFor(u"web"_s));

    // The tunnel it was stored for, listed again, still gets it.
    harness.api->tunnels.result = others + QList<KorvaneTunnel>{own};
    refreshNow(harness);
    QCOMPARE(sentFor(u"billing-db"_s), before + 1);
    QCOMPARE(harness.api->secretsSent.constLast(), ownPassword);
    QVERIFY(store->tunnelPasswords().storedPasswordIsFor(u"billing-db"_s));
}

// The service may hold a saved tunnel a little differently from how it was sent (a host name
// written its own way, say): the password belongs to the tunnel as the service saved it, so the
// refreshes after the save still hand it over.
void TestKorvaneStoreRefresh::passwordFollowsTheTunnelAsTheServiceSavedIt()
{
    Harness harness;
    KorvaneTunnel saved = passwordTunnel(u"billing-db"_s);
    saved.profile = u"work"_s;
    saved.target = u"db.internal:5432"_s;
    saved.sshBastion = u"bastion.example"_s;
    saved.sshUser = u"deploy"_s;
    harness.api->serveOnline({profile(u"work"_s, true)}, {saved});
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{saved};
    KorvaneStore& store = harness.build();
    KorvaneTunnelDraft draft;
    draft.name = saved.name;
    draft.profile = saved.profile;
    draft.target = u"DB.internal:5432"_s;
    draft.useSSH = true;
    draft.bastion = u"Bastion.Example"_s;
    draft.sshUser = saved.sshUser;
    draft.sshAuth = KorvaneTunnelSSHAuth::password;
    draft.password = u"s3cret"_s;
    // Listed only once saved.
    harness.api->tunnels.queued.append(QList<KorvaneTunnel>{});
    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto saving = keep(store.saveTunnelDraft(draft), result);
    Harness::settle();
    QVERIFY(result && !result->error);

    refreshNow(harness);
    QCOMPARE(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{saved.name, u"s3cret"_s},
                                                                           {saved.name, u"s3cret"_s}}));
    QVERIFY(store.tunnelPasswords().storedPasswordIsFor(saved.name));
}

// An edit of a password tunnel's target that keeps "(stored)" while the keyring is locked: the
// password stays in the keyring under the tunnel's name, and goes with the tunnel as saved, so
// once the keyring is unlocked the refreshes hand it to the changed tunnel, also after Korvane
// has started again.
void TestKorvaneStoreRefresh::storedPasswordFollowsAnEditWhileTheKeyringIsLocked()
{
    Harness harness;
    const QString ownersFile = harness.preferenceFolder->filePath(u"owners.conf"_s);
    harness.secretOwners = ownersIn(ownersFile);
    const auto keyring = std::make_shared<LockableTunnelSecrets>();
    harness.keyring = keyring;
    const KorvaneTunnel before = bastionTunnel(u"billing-db"_s, u"db:5432"_s, u"bastion"_s);
    harness.api->serveOnline({profile(u"work"_s, true)}, {});
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{before};
    KorvaneStore* store = &harness.build();
    KorvaneTunnelDraft draft(before);
    draft.originalName.reset();
    draft.password = u"s3cret"_s;
    std::optional<KorvaneStore::TunnelSaveResult> saved;
    auto saving = keep(store->saveTunnelDraft(draft), saved);
    Harness::settle();
    QVERIFY(saved && !saved->error);
    QCOMPARE(secretsSentFor(harness, before.name), 1);

    keyring->locked = true;
    KorvaneTunnel after = before;
    after.target = u"db2:5432"_s;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{after};
    harness.api->tunnels.result = QList<KorvaneTunnel>{after};
    KorvaneTunnelDraft edit(before, true);
    edit.target = after.target;
    saved.reset();
    auto editing = keep(store->saveTunnelDraft(edit), saved);
    Harness::settle();
    QVERIFY(saved);
    QCOMPARE(saved->error, std::nullopt);
    QVERIFY(saved->tunnelSaved);
    refreshNow(harness);
    QCOMPARE(secretsSentFor(harness, before.name), 1);
    QVERIFY(store->tunnelPasswords().storedPasswordIsFor(after.name));

    keyring->locked = false;
    refreshNow(harness);
    QCOMPARE(secretsSentFor(harness, before.name), 2);
    QCOMPARE(harness.api->secretsSent.constLast(), std::pair(after.name, u"s3cret"_s));

    harness.store.reset();
    harness.secretOwners = ownersIn(ownersFile);
    store = &harness.build();
    refreshNow(harness);
    QCOMPARE(secretsSentFor(harness, before.name), 3);
}

// The record of which tunnel each stored password belongs to holds something that cannot be read
// (a hand edit), or cannot be written at all (a folder in the file's place). Either way no stored
// password is adopted by a tunnel of its name, so one made elsewhere under that name gets none,
// and the activity log says once what is wrong and what to do. A password saved now still goes to
// its tunnel.
void TestKorvaneStoreRefresh::unusableOwnerRecord_data()
{
    QTest::addColumn<QByteArray>("line"); // the file's line for the record; empty: a folder in its place
    QTest::addRow("not text") << QByteArray("korvane.tunnelPasswordOwners=@Rect(1 2 3 4)");
    QTest::addRow("an INI list") << QByteArray("korvane.tunnelPasswordOwners=a, b");
    QTest::addRow("a number") << QByteArray("korvane.tunnelPasswordOwners=3");
    QTest::addRow("not the record") << QByteArray("korvane.tunnelPasswordOwners={owners");
    QTest::addRow("cannot be written") << QByteArray();
}

void TestKorvaneStoreRefresh::unusableOwnerRecord()
{
    QFETCH(QByteArray, line);
    Harness harness;
    const QString ownersFile = harness.preferenceFolder->filePath(u"owners.conf"_s);
    if (line.isEmpty()) {
        QVERIFY(QDir().mkpath(ownersFile));
    } else {
        QFile file(ownersFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + line + "\n");
    }
    harness.secretOwners = ownersIn(ownersFile);
    harness.secrets->setPassword(u"s3cret"_s, u"billing-db"_s);
    const KorvaneTunnel elsewhere = bastionTunnel(u"billing-db"_s, u"elsewhere.example:22"_s, u"other-bastion"_s);
    harness.api->serveOnline({profile(u"work"_s, true)}, {elsewhere});
    KorvaneStore& store = harness.build();
    const auto notices = [&harness] { return harness.messages().filter(KorvaneTunnelSecretOwners::preferenceKey); };

    refreshNow(harness);
    QCOMPARE(secretsSentFor(harness, elsewhere.name), 0);
    QVERIFY(!store.tunnelPasswords().storedPasswordIsFor(elsewhere.name));
    QCOMPARE(notices().size(), 1);
    QVERIFY2(notices().constFirst().contains(u"save each password tunnel again with its password"_s, Qt::CaseInsensitive),
             qPrintable(notices().constFirst()));

    const KorvaneTunnel web = bastionTunnel(u"web"_s, u"web:443"_s, u"bastion"_s);
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{elsewhere, web};
    harness.api->tunnels.result = QList<KorvaneTunnel>{elsewhere, web};
    KorvaneTunnelDraft draft(web);
    draft.originalName.reset();
    draft.password = u"pw-web"_s;
    harness.api->tunnels.queued.append(QList<KorvaneTunnel>{elsewhere});
    std::optional<KorvaneStore::TunnelSaveResult> saved;
    auto saving = keep(store.saveTunnelDraft(draft), saved);
    Harness::settle();
    QVERIFY(saved && !saved->error);
    auto restart = store.restartTunnel(elsewhere.name);
    Harness::settle();
    QVERIFY(restart.isReady());
    refreshNow(harness);
    QCOMPARE(secretsSentFor(harness, elsewhere.name), 0);
    QCOMPARE(secretsSentFor(harness, web.name), 2);
    QCOMPARE(notices().size(), 1);
}

// A save that got no answer, listed by the service with its host names in another case: DNS names
// are alike whatever their case, so the tunnel is the one sent. Another port is another tunnel.
void TestKorvaneStoreRefresh::unansweredSaveListedInTheServicesOwnCase_data()
{
    QTest::addColumn<bool>("edit"); // of the listed tunnel, under its name; else a new tunnel
    QTest::addColumn<QString>("listedTarget");
    QTest::addColumn<QString>("outcome"); // "saved", "name taken", "undecided"
    for (const bool edit : {false, true}) {
        const char* what = edit ? "edit" : "new";
        QTest::addRow("%s, case only", what) << edit << u"db.internal:5432"_s << u"saved"_s;
        QTest::addRow("%s, another port", what)
            << edit << u"db.internal:5433"_s << (edit ? u"undecided"_s : u"name taken"_s);
    }
}

void TestKorvaneStoreRefresh::unansweredSaveListedInTheServicesOwnCase()
{
    QFETCH(bool, edit);
    QFETCH(QString, listedTarget);
    QFETCH(QString, outcome);
    Harness harness;
    const KorvaneTunnel existing = bastionTunnel(u"billing-db"_s, u"old.internal:5432"_s, u"bastion.example"_s);
    harness.api->serveOnline({profile(u"work"_s, true)}, edit ? QList<KorvaneTunnel>{existing} : QList<KorvaneTunnel>{});
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    KorvaneTunnelDraft draft(existing);
    if (!edit)
        draft.originalName.reset();
    draft.target = u"DB.internal:5432"_s;
    draft.bastion = u"Bastion.Example"_s;
    draft.password = u"s3cret"_s;
    KorvaneTunnel listed = existing;
    listed.target = listedTarget;
    harness.api->tunnelOperation.result = std::unexpected(KorvaneAPIFailure::noAnswer());
    harness.api->tunnels.result = QList<KorvaneTunnel>{listed};
    // What the save reads before it writes.
    harness.api->tunnels.queued.append(edit ? QList<KorvaneTunnel>{existing} : QList<KorvaneTunnel>{});

    std::optional<KorvaneStore::TunnelSaveResult> saved;
    auto saving = keep(store.saveTunnelDraft(draft), saved);
    Harness::settle();
    QVERIFY(saved);
    QCOMPARE(store.tunnels(), QList<KorvaneTunnel>{listed});
    if (outcome == u"saved"_s) {
        QCOMPARE(saved->error, std::optional(KorvaneTunnelErrorMessage::savedWithoutAnswer));
        QVERIFY(saved->tunnelSaved);
        QCOMPARE(harness.secrets->password(listed.name), std::optional(u"s3cret"_s));
        QCOMPARE(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{listed.name, u"s3cret"_s}}));
    } else {
        QCOMPARE(saved->error, outcome == u"name taken"_s
                                   ? std::optional(KorvaneTunnelErrorMessage::nameTakenWithoutAnswer(listed.name))
                                   : std::optional(KorvaneAPIFailure::noAnswer().description()));
        QVERIFY(!saved->tunnelSaved);
        QVERIFY(!harness.secrets->hasPassword(listed.name));
        QVERIFY(harness.api->secretsSent.isEmpty());
    }
}

// A keyring that takes seconds to answer (one waiting for the user to unlock it, say) must not
// stall the main thread, nor hold up the refresh: only the password re-send waits.
void TestKorvaneStoreRefresh::slowKeyringHoldsOnlyThePasswords()
{
    Harness harness;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(3s);
    keyring->items.setPassword(u"pw-db"_s, u"db"_s);
    harness.keyring = keyring;
    harness.api->serveOnline({profile(u"work"_s, true)}, {passwordTunnel(u"db"_s)},
                             {publication(u"docs"_s, u"listening"_s)});
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{passwordTunnel(u"db"_s)};
    KorvaneStore& store = harness.build();
    KorvaneStallMeter stalls;
    QElapsedTimer clock;
    clock.start();

    store.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(store.serviceState().isOnline(), korvaneTestWait(2000));
    QCOMPARE(store.tunnels().size(), 1);
    QCOMPARE(store.publications().size(), 1);
    QVERIFY(harness.api->secretsSent.isEmpty());
    // The refresh does not wait for it: the password goes out once the keyring answers.
    QTRY_VERIFY_WITH_TIMEOUT(!store.isRefreshing(), korvaneTestWait(2000));
    QVERIFY(harness.api->secretsSent.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{u"db"_s, u"pw-db"_s}}),
                              korvaneTestWait(15000));
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));

    // A tunnel restart waits for the keyring the same way, then sends the password first.
    auto restart = store.restartTunnel(u"db"_s);
    Harness::settle();
    QVERIFY(!restart.isReady());
    QCOMPARE(harness.api->tunnelOperation.calls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(restart.isReady(), korvaneTestWait(15000));
    QCOMPARE(harness.api->secretsSent.size(), 2);
    QCOMPARE(harness.api->tunnelOperation.calls, 1);
    QVERIFY2(stalls.longest() < 500, qPrintable(QString::number(stalls.longest())));

    // The store may go while the keyring has not answered; the late answer goes nowhere.
    store.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pendingReads, 1, korvaneTestWait(2000));
    harness.store.reset();
    Harness::settle();
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pendingReads, 0, korvaneTestWait(15000));
    Harness::settle();
    QCOMPARE(harness.api->secretsSent.size(), 2);
}

// Saving and deleting tunnels with a keyring that takes seconds for every answer: the main thread
// keeps turning while the password is written under the new name and then deleted under the old
// one, in that order, and the save ends only once both are done.
void TestKorvaneStoreRefresh::slowKeyringWritesLeaveTheMainThreadFree()
{
    Harness harness;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(3s);
    keyring->items.setPassword(u"pw-old"_s, u"db"_s);
    harness.keyring = keyring;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{passwordTunnel(u"db2"_s)};
    KorvaneStore& store = harness.build();
    KorvaneStallMeter stalls;

    KorvaneTunnel stored = passwordTunnel(u"db"_s);
    stored.profile = u"work"_s;
    stored.target = u"db.internal:5432"_s;
    stored.sshBastion = u"bastion"_s;
    stored.sshUser = u"ops"_s;
    KorvaneTunnelDraft rename(stored, true);
    rename.name = u"db2"_s;
    rename.password = u"pw-new"_s;
    harness.api->tunnels.queued.append(QList<KorvaneTunnel>{stored});
    std::optional<KorvaneStore::TunnelSaveResult> saved;
    auto saving = keep(store.saveTunnelDraft(rename), saved);
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pending, 1, korvaneTestWait(2000));
    // Not yet saved: the keyring has not answered.
    QVERIFY(!saved.has_value());
    QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), korvaneTestWait(20000));
    QCOMPARE(saved->error, std::nullopt);
    QVERIFY(saved->tunnelSaved);
    QCOMPARE(keyring->operations, (QStringList{u"write db2"_s, u"delete db"_s}));
    QCOMPARE(keyring->items.password(u"db2"_s), std::optional(u"pw-new"_s));
    QVERIFY(!keyring->items.hasPassword(u"db"_s));
    QCOMPARE(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{u"db2"_s, u"pw-new"_s}}));

    std::optional<std::optional<QString>> deleted;
    auto deleting = keep(store.deleteTunnel(u"db2"_s), deleted);
    QTRY_VERIFY_WITH_TIMEOUT(deleted.has_value(), korvaneTestWait(20000));
    QCOMPARE(*deleted, std::nullopt);
    QCOMPARE(keyring->operations.last(), u"delete db2"_s);
    QVERIFY(!keyring->items.hasPassword(u"db2"_s));
    QVERIFY2(stalls.longest() < 1000, qPrintable(QString::number(stalls.longest())));
}

// Proxy tools that take long to answer (a settings daemon that is slow to reply, say) do not hold
// the main thread during a refresh or a switch of the preference, and changes asked for one after
// another are carried out and logged in that order.
void TestKorvaneStoreRefresh::slowProxyToolsLeaveTheMainThreadFree()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    // A change runs four or more commands: well over a second in all.
    harness.pac->delay = 300ms;
    KorvaneStore& store = harness.build();
    KorvaneStallMeter stalls;

    store.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isRefreshing(), korvaneTestWait(20000));
    QVERIFY(harness.pac->enabled);
    QCOMPARE(harness.messages().filter(u"[PAC] enabled Korvane PAC on Wi-Fi"_s).size(), 1);
    const qsizetype earlier = harness.messages().filter(u"[PAC]"_s).size();

    harness.preferences->setAutoConfigurePAC(false);
    store.autoProxy().applyPreference();
    QCOMPARE(store.lastActionMessage(), u"Automatic PAC configuration disabled."_s);
    harness.preferences->setAutoConfigurePAC(true);
    store.autoProxy().applyPreference();
    QCOMPARE(store.lastActionMessage(), u"Automatic PAC configuration enabled."_s);
    QTRY_COMPARE_WITH_TIMEOUT(KorvanePACWorker::operationsUnderWay(), 0, korvaneTestWait(20000));
    Harness::settle();
    QVERIFY(harness.pac->enabled);
    QCOMPARE(harness.messages().filter(u"[PAC]"_s).mid(earlier),
             (QStringList{u"[PAC] disabled Korvane PAC on Wi-Fi"_s, u"[PAC] enabled Korvane PAC on Wi-Fi"_s}));
    QVERIFY2(stalls.longest() < 1000, qPrintable(QString::number(stalls.longest())));
}

void TestKorvaneStoreRefresh::successResetsRecovery()
{
    Harness harness;
    harness.api->serveOnline();
    KorvaneStore& store = harness.build();
    Access::setRecoveryAttempts(store, 2);
    refreshNow(harness);
    QCOMPARE(Access::recoveryAttempts(store), 0);
    QVERIFY(!Access::hasRecoveryAttemptTime(store));
}

void TestKorvaneStoreRefresh::loopWaits()
{
    Harness harness;
    harness.api->serveOnline({profile(u"slow"_s, false, u"Starting"_s)});
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    Access::startRefreshLoop(store);
    Access::startRefreshLoop(store); // one loop only
    const int before = harness.api->refreshReads();

    // While the profile settles: 30 refreshes 2 s apart, then every 15 s.
    harness.advance(1999ms);
    QCOMPARE(harness.api->refreshReads(), before);
    harness.advance(1ms);
    QCOMPARE(harness.api->refreshReads(), before + 1);
    harness.advance(29 * 2s);
    QCOMPARE(harness.api->refreshReads(), before + 30);
    harness.advance(14s);
    QCOMPARE(harness.api->refreshReads(), before + 30);
    harness.advance(1s);
    QCOMPARE(harness.api->refreshReads(), before + 31);

    // Settled: 15 s, and the count starts again the next time profiles settle.
    harness.api->profiles.result = QList<KorvaneProfile>{profile(u"slow"_s, true)};
    harness.advance(15s);
    QCOMPARE(harness.api->refreshReads(), before + 32);
    harness.api->profiles.result = QList<KorvaneProfile>{profile(u"slow"_s, false)};
    harness.advance(15s);
    QCOMPARE(harness.api->refreshReads(), before + 33);
    harness.advance(2s);
    QCOMPARE(harness.api->refreshReads(), before + 34);
}

void TestKorvaneStoreRefresh::quietWhenNothingChanged()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.build();
    refreshNow(harness);
    const qsizetype pacLines = harness.messages().filter(u"[PAC]"_s).size();
    QVERIFY(pacLines >= 1);
    refreshNow(harness);
    QCOMPARE(harness.messages().filter(u"[PAC]"_s).size(), pacLines);
}

void TestKorvaneStoreRefresh::preferenceOffLeavesProxyAlone()
{
    Harness harness;
    harness.preferences->setAutoConfigurePAC(false);
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.pac->url = ownPAC;
    harness.pac->enabled = true;
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    refreshNow(harness);
    QVERIFY(harness.pac->commands.isEmpty());
    // The final shutdown still switches off what is ours.
    store.shutdown();
    QVERIFY(!harness.pac->enabled);
    QCOMPARE(harness.runtime->immediateTerminations, 1);
}

void TestKorvaneStoreRefresh::switchingThePreference()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    KorvaneStore& store = harness.build();
    refreshNow(harness);
    QVERIFY(harness.pac->enabled);

    harness.preferences->setAutoConfigurePAC(false);
    store.autoProxy().applyPreference();
    Harness::settle();
    QVERIFY(!harness.pac->enabled);
    QCOMPARE(store.lastActionMessage(), u"Automatic PAC configuration disabled."_s);

    harness.preferences->setAutoConfigurePAC(true);
    store.autoProxy().applyPreference();
    Harness::settle();
    QVERIFY(harness.pac->enabled);
    QCOMPARE(store.lastActionMessage(), u"Automatic PAC configuration enabled."_s);

    // A tool that fails is logged once, not shown, and changes no state.
    harness.pac->failing = true;
    store.autoProxy().applyPreference();
    store.autoProxy().applyPreference();
    Harness::settle();
    QCOMPARE(harness.messages().filter(u"[PAC] activate failed: "_s).size(), 1);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
}

KORVANE_TEST_MAIN(TestKorvaneStoreRefresh)
#include "tst_KorvaneStoreRefresh.moc"

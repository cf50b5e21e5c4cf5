/*
 * Checks how tunnel records pass between the service's JSON and the model types. Reading goes from
 * text through KorvaneJsonText::parse to fromJson, and the result is compared with a record built
 * by hand; writing goes from toJson through the serializer and is compared with golden fixtures. A
 * tunnel from the service list is read leniently, with defaults for missing members, while an
 * editable tunnel must have its keys. The remaining checks cover the SSH login names, the subtitle
 * and the three-way merge of edits.
 */
#include "KorvaneEditMerge.h"
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnel.h"

using namespace Qt::StringLiterals;

namespace {

// Text that does not parse and a record that does not decode both come back as an error in the
// same expected, so a test that needs to tell them apart has to look at the message.
KorvaneDecoded<KorvaneTunnel> decodeTunnel(const QByteArray& text)
{
    const auto json = KorvaneJsonText::parse(text);
    if (!json)
        return std::unexpected(json.error());
    return KorvaneTunnel::fromJson(*json);
}

KorvaneDecoded<QList<KorvaneTunnel>> decodeList(const QByteArray& text)
{
    const auto json = KorvaneJsonText::parse(text);
    if (!json)
        return std::unexpected(json.error());
    return KorvaneTunnel::listFromJson(*json);
}

// The compact text of a hand-written fixture, so that a comparison sees key order and values
// but not the fixture's layout.
QByteArray canonicalFixture(const QString& path)
{
    const auto json = KorvaneJsonText::parse(korvaneFixture(path));
    // If the fixture cannot be parsed, the returned text is no JSON and names the path, so the
    // comparison fails and its output shows which file is at fault.
    return json ? KorvaneJsonText::serialize(*json) : QByteArray("unreadable fixture ") + path.toUtf8();
}

// The tunnel held by tunnels/save-request-edit.json. It is compared with that fixture in both
// directions, written and read back, so a value changed here has to change there too.
KorvaneEditableTunnel sshTunnel()
{
    KorvaneEditableTunnel tunnel;
    tunnel.displayName = u"Jump host"_s;
    tunnel.profile = u"home"_s;
    tunnel.mode = u"ssh"_s;
    tunnel.listen = u"[::1]:2222"_s;
    tunnel.target = u"10.0.0.7:22"_s;
    tunnel.ssh = KorvaneEditableTunnelSSH{u"bastion"_s, u"ops"_s, u"agent"_s, QString()};
    tunnel.disabled = true;
    return tunnel;
}

} // namespace

class TestKorvaneTunnel : public QObject {
    Q_OBJECT

private slots:
    void mergeKeepsTheSSHBlockWithItsMode_data();
    void mergeKeepsTheSSHBlockWithItsMode();
    void emptyObjectTakesDefaults();
    void readsTheServiceList();
    void nullTakesTheDefault_data();
    void nullTakesTheDefault();
    void presentEmptyTextsStayEmpty();
    void wrongKindFailsTheRecordAndTheList_data();
    void wrongKindFailsTheRecordAndTheList();
    void rawTextsAreKeptAsSent();
    void sshAuthCases_data();
    void sshAuthCases();
    void equalityCoversEveryField();
    void saveRequestMatchesGoldenFiles();
    void nativeTunnelWritesNoSSHKey();
    void editableTunnelReadsBack();
    void editableTunnelRequiredKeys_data();
    void editableTunnelRequiredKeys();
    void subtitle_data();
    void subtitle();
};

void TestKorvaneTunnel::emptyObjectTakesDefaults()
{
    const auto tunnel = decodeTunnel("{}");
    QVERIFY(tunnel);
    QCOMPARE(tunnel->mode, u"native"_s);
    QCOMPARE(tunnel->sshAuth, u"agent"_s);
    QCOMPARE(tunnel->state, u"stopped"_s);
    // The three texts above have defaults that are not empty; the other members start at false,
    // zero or empty text.
    QCOMPARE(tunnel->disabled, false);
    QCOMPARE(tunnel->activeConns, 0);
    for (const QString& text : {tunnel->name, tunnel->displayName, tunnel->profile, tunnel->listen, tunnel->target,
                                tunnel->sshBastion, tunnel->sshUser, tunnel->sshIdentity, tunnel->lastError})
        QVERIFY(text.isEmpty());
}

void TestKorvaneTunnel::readsTheServiceList()
{
    const auto list = decodeList(korvaneFixture(u"tunnels/list.json"_s));
    // error() may be called only on an expected that holds an error, hence the conditional.
    QVERIFY2(list, list ? "" : qPrintable(list.error().message));
    // QCOMPARE leaves the function when it fails, so the at() calls below cannot run past the end
    // of a short list.
    QCOMPARE(list->size(), 2);

    // Only members that differ from the defaults are set. The comparison therefore also requires
    // that the first record reads as mode native with the SSH login agent.
    KorvaneTunnel native;
    native.name = u"prod-db"_s;
    native.displayName = u"Production database"_s;
    native.profile = u"work"_s;
    native.listen = u"127.0.0.1:15432"_s;
    native.target = u"db.internal:5432"_s;
    native.state = u"listening"_s;
    native.activeConns = 2;
    QCOMPARE(list->at(0), native);

    KorvaneTunnel bastion;
    bastion.name = u"jump"_s;
    bastion.profile = u"home"_s;
    bastion.mode = u"ssh"_s;
    bastion.listen = u"[::1]:2222"_s;
    bastion.target = u"10.0.0.7:22"_s;
    bastion.sshBastion = u"bastion"_s;
    bastion.sshUser = u"ops"_s;
    bastion.sshAuth = u"password"_s;
    bastion.disabled = true;
    bastion.state = u"error"_s;
    bastion.lastError = u"ssh: handshake failed"_s;
    QCOMPARE(list->at(1), bastion);
}

void TestKorvaneTunnel::nullTakesTheDefault_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("Disabled") << QByteArray(R"({"Disabled": null})");
    QTest::newRow("ActiveConns") << QByteArray(R"({"ActiveConns": null})");
    QTest::newRow("Mode") << QByteArray(R"({"Mode": null})");
    QTest::newRow("SSHAuth") << QByteArray(R"({"SSHAuth": null})");
    QTest::newRow("State") << QByteArray(R"({"State": null})");
    QTest::newRow("Name") << QByteArray(R"({"Name": null})");
}

void TestKorvaneTunnel::nullTakesTheDefault()
{
    QFETCH(QByteArray, json);
    const auto tunnel = decodeTunnel(json);
    QVERIFY(tunnel);
    // A null member behaves like a missing one. Comparing with a default record also shows that
    // the null disturbs no other member.
    QCOMPARE(*tunnel, KorvaneTunnel{});
}

void TestKorvaneTunnel::presentEmptyTextsStayEmpty()
{
    // Defaults are for missing or null members only; an empty text that was sent is kept and does
    // not turn into native, agent or stopped.
    const auto tunnel = decodeTunnel(R"({"Mode": "", "SSHAuth": "", "State": ""})");
    QVERIFY(tunnel);
    QCOMPARE(tunnel->mode, QString());
    QCOMPARE(tunnel->sshAuth, QString());
    QCOMPARE(tunnel->state, QString());
}

void TestKorvaneTunnel::wrongKindFailsTheRecordAndTheList_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::newRow("boolean as text") << QByteArray(R"("Disabled": "true")");
    QTest::newRow("boolean as number") << QByteArray(R"("Disabled": 1)");
    QTest::newRow("integer as text") << QByteArray(R"("ActiveConns": "3")");
    QTest::newRow("integer with a fraction") << QByteArray(R"("ActiveConns": 2.5)");
    QTest::newRow("text as number") << QByteArray(R"("Name": 5)");
    QTest::newRow("text as boolean") << QByteArray(R"("Mode": true)");
    QTest::newRow("text as object") << QByteArray(R"("LastError": {})");
}

void TestKorvaneTunnel::wrongKindFailsTheRecordAndTheList()
{
    QFETCH(QByteArray, member);
    QVERIFY(!decodeTunnel("{" + member + "}"));
    // Puts the bad member into the second of two records. One record that cannot be read fails the
    // whole list; it is not skipped in favour of the good one.
    const auto list = decodeList(R"([{"Name": "good"}, {)" + member + "}]");
    QVERIFY(!list);
    // The index in the message counts from zero, so the second record is tunnels[1].
    QVERIFY2(list.error().message.startsWith(u"tunnels[1]."), qPrintable(list.error().message));
}

void TestKorvaneTunnel::rawTextsAreKeptAsSent()
{
    // Decoding neither changes case nor refuses unknown words. Interpretation comes later, in
    // korvaneTunnelSSHAuth, which knows no "Password" with a capital.
    const auto tunnel = decodeTunnel(R"({"Mode": "SSH", "SSHAuth": "Password", "State": "paused"})");
    QVERIFY(tunnel);
    QCOMPARE(tunnel->mode, u"SSH"_s);
    QCOMPARE(tunnel->sshAuth, u"Password"_s);
    QCOMPARE(tunnel->state, u"paused"_s);
    QCOMPARE(korvaneTunnelSSHAuth(tunnel->sshAuth), std::nullopt);
}

// The names match exactly: neither case nor surrounding blanks are forgiven, and whatever is not
// recognised gives an empty optional instead of a fallback.
void TestKorvaneTunnel::sshAuthCases_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::optional<KorvaneTunnelSSHAuth>>("auth");
    QTest::newRow("agent") << u"agent"_s << std::optional(KorvaneTunnelSSHAuth::agent);
    QTest::newRow("key") << u"key"_s << std::optional(KorvaneTunnelSSHAuth::key);
    QTest::newRow("password") << u"password"_s << std::optional(KorvaneTunnelSSHAuth::password);
    QTest::newRow("capitalised") << u"Agent"_s << std::optional<KorvaneTunnelSSHAuth>();
    QTest::newRow("padded") << u" key"_s << std::optional<KorvaneTunnelSSHAuth>();
    QTest::newRow("empty") << QString() << std::optional<KorvaneTunnelSSHAuth>();
}

void TestKorvaneTunnel::sshAuthCases()
{
    QFETCH(QString, raw);
    QFETCH(std::optional<KorvaneTunnelSSHAuth>, auth);
    QCOMPARE(korvaneTunnelSSHAuth(raw), auth);
    // The way back from value to name exists only for recognised texts, and dereferencing an empty
    // optional would be undefined.
    if (auth)
        QCOMPARE(korvaneRawValue(*auth), raw);
    // Independent of the row: the list of login methods has a fixed order, so reordering it is a
    // change this test reports.
    const QList<KorvaneTunnelSSHAuth> order{KorvaneTunnelSSHAuth::agent, KorvaneTunnelSSHAuth::key,
                                           KorvaneTunnelSSHAuth::password};
    QCOMPARE(korvaneTunnelSSHAuthCases(), order);
}

void TestKorvaneTunnel::equalityCoversEveryField()
{
    KorvaneTunnel first;
    first.name = u"db"_s;
    KorvaneTunnel second = first;
    QCOMPARE(first, second);
    // The records now differ in activeConns alone, and that must be enough to make them unequal.
    second.activeConns = 1;
    QVERIFY(first != second);
}

void TestKorvaneTunnel::saveRequestMatchesGoldenFiles()
{
    // originalName stays unset, which marks a new tunnel as opposed to the edit below.
    KorvaneTunnelSaveRequest created;
    created.name = u"prod-db"_s;
    created.tunnel.profile = u"work"_s;
    created.tunnel.mode = u"native"_s;
    created.tunnel.target = u"db.internal:5432"_s;
    // Both sides come out of the same serializer, so a difference is one of keys, order or values.
    QCOMPARE(KorvaneJsonText::serialize(created.toJson()), canonicalFixture(u"tunnels/save-request-new.json"_s));

    // An edit sends the original name even when the tunnel keeps it.
    KorvaneTunnelSaveRequest edited;
    edited.name = u"jump"_s;
    edited.originalName = u"jump"_s;
    edited.tunnel = sshTunnel();
    QCOMPARE(KorvaneJsonText::serialize(edited.toJson()), canonicalFixture(u"tunnels/save-request-edit.json"_s));
}

void TestKorvaneTunnel::nativeTunnelWritesNoSSHKey()
{
    KorvaneEditableTunnel tunnel = sshTunnel();
    tunnel.mode = u"native"_s;
    // The mode and the block are changed together, because setting the mode does not clear the
    // block.
    tunnel.ssh.reset();
    const KorvaneJson json = tunnel.toJson();
    QVERIFY(!json.contains("SSH"));
    // The six are DisplayName, Profile, Mode, Listen, Target and Disabled.
    QCOMPARE(json.size(), 6u);
}

void TestKorvaneTunnel::editableTunnelReadsBack()
{
    const auto request = KorvaneJsonText::parse(korvaneFixture(u"tunnels/save-request-edit.json"_s));
    QVERIFY(request);
    const auto tunnel = KorvaneEditableTunnel::fromJson(request->at("Tunnel"));
    QVERIFY(tunnel);
    QCOMPARE(*tunnel, sshTunnel());

    KorvaneJson withoutSSH = request->at("Tunnel");
    // A null SSH member reads as no block. Mode still says ssh in this copy, so fromJson does not
    // tie the two together; the merge below does.
    withoutSSH["SSH"] = nullptr;
    const auto native = KorvaneEditableTunnel::fromJson(withoutSSH);
    QVERIFY(native);
    QCOMPARE(native->ssh, std::nullopt);
}

// A slash in the path steps into a nested object. Unlike the service's record, where a missing
// member takes a default, each of these keys must be present.
void TestKorvaneTunnel::editableTunnelRequiredKeys_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("display name") << u"DisplayName"_s;
    QTest::newRow("profile") << u"Profile"_s;
    QTest::newRow("mode") << u"Mode"_s;
    QTest::newRow("listen") << u"Listen"_s;
    QTest::newRow("target") << u"Target"_s;
    QTest::newRow("disabled") << u"Disabled"_s;
    QTest::newRow("ssh bastion") << u"SSH/Bastion"_s;
    QTest::newRow("ssh user") << u"SSH/User"_s;
    QTest::newRow("ssh auth") << u"SSH/Auth"_s;
    QTest::newRow("ssh identity file") << u"SSH/IdentityFile"_s;
}

void TestKorvaneTunnel::editableTunnelRequiredKeys()
{
    QFETCH(QString, path);
    KorvaneJson json = sshTunnel().toJson();
    const QStringList keys = path.split(u'/');
    // Walks to the object that holds the last key. For "SSH/Bastion" the loop runs once and stops
    // at the SSH object; for "Mode" it does not run and the holder is the document itself. It
    // points into json, so the erase below changes what is decoded.
    KorvaneJson* holder = &json;
    for (qsizetype i = 0; i + 1 < keys.size(); ++i)
        holder = &holder->at(keys[i].toStdString());
    holder->erase(keys.last().toStdString());
    QVERIFY(!KorvaneEditableTunnel::fromJson(json));
}

void TestKorvaneTunnel::subtitle_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("bastion");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("expected");
    // The stored bastion and user are ignored unless the mode is ssh.
    QTest::newRow("native") << u"native"_s << u"jump.example"_s << u"ops"_s << u"10.0.0.5:5432"_s;
    QTest::newRow("ssh") << u"ssh"_s << u"jump.example"_s << u"ops"_s << u"10.0.0.5:5432 via ops@jump.example"_s;
    // Without a bastion the whole "via" part goes, even though a user is set.
    QTest::newRow("ssh without bastion") << u"ssh"_s << QString() << u"ops"_s << u"10.0.0.5:5432"_s;
    // An empty user leaves the @ in place; only an empty bastion shortens the text.
    QTest::newRow("ssh without user") << u"ssh"_s << u"jump.example"_s << QString() << u"10.0.0.5:5432 via @jump.example"_s;
    QTest::newRow("mode compared exactly") << u"SSH"_s << u"jump.example"_s << u"ops"_s << u"10.0.0.5:5432"_s;
}

void TestKorvaneTunnel::subtitle()
{
    QFETCH(QString, mode);
    QFETCH(QString, bastion);
    QFETCH(QString, user);
    KorvaneTunnel tunnel;
    tunnel.target = u"10.0.0.5:5432"_s;
    tunnel.mode = mode;
    tunnel.sshBastion = bastion;
    tunnel.sshUser = user;
    // QTEST fetches the column named here by itself, so it needs no QFETCH.
    QTEST(korvaneTunnelSubtitle(tunnel), "expected");
}

namespace {

// For a native tunnel the user and bastion arguments have no effect and the SSH block stays empty.
// The defaults let a merge row name only what differs.
KorvaneEditableTunnel editableTunnel(bool ssh, const QString& target = u"git.work.ts.net:22"_s,
                                     const QString& user = u"deploy"_s, const QString& bastion = u"bastion"_s)
{
    // The members are filled by position, so moving or inserting one in the type shifts these
    // values.
    KorvaneEditableTunnel tunnel{u"Git"_s, u"work"_s, ssh ? u"ssh"_s : u"native"_s, {}, target, std::nullopt, false};
    if (ssh)
        tunnel.ssh = KorvaneEditableTunnelSSH{bastion, user, u"agent"_s, {}};
    return tunnel;
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace and before
// the first column of this type.
Q_DECLARE_METATYPE(KorvaneEditableTunnel)

void TestKorvaneTunnel::mergeKeepsTheSSHBlockWithItsMode_data()
{
    // loaded is the state the edit started from, edited is the user's version, current is what is
    // stored by now, and merged is the expected outcome.
    QTest::addColumn<KorvaneEditableTunnel>("loaded");
    QTest::addColumn<KorvaneEditableTunnel>("edited");
    QTest::addColumn<KorvaneEditableTunnel>("current");
    QTest::addColumn<KorvaneEditableTunnel>("merged");
    // The changes do not collide: mode and SSH block come from the user, and the new target git2
    // from the other side.
    QTest::newRow("user switches to SSH, target changed elsewhere")
        << editableTunnel(false) << editableTunnel(true) << editableTunnel(false, u"git2.work.ts.net:22"_s)
        << editableTunnel(true, u"git2.work.ts.net:22"_s);
    // The user left the mode alone, so the switch to native made elsewhere stands, and the edited
    // SSH user disappears together with the block.
    QTest::newRow("switched to native elsewhere, user changed the SSH user")
        << editableTunnel(true) << editableTunnel(true, u"git.work.ts.net:22"_s, u"ops"_s) << editableTunnel(false)
        << editableTunnel(false);
    // The user's switch to native decides, so bastion2, set elsewhere in the meantime, is dropped
    // with the block.
    QTest::newRow("user switches to native, bastion changed elsewhere")
        << editableTunnel(true) << editableTunnel(false)
        << editableTunnel(true, u"git.work.ts.net:22"_s, u"deploy"_s, u"bastion2"_s) << editableTunnel(false);
    // The user's edit has no SSH block, but the user did not change the mode either, so mode and
    // block are taken from current and only the target git3 from the edit.
    QTest::newRow("switched to SSH elsewhere, user changed the target")
        << editableTunnel(false) << editableTunnel(false, u"git3.work.ts.net:22"_s) << editableTunnel(true)
        << editableTunnel(true, u"git3.work.ts.net:22"_s);
}

// A tunnel's SSH block goes with its mode: a save never sends a native tunnel with an SSH block,
// nor an SSH tunnel without one, whichever side changed the mode.
void TestKorvaneTunnel::mergeKeepsTheSSHBlockWithItsMode()
{
    QFETCH(KorvaneEditableTunnel, loaded);
    QFETCH(KorvaneEditableTunnel, edited);
    QFETCH(KorvaneEditableTunnel, current);
    QFETCH(KorvaneEditableTunnel, merged);
    QCOMPARE(korvaneMergeEdits(loaded, edited, current), merged);
}

KORVANE_TEST_MAIN(TestKorvaneTunnel)
#include "tst_KorvaneTunnel.moc"

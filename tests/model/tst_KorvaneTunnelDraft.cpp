/*
 * Checks the editor's draft of a tunnel on its whole way: created empty or from a stored tunnel,
 * tested while the user types, tested again before saving, and turned into the record that is
 * saved. Most tables start from a draft that is ready to save and carry a function that changes
 * it, so a row shows just what matters to it. The checks differ in strictness: the inline ones
 * accept empty fields, readiness asks for the required ones, and makeTunnel applies the full rules
 * and returns a message on failure. Several rows exist to hold those differences in place.
 */
#include "KorvaneJson.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelDraft.h"

using namespace Qt::StringLiterals;

namespace {

// A draft that passes every check: a native tunnel to a database.
KorvaneTunnelDraft readyDraft()
{
    // Everything not set here keeps its default: no SSH, no local endpoint, no display name and no
    // original name, so the draft stands for a new tunnel.
    KorvaneTunnelDraft draft;
    draft.name = u"prod-db"_s;
    draft.profile = u"work"_s;
    draft.target = u"db.internal:5432"_s;
    return draft;
}

// Complete only for the agent. With key the identity file is still empty, and with password
// neither a typed nor a stored password is there, so callers use those two to provoke failures or
// add what is missing.
KorvaneTunnelDraft sshDraft(KorvaneTunnelSSHAuth auth)
{
    KorvaneTunnelDraft draft = readyDraft();
    draft.useSSH = true;
    draft.bastion = u"bastion"_s;
    draft.sshUser = u"ops"_s;
    draft.sshAuth = auth;
    return draft;
}

// A tunnel as the service would list it. Mode and SSH login stay at their defaults, native and
// agent, until a test changes them.
KorvaneTunnel storedTunnel(const QString& name)
{
    KorvaneTunnel tunnel;
    tunnel.name = name;
    tunnel.profile = u"work"_s;
    tunnel.target = u"db:5432"_s;
    return tunnel;
}

using Edit = std::function<void(KorvaneTunnelDraft&)>;

} // namespace

class TestKorvaneTunnelDraft : public QObject {
    Q_OBJECT

private slots:
    void newDraft();
    void fromStoredTunnel();
    void storedPasswordCountsOnlyForPasswordTunnels_data();
    void storedPasswordCountsOnlyForPasswordTunnels();
    void inlineChecks_data();
    void inlineChecks();
    void readiness_data();
    void readiness();
    void nameConflict_data();
    void nameConflict();
    void makeTunnelFailures_data();
    void makeTunnelFailures();
    void makeTunnelResults_data();
    void makeTunnelResults();
    void savedPasswordTunnelRoundTrip();
};

void TestKorvaneTunnelDraft::newDraft()
{
    const KorvaneTunnelDraft first;
    const KorvaneTunnelDraft second;
    // Each new draft gets its own id, and comparison includes it: two untouched drafts differ,
    // while a copy keeps the id and stays equal. The failure test below relies on that when it
    // compares a draft with an earlier copy.
    QVERIFY(!first.id.isNull());
    QVERIFY(first.id != second.id);
    QVERIFY(first != second);
    QCOMPARE(first.originalName, std::nullopt);
    QCOMPARE(first.sshAuth, KorvaneTunnelSSHAuth::agent);
    QVERIFY(!first.useSSH && !first.hasStoredPassword && !first.disabled);
    const KorvaneTunnelDraft copy = first;
    QCOMPARE(copy, first);
}

void TestKorvaneTunnelDraft::fromStoredTunnel()
{
    KorvaneTunnel tunnel = storedTunnel(u"jump"_s);
    tunnel.displayName = u"jump"_s; // equal to the name: the editor shows no title
    tunnel.mode = u"ssh"_s;
    tunnel.listen = u"127.0.0.1:2222"_s;
    tunnel.sshBastion = u"bastion"_s;
    tunnel.sshUser = u"ops"_s;
    tunnel.sshAuth = u"key"_s;
    tunnel.sshIdentity = u"/home/ops/.ssh/id_ed25519"_s;
    tunnel.disabled = true;
    // The second argument says whether a password is stored for this tunnel.
    const KorvaneTunnelDraft draft(tunnel, true); // a stored password counts only for a password tunnel

    // originalName being set is what tells an edit from a new tunnel; the name conflict check
    // needs it to leave the tunnel itself out.
    QCOMPARE(draft.originalName, std::optional(u"jump"_s));
    QCOMPARE(draft.name, u"jump"_s);
    QCOMPARE(draft.displayName, QString());
    QCOMPARE(draft.profile, u"work"_s);
    QCOMPARE(draft.target, u"db:5432"_s);
    QCOMPARE(draft.listen, u"127.0.0.1:2222"_s);
    QVERIFY(draft.useSSH);
    QCOMPARE(draft.bastion, u"bastion"_s);
    QCOMPARE(draft.sshUser, u"ops"_s);
    QCOMPARE(draft.sshAuth, KorvaneTunnelSSHAuth::key);
    QCOMPARE(draft.identityFile, u"/home/ops/.ssh/id_ed25519"_s);
    // The draft knows that a password exists but does not receive it, so the field starts empty.
    QCOMPARE(draft.password, QString());
    QVERIFY(draft.disabled);
    QVERIFY(!draft.hasStoredPassword);

    // A display name that differs from the name is carried over unchanged.
    tunnel.displayName = u"Jump host"_s;
    QCOMPARE(KorvaneTunnelDraft(tunnel).displayName, u"Jump host"_s);

    // Switching to the agent keeps the key path in the form but saves none.
    KorvaneTunnelDraft switched(tunnel);
    switched.sshAuth = KorvaneTunnelSSHAuth::agent;
    QCOMPARE(switched.identityFile, u"/home/ops/.ssh/id_ed25519"_s);
    const auto saved = switched.makeTunnel();
    QVERIFY(saved);
    // The saved path depends on the chosen method, not on what the form still holds, so the user
    // can switch back to the key without choosing the file again.
    QCOMPARE(saved->ssh->identityFile, QString());
}

void TestKorvaneTunnelDraft::storedPasswordCountsOnlyForPasswordTunnels_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<bool>("useSSH");
    QTest::addColumn<KorvaneTunnelSSHAuth>("draftAuth");
    QTest::addColumn<bool>("hasStoredPassword");
    // The draft below is told that a password is stored, so a true answer shows that it counted.
    QTest::newRow("ssh with password") << u"ssh"_s << u"password"_s << true << KorvaneTunnelSSHAuth::password << true;
    QTest::newRow("ssh with agent") << u"ssh"_s << u"agent"_s << true << KorvaneTunnelSSHAuth::agent << false;
    QTest::newRow("ssh with key") << u"ssh"_s << u"key"_s << true << KorvaneTunnelSSHAuth::key << false;
    // A method that is not recognised falls back to the agent in the draft. The stored password
    // must then not count, because the draft no longer asks for one.
    QTest::newRow("capitalised method") << u"ssh"_s << u"Password"_s << true << KorvaneTunnelSSHAuth::agent << false;
    QTest::newRow("empty method") << u"ssh"_s << QString() << true << KorvaneTunnelSSHAuth::agent << false;
    // The mode is compared exactly, so "SSH" gives a draft without SSH. The login method is still
    // taken over, yet the stored password does not count, since both conditions are needed.
    QTest::newRow("capitalised mode") << u"SSH"_s << u"password"_s << false << KorvaneTunnelSSHAuth::password << false;
    QTest::newRow("native with password") << u"native"_s << u"password"_s << false << KorvaneTunnelSSHAuth::password << false;
}

void TestKorvaneTunnelDraft::storedPasswordCountsOnlyForPasswordTunnels()
{
    QFETCH(QString, mode);
    QFETCH(QString, auth);
    QFETCH(bool, useSSH);
    QFETCH(KorvaneTunnelSSHAuth, draftAuth);
    QFETCH(bool, hasStoredPassword);
    KorvaneTunnel tunnel = storedTunnel(u"jump"_s);
    tunnel.mode = mode;
    tunnel.sshAuth = auth;
    const KorvaneTunnelDraft draft(tunnel, true);
    // The static test on the stored tunnel and the flag in the draft must agree; the constructor
    // was told that a password exists, so only mode and method can turn the flag off.
    QCOMPARE(KorvaneTunnelDraft::logsInWithPassword(tunnel), hasStoredPassword);
    QCOMPARE(draft.useSSH, useSSH);
    QCOMPARE(draft.sshAuth, draftAuth);
    QCOMPARE(draft.hasStoredPassword, hasStoredPassword);
    QCOMPARE(draft.password, QString());
}

// These checks serve marks shown while typing. Empty and blank fields pass, so a fresh form shows
// no errors; the missing text is caught by the readiness check instead.
void TestKorvaneTunnelDraft::inlineChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("validName");
    QTest::addColumn<bool>("validTarget");
    QTest::newRow("both empty") << QString() << QString() << true << true;
    QTest::newRow("blank") << u"  "_s << u" \n"_s << true << true;
    // Blanks around the name and capitals are forgiven, so the name is judged in the form prod-db.
    QTest::newRow("capitals and blanks") << u"  Prod-DB "_s << u" db:5432 "_s << true << true;
    QTest::newRow("IPv4 target") << u"a"_s << u"10.0.0.7:22"_s << true << true;
    // An IPv6 target needs its brackets for the last colon to mark the port.
    QTest::newRow("IPv6 target") << u"a"_s << u"[fd7a::1]:5432"_s << true << true;
    // A blank inside the name is refused, unlike blanks around it. Each failing row pairs a bad
    // name with a bad target and so covers one rule of each.
    QTest::newRow("no port") << u"a b"_s << u"db"_s << false << false;
    QTest::newRow("port zero") << u"-a"_s << u"db:0"_s << false << false;
    // One past 65535, the largest port; the row above has the lower edge, where 0 is refused.
    QTest::newRow("port too big") << u"a.b"_s << u"db:65536"_s << false << false;
    // 64 letters, one more than a name may have.
    QTest::newRow("port not a number") << QString(64, u'a') << u"db:port"_s << false << false;
}

void TestKorvaneTunnelDraft::inlineChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, validName);
    QFETCH(bool, validTarget);
    KorvaneTunnelDraft draft;
    draft.name = name;
    draft.target = target;
    QCOMPARE(draft.isValidName(), validName);
    QCOMPARE(draft.isValidTarget(), validTarget);
}

void TestKorvaneTunnelDraft::readiness_data()
{
    // The column holds a function, and the lambda is wrapped in Edit because a bare lambda has a
    // type of its own that would not match the column.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("needsPassword");
    QTest::newRow("native") << Edit([](KorvaneTunnelDraft&) {}) << true << false;
    QTest::newRow("empty name") << Edit([](KorvaneTunnelDraft& d) { d.name.clear(); }) << false << false;
    QTest::newRow("invalid name") << Edit([](KorvaneTunnelDraft& d) { d.name = u"_db"_s; }) << false << false;
    QTest::newRow("empty profile") << Edit([](KorvaneTunnelDraft& d) { d.profile.clear(); }) << false << false;
    QTest::newRow("empty target") << Edit([](KorvaneTunnelDraft& d) { d.target.clear(); }) << false << false;
    // Readiness does not look at the local endpoint; makeTunnel refuses this same address with a
    // message.
    QTest::newRow("bad local endpoint is left to the save")
        << Edit([](KorvaneTunnelDraft& d) { d.listen = u"0.0.0.0:1"_s; }) << true << false;
    // The password method is chosen but SSH is off, so neither a password nor a bastion is asked
    // for.
    QTest::newRow("native ignores empty ssh fields")
        << Edit([](KorvaneTunnelDraft& d) { d.sshAuth = KorvaneTunnelSSHAuth::password; }) << true << false;
    QTest::newRow("ssh agent") << Edit([](KorvaneTunnelDraft& d) { d = sshDraft(KorvaneTunnelSSHAuth::agent); })
                               << true << false;
    QTest::newRow("ssh blank bastion") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::agent);
        d.bastion = u" "_s;
    }) << false << false;
    QTest::newRow("ssh blank user") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::agent);
        d.sshUser = u"\t"_s;
    }) << false << false;
    QTest::newRow("ssh key without path") << Edit([](KorvaneTunnelDraft& d) { d = sshDraft(KorvaneTunnelSSHAuth::key); })
                                          << false << false;
    // A path that is present is enough here. That it must be absolute is checked in makeTunnel,
    // where the same text fails.
    QTest::newRow("ssh key with relative path") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::key);
        d.identityFile = u"~/.ssh/id_ed25519"_s;
    }) << true << false;
    // needsPassword separates this case from the other incomplete drafts, where it stays false
    // although the draft is not ready either.
    QTest::newRow("ssh password missing")
        << Edit([](KorvaneTunnelDraft& d) { d = sshDraft(KorvaneTunnelSSHAuth::password); }) << false << true;
    // Blanks do not count as a password, so the prompt for one stays.
    QTest::newRow("ssh password of blanks") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::password);
        d.password = u"   "_s;
    }) << false << true;
    QTest::newRow("ssh password typed") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::password);
        d.password = u"s3cret"_s;
    }) << true << false;
    // A stored password satisfies the check with the field left empty; this is how an existing
    // tunnel can be edited without typing it again.
    QTest::newRow("ssh password stored") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::password);
        d.hasStoredPassword = true;
    }) << true << false;
}

void TestKorvaneTunnelDraft::readiness()
{
    QFETCH(Edit, edit);
    QFETCH(bool, ready);
    QFETCH(bool, needsPassword);
    // Each row starts from a fresh ready draft, so whatever turns out not ready was caused by that
    // row's edit.
    KorvaneTunnelDraft draft = readyDraft();
    edit(draft);
    QCOMPARE(draft.isReadyToSave(), ready);
    QCOMPARE(draft.needsPassword(), needsPassword);
}

void TestKorvaneTunnelDraft::nameConflict_data()
{
    QTest::addColumn<std::optional<QString>>("originalName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("conflict");
    const std::optional<QString> none;
    QTest::newRow("new, free name") << none << u"cache"_s << none;
    // The name is trimmed and lower-cased before the comparison, and the message shows that form,
    // prod-db, rather than what was typed.
    QTest::newRow("new, taken name typed loosely")
        << none << u"  Prod-DB "_s << std::optional(u"A tunnel named \"prod-db\" already exists."_s);
    // A blank name is no conflict; that it is missing is reported by other checks.
    QTest::newRow("empty name") << none << u"  "_s << none;
    // PROD-DB becomes prod-db, which equals the original name, so the tunnel does not collide with
    // its own entry in the list.
    QTest::newRow("edit keeps its own name in capitals") << std::optional(u"prod-db"_s) << u"PROD-DB"_s << none;
    // The exception covers the original name only, so taking over the name of another tunnel is
    // still a conflict.
    QTest::newRow("edit renamed onto another tunnel")
        << std::optional(u"prod-db"_s) << u"jump"_s << std::optional(u"A tunnel named \"jump\" already exists."_s);
    QTest::newRow("edit renamed to a free name") << std::optional(u"prod-db"_s) << u"cache"_s << none;
}

void TestKorvaneTunnelDraft::nameConflict()
{
    QFETCH(std::optional<QString>, originalName);
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, conflict);
    KorvaneTunnelDraft draft = readyDraft();
    draft.originalName = originalName;
    draft.name = name;
    const QList<KorvaneTunnel> existing{storedTunnel(u"prod-db"_s), storedTunnel(u"jump"_s)};
    QCOMPARE(draft.nameConflict(existing), conflict);
    // With no other tunnels there is nothing to collide with, whatever the row's names are.
    QCOMPARE(draft.nameConflict({}), std::nullopt);
}

// Each row expects one exact message. Where two things are wrong the row fixes which check comes
// first: the name before the profile, and the bastion before the key file.
void TestKorvaneTunnelDraft::makeTunnelFailures_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    // One message serves every kind of bad target, whether it is empty, lacks a port or has a port
    // that is out of range or not a number.
    const QString target = u"Target must be host:port (for example db.example.com:5432)."_s;
    QTest::newRow("empty name wins over empty profile") << Edit([](KorvaneTunnelDraft& d) {
        d.name = u" "_s;
        d.profile.clear();
    }) << u"Tunnel name is required."_s;
    QTest::newRow("invalid name") << Edit([](KorvaneTunnelDraft& d) { d.name = u"prod.db"_s; })
                                  << u"Tunnel name must be lowercase letters, numbers, hyphen, or underscore, and be at most 63 characters."_s;
    QTest::newRow("name of 64 characters") << Edit([](KorvaneTunnelDraft& d) { d.name = QString(64, u'a'); })
                                           << u"Tunnel name must be lowercase letters, numbers, hyphen, or underscore, and be at most 63 characters."_s;
    QTest::newRow("empty profile") << Edit([](KorvaneTunnelDraft& d) { d.profile.clear(); }) << u"A profile is required."_s;
    QTest::newRow("empty target") << Edit([](KorvaneTunnelDraft& d) { d.target = u" "_s; }) << target;
    QTest::newRow("target without port") << Edit([](KorvaneTunnelDraft& d) { d.target = u"db"_s; }) << target;
    QTest::newRow("target port zero") << Edit([](KorvaneTunnelDraft& d) { d.target = u"db:0"_s; }) << target;
    QTest::newRow("target port too big") << Edit([](KorvaneTunnelDraft& d) { d.target = u"db:65536"_s; }) << target;
    QTest::newRow("target port text") << Edit([](KorvaneTunnelDraft& d) { d.target = u"db:port"_s; }) << target;
    // The key method also lacks its file here, but the message is about the bastion, so the user
    // is led through the host and user fields first.
    QTest::newRow("bastion missing wins over key") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::key);
        d.bastion.clear();
    }) << u"SSH tunnels need a bastion host and an SSH user."_s;
    QTest::newRow("user missing") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::agent);
        d.sshUser = u"  "_s;
    }) << u"SSH tunnels need a bastion host and an SSH user."_s;
    QTest::newRow("key missing") << Edit([](KorvaneTunnelDraft& d) { d = sshDraft(KorvaneTunnelSSHAuth::key); })
                                 << u"Choose a private key, or switch to SSH agent or password."_s;
    // The tilde is not expanded, so a path that starts with it counts as relative.
    QTest::newRow("key relative") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::key);
        d.identityFile = u"~/.ssh/id_ed25519"_s;
    }) << u"The private key must be an absolute path."_s;
    // hasStoredPassword is false in a new draft, so an empty field is an error here, while the
    // same field passes for a tunnel with a stored password.
    QTest::newRow("password missing for a new tunnel")
        << Edit([](KorvaneTunnelDraft& d) { d = sshDraft(KorvaneTunnelSSHAuth::password); }) << u"Enter the SSH password."_s;
    QTest::newRow("password of blanks") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::password);
        d.password = u"  "_s;
    }) << u"Enter the SSH password."_s;
    // The rows from here on edit a native draft, which shows that the local endpoint is checked
    // without SSH as well.
    QTest::newRow("local endpoint not loopback") << Edit([](KorvaneTunnelDraft& d) { d.listen = u"0.0.0.0:5432"_s; })
                                                 << u"Local endpoint must be bound to loopback."_s;
    QTest::newRow("local endpoint without port") << Edit([](KorvaneTunnelDraft& d) { d.listen = u"localhost"_s; })
                                                 << u"Local endpoint must use host:port."_s;
    QTest::newRow("local endpoint bad port") << Edit([](KorvaneTunnelDraft& d) { d.listen = u"localhost:x"_s; })
                                             << u"Local endpoint must be a number."_s;
}

void TestKorvaneTunnelDraft::makeTunnelFailures()
{
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    KorvaneTunnelDraft draft = readyDraft();
    edit(draft);
    // The copy keeps the id, so the comparison at the end can hold. It shows that a failed attempt
    // leaves the draft as the user typed it.
    const KorvaneTunnelDraft before = draft;
    const auto result = draft.makeTunnel();
    // Has to come before the message is read, because error() on a result that holds a value is
    // undefined.
    QVERIFY(!result);
    QCOMPARE(result.error().message, message);
    QCOMPARE(draft, before);
}

void TestKorvaneTunnelDraft::makeTunnelResults_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<KorvaneEditableTunnel>("expected");

    KorvaneEditableTunnel native;
    native.profile = u"work"_s;
    native.mode = u"native"_s;
    native.target = u"db.internal:5432"_s;
    QTest::newRow("native") << Edit([](KorvaneTunnelDraft&) {}) << native;

    // Three fields with different treatment: the display name loses its outer blanks, the target
    // loses them too but keeps its capitals and the leading zero of 05432, and the profile keeps
    // even its leading blank.
    KorvaneEditableTunnel trimmed = native;
    trimmed.displayName = u"Production DB"_s;
    trimmed.target = u"DB.internal:05432"_s;
    trimmed.profile = u" work"_s;
    trimmed.disabled = true;
    QTest::newRow("texts trimmed, target kept as typed, profile untouched") << Edit([](KorvaneTunnelDraft& d) {
        d.displayName = u"  Production DB\n"_s;
        d.target = u"  DB.internal:05432 "_s;
        d.profile = u" work"_s;
        d.disabled = true;
    }) << trimmed;

    // With SSH on, the relative key path would be refused; with SSH off the fields are not checked
    // and not written, so the result equals the plain native tunnel.
    KorvaneEditableTunnel ignoredSSH = native;
    QTest::newRow("ssh fields ignored when off") << Edit([](KorvaneTunnelDraft& d) {
        d.bastion = u"bastion"_s;
        d.sshUser = u"ops"_s;
        d.sshAuth = KorvaneTunnelSSHAuth::key;
        d.identityFile = u"relative/key"_s;
    }) << ignoredSSH;

    // Unlike the target, the local endpoint is rewritten into one form: outer blanks go and
    // letters become lower case.
    KorvaneEditableTunnel listen = native;
    listen.listen = u"localhost:5432"_s;
    QTest::newRow("local endpoint lower-cased") << Edit([](KorvaneTunnelDraft& d) { d.listen = u" LOCALHOST:5432 "_s; })
                                                << listen;
    // The row above already holds its own copy, so changing the variable for the next row does not
    // affect it.
    listen.listen = u"[::1]:15432"_s;
    // The last colon splits off the port: ::1 gets its brackets and 015432 loses the leading zero,
    // giving [::1]:15432.
    QTest::newRow("local endpoint IPv6") << Edit([](KorvaneTunnelDraft& d) { d.listen = u"::1:015432"_s; }) << listen;

    KorvaneEditableTunnel agent = native;
    agent.mode = u"ssh"_s;
    agent.ssh = KorvaneEditableTunnelSSH{u"bastion"_s, u"ops"_s, u"agent"_s, QString()};
    // Blanks around bastion and user are trimmed, and the key path stays behind in the form
    // because the agent does not use it.
    QTest::newRow("ssh agent") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::agent);
        d.bastion = u" bastion "_s;
        d.sshUser = u"\tops"_s;
        d.identityFile = u"/kept/in/the/form/only"_s;
    }) << agent;

    KorvaneEditableTunnel key = agent;
    key.ssh->auth = u"key"_s;
    key.ssh->identityFile = u"/home/ops/.ssh/id ed25519"_s;
    // Outer blanks of the path go, but the one inside the file name stays, since it is part of the
    // name.
    QTest::newRow("ssh key trimmed") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::key);
        d.identityFile = u"  /home/ops/.ssh/id ed25519  "_s;
    }) << key;

    // Both password rows expect this same record: it names the method and nothing more, so a typed
    // password cannot be told from a stored one by looking at it.
    KorvaneEditableTunnel password = agent;
    password.ssh->auth = u"password"_s;
    QTest::newRow("ssh password stored, none typed") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::password);
        d.hasStoredPassword = true;
        d.identityFile = u"/ignored"_s;
    }) << password;
    QTest::newRow("ssh password typed") << Edit([](KorvaneTunnelDraft& d) {
        d = sshDraft(KorvaneTunnelSSHAuth::password);
        d.password = u"s3cret"_s;
    }) << password;
}

void TestKorvaneTunnelDraft::makeTunnelResults()
{
    QFETCH(Edit, edit);
    QFETCH(KorvaneEditableTunnel, expected);
    KorvaneTunnelDraft draft = readyDraft();
    edit(draft);
    const auto result = draft.makeTunnel();
    // The error message is read only if there is an error, and it then explains why a row that
    // should succeed did not.
    QVERIFY2(result, result ? "" : qPrintable(result.error().message));
    QCOMPARE(*result, expected);
    // The password never travels in the saved record.
    QVERIFY(!KorvaneJsonText::serialize(result->toJson()).contains("s3cret"));
}

void TestKorvaneTunnelDraft::savedPasswordTunnelRoundTrip()
{
    // A password tunnel reopened from the service list saves with the stored password in use.
    KorvaneTunnel tunnel = storedTunnel(u"jump"_s);
    // Same as the name, so the draft drops it and the saved record further down has an empty
    // display name.
    tunnel.displayName = u"jump"_s;
    tunnel.mode = u"ssh"_s;
    tunnel.sshBastion = u"bastion"_s;
    tunnel.sshUser = u"ops"_s;
    tunnel.sshAuth = u"password"_s;
    const KorvaneTunnelDraft draft(tunnel, true);
    // Mode ssh, method password and the flag passed to the constructor together make the stored
    // password count, so the draft is ready although its password field is empty.
    QVERIFY(draft.hasStoredPassword);
    QVERIFY(draft.isReadyToSave());
    const auto saved = draft.makeTunnel();
    QVERIFY(saved);
    QCOMPARE(saved->displayName, QString());
    QCOMPARE(saved->ssh, std::optional(KorvaneEditableTunnelSSH{u"bastion"_s, u"ops"_s, u"password"_s, QString()}));

    // The same tunnel without a stored password: the only difference is the flag, and it turns the
    // successful save into a request for the password.
    const auto fresh = KorvaneTunnelDraft(tunnel, false).makeTunnel();
    QVERIFY(!fresh);
    QCOMPARE(fresh.error().message, u"Enter the SSH password."_s);
}

KORVANE_TEST_MAIN(TestKorvaneTunnelDraft)
#include "tst_KorvaneTunnelDraft.moc"

#include "KorvanePreferenceStore.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnel.h"
#include "KorvaneTunnelSecretOwners.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

KorvaneTunnel passwordTunnel(const QString& name)
{
    KorvaneTunnel tunnel;
    tunnel.name = name;
    tunnel.profile = u"work"_s;
    tunnel.mode = u"ssh"_s;
    tunnel.target = u"db:5432"_s;
    tunnel.sshBastion = u"bastion"_s;
    tunnel.sshUser = u"deploy"_s;
    tunnel.sshAuth = u"password"_s;
    return tunnel;
}

} // namespace

class TestKorvaneTunnelSecretOwners : public QObject {
    Q_OBJECT

private slots:
    // The owners, and whether earlier passwords were adopted, outlive the application; what the
    // file holds under the key when it cannot be read names no owner and adopts nothing again.
    void keptInThePreferenceFile_data()
    {
        QTest::addColumn<QString>("stored"); // empty: written by an earlier instance
        QTest::addRow("written before") << QString();
        QTest::addRow("not JSON") << u"{owners"_s;
        QTest::addRow("owners not a list") << u"{\"adopted\":false,\"owners\":{}}"_s;
        QTest::addRow("owner name not text") << u"{\"adopted\":false,\"owners\":[{\"name\":3}]}"_s;
        QTest::addRow("seen not a boolean")
            << u"{\"adopted\":false,\"owners\":[{\"name\":\"x\",\"profile\":\"work\",\"mode\":\"ssh\",\"target\":"
               "\"db:5432\",\"bastion\":\"bastion\",\"user\":\"deploy\",\"auth\":\"password\",\"seen\":\"yes\"}]}"_s;
        // Objects that are not the record: read as "nothing adopted yet", they would adopt again.
        QTest::addRow("empty object") << u"{}"_s;
        QTest::addRow("no adopted") << u"{\"owners\":[]}"_s;
        QTest::addRow("adopted null") << u"{\"adopted\":null,\"owners\":[]}"_s;
        QTest::addRow("no owners") << u"{\"adopted\":false}"_s;
        QTest::addRow("owner without its fields") << u"{\"adopted\":false,\"owners\":[{\"name\":\"x\"}]}"_s;
        QTest::addRow("owner without a name")
            << u"{\"adopted\":false,\"owners\":[{\"profile\":\"work\",\"mode\":\"ssh\",\"target\":\"db:5432\","
               "\"bastion\":\"bastion\",\"user\":\"deploy\",\"auth\":\"password\"}]}"_s;
    }

    void keptInThePreferenceFile()
    {
        QFETCH(QString, stored);
        QTemporaryDir folder;
        const auto file = std::make_shared<KorvanePreferenceStore>(folder.filePath(u"Korvane.conf"_s));
        const KorvaneTunnel own = passwordTunnel(u"billing-db"_s);
        KorvaneTunnel comma = passwordTunnel(u"a, \"b\"=c"_s);
        comma.target = u"db, replica:5432"_s;
        if (stored.isEmpty()) {
            KorvaneTunnelSecretOwners first(file);
            QVERIFY(!first.adopted());
            first.setOwner(own.name, KorvaneTunnelSecretOwner::of(own));
            first.setOwner(comma.name, KorvaneTunnelSecretOwner::of(comma));
            first.adopt({});
        } else {
            QVERIFY(file->setString(KorvaneTunnelSecretOwners::preferenceKey, stored));
        }

        KorvaneTunnelSecretOwners owners(file);
        QVERIFY(owners.adopted());
        QCOMPARE(owners.owns(own), stored.isEmpty());
        QCOMPARE(owners.owns(comma), stored.isEmpty());
        // An unreadable record is told once.
        QCOMPARE(owners.takeNotices().size(), stored.isEmpty() ? 0 : 1);
        QVERIFY(owners.takeNotices().isEmpty());
        // Adopting again gives nothing an owner.
        const KorvaneTunnel later = passwordTunnel(u"later"_s);
        owners.adopt({later});
        QVERIFY(!owners.owner(later.name));
    }

    // Adoption gives listed password tunnels without an owner the password under their name,
    // once; an owner already known stays, and other tunnels get none.
    void adoptsOnce()
    {
        KorvaneTunnelSecretOwners owners;
        const KorvaneTunnel own = passwordTunnel(u"billing-db"_s);
        KorvaneTunnel elsewhere = own;
        elsewhere.sshBastion = u"elsewhere.example"_s;
        owners.setOwner(own.name, KorvaneTunnelSecretOwner::of(own));
        KorvaneTunnel agent = passwordTunnel(u"agent"_s);
        agent.sshAuth = u"agent"_s;
        const KorvaneTunnel old = passwordTunnel(u"old"_s);

        owners.adopt({elsewhere, agent, old});
        QVERIFY(owners.owns(own));
        QVERIFY(!owners.owns(elsewhere));
        QVERIFY(!owners.owner(agent.name));
        QVERIFY(owners.owns(old));
        owners.forget(old.name);
        owners.adopt({old});
        QVERIFY(!owners.owns(old));
    }

    // An adoption the file cannot record (a folder in its place) gives no tunnel a password, and
    // is told once. A later write, once the file can be written, keeps what was saved since and
    // leaves the adoption to the next start.
    void adoptionTheFileCannotRecord()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"Korvane.conf"_s);
        QVERIFY(QDir().mkpath(path));
        const auto file = std::make_shared<KorvanePreferenceStore>(path);
        const KorvaneTunnel old = passwordTunnel(u"old"_s);
        const KorvaneTunnel saved = passwordTunnel(u"saved"_s);
        KorvaneTunnelSecretOwners owners(file);
        owners.adopt({old});
        QVERIFY(owners.adopted());
        QVERIFY(!owners.owns(old));
        owners.setOwner(saved.name, KorvaneTunnelSecretOwner::of(saved));
        QVERIFY(owners.owns(saved));
        const QStringList notices = owners.takeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.constFirst().contains(KorvaneTunnelSecretOwners::preferenceKey), qPrintable(notices.constFirst()));
        QVERIFY(owners.takeNotices().isEmpty());

        QVERIFY(QDir(path).removeRecursively());
        KorvaneTunnel edited = saved;
        edited.sshBastion = u"bastion2"_s;
        owners.setOwner(saved.name, KorvaneTunnelSecretOwner::of(edited));
        KorvaneTunnelSecretOwners next(file);
        QVERIFY(next.owns(edited));
        QVERIFY(!next.adopted());
        next.adopt({old, saved});
        QVERIFY(next.owns(old));
        QVERIFY(!next.owns(saved));
        QVERIFY(next.takeNotices().isEmpty());
    }

    // An owner says whose a password is, not that one is stored: only an item Korvane stored or
    // read counts as seen, and what was seen outlives the application. An adopted name has not
    // been seen, nor has an entry written before this was recorded; an item a keyring that
    // answers does not hold is not seen any more; an owner moved by an edit keeps what was seen of
    // its item.
    void whatIsKnownOfTheItem_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("seen");
        QTest::addRow("adopted") << u"adopted"_s << false;
        QTest::addRow("stored or read") << u"stored"_s << true;
        QTest::addRow("gone from a keyring that answers") << u"gone"_s << false;
        QTest::addRow("owner moved by an edit") << u"moved"_s << true;
        QTest::addRow("entry written before items were seen") << u"older entry"_s << false;
    }

    void whatIsKnownOfTheItem()
    {
        QFETCH(QString, how);
        QFETCH(bool, seen);
        QTemporaryDir folder;
        const auto file = std::make_shared<KorvanePreferenceStore>(folder.filePath(u"Korvane.conf"_s));
        KorvaneTunnel own = passwordTunnel(u"billing-db"_s);
        if (how == u"older entry"_s) {
            QVERIFY(file->setString(KorvaneTunnelSecretOwners::preferenceKey,
                                    u"{\"adopted\":true,\"owners\":[{\"name\":\"billing-db\",\"profile\":\"work\","
                                    "\"mode\":\"ssh\",\"target\":\"db:5432\",\"bastion\":\"bastion\","
                                    "\"user\":\"deploy\",\"auth\":\"password\"}]}"_s));
        } else {
            KorvaneTunnelSecretOwners first(file);
            first.adopt({own});
            QVERIFY(!first.itemSeen(own.name));
            if (how != u"adopted"_s)
                first.noteItem(own.name, true);
            if (how == u"gone"_s)
                first.noteItem(own.name, false);
            if (how == u"moved"_s) {
                own.target = u"db2:5432"_s;
                first.setOwner(own.name, KorvaneTunnelSecretOwner::of(own));
            }
            QCOMPARE(first.itemSeen(own.name), seen);
            // A name without an owner has nothing seen.
            first.noteItem(u"nobody"_s, true);
            QVERIFY(!first.itemSeen(u"nobody"_s));
        }
        KorvaneTunnelSecretOwners owners(file);
        QVERIFY(owners.takeNotices().isEmpty());
        QVERIFY(owners.owns(own));
        QCOMPARE(owners.itemSeen(own.name), seen);
        QVERIFY(!owners.itemSeen(u"nobody"_s));
        owners.forget(own.name);
        QVERIFY(!owners.itemSeen(own.name));
    }

    // What a save sends is the same tunnel as the service lists it; every setting that says where
    // the password goes counts, and the bastion fields only for a bastion tunnel. Host names are
    // alike whatever their case; an account name is not. The login is the same as long as only
    // the target behind the bastion differs, and the stored password stays the listed tunnel's
    // by that same rule.
    void ownerOfASavedTunnel_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("sameLogin");
        QTest::addRow("as sent") << QString() << true << true;
        QTest::addRow("display name, endpoint, disabled") << u"display"_s << true << true;
        QTest::addRow("host names' case") << u"host case"_s << true << true;
        QTest::addRow("target") << u"target"_s << false << true;
        for (const char* change : {"profile", "mode", "bastion", "user", "auth", "user case"})
            QTest::addRow("%s", change) << QString::fromLatin1(change) << false << false;
    }

    void ownerOfASavedTunnel()
    {
        QFETCH(QString, change);
        QFETCH(bool, same);
        QFETCH(bool, sameLogin);
        const KorvaneEditableTunnel sent{u""_s, u"work"_s, u"ssh"_s, u""_s, u"db:5432"_s,
                                         KorvaneEditableTunnelSSH{u"bastion"_s, u"deploy"_s, u"password"_s, u""_s}, false};
        KorvaneTunnel listed = passwordTunnel(u"billing-db"_s);
        if (change == u"display"_s) {
            listed.displayName = u"Billing"_s;
            listed.listen = u"127.0.0.1:15432"_s;
            listed.disabled = true;
        } else if (change == u"profile"_s) {
            listed.profile = u"home"_s;
        } else if (change == u"target"_s) {
            listed.target = u"elsewhere.example:22"_s;
        } else if (change == u"mode"_s) {
            listed.mode = u"SSH"_s;
        } else if (change == u"bastion"_s) {
            listed.sshBastion = u"other-bastion"_s;
        } else if (change == u"user"_s) {
            listed.sshUser = u"root"_s;
        } else if (change == u"auth"_s) {
            listed.sshAuth = u"Password"_s;
        } else if (change == u"host case"_s) {
            listed.target = u"DB:5432"_s;
            listed.sshBastion = u"Bastion"_s;
        } else if (change == u"user case"_s) {
            listed.sshUser = u"Deploy"_s;
        }
        QCOMPARE(KorvaneTunnelSecretOwner::of(listed).isSameTunnel(KorvaneTunnelSecretOwner::of(sent)), same);
        QCOMPARE(KorvaneTunnelSecretOwner::of(listed).isSameLogin(KorvaneTunnelSecretOwner::of(sent)), sameLogin);
        KorvaneTunnelSecretOwners owners;
        owners.setOwner(listed.name, KorvaneTunnelSecretOwner::of(sent));
        QCOMPARE(owners.owns(listed), sameLogin);

        // A direct tunnel: bastion fields left in its record do not count.
        KorvaneTunnel direct = listed;
        direct.mode = u"native"_s;
        direct.sshBastion = u"left-over"_s;
        const KorvaneEditableTunnel directSent{u""_s, direct.profile, u"native"_s, u""_s, direct.target, std::nullopt, false};
        QCOMPARE(KorvaneTunnelSecretOwner::of(direct), KorvaneTunnelSecretOwner::of(directSent));
    }
};

KORVANE_TEST_MAIN(TestKorvaneTunnelSecretOwners)
#include "tst_KorvaneTunnelSecretOwners.moc"

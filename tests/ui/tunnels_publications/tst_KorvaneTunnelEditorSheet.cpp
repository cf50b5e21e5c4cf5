#include "KorvaneFormField.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProfileSelector.h"
#include "KorvaneProminentButton.h"
#include "KorvaneSettingRow.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTunnelErrorMessage.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelSecretOwners.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;
using KorvaneStoreFakes::FakeAPIClient;
using KorvaneStoreFakes::Harness;

namespace {

using DraftEdit = std::function<void(KorvaneTunnelDraft&)>;

// A keyring that answers the stored-password question only when the test says so (or never).
// Locked, it gives no password and tells of no item, as one whose unlock prompt was dismissed.
class HeldTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    KorvaneInMemoryTunnelSecrets items;
    KorvaneBroadcast<bool> gate;
    int questions = 0;
    int answers = 0;
    bool locked = false;

    QCoro::Task<std::optional<QString>> passwordAsync(QString name) override
    {
        co_await gate.wait();
        co_return locked ? std::nullopt : items.password(name);
    }
    QCoro::Task<bool> hasPasswordAsync(QString name) override
    {
        ++questions;
        co_await gate.wait();
        ++answers;
        co_return !locked && items.hasPassword(name);
    }
    QCoro::Task<bool> setPasswordAsync(QString value, QString name) override
    {
        return items.setPasswordAsync(std::move(value), std::move(name));
    }
    QCoro::Task<> deletePasswordAsync(QString name) override { return items.deletePasswordAsync(std::move(name)); }
    QCoro::Task<bool> keyringPresentAsync() override { return items.keyringPresentAsync(); }

    // With `holdWrites`, a write ends as `writeGate` says, once it says: stored, failed, or not
    // answered in time; one not answered is stored later by storeLate().
    bool holdWrites = false;
    KorvaneBroadcast<KorvaneStoredPasswordWrite> writeGate;
    QCoro::Task<KorvaneStoredPasswordWrite> writePasswordAsync(QString value, QString name) override
    {
        if (!holdWrites) {
            const bool stored = items.setPassword(value, name);
            co_return stored ? KorvaneStoredPasswordWrite::stored : KorvaneStoredPasswordWrite::failed;
        }
        const KorvaneStoredPasswordWrite how = co_await writeGate.wait();
        if (how == KorvaneStoredPasswordWrite::stored)
            items.setPassword(value, name);
        if (how == KorvaneStoredPasswordWrite::unanswered)
            m_late.append({value, name});
        co_return how;
    }
    void followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler) override
    {
        m_followers.append({context, std::move(handler)});
    }
    void storeLate()
    {
        for (const auto& [value, name] : std::exchange(m_late, {})) {
            items.setPassword(value, name);
            for (const auto& [context, handler] : m_followers) {
                if (context)
                    handler(KorvaneLateKeyringAnswer{KorvaneLateKeyringAnswer::Operation::write, name, true});
            }
        }
    }

private:
    QList<std::pair<QString, QString>> m_late;
    QList<std::pair<QPointer<QObject>, std::function<void(const KorvaneLateKeyringAnswer&)>>> m_followers;
};

KorvaneTunnel sheetTunnel(const QString& name)
{
    KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(name, u"listening"_s);
    tunnel.profile = u"work"_s;
    tunnel.target = u"db.internal:5432"_s;
    tunnel.listen = u"127.0.0.1:15432"_s;
    return tunnel;
}

KorvaneTunnel passwordTunnel()
{
    KorvaneTunnel tunnel = sheetTunnel(u"jump-db"_s);
    tunnel.mode = u"ssh"_s;
    tunnel.sshBastion = u"bastion"_s;
    tunnel.sshUser = u"deploy"_s;
    tunnel.sshAuth = u"password"_s;
    return tunnel;
}

KorvaneTunnelDraft editDraft(const KorvaneTunnel& tunnel)
{
    return KorvaneTunnelDraft(tunnel);
}

KorvaneTunnelDraft addDraft()
{
    KorvaneTunnelDraft draft;
    draft.profile = u"work"_s;
    return draft;
}

// A new tunnel through a bastion that logs in with the password "s3cret".
KorvaneTunnelDraft addPasswordDraft(const QString& name)
{
    KorvaneTunnelDraft draft = addDraft();
    draft.name = name;
    draft.target = u"db:5432"_s;
    draft.useSSH = true;
    draft.bastion = u"bastion"_s;
    draft.sshUser = u"deploy"_s;
    draft.sshAuth = KorvaneTunnelSSHAuth::password;
    draft.password = u"s3cret"_s;
    return draft;
}

// Types into a form field as the user does (the old text replaced).
void type(QWidget* editor, const QString& text)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    QVERIFY(line);
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    if (!text.isEmpty())
        QTest::keyClicks(line, text);
}

void type(KorvaneFormField* field, const QString& text) { type(field->editor(), text); }

// A home of its own for the SSH folder, for the lifetime of the object.
class SshHome {
public:
    explicit SshHome(const QStringList& files)
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
        QDir(m_home.path()).mkpath(u".ssh"_s);
        for (const QString& file : files) {
            QFile out(m_home.filePath(u".ssh/"_s + file));
            if (out.open(QIODevice::WriteOnly))
                out.write("key");
        }
    }
    ~SshHome() { qputenv("HOME", m_oldHome); }
    QString ssh(const QString& file) const { return m_home.filePath(u".ssh/"_s + file); }
    QString path(const QString& file) const { return m_home.filePath(file); }

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

struct SheetFixture {
    Harness harness;
    QWidget host;
    QPointer<KorvaneTunnelEditorSheet> sheet;

    explicit SheetFixture(const KorvaneTunnelDraft& draft, std::shared_ptr<KorvaneTunnelSecretStoring> keyring = {},
                          std::shared_ptr<KorvaneTunnelSecretOwners> owners = {}, bool keyringLocked = false)
    {
        harness.keyring = std::move(keyring);
        harness.secretOwners = std::move(owners);
        harness.keyringLock->setLocked(keyringLocked);
        auto& store = harness.build();
        KorvaneStoreTestAccess::setProfiles(store, {KorvaneStoreTestData::profile(u"home"_s, true, {}, u"Home"_s),
                                                    KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s)});
        KorvaneStoreTestAccess::setTunnels(store, {sheetTunnel(u"prod-db"_s), passwordTunnel()});
        // The service lists them too: a save reads its list before it writes.
        harness.api->tunnels.result = store.tunnels();
        host.resize(800, 700);
        host.show();
        sheet = new KorvaneTunnelEditorSheet(&store, draft, &host);
        sheet->open();
    }
    ~SheetFixture()
    {
        delete sheet.data();
        harness.store.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace

class tst_KorvaneTunnelEditorSheet : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void modeNamesTitleAndButton()
    {
        {
            SheetFixture fixture(addDraft());
            QCOMPARE(fixture.sheet->titleLabel()->plainText(), u"Add Tunnel"_s);
            QCOMPARE(fixture.sheet->primaryButton()->title(), u"Add Tunnel"_s);
            // Its width, and its content's height.
            QCOMPARE(fixture.sheet->size(), QSize(540, fixture.sheet->contentHeight()));
            QVERIFY(fixture.sheet->isModal());
            QCOMPARE(fixture.sheet->windowModality(), Qt::WindowModal);
            // The profiles in display order, the draft's one chosen.
            const auto profiles = fixture.sheet->profileSelector()->profiles();
            QCOMPARE(profiles.first().name, u"work"_s);
            QCOMPARE(fixture.sheet->profileSelector()->labelText(), u"Work"_s);
        }
        {
            SheetFixture fixture(editDraft(sheetTunnel(u"prod-db"_s)));
            QCOMPARE(fixture.sheet->titleLabel()->plainText(), u"Edit Tunnel"_s);
            QCOMPARE(fixture.sheet->primaryButton()->title(), u"Save Changes"_s);
            QCOMPARE(fixture.sheet->nameField()->text(), u"prod-db"_s);
        }
    }

    // What the user sees while typing: the messages under the fields and whether saving is
    // possible.
    void messagesWhileTyping_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("nameMessage");
        QTest::addColumn<QString>("targetMessage");
        QTest::addColumn<bool>("canSave");
        const QString rule = u"Lowercase letters, numbers, hyphen, or underscore only."_s;
        const QString target = u"Target must be host:port."_s;
        const QString conflict = u"A tunnel named \"prod-db\" already exists."_s;
        QTest::newRow("valid") << false << u"billing-db"_s << u"db:5432"_s << QString() << QString() << true;
        QTest::newRow("upper case is lowered first") << false << u"Billing_DB"_s << u"db:5432"_s << QString() << QString()
                                                     << true;
        QTest::newRow("a space breaks the rule") << false << u"billing db"_s << u"db:5432"_s << rule << QString() << false;
        QTest::newRow("taken name") << false << u"prod-db"_s << u"db:5432"_s << conflict << QString() << false;
        QTest::newRow("taken after trimming and lowering")
            << false << u"  PROD-DB "_s << u"db:5432"_s << conflict << QString() << false;
        QTest::newRow("own name when editing") << true << u"prod-db"_s << u"db:5432"_s << QString() << QString() << true;
        QTest::newRow("another's name when editing") << true << u"jump-db"_s << u"db:5432"_s
                                                     << u"A tunnel named \"jump-db\" already exists."_s << QString()
                                                     << false;
        QTest::newRow("blank name, no message") << false << u"   "_s << u"db:5432"_s << QString() << QString() << false;
        QTest::newRow("target without port") << false << u"billing-db"_s << u"db"_s << QString() << target << false;
        QTest::newRow("blank target, no message") << false << u"billing-db"_s << QString() << QString() << QString()
                                                  << false;
    }

    void messagesWhileTyping()
    {
        QFETCH(bool, editing);
        QFETCH(QString, name);
        QFETCH(QString, target);
        QFETCH(QString, nameMessage);
        QFETCH(QString, targetMessage);
        QFETCH(bool, canSave);
        SheetFixture fixture(editing ? editDraft(sheetTunnel(u"prod-db"_s)) : addDraft());
        type(fixture.sheet->nameField(), name);
        type(fixture.sheet->targetField(), target);
        QCOMPARE(fixture.sheet->nameMessage(), nameMessage);
        QCOMPARE(fixture.sheet->targetMessage(), targetMessage);
        QCOMPARE(fixture.sheet->primaryButton()->isEnabled(), canSave);
    }

    // What the store answers to a save, shown above the footer; the sheet stays open with the
    // input as typed, and a later successful save closes it.
    void saveSentences_data()
    {
        QTest::addColumn<DraftEdit>("edit");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("service not running")
            << DraftEdit([](KorvaneTunnelDraft&) { }) << u"The Korvane service is not running, so the tunnel was not saved."_s;
        QTest::newRow("endpoint not on loopback") << DraftEdit([](KorvaneTunnelDraft& d) { d.listen = u"0.0.0.0:5432"_s; })
                                                  << u"Local endpoint must be bound to loopback."_s;
        QTest::newRow("relative key path") << DraftEdit([](KorvaneTunnelDraft& d) {
            d.useSSH = true;
            d.bastion = u"bastion"_s;
            d.sshUser = u"deploy"_s;
            d.sshAuth = KorvaneTunnelSSHAuth::key;
            d.identityFile = u"keys/id_ed25519"_s;
        }) << u"The private key must be an absolute path."_s;
    }

    void saveSentences()
    {
        QFETCH(DraftEdit, edit);
        QFETCH(QString, sentence);
        KorvaneTunnelDraft draft = addDraft();
        draft.name = u"billing-db"_s;
        draft.target = u"db:5432"_s;
        edit(draft);
        SheetFixture fixture(draft);
        QSignalSpy finished(fixture.sheet.data(), &QDialog::finished);
        QVERIFY(fixture.sheet->primaryButton()->isEnabled());
        fixture.sheet->primaryButton()->click();
        QTRY_COMPARE(fixture.sheet->errorMessage(), sentence);
        QVERIFY(!fixture.sheet->saveErrorLine()->isHidden());
        QVERIFY(fixture.sheet->isVisible());
        QVERIFY(fixture.sheet->primaryButton()->isEnabled());
        QCOMPARE(fixture.sheet->nameField()->text(), u"billing-db"_s);
        QCOMPARE(finished.size(), 0);
    }

    void successfulSaveClosesTheSheet()
    {
        KorvaneTunnelDraft draft = addDraft();
        draft.name = u"billing-db"_s;
        draft.target = u"db:5432"_s;
        SheetFixture fixture(draft);
        QSignalSpy finished(fixture.sheet.data(), &QDialog::finished);
        fixture.harness.api->tunnelOperation.hold = true;
        fixture.harness.api->tunnelOperation.result = QList<KorvaneTunnel>{sheetTunnel(u"billing-db"_s)};
        // Return presses the primary button.
        QTest::keyClick(fixture.sheet->nameField()->editor(), Qt::Key_Return);
        QTRY_VERIFY(fixture.sheet->isSaving());
        QVERIFY(!fixture.sheet->primaryButton()->isEnabled());
        QVERIFY(fixture.sheet->cancelButton()->isEnabled());
        fixture.harness.api->tunnelOperation.release();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.takeFirst().at(0).toInt(), int(QDialog::Accepted));
        QCOMPARE(fixture.harness.store->tunnels().first().name, u"billing-db"_s);
    }

    // A tunnel saved whose password the keyring would not keep: the sheet says so and stays open
    // on the saved tunnel, and saving again stores the password and closes it.
    void passwordTheKeyringRefusedKeepsTheSheetOpen()
    {
        auto keyring = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        keyring->setFailWrites(true);
        SheetFixture fixture(addPasswordDraft(u"Billing-DB"_s), keyring);
        auto* sheet = fixture.sheet.data();
        QSignalSpy finished(sheet, &QDialog::finished);
        KorvaneTunnel saved = passwordTunnel();
        saved.name = u"billing-db"_s;
        fixture.harness.api->tunnelOperation.result = QList<KorvaneTunnel>{saved};
        // Listed by the service once the first save has gone through.
        fixture.harness.api->tunnels.queued.append(fixture.harness.store->tunnels());
        fixture.harness.api->tunnels.result = QList<KorvaneTunnel>{saved};

        sheet->primaryButton()->click();
        QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordNotStored);
        QVERIFY(!sheet->saveErrorLine()->isHidden());
        QVERIFY(sheet->isVisible());
        QCOMPARE(finished.size(), 0);
        // The service has the password for now.
        QCOMPARE(fixture.harness.api->secretsSent,
                 (QList<std::pair<QString, QString>>{{u"billing-db"_s, u"s3cret"_s}}));
        // Saving again edits the tunnel that now exists, with the password as typed.
        QCOMPARE(sheet->draft().originalName, std::optional(u"billing-db"_s));
        QCOMPARE(sheet->titleLabel()->plainText(), u"Edit Tunnel"_s);
        QCOMPARE(sheet->passwordField()->text(), u"s3cret"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());

        keyring->setFailWrites(false);
        sheet->primaryButton()->click();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.takeFirst().at(0).toInt(), int(QDialog::Accepted));
        QCOMPARE(keyring->password(u"billing-db"_s), std::optional(u"s3cret"_s));
    }

    // A rename that was to move the stored password, refused by the keyring: the password stays
    // under the old name, so the sheet no longer offers to keep a stored one and asks for it.
    void movedPasswordTheKeyringRefusedIsAskedFor()
    {
        auto keyring = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        keyring->setPassword(u"old"_s, u"jump-db"_s);
        keyring->setFailWrites(true);
        KorvaneTunnelDraft draft(passwordTunnel(), true);
        draft.name = u"jump-db2"_s;
        SheetFixture fixture(draft, keyring);
        auto* sheet = fixture.sheet.data();
        KorvaneTunnel renamed = passwordTunnel();
        renamed.name = u"jump-db2"_s;
        fixture.harness.api->tunnelOperation.result = QList<KorvaneTunnel>{renamed};
        QVERIFY(sheet->primaryButton()->isEnabled());

        sheet->primaryButton()->click();
        QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordNotStored);
        QCOMPARE(keyring->password(u"jump-db"_s), std::optional(u"old"_s));
        QCOMPARE(sheet->draft().originalName, std::optional(u"jump-db2"_s));
        QVERIFY(!sheet->draft().hasStoredPassword);
        QVERIFY(!sheet->primaryButton()->isEnabled());
        QCOMPARE(sheet->passwordField()->placeholderText(), u"SSH password"_s);
    }

    // A rename whose stored password the keyring would not give (locked, its prompt dismissed):
    // the tunnel is renamed at the service, but without its password. The sheet says so like a
    // refused write, stays open on the renamed tunnel and asks for the password; the item under
    // the old name stays.
    void movedPasswordTheKeyringWouldNotGiveIsAskedFor()
    {
        auto keyring = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        keyring->storeUnreadableItem(u"jump-db"_s);
        KorvaneTunnelDraft draft(passwordTunnel(), true);
        draft.name = u"jump-db2"_s;
        SheetFixture fixture(draft, keyring);
        auto* sheet = fixture.sheet.data();
        QSignalSpy finished(sheet, &QDialog::finished);
        KorvaneTunnel renamed = passwordTunnel();
        renamed.name = u"jump-db2"_s;
        fixture.harness.api->tunnelOperation.result = QList<KorvaneTunnel>{renamed};
        // Listed under the new name once the rename has gone through.
        fixture.harness.api->tunnels.queued.append(fixture.harness.store->tunnels());
        fixture.harness.api->tunnels.result = QList<KorvaneTunnel>{renamed};
        QVERIFY(sheet->primaryButton()->isEnabled());

        sheet->primaryButton()->click();
        QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordNotRead);
        QVERIFY(sheet->isVisible());
        QCOMPARE(finished.size(), 0);
        QVERIFY(keyring->hasPassword(u"jump-db"_s));
        QVERIFY(!keyring->hasPassword(u"jump-db2"_s));
        QVERIFY(fixture.harness.api->secretsSent.isEmpty());
        QCOMPARE(sheet->draft().originalName, std::optional(u"jump-db2"_s));
        QCOMPARE(sheet->titleLabel()->plainText(), u"Edit Tunnel"_s);
        QVERIFY(!sheet->draft().hasStoredPassword);
        QVERIFY(!sheet->primaryButton()->isEnabled());
        QCOMPARE(sheet->passwordField()->placeholderText(), u"SSH password"_s);

        // The password typed in goes to the renamed tunnel, and the sheet closes.
        type(sheet->passwordField(), u"s3cret"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());
        sheet->primaryButton()->click();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(keyring->password(u"jump-db2"_s), std::optional(u"s3cret"_s));
        QCOMPARE(fixture.harness.api->secretsSent, (QList<std::pair<QString, QString>>{{u"jump-db2"_s, u"s3cret"_s}}));
    }

    // The fields stay editable while a save runs. After a refused password, the sheet edits the
    // tunnel under the name that was saved, not a name typed meanwhile (which the service does
    // not know).
    void nameTypedDuringASaveIsNotTakenAsSaved()
    {
        auto keyring = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        keyring->setFailWrites(true);
        SheetFixture fixture(addPasswordDraft(u"billing-db"_s), keyring);
        auto* sheet = fixture.sheet.data();
        KorvaneTunnel saved = passwordTunnel();
        saved.name = u"billing-db"_s;
        fixture.harness.api->tunnelOperation.result = QList<KorvaneTunnel>{saved};
        fixture.harness.api->tunnelOperation.hold = true;

        sheet->primaryButton()->click();
        QTRY_VERIFY(sheet->isSaving());
        type(sheet->nameField(), u"billing-db-2"_s);
        QCOMPARE(sheet->draft().name, u"billing-db-2"_s);
        fixture.harness.api->tunnelOperation.release();
        QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordNotStored);
        QCOMPARE(sheet->draft().originalName, std::optional(u"billing-db"_s));
        // What the user typed stays.
        QCOMPARE(sheet->nameField()->text(), u"billing-db-2"_s);
    }

    // A save whose answer never came: the refresh that follows tells whether the service holds
    // the tunnel as it was sent. When it does, the password is kept as after an answer (moved on
    // a rename, handed to the service) and the sheet goes on as the editor of the saved tunnel;
    // when it does not, the keyring stays as it was and the sheet as it is, the password typed.
    // A tunnel of the saved name made elsewhere (another profile, target, bastion and account)
    // is not the one sent: the save counts as not saved, found by the refresh after it or by a
    // later read.
    void unansweredSaveDecidedByTheRefresh_data()
    {
        QTest::addColumn<QString>("originalName"); // empty: a new tunnel
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("applied");
        // Listed under the saved name instead: "" (not), "first refresh", "later read".
        QTest::addColumn<QString>("madeElsewhere");
        const auto rows = [](const char* what, const QString& originalName, const QString& name, const QString& typed,
                             const QString& target) {
            QTest::addRow("%s, applied", what) << originalName << name << typed << target << true << QString();
            QTest::addRow("%s, not applied", what) << originalName << name << typed << target << false << QString();
        };
        rows("new tunnel", QString(), u"billing-db"_s, u"s3cret"_s, u"db:5432"_s);
        rows("renamed, stored password kept", u"jump-db"_s, u"jump-db2"_s, QString(), u"db.internal:5432"_s);
        rows("renamed, new password", u"jump-db"_s, u"jump-db2"_s, u"n3w"_s, u"db.internal:5432"_s);
        rows("new target and password", u"jump-db"_s, u"jump-db"_s, u"n3w"_s, u"db2.internal:5432"_s);
        for (const char* when : {"first refresh", "later read"}) {
            QTest::addRow("new tunnel, same name made elsewhere, %s", when)
                << QString() << u"billing-db"_s << u"s3cret"_s << u"db:5432"_s << false << QString::fromLatin1(when);
            QTest::addRow("renamed, same name made elsewhere, %s", when)
                << u"jump-db"_s << u"jump-db2"_s << u"n3w"_s << u"db.internal:5432"_s << false << QString::fromLatin1(when);
        }
    }

    void unansweredSaveDecidedByTheRefresh()
    {
        QFETCH(QString, originalName);
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, target);
        QFETCH(bool, applied);
        QFETCH(QString, madeElsewhere);
        auto keyring = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        keyring->setPassword(u"old"_s, u"jump-db"_s);
        KorvaneTunnelDraft draft =
            originalName.isEmpty() ? addPasswordDraft(name) : KorvaneTunnelDraft(passwordTunnel(), true);
        if (originalName.isEmpty()) {
            draft.name = name;
            draft.password = typed;
            draft.target = target;
        }
        SheetFixture fixture(draft, keyring);
        auto* sheet = fixture.sheet.data();
        if (!originalName.isEmpty()) {
            // The user's changes, typed into the sheet opened on the tunnel as listed.
            if (name != originalName)
                type(sheet->nameField(), name);
            type(sheet->targetField(), target);
            if (!typed.isEmpty())
                type(sheet->passwordField(), typed);
        }
        QSignalSpy finished(sheet, &QDialog::finished);

        // The tunnel as the save sent it, or the list as it was.
        KorvaneTunnel sent = passwordTunnel();
        sent.name = name;
        sent.target = target;
        QList<KorvaneTunnel> listed{sheetTunnel(u"prod-db"_s)};
        if (applied)
            listed.append(sent);
        if (!applied || originalName.isEmpty())
            listed.append(passwordTunnel());
        KorvaneTunnel elsewhere = passwordTunnel();
        elsewhere.name = name;
        elsewhere.profile = u"home"_s;
        elsewhere.target = u"elsewhere.example:22"_s;
        elsewhere.sshBastion = u"other-bastion"_s;
        elsewhere.sshUser = u"root"_s;
        if (madeElsewhere == u"first refresh"_s)
            listed.append(elsewhere);
        fixture.harness.api->serveOnline({KorvaneStoreTestData::profile(u"home"_s, true, {}, u"Home"_s),
                                          KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s)},
                                         listed);
        fixture.harness.api->tunnelOperation.result = std::unexpected(KorvaneAPIFailure::noAnswer());
        // The save reads the list as it was before it writes.
        fixture.harness.api->tunnels.queued.append(fixture.harness.store->tunnels());
        const QString password = typed.isEmpty() ? u"old"_s : typed;
        QVERIFY(sheet->primaryButton()->isEnabled());

        sheet->primaryButton()->click();
        QTRY_VERIFY(!sheet->isSaving());
        QCOMPARE(fixture.harness.api->tunnelOperation.calls, 1);
        QCOMPARE(fixture.harness.store->tunnels(), listed);
        if (madeElsewhere == u"later read"_s) {
            QCOMPARE(sheet->errorMessage(), KorvaneAPIFailure::noAnswer().description());
            listed.append(elsewhere);
            fixture.harness.api->tunnels.result = listed;
            QCoro::waitFor(fixture.harness.store->refresh());
            Harness::settle();
            QCOMPARE(fixture.harness.store->tunnels(), listed);
        }
        QVERIFY(sheet->isVisible());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(sheet->passwordField()->text(), typed);
        const std::pair<QString, QString> handedOver{name, password};
        if (!madeElsewhere.isEmpty()) {
            // Not saved: nothing stored or sent for that name, the draft as the user left it.
            QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::nameTakenWithoutAnswer(name));
            QVERIFY(!keyring->hasPassword(name));
            QCOMPARE(keyring->password(u"jump-db"_s), std::optional(u"old"_s));
            for (const auto& sent : fixture.harness.api->secretsSent)
                QVERIFY(sent.first != name);
            QCOMPARE(sheet->draft().originalName, originalName.isEmpty() ? std::nullopt : std::optional(originalName));
            QCOMPARE(sheet->isAddMode(), originalName.isEmpty());
            QCOMPARE(sheet->draft().name, name);
            QCOMPARE(sheet->draft().target, target);
            QCOMPARE(sheet->nameMessage(), *sheet->draft().nameConflict(listed));
            QVERIFY(!sheet->primaryButton()->isEnabled());
            QVERIFY(!sheet->isSaving());
            QCOMPARE(fixture.harness.api->tunnelOperation.calls, 1);
        } else if (applied) {
            QCOMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::savedWithoutAnswer);
            QCOMPARE(keyring->password(name), std::optional(password));
            if (!originalName.isEmpty() && originalName != name)
                QVERIFY(!keyring->hasPassword(originalName));
            QVERIFY(fixture.harness.api->secretsSent.contains(handedOver));
            QCOMPARE(sheet->draft().originalName, std::optional(name));
            QCOMPARE(sheet->titleLabel()->plainText(), u"Edit Tunnel"_s);
            QVERIFY(sheet->draft().hasStoredPassword);
            QVERIFY(sheet->nameMessage().isEmpty());
            QVERIFY(sheet->primaryButton()->isEnabled());
        } else {
            QCOMPARE(sheet->errorMessage(), KorvaneAPIFailure::noAnswer().description());
            QCOMPARE(keyring->password(u"jump-db"_s), std::optional(u"old"_s));
            if (name != u"jump-db"_s)
                QVERIFY(!keyring->hasPassword(name));
            QVERIFY(!fixture.harness.api->secretsSent.contains(handedOver));
            QCOMPARE(sheet->draft().originalName, originalName.isEmpty() ? std::nullopt : std::optional(originalName));
            QCOMPARE(sheet->isAddMode(), originalName.isEmpty());
            QVERIFY(sheet->primaryButton()->isEnabled());
        }
    }

    // A save whose answer never came, which the refresh after it did not find: a later read of
    // the tunnels that finds it saved as it was sent ends it as that refresh would have (the
    // password kept and handed to the service, the sheet the editor of the saved tunnel), for as
    // long as the sheet holds the draft it sent. A refresh that could not read the tunnels
    // decides nothing, and the same draft sent again and refused (its name taken: the first save
    // went through) leaves it to be decided.
    void unansweredSaveDecidedByALaterRead_data()
    {
        QTest::addColumn<bool>("edit"); // a new target and password for jump-db; else a new tunnel
        QTest::addColumn<QString>("meanwhile");
        for (const bool edit : {false, true}) {
            for (const char* meanwhile : {"nothing", "failed read"})
                QTest::addRow("%s, %s", edit ? "edit" : "new", meanwhile) << edit << QString::fromLatin1(meanwhile);
        }
        for (const char* meanwhile : {"sent again, refused", "listed while sent again",
                                      "listed while sent again, then a failed read"})
            QTest::addRow("new, %s", meanwhile) << false << QString::fromLatin1(meanwhile);
    }

// A check of the sheet that stops the test when it fails.
#define UNDECIDED(error)                                                                                                \
    do {                                                                                                               \
        undecided(error);                                                                                              \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

    void unansweredSaveDecidedByALaterRead()
    {
        QFETCH(bool, edit);
        QFETCH(QString, meanwhile);
        auto keyring = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        KorvaneTunnelDraft draft = edit ? KorvaneTunnelDraft(passwordTunnel(), true) : addPasswordDraft(u"billing-db"_s);
        KorvaneTunnel sent = passwordTunnel();
        if (edit) {
            keyring->setPassword(u"old"_s, u"jump-db"_s);
            sent.target = u"db2.internal:5432"_s;
        } else {
            sent.name = u"billing-db"_s;
            sent.target = u"db:5432"_s;
        }
        const QString password = edit ? u"n3w"_s : draft.password;
        const QList<KorvaneTunnel> before{sheetTunnel(u"prod-db"_s), passwordTunnel()};
        const QList<KorvaneTunnel> after =
            edit ? QList<KorvaneTunnel>{sheetTunnel(u"prod-db"_s), sent} : before + QList<KorvaneTunnel>{sent};
        SheetFixture fixture(draft, keyring);
        auto* sheet = fixture.sheet.data();
        if (edit) {
            // Typed into the sheet opened on the tunnel as listed.
            type(sheet->targetField(), sent.target);
            type(sheet->passwordField(), password);
        }
        FakeAPIClient& api = *fixture.harness.api;
        api.serveOnline({KorvaneStoreTestData::profile(u"home"_s, true, {}, u"Home"_s),
                         KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s)},
                        before);
        const auto refreshReading = [&fixture, &api](const KorvaneAPIResult<QList<KorvaneTunnel>>& tunnels) {
            api.tunnels.result = tunnels;
            QCoro::waitFor(fixture.harness.store->refresh());
            Harness::settle();
        };
        const KorvaneAPIResult<QList<KorvaneTunnel>> unreadable =
            std::unexpected(KorvaneAPIFailure::other(u"tunnels unreadable"_s));
        const QString taken = KorvaneTunnelErrorMessage::message(u"tunnel billing-db already exists"_s);
        const std::pair<QString, QString> handedOver{sent.name, password};
        const auto undecided = [&](const QString& error) {
            QCOMPARE(sheet->errorMessage(), error);
            QVERIFY(!sheet->isSaving());
            QCOMPARE(sheet->isAddMode(), !edit);
            QCOMPARE(sheet->titleLabel()->plainText(), edit ? u"Edit Tunnel"_s : u"Add Tunnel"_s);
            QCOMPARE(sheet->passwordField()->text(), password);
            QCOMPARE(keyring->password(u"jump-db"_s), edit ? std::optional(u"old"_s) : std::nullopt);
            QVERIFY(!keyring->hasPassword(u"billing-db"_s));
            QVERIFY(!api.secretsSent.contains(handedOver));
        };

        api.tunnelOperation.result = std::unexpected(KorvaneAPIFailure::noAnswer());
        sheet->primaryButton()->click();
        QTRY_VERIFY(!sheet->isSaving());
        QCOMPARE(fixture.harness.store->tunnels(), before);
        UNDECIDED(KorvaneAPIFailure::noAnswer().description());

        if (meanwhile == u"failed read"_s) {
            refreshReading(unreadable);
            QVERIFY(!fixture.harness.store->tunnelsRead());
            UNDECIDED(KorvaneAPIFailure::noAnswer().description());
        } else if (meanwhile == u"sent again, refused"_s) {
            api.tunnelOperation.result = std::unexpected(KorvaneAPIFailure::service({u"tunnel billing-db already exists"_s}));
            sheet->primaryButton()->click();
            QTRY_VERIFY(!sheet->isSaving());
            UNDECIDED(taken);
        } else if (meanwhile.startsWith(u"listed while sent again"_s)) {
            // The refresh comes while the sheet sends the draft again: the sheet looks once
            // the service has refused it, unless the tunnels could not be read since.
            api.tunnelOperation.result = std::unexpected(KorvaneAPIFailure::service({u"tunnel billing-db already exists"_s}));
            api.tunnelOperation.hold = true;
            sheet->primaryButton()->click();
            QVERIFY(sheet->isSaving());
            refreshReading(after);
            QCOMPARE(fixture.harness.store->tunnels(), after);
            QVERIFY(sheet->isSaving());
            QVERIFY(!keyring->hasPassword(u"billing-db"_s));
            const bool failedRead = meanwhile.endsWith(u"failed read"_s);
            if (failedRead)
                refreshReading(unreadable);
            api.tunnelOperation.release();
            QTRY_VERIFY(api.tunnelOperation.waiting.empty());
            if (failedRead) {
                Harness::settle();
                UNDECIDED(taken);
            }
        }
        if (!meanwhile.startsWith(u"listed while sent again"_s) || meanwhile.endsWith(u"failed read"_s))
            refreshReading(after);

        QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::savedWithoutAnswer);
        QVERIFY(!sheet->isSaving());
        QCOMPARE(keyring->password(sent.name), std::optional(password));
        QVERIFY(api.secretsSent.contains(handedOver));
        QCOMPARE(sheet->titleLabel()->plainText(), u"Edit Tunnel"_s);
        QCOMPARE(sheet->draft().originalName, std::optional(sent.name));
        QVERIFY(sheet->draft().hasStoredPassword);
        QVERIFY(sheet->nameMessage().isEmpty());
        QVERIFY(sheet->primaryButton()->isEnabled());
        QVERIFY(sheet->isVisible());
        // The service is asked once per press of the button, never by the decision itself.
        QCOMPARE(api.tunnelOperation.calls, meanwhile == u"nothing"_s || meanwhile == u"failed read"_s ? 1 : 2);
    }

#undef UNDECIDED

    // The decision belongs to the draft that was sent: once the draft is changed, or the sheet
    // closed, a later read that finds the tunnel saved as it was sent stores nothing.
    void unansweredSaveDroppedWithItsDraft_data()
    {
        QTest::addColumn<bool>("close"); // else the target is changed
        QTest::addRow("draft changed") << false;
        QTest::addRow("sheet closed") << true;
    }

    void unansweredSaveDroppedWithItsDraft()
    {
        QFETCH(bool, close);
        auto keyring = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        SheetFixture fixture(addPasswordDraft(u"billing-db"_s), keyring);
        auto* sheet = fixture.sheet.data();
        FakeAPIClient& api = *fixture.harness.api;
        const QList<KorvaneTunnel> before{sheetTunnel(u"prod-db"_s), passwordTunnel()};
        api.serveOnline({KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s)}, before);
        api.tunnelOperation.result = std::unexpected(KorvaneAPIFailure::noAnswer());
        sheet->primaryButton()->click();
        QTRY_VERIFY(!sheet->isSaving());
        QCOMPARE(sheet->errorMessage(), KorvaneAPIFailure::noAnswer().description());

        if (close)
            sheet->cancelButton()->click();
        else
            type(sheet->targetField(), u"db2:5432"_s);
        KorvaneTunnel sent = passwordTunnel();
        sent.name = u"billing-db"_s;
        sent.target = u"db:5432"_s;
        api.tunnels.result = before + QList<KorvaneTunnel>{sent};
        QCoro::waitFor(fixture.harness.store->refresh());
        Harness::settle();

        QVERIFY(!sheet->isSaving());
        QVERIFY(!keyring->hasPassword(u"billing-db"_s));
        QVERIFY(!api.secretsSent.contains(std::pair(u"billing-db"_s, u"s3cret"_s)));
        QCOMPARE(api.tunnelOperation.calls, 1);
        if (!close) {
            // The sheet is still the new tunnel's: its name is taken now.
            QVERIFY(sheet->isAddMode());
            QCOMPARE(sheet->errorMessage(), KorvaneAPIFailure::noAnswer().description());
            QCOMPARE(sheet->nameMessage(), *sheet->draft().nameConflict(fixture.harness.store->tunnels()));
            QVERIFY(!sheet->primaryButton()->isEnabled());
        }
    }

    // Another client changes the tunnel while the user edits it: each read of the tunnels shows
    // what the service holds in the fields the user left, keeps the user's own field (and its
    // caret), and names the fields that changed; once another tunnel is listed under its name
    // (another profile and target), the sheet says the tunnel is gone before any save, and a save
    // writes nothing.
    void followsTheServiceWhileEdited()
    {
        SheetFixture fixture(KorvaneTunnelDraft(passwordTunnel(), true));
        auto* sheet = fixture.sheet.data();
        FakeAPIClient& api = *fixture.harness.api;
        const QList<KorvaneProfile> profiles{KorvaneStoreTestData::profile(u"home"_s, true, {}, u"Home"_s),
                                             KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s)};
        type(sheet->listenField(), u"127.0.0.1:25432"_s);
        auto* listen = qobject_cast<QLineEdit*>(sheet->listenField()->editor());
        QVERIFY(listen);
        listen->setCursorPosition(4);
        QVERIFY(sheet->changeNotice().isEmpty());

        KorvaneTunnel changed = passwordTunnel();
        changed.sshBastion = u"bastion-b"_s;
        changed.sshUser = u"root"_s;
        api.serveOnline(profiles, {sheetTunnel(u"prod-db"_s), changed});
        QCoro::waitFor(fixture.harness.store->refresh());
        Harness::settle();
        QTRY_COMPARE(sheet->bastionField()->text(), u"bastion-b"_s);
        QCOMPARE(sheet->userField()->text(), u"root"_s);
        QCOMPARE(sheet->listenField()->text(), u"127.0.0.1:25432"_s);
        QCOMPARE(listen->cursorPosition(), 4);
        QCOMPARE(sheet->changeNotice(), u"Changed elsewhere while you were editing: Bastion host, SSH user. The form "
                                         "shows the new values; your changes stay."_s);

        KorvaneTunnel replaced = changed;
        replaced.profile = u"home"_s;
        replaced.target = u"db.home.internal:5432"_s;
        api.serveOnline(profiles, {sheetTunnel(u"prod-db"_s), replaced});
        QCoro::waitFor(fixture.harness.store->refresh());
        Harness::settle();
        const QString gone = u"\u201Cjump-db\u201D is no longer in Korvane's configuration: it was deleted or renamed "
                             "elsewhere."_s;
        QTRY_COMPARE(sheet->changeNotice(), gone);
        // The user's input stays as it was.
        QCOMPARE(sheet->draft().profile, u"work"_s);
        QCOMPARE(sheet->listenField()->text(), u"127.0.0.1:25432"_s);
        api.tunnelOperation.result = QList<KorvaneTunnel>{sheetTunnel(u"prod-db"_s), replaced};
        sheet->primaryButton()->click();
        QTRY_VERIFY(!sheet->isSaving());
        QCOMPARE(sheet->errorMessage(), gone + u" Nothing was saved."_s);
        QCOMPARE(api.tunnelOperation.calls, 0);
        QVERIFY(sheet->isVisible());
    }

    // The save of a password tunnel waits for the keyring to store the password (its unlock prompt
    // up). From the moment the service holds the tunnel, the sheet is its editor: titled so, the
    // name no taken one, no "changed elsewhere" from before the save, and the line says the
    // password waits for the keyring. Stored, the sheet closes as after any save; not stored in
    // time, it says so, and once the keyring stores it after all, it says that.
    void passwordWaitsForTheKeyring_data()
    {
        QTest::addColumn<bool>("adding"); // else an edited tunnel changed elsewhere
        QTest::addColumn<bool>("inTime");
        QTest::newRow("new tunnel, stored") << true << true;
        QTest::newRow("new tunnel, stored after the wait") << true << false;
        QTest::newRow("changed elsewhere, stored") << false << true;
        QTest::newRow("changed elsewhere, stored after the wait") << false << false;
    }

    void passwordWaitsForTheKeyring()
    {
        QFETCH(bool, adding);
        QFETCH(bool, inTime);
        auto keyring = std::make_shared<HeldTunnelSecrets>();
        keyring->gate.publish(true);
        keyring->holdWrites = true;
        SheetFixture fixture(adding ? addPasswordDraft(u"pw5"_s) : editDraft(passwordTunnel()), keyring);
        auto* sheet = fixture.sheet.data();
        FakeAPIClient& api = *fixture.harness.api;
        QSignalSpy finished(sheet, &QDialog::finished);
        KorvaneTunnel saved = passwordTunnel();
        if (adding) {
            saved.name = u"pw5"_s;
            saved.target = u"db:5432"_s;
        } else {
            QTRY_COMPARE(keyring->answers, 1);
            KorvaneTunnel changed = passwordTunnel();
            changed.sshBastion = u"bastion-b"_s;
            api.serveOnline({KorvaneStoreTestData::profile(u"home"_s, true, {}, u"Home"_s),
                             KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s)},
                            {sheetTunnel(u"prod-db"_s), changed});
            type(sheet->listenField(), u"127.0.0.1:25432"_s);
            QCoro::waitFor(fixture.harness.store->refresh());
            Harness::settle();
            QTRY_VERIFY(!sheet->changeNotice().isEmpty());
            type(sheet->passwordField(), u"s3cret"_s);
            saved = changed;
            saved.listen = u"127.0.0.1:25432"_s;
        }
        const QString name = saved.name;
        api.tunnelOperation.result = QList<KorvaneTunnel>{sheetTunnel(u"prod-db"_s), saved};
        if (adding)
            api.tunnelOperation.result->prepend(passwordTunnel());
        sheet->primaryButton()->click();
        QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordWaitsForKeyring);
        QVERIFY(sheet->isSaving());
        QVERIFY(!sheet->isAddMode());
        QCOMPARE(sheet->titleLabel()->plainText(), u"Edit Tunnel"_s);
        QCOMPARE(sheet->draft().originalName, std::optional(name));
        QCOMPARE(sheet->nameMessage(), QString());
        QCOMPARE(sheet->changeNotice(), QString());
        QVERIFY(sheet->isVisible());
        QCOMPARE(api.secretsSent, (QList{std::pair(name, u"s3cret"_s)}));

        if (inTime) {
            keyring->writeGate.publish(KorvaneStoredPasswordWrite::stored);
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(finished.constFirst().at(0).toInt(), int(QDialog::Accepted));
            return;
        }
        keyring->writeGate.publish(KorvaneStoredPasswordWrite::unanswered);
        QTRY_VERIFY(!sheet->isSaving());
        QCOMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordNotAnswered);
        QVERIFY(!sheet->isAddMode());
        QVERIFY(sheet->primaryButton()->isEnabled());
        keyring->storeLate();
        QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordStoredLate);
        QVERIFY(sheet->draft().hasStoredPassword);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(keyring->items.password(name), std::optional(u"s3cret"_s));
    }

    // An untouched password tunnel learns from the keyring that its password is stored: that is
    // no change of the user's, so a change elsewhere is simply followed, with no notice.
    void keyringAnswerIsNoEdit()
    {
        auto keyring = std::make_shared<HeldTunnelSecrets>();
        keyring->items.setPassword(u"old"_s, u"jump-db"_s);
        SheetFixture fixture(editDraft(passwordTunnel()), keyring);
        auto* sheet = fixture.sheet.data();
        keyring->gate.publish(true);
        QTRY_VERIFY(sheet->draft().hasStoredPassword);
        KorvaneTunnel changed = passwordTunnel();
        changed.sshBastion = u"bastion-b"_s;
        fixture.harness.api->serveOnline({KorvaneStoreTestData::profile(u"home"_s, true, {}, u"Home"_s),
                                          KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s)},
                                         {sheetTunnel(u"prod-db"_s), changed});
        QCoro::waitFor(fixture.harness.store->refresh());
        Harness::settle();
        QTRY_COMPARE(sheet->bastionField()->text(), u"bastion-b"_s);
        QCOMPARE(sheet->changeNotice(), QString());
    }

    void returnOnlyWhileEnabledAndEscapeCancels()
    {
        SheetFixture fixture(addDraft());
        QSignalSpy finished(fixture.sheet.data(), &QDialog::finished);
        QVERIFY(!fixture.sheet->primaryButton()->isEnabled());
        QTest::keyClick(fixture.sheet->nameField()->editor(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!fixture.sheet->isSaving());
        QCOMPARE(fixture.harness.api->tunnelOperation.calls, 0);
        QCOMPARE(finished.size(), 0);
        QTest::keyClick(fixture.sheet->nameField()->editor(), Qt::Key_Escape);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.takeFirst().at(0).toInt(), int(QDialog::Rejected));
        QCOMPARE(fixture.harness.api->tunnelOperation.calls, 0);
    }

    // A save still in flight when the sheet is cancelled completes in the store, but its result
    // neither reopens nor closes anything.
    void lateSaveResultChangesNothing()
    {
        KorvaneTunnelDraft draft = addDraft();
        draft.name = u"billing-db"_s;
        draft.target = u"db:5432"_s;
        SheetFixture fixture(draft);
        QSignalSpy finished(fixture.sheet.data(), &QDialog::finished);
        fixture.harness.api->tunnelOperation.hold = true;
        fixture.harness.api->tunnelOperation.result = std::unexpected(KorvaneAPIFailure::other(u"nope"_s));
        fixture.sheet->primaryButton()->click();
        fixture.sheet->cancelButton()->click();
        QCOMPARE(finished.size(), 1);
        fixture.harness.api->tunnelOperation.release();
        QTRY_COMPARE(fixture.harness.api->tunnelOperation.waiting.size(), std::size_t(0));
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        QVERIFY(fixture.sheet->errorMessage().isEmpty());
        QVERIFY(!fixture.sheet->isVisible());
    }

    void sshSectionAndAuthentication()
    {
        SheetFixture fixture(addDraft());
        auto* sheet = fixture.sheet.data();
        type(sheet->nameField(), u"jump"_s);
        type(sheet->targetField(), u"db:5432"_s);
        QVERIFY(sheet->sshSection()->isHidden());
        QTest::mouseClick(sheet->sshRow()->toggle(), Qt::LeftButton);
        QVERIFY(!sheet->sshSection()->isHidden());
        QTRY_COMPARE(sheet->sshRow()->toggle()->knobPosition(), 1.0);
        QVERIFY(!sheet->agentNote()->isHidden());
        QVERIFY(sheet->keyChooser()->isHidden());
        QVERIFY(sheet->passwordPart()->isHidden());
        // Bastion and user are needed.
        QVERIFY(!sheet->primaryButton()->isEnabled());
        type(sheet->bastionField(), u"bastion"_s);
        type(sheet->userField(), u"deploy"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());

        sheet->authButton(KorvaneTunnelSSHAuth::password)->click();
        QCOMPARE(sheet->draft().sshAuth, KorvaneTunnelSSHAuth::password);
        QVERIFY(!sheet->passwordPart()->isHidden());
        QVERIFY(sheet->agentNote()->isHidden());
        QCOMPARE(sheet->passwordField()->placeholderText(), u"SSH password"_s);
        QCOMPARE(sheet->passwordHint(), u"Stored in your system keyring and provided to ssh in the background. "_s);
        QCOMPARE(sheet->passwordField()->echoMode(), QLineEdit::Password);
        QVERIFY(!sheet->primaryButton()->isEnabled());
        type(sheet->passwordField(), u"s3cret"_s);
        QCOMPARE(sheet->draft().password, u"s3cret"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());

        sheet->authButton(KorvaneTunnelSSHAuth::key)->click();
        QVERIFY(!sheet->keyChooser()->isHidden());
        QVERIFY(sheet->passwordPart()->isHidden());
        QVERIFY(!sheet->primaryButton()->isEnabled());

        // Off hides the section and keeps what was typed.
        QTest::mouseClick(sheet->sshRow()->toggle(), Qt::LeftButton);
        QVERIFY(sheet->sshSection()->isHidden());
        QTRY_COMPARE(sheet->sshRow()->toggle()->knobPosition(), 0.0);
        QVERIFY(!sheet->draft().useSSH);
        QCOMPARE(sheet->draft().bastion, u"bastion"_s);
        QCOMPARE(sheet->draft().password, u"s3cret"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());
    }

    void keyPickerOffersDiscoveredKeysFirst()
    {
        SshHome home({u"id_ed25519"_s, u"work_key"_s, u"work_key.pub"_s, u"config"_s});
        KorvaneTunnelDraft draft = addDraft();
        draft.useSSH = true;
        draft.sshAuth = KorvaneTunnelSSHAuth::key;
        SheetFixture fixture(draft);
        auto* picker = fixture.sheet->keyPicker();
        QCOMPARE(picker->count(), 3);
        QCOMPARE(picker->itemText(0), u"Choose a key…"_s);
        QCOMPARE(picker->itemText(1), u"id_ed25519"_s);
        QCOMPARE(picker->itemText(2), u"work_key"_s);
        QCOMPARE(fixture.sheet->keyHint(), u"Pick a private key from ~/.ssh, or Browse for another."_s);

        picker->activated(2);
        QCOMPARE(fixture.sheet->draft().identityFile, home.ssh(u"work_key"_s));
        // "Choose a key…" goes once a key is set; the hint shows the path.
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->currentText(), u"work_key"_s);
        QCOMPARE(fixture.sheet->keyHint(), home.ssh(u"work_key"_s));
    }

    // An edited tunnel's saved key that discovery did not list is offered under its file name.
    void keyOutsideTheListIsOfferedByFileName()
    {
        SshHome home({});
        KorvaneTunnel tunnel = sheetTunnel(u"keyed"_s);
        tunnel.mode = u"ssh"_s;
        tunnel.sshBastion = u"bastion"_s;
        tunnel.sshUser = u"deploy"_s;
        tunnel.sshAuth = u"key"_s;
        tunnel.sshIdentity = u"/opt/keys/deploy_key"_s;
        SheetFixture fixture(editDraft(tunnel));
        auto* picker = fixture.sheet->keyPicker();
        QCOMPARE(picker->count(), 1);
        QCOMPARE(picker->itemText(0), u"deploy_key"_s);
        QCOMPARE(picker->itemData(0).toString(), u"/opt/keys/deploy_key"_s);
        QCOMPARE(fixture.sheet->keyHint(), u"/opt/keys/deploy_key"_s);
    }

    void noKeysFound()
    {
        SshHome home({u"known_hosts"_s});
        KorvaneTunnelDraft draft = addDraft();
        draft.useSSH = true;
        draft.sshAuth = KorvaneTunnelSSHAuth::key;
        SheetFixture fixture(draft);
        QCOMPARE(fixture.sheet->keyPicker()->count(), 1);
        QCOMPARE(fixture.sheet->keyHint(), u"No keys found in ~/.ssh — use Browse to pick one."_s);
        QVERIFY(fixture.sheet->browseButton()->isEnabled());
    }

    void browseChoosesAnyFile()
    {
        SshHome home({u"id_rsa"_s, u".hidden_key"_s});
        KorvaneTunnelDraft draft = addDraft();
        draft.useSSH = true;
        draft.sshAuth = KorvaneTunnelSSHAuth::key;
        SheetFixture fixture(draft);

        // Cancelled: nothing changes.
        fixture.sheet->browseButton()->click();
        QFileDialog* dialog = fixture.sheet->keyFileDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), u"Choose Key"_s);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), u"Choose Key"_s);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QVERIFY(dialog->filter().testFlag(QDir::Hidden));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(home.ssh({})).canonicalPath());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        dialog->reject();
        QCOMPARE(fixture.sheet->draft().identityFile, QString());

        // Confirmed: the file's path, offered under its name.
        fixture.sheet->browseButton()->click();
        QTRY_VERIFY(fixture.sheet->keyFileDialog() && fixture.sheet->keyFileDialog() != nullptr);
        dialog = fixture.sheet->keyFileDialog();
        dialog->selectFile(home.ssh(u".hidden_key"_s));
        static_cast<QDialog*>(dialog)->accept();
        QCOMPARE(fixture.sheet->draft().identityFile, home.ssh(u".hidden_key"_s));
        QCOMPARE(fixture.sheet->keyPicker()->currentText(), u".hidden_key"_s);
        QCOMPARE(fixture.sheet->keyHint(), home.ssh(u".hidden_key"_s));
    }

    // The sheet opens at once whatever the keyring does; it learns of a stored password when the
    // keyring answers, and a keyring that never answers leaves it usable.
    void keyringAnswersLateOrNever()
    {
        auto keyring = std::make_shared<HeldTunnelSecrets>();
        keyring->items.setPassword(u"old"_s, u"jump-db"_s);
        SheetFixture fixture(editDraft(passwordTunnel()), keyring);
        auto* sheet = fixture.sheet.data();
        QCOMPARE(keyring->questions, 1);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->passwordField()->placeholderText(), u"SSH password"_s);
        QVERIFY(!sheet->primaryButton()->isEnabled());
        // Usable meanwhile: a typed password can be saved.
        type(sheet->passwordField(), u"new"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());
        type(sheet->passwordField(), QString());

        keyring->gate.publish(true);
        QTRY_VERIFY(sheet->draft().hasStoredPassword);
        QCOMPARE(sheet->passwordField()->placeholderText(), u"•••••••• (stored)"_s);
        QCOMPARE(sheet->passwordHint(), u"Stored in your system keyring and provided to ssh in the background. "
                                        u"Leave blank to keep the saved one."_s);
        QVERIFY(sheet->primaryButton()->isEnabled());
    }

    // "(stored)" is shown only when a password is stored: the keyring holds the item, or, while it
    // is locked (its unlock prompt dismissed, so it tells nothing), the record says the tunnel's
    // item is one Korvane stored or read itself. Shown, the field may stay empty and the save
    // keeps the password. Else the field is empty and the save needs a password: at a first start
    // (every listed password tunnel adopted, whatever the keyring holds), after the item was
    // deleted by hand (then the record no longer claims it), and with no Secret Service at all,
    // where the save says there is no keyring to keep the password in.
    void storedShownOnlyWhenAPasswordIsStored_data()
    {
        QTest::addColumn<bool>("seen");       // the record was made from an item Korvane stored or read
        QTest::addColumn<QString>("keyring"); // "holds", "empty", "locked", "none" (no Secret Service)
        QTest::addColumn<bool>("shown");
        QTest::newRow("recorded from a stored item, keyring locked") << true << u"locked"_s << true;
        QTest::newRow("first start, keyring holds it") << false << u"holds"_s << true;
        QTest::newRow("first start, empty keyring") << false << u"empty"_s << false;
        QTest::newRow("first start, keyring locked") << false << u"locked"_s << false;
        QTest::newRow("item deleted by hand") << true << u"empty"_s << false;
        QTest::newRow("no Secret Service") << false << u"none"_s << false;
    }

    void storedShownOnlyWhenAPasswordIsStored()
    {
        QFETCH(bool, seen);
        QFETCH(QString, keyring);
        QFETCH(bool, shown);
        const QString name = passwordTunnel().name;
        auto secrets = std::make_shared<HeldTunnelSecrets>();
        secrets->gate.publish(true); // answers at once
        secrets->locked = keyring == u"locked"_s;
        secrets->items.setNoKeyring(keyring == u"none"_s);
        if (keyring == u"holds"_s || keyring == u"locked"_s)
            secrets->items.setPassword(u"old"_s, name);
        // The record as the first read of the tunnels leaves it.
        auto owners = std::make_shared<KorvaneTunnelSecretOwners>();
        owners->adopt({passwordTunnel()});
        if (seen)
            owners->noteItem(name, true);
        SheetFixture fixture(editDraft(passwordTunnel()), secrets, owners, secrets->locked);
        auto* sheet = fixture.sheet.data();
        QSignalSpy finished(sheet, &QDialog::finished);
        // Shown from the record alone, the locked keyring is not asked.
        QCOMPARE(secrets->questions, seen && secrets->locked ? 0 : 1);
        QTRY_COMPARE(secrets->answers, secrets->questions);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->draft().hasStoredPassword, shown);
        QCOMPARE(sheet->passwordField()->placeholderText(), shown ? u"•••••••• (stored)"_s : u"SSH password"_s);
        QCOMPARE(sheet->passwordHint().endsWith(u"Leave blank to keep the saved one."_s), shown);
        QCOMPARE(sheet->primaryButton()->isEnabled(), shown);
        // What the keyring told is kept: an item it holds is seen, one it lost no longer is, so a
        // locked keyring later shows nothing for it.
        if (keyring == u"holds"_s || keyring == u"empty"_s)
            QCOMPARE(owners->itemSeen(name), keyring == u"holds"_s);
        if (keyring == u"empty"_s) {
            fixture.harness.keyringLock->setLocked(true);
            QVERIFY(!fixture.harness.store->tunnelPasswords().storedPasswordRecorded(name));
            fixture.harness.keyringLock->setLocked(false);
        }

        fixture.harness.api->tunnelOperation.result = QList<KorvaneTunnel>{passwordTunnel()};
        if (!shown)
            type(sheet->passwordField(), u"s3cret"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());
        sheet->primaryButton()->click();
        if (keyring == u"none"_s) {
            QTRY_COMPARE(sheet->errorMessage(), KorvaneTunnelErrorMessage::passwordNoKeyring);
            QCOMPARE(finished.size(), 0);
            QVERIFY(!owners->itemSeen(name));
            return;
        }
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.takeFirst().at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(owners->owns(passwordTunnel()));
        if (!shown)
            QCOMPARE(secrets->items.password(name), std::optional(u"s3cret"_s));
    }

    // A stored password is offered only while the form logs in where it was stored for: a form
    // changed to another bastion or account asks for that login's password, and shows "(stored)"
    // again once put back. Another target behind the same login keeps it.
    void storedPasswordOfferedOnlyForItsLogin()
    {
        auto secrets = std::make_shared<HeldTunnelSecrets>();
        secrets->gate.publish(true);
        secrets->items.setPassword(u"old"_s, passwordTunnel().name);
        auto owners = std::make_shared<KorvaneTunnelSecretOwners>();
        owners->adopt({passwordTunnel()});
        SheetFixture fixture(editDraft(passwordTunnel()), secrets, owners);
        auto* sheet = fixture.sheet.data();
        QTRY_VERIFY(sheet->draft().hasStoredPassword);
        const auto offered = [sheet] {
            return sheet->passwordField()->placeholderText() == u"•••••••• (stored)"_s
                && sheet->primaryButton()->isEnabled();
        };
        QVERIFY(offered());
        type(sheet->bastionField(), u"other-bastion"_s);
        QCOMPARE(sheet->passwordField()->placeholderText(), u"SSH password"_s);
        QVERIFY(!sheet->primaryButton()->isEnabled());
        type(sheet->bastionField(), u"bastion"_s);
        QVERIFY(offered());
        type(sheet->userField(), u"root"_s);
        QVERIFY(!offered());
        type(sheet->userField(), u"deploy"_s);
        type(sheet->targetField(), u"db2.internal:5432"_s);
        QVERIFY(offered());
    }

    void keyringAnswerAfterTheSheetClosed()
    {
        auto keyring = std::make_shared<HeldTunnelSecrets>();
        keyring->items.setPassword(u"old"_s, u"jump-db"_s);
        SheetFixture fixture(editDraft(passwordTunnel()), keyring);
        fixture.sheet->reject();
        keyring->gate.publish(true);
        QCoreApplication::processEvents();
        QVERIFY(!fixture.sheet->draft().hasStoredPassword);
        // Destroyed before the answer: nothing resumes into it.
        auto other = std::make_shared<HeldTunnelSecrets>();
        {
            SheetFixture gone(editDraft(passwordTunnel()), other);
        }
        other->gate.publish(true);
        QCoreApplication::processEvents();
    }

    // Only the tunnels that log in with a password make the sheet ask the keyring.
    void onlyPasswordTunnelsAskTheKeyring()
    {
        auto keyring = std::make_shared<HeldTunnelSecrets>();
        {
            SheetFixture fixture(editDraft(sheetTunnel(u"prod-db"_s)), keyring);
        }
        {
            SheetFixture fixture(addDraft(), keyring);
        }
        QCOMPARE(keyring->questions, 0);
    }

    void profileChoiceGoesToTheDraft()
    {
        SheetFixture fixture(addDraft());
        auto* selector = fixture.sheet->profileSelector();
        selector->openList();
        QTest::mouseClick(selector->row(u"home"_s), Qt::LeftButton);
        QCOMPARE(fixture.sheet->draft().profile, u"home"_s);
        // A draft whose profile is gone shows no choice and cannot be saved.
        KorvaneTunnelDraft draft = addDraft();
        draft.profile = u"deleted"_s;
        draft.name = u"x"_s;
        draft.target = u"db:1"_s;
        SheetFixture orphan(draft);
        QCOMPARE(orphan.sheet->profileSelector()->labelText(), KorvaneProfileSelector::placeholderText());
    }

    void keyboardStaysOnTheChangedFieldThroughAFailedSave_data()
    {
        QTest::addColumn<bool>("clicked");
        QTest::newRow("Space on the primary button") << false;
        QTest::newRow("the primary button clicked") << true;
    }

    // The target changed and saved, and the service is not running: the primary button is
    // disabled while the save runs, and the keyboard stays on the target field, not on whatever
    // came after the button in the sheet.
    void keyboardStaysOnTheChangedFieldThroughAFailedSave()
    {
        QFETCH(bool, clicked);
        korvaneKeepKeyboardPlace();
        KorvaneLook::showFocus();
        const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
        KorvaneTunnelDraft draft = addDraft();
        draft.name = u"billing-db"_s;
        draft.target = u"db:5432"_s;
        SheetFixture fixture(draft);
        QVERIFY(QTest::qWaitForWindowActive(fixture.sheet));
        QWidget* target = fixture.sheet->targetField()->editor();
        type(target, u"db:5433"_s);
        QPushButton* primary = fixture.sheet->primaryButton();
        QTRY_VERIFY(primary->isEnabled());
        if (clicked) {
            QTest::mouseClick(primary, Qt::LeftButton);
        } else {
            for (int tab = 0; tab < 30 && QApplication::focusWidget() != primary; ++tab)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), primary);
            QTest::keyClick(primary, Qt::Key_Space);
        }
        QTRY_VERIFY(!fixture.sheet->isSaving());
        QTRY_VERIFY(!fixture.sheet->saveErrorLine()->isHidden());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), target);
        const auto* mark = fixture.sheet->findChild<QWidget*>(u"korvane.focusMark"_s);
        QVERIFY(mark && mark->isVisible() && mark->parentWidget() == target);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneTunnelEditorSheet)
#include "tst_KorvaneTunnelEditorSheet.moc"

#include "KorvaneClampedLabel.h"
#include "KorvaneFormField.h"
#include "KorvaneKeychainTunnelSecrets.h"
#include "KorvaneLabel.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneProminentButton.h"
#include "KorvaneSettingRow.h"
#include "KorvaneStandinStore.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestKeyring.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTunnelRow.h"
#include "KorvaneTunnelSecretStore.h"
#include "KorvaneTunnelsPageView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// "work" is logged in; "broken" has failed and waits for a retry.
QByteArray tunnelsScenario()
{
    // The display name "Work" differs from the key "work" on purpose: addDirectTunnel expects the
    // key in the tunnel and the display name in the group heading. "broken" has to start in the
    // error state, because stopStartAndRetry expects its retry button to be showing.
    return R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null, "endpoints": [],
  "initial": {
    "config": {
      "Version": 1,
      "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {"work": {"DisplayName": "Work", "Hostname": "mac-work", "Suffixes": [".work.ts.net"]}},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "tunnels": [{"Name": "broken", "Profile": "work", "Mode": "native", "Target": "git.work.ts.net:443",
                 "Listen": "127.0.0.1:15080", "State": "error", "LastError": "dial tcp: connection refused"}],
    "publications": [],
    "logged_in": ["work"]
  }
})";
}

const QString sshPassword = u"c0rrect horse!"_s;

// Replaces the field's content with real key events, as a user would. A failed QVERIFY here leaves
// this helper alone; the calling test is marked as failed but runs on.
void typeInto(QWidget* editor, const QString& text)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    QVERIFY(line);
    line->setFocus();
    // Selecting first lets one Backspace clear a prefilled field. Without it, renaming "jump"
    // would add the new name to the old one instead of giving "jump2".
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    if (!text.isEmpty())
        QTest::keyClicks(line, text);
}

} // namespace

// The tunnels page against the stand-in service, with tunnel passwords in a real keyring
// (gnome-keyring) on the test's own session bus.
class tst_KorvaneTunnelsStandin : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the keyring has to run before the secrets object is made, and the store
    // has to be online before the page is built on it. If a check fails here, Qt Test skips the
    // test slots.
    void initTestCase()
    {
        QVERIFY(startKeyring());
        m_world = std::make_unique<KorvaneStandinStore>();
        m_world->keyring = std::make_shared<KorvaneKeychainTunnelSecrets>();
        QString error;
        QVERIFY2(m_world->start(tunnelsScenario(), &error), qPrintable(error));
        KorvaneStandinStore::await(m_world->store->refresh());
        QVERIFY(m_world->store->serviceState().isOnline());
        m_window.resize(1000, 760);
        // The page gets a plain pointer to the store and m_window as its parent, so it must be
        // gone before m_world is.
        m_page = new KorvaneTunnelsPageView(m_world->store.get(), &m_window);
        m_page->resize(1000, 760);
        m_window.show();
    }

    void cleanupTestCase()
    {
        // Deleting the page first keeps it from outliving the store it points to, and also takes
        // it off m_window's list of children, so it is not deleted twice.
        delete m_page;
        m_world.reset();
        // Delivers what the two teardowns posted while the keyring is still running.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        korvaneStopTestKeyring(m_keyring);
    }

    void addDirectTunnel()
    {
        KorvaneTunnelEditorSheet* sheet = openAddSheet();
        QVERIFY(sheet);
        typeInto(sheet->nameField()->editor(), u"PG"_s);
        typeInto(sheet->targetField()->editor(), u"db.work.internal:5432"_s);
        typeInto(sheet->listenField()->editor(), u"127.0.0.1:15432"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());
        // The QPointer turns null when the sheet is destroyed, so it can be polled for the
        // closing; a plain pointer would dangle.
        QPointer<KorvaneTunnelEditorSheet> open = sheet;
        sheet->primaryButton()->click();
        QTRY_VERIFY(open.isNull());
        // The name was typed as "PG" but the row is found under "pg": names are lowercased on the
        // way. No profile was picked either, yet "work" is expected below.
        QTRY_VERIFY(m_page->row(u"pg"_s));
        const KorvaneTunnel pg = m_page->row(u"pg"_s)->tunnel();
        QCOMPARE(pg.target, u"db.work.internal:5432"_s);
        QCOMPARE(pg.listen, u"127.0.0.1:15432"_s);
        QCOMPARE(pg.profile, u"work"_s);
        QCOMPARE(m_page->groupsShown().first().first, u"Work"_s);
    }

    // The password goes to the keyring and to the service, and nowhere else.
    void addSshTunnelWithPassword()
    {
        KorvaneTunnelEditorSheet* sheet = openAddSheet();
        QVERIFY(sheet);
        typeInto(sheet->nameField()->editor(), u"jump"_s);
        typeInto(sheet->targetField()->editor(), u"10.0.0.5:22"_s);
        QTest::mouseClick(sheet->sshRow()->toggle(), Qt::LeftButton);
        typeInto(sheet->bastionField()->editor(), u"bastion.work.ts.net"_s);
        typeInto(sheet->userField()->editor(), u"deploy"_s);
        sheet->authButton(KorvaneTunnelSSHAuth::password)->click();
        typeInto(sheet->passwordField(), sshPassword);
        QPointer<KorvaneTunnelEditorSheet> open = sheet;
        sheet->primaryButton()->click();
        QTRY_VERIFY(open.isNull());
        QTRY_VERIFY(m_page->row(u"jump"_s));
        // The subtitle is put together from three typed values: target, then user and bastion
        // joined by "@".
        QCOMPARE(m_page->row(u"jump"_s)->subtitleLabel()->plainText(), u"10.0.0.5:22 via deploy@bastion.work.ts.net"_s);

        // Comparing with a filled optional makes a missing entry fail as well as a wrong one.
        QCOMPARE(KorvaneTunnelSecretStore::password(u"jump"_s), std::optional(sshPassword));
        QVERIFY(serviceKnowsPassword(u"jump"_s, sshPassword));
        assertPasswordOnlyWhereItBelongs();
    }

    // The edit sheet learns from the keyring that a password is stored; a blank field keeps it,
    // and a rename moves it.
    void editAndRename()
    {
        // Needs the tunnel and the stored password that addSshTunnelWithPassword left behind.
        KorvaneTunnelRow* row = m_page->row(u"jump"_s);
        QVERIFY(row);
        row->editButton()->click();
        KorvaneTunnelEditorSheet* sheet = m_page->editor();
        QVERIFY(sheet);
        // The flag arrives after the sheet has opened, so it is awaited before the placeholder
        // that depends on it is read.
        QTRY_VERIFY(sheet->draft().hasStoredPassword);
        QCOMPARE(sheet->passwordField()->placeholderText(), u"•••••••• (stored)"_s);
        QVERIFY(sheet->passwordField()->text().isEmpty());
        typeInto(sheet->nameField()->editor(), u"jump2"_s);
        typeInto(sheet->listenField()->editor(), u"127.0.0.1:12222"_s);
        QPointer<KorvaneTunnelEditorSheet> open = sheet;
        QVERIFY(sheet->primaryButton()->isEnabled());
        sheet->primaryButton()->click();
        QTRY_VERIFY(open.isNull());
        QTRY_VERIFY(m_page->row(u"jump2"_s));
        // The old row must go too, otherwise the rename would have made a copy.
        QTRY_VERIFY(!m_page->row(u"jump"_s));
        QCOMPARE(m_page->row(u"jump2"_s)->tunnel().listen, u"127.0.0.1:12222"_s);
        QCOMPARE(KorvaneTunnelSecretStore::password(u"jump2"_s), std::optional(sshPassword));
        QCOMPARE(KorvaneTunnelSecretStore::hasPassword(u"jump"_s), false);
        QVERIFY(serviceKnowsPassword(u"jump2"_s, sshPassword));
        assertPasswordOnlyWhereItBelongs();
    }

    void editorShowsTheServicesRefusal()
    {
        KorvaneTunnelEditorSheet* sheet = openAddSheet();
        QVERIFY(sheet);
        typeInto(sheet->nameField()->editor(), u"clash"_s);
        typeInto(sheet->targetField()->editor(), u"db.work.internal:5432"_s);
        // The endpoint "pg" already listens on.
        typeInto(sheet->listenField()->editor(), u"127.0.0.1:15432"_s);
        sheet->primaryButton()->click();
        QTRY_VERIFY2(sheet->errorMessage().contains(u"127.0.0.1:15432"_s), qPrintable(sheet->errorMessage()));
        QVERIFY(sheet->isVisible());
        QVERIFY(!m_page->row(u"clash"_s));
        // The refused sheet stays open, so it is closed here to leave the page without an editor
        // for the next tests.
        sheet->cancelButton()->click();
        QTRY_VERIFY(!m_page->editor());
    }

    void stopStartAndRetry()
    {
        // Both row pointers in this test are used across updates, so the page has to refresh a row
        // in place and not replace its widget.
        KorvaneTunnelRow* row = m_page->row(u"pg"_s);
        QVERIFY(row);
        QVERIFY(row->toggle()->isChecked());
        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QTRY_VERIFY(m_page->row(u"pg"_s)->tunnel().disabled);
        QVERIFY(!row->toggle()->isChecked());
        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QTRY_VERIFY(!m_page->row(u"pg"_s)->tunnel().disabled);
        QVERIFY(row->toggle()->isChecked());

        KorvaneTunnelRow* broken = m_page->row(u"broken"_s);
        QVERIFY(broken);
        QVERIFY(!broken->retryButton()->isHidden());
        broken->retryButton()->click();
        // Checked without waiting: the button must be disabled by the time click() returns, which
        // keeps a second click from sending another restart. The request count below confirms that
        // there was one.
        QVERIFY(!broken->retryButton()->isEnabled());
        QTRY_COMPARE(m_page->row(u"broken"_s)->tunnel().state, u"listening"_s);
        QTRY_VERIFY(broken->retryButton()->isHidden());
        QCOMPARE(m_world->requests("POST", u"/api/tunnels/broken/restart"_s).size(), 1);
    }

    void deleteAfterConfirmation()
    {
        KorvaneTunnelRow* row = m_page->row(u"jump2"_s);
        QVERIFY(row);
        row->deleteButton()->click();
        QMessageBox* box = m_page->deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), u"Delete tunnel \"jump2\"?"_s);
        box->findChild<QPushButton*>(u"tunnels.deleteConfirmation.delete"_s)->click();
        QTRY_VERIFY(!m_page->row(u"jump2"_s));
        // The row and the stored password may disappear at different moments, so each gets its own
        // wait.
        QTRY_COMPARE(KorvaneTunnelSecretStore::hasPassword(u"jump2"_s), false);
        QVERIFY(m_page->row(u"pg"_s));
    }

private:
    // click() runs its handlers before returning, so the sheet must exist by then. The result can
    // be null, which is why callers verify it.
    KorvaneTunnelEditorSheet* openAddSheet()
    {
        m_page->addButton()->click();
        return m_page->editor();
    }

    // Sends the password for comparison and reads back a yes or no, so the service need not reveal
    // what it holds. For "jump" the path is /_standin/tunnels/jump/secret-check. An answer that is
    // not JSON or lacks "match" counts as false.
    bool serviceKnowsPassword(const QString& name, const QString& password) const
    {
        const QJsonObject body{{u"Password"_s, password}};
        const QByteArray answer = m_world->call(u"/_standin/tunnels/"_s + name + u"/secret-check"_s, "POST",
                                                QJsonDocument(body).toJson(QJsonDocument::Compact));
        return QJsonDocument::fromJson(answer).object().value(u"match"_s).toBool();
    }

    // Never in the activity log (in memory or written), never in a tunnel's saved record.
    void assertPasswordOnlyWhereItBelongs()
    {
        for (const QString& line : m_world->messages())
            QVERIFY2(!line.contains(sshPassword), qPrintable(line));
        for (const KorvaneRuntimeLogEntry& entry : m_world->log->stored)
            QVERIFY(!entry.message.contains(sshPassword));
        const QJsonArray saves = m_world->requests("POST", u"/api/tunnels"_s);
        // With no recorded saves the loop below would pass without checking anything.
        QVERIFY(!saves.isEmpty());
        // The password has no characters that JSON escapes, so a plain byte search would find it
        // in the serialized record.
        for (const QJsonValue& save : saves)
            QVERIFY(!QJsonDocument(save.toObject()).toJson().contains(sshPassword.toUtf8()));
    }

    bool startKeyring() { return korvaneStartTestKeyring(m_keyring); }

    // Declared before the store, so it is destroyed after it.
    QProcess m_keyring;
    std::unique_ptr<KorvaneStandinStore> m_world;
    QWidget m_window;
    KorvaneTunnelsPageView* m_page = nullptr;
};

int main(int argc, char** argv)
{
    // Comes first, so that nothing below can connect to the user's own session bus. The test
    // object must follow QApplication because it holds a QWidget, which cannot be constructed
    // without one.
    korvaneRunOnPrivateSessionBus(argc, argv);
    KorvaneTestHome home;
    QApplication app(argc, argv);
    tst_KorvaneTunnelsStandin tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneTunnelsStandin.moc"

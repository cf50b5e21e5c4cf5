/*
 * Exercises the publication editor sheet against a store that talks to a fake API. EditorFixture
 * loads profiles and publications, opens the sheet for a new or an existing publication, and finds
 * and fills its widgets by object name. What is typed lands in the sheet's draft, and the checks
 * on that draft decide the warnings and whether Save is enabled. Saves and deletes become counted
 * calls on the fake's publicationOperation, which a test can hold back and give a result. Answers
 * arrive through the event loop, hence the QTRY checks, and end in two callbacks: one collects the
 * finishing message, the other counts cancels.
 */
#include "KorvaneFormField.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLook.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationNote.h"
#include "KorvaneSettingRow.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The backend is a parameter because the profile warning depends on it: tsnet profiles pass, a
// tailscaled one is refused.
KorvaneProfile editorProfile(const QString& name, const QString& displayName, const QString& backend)
{
    KorvaneProfile profile = KorvaneStoreTestData::profile(name, true, u"Running"_s, displayName);
    profile.backend = backend;
    return profile;
}

// Target and state are the same for every publication made here, so two of them differ just by
// name, profile, port and reach.
KorvanePublication editorPublication(const QString& name, const QString& profile, qint64 port,
                                     const QString& reach = u"tailnet"_s)
{
    KorvanePublication p = KorvaneStoreTestData::publication(name, u"listening"_s);
    p.profile = profile;
    p.target = u"127.0.0.1:8080"_s;
    p.port = port;
    p.reach = reach;
    return p;
}

// A store on fakes with three profiles (two on tsnet) and two publications of "work".
struct EditorFixture {
    KorvaneStoreFakes::Harness harness;
    QWidget owner;
    int cancels = 0;
    QStringList finished;
    // Turns null when the sheet is deleted, so a test may delete the sheet itself and the
    // destructor's delete then does nothing.
    QPointer<KorvanePublicationEditorSheet> sheet;

    EditorFixture()
    {
        harness.build();
        harness.api->serveOnline(
            {editorProfile(u"work"_s, u"Work"_s, u"tsnet"_s), editorProfile(u"lab"_s, u"Lab"_s, u"tsnet"_s),
             editorProfile(u"corp"_s, u"Corp VPN"_s, u"tailscaled"_s)},
            {},
            {editorPublication(u"docs"_s, u"work"_s, 443), editorPublication(u"api"_s, u"work"_s, 8443),
             editorPublication(u"demo"_s, u"lab"_s, 9000, u"funnel"_s)});
        // Runs the event loop until the refresh has finished, so the lists are filled before a
        // sheet is opened; openEdit() searches them.
        QCoro::waitFor(harness.store->refresh());
        owner.show();
    }
    ~EditorFixture()
    {
        // The sheet was given a reference to the store, so it goes before the store does. Events
        // still queued are then delivered while the harness and the owner exist.
        delete sheet.data();
        harness.store.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    KorvanePublicationEditorSheet& open(const KorvanePublicationDraft& draft)
    {
        // Both callbacks capture the fixture, so it has to outlive the sheet; the destructor above
        // sees to that by deleting the sheet first.
        sheet = new KorvanePublicationEditorSheet(
            *harness.store, draft, [this](const QString& message) { finished.append(message); },
            [this] { ++cancels; }, &owner);
        sheet->open();
        return *sheet;
    }
    KorvanePublicationEditorSheet& openAdd(const QString& profile = u"work"_s)
    {
        KorvanePublicationDraft draft;
        draft.profile = profile;
        return open(draft);
    }
    KorvanePublicationEditorSheet& openEdit(const QString& name)
    {
        // The draft is made from the publication the store loaded, not from a fresh copy, so it
        // starts equal to what the sheet compares it with.
        for (const KorvanePublication& p : harness.store->publications()) {
            if (p.name == name)
                return open(KorvanePublicationDraft(p));
        }
        // Ends the process, so a misspelt name stops the run here and no return value is needed.
        qFatal("no publication %s", qPrintable(name));
    }

    template <typename T>
    T* find(const QString& name) const
    {
        return sheet->findChild<T*>(name);
    }
    QLineEdit* field(const QString& name) const
    {
        // The object name belongs to the form field around the line edit, so the edit is reached
        // through editor(). The name given is the part after "publicationEditor." and must be that
        // of an existing field.
        return qobject_cast<QLineEdit*>(find<KorvaneFormField>(u"publicationEditor."_s + name)->editor());
    }
    void type(const QString& name, const QString& text) const
    {
        QLineEdit* edit = field(name);
        // Selecting first makes the typed text replace the old one instead of joining it. An empty
        // text has no keys to send, so one Backspace removes the selection.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    // The warning's text when it is shown, else none.
    std::optional<QString> warning(const QString& name) const
    {
        auto* note = find<KorvanePublicationNote>(u"publicationEditor."_s + name);
        // Visibility is asked relative to the sheet, so the answer does not depend on whether the
        // window itself is on screen.
        if (!note->isVisibleTo(sheet))
            return std::nullopt;
        return note->text();
    }
    // Null when the sheet has no such button, which the test for the missing Delete relies on.
    QPushButton* button(const QString& name) const { return find<QPushButton>(u"publicationEditor."_s + name); }
    static QPushButton* dialogButton(QMessageBox* box, const QString& text)
    {
        // Found by its text because the order of a message box's buttons depends on the platform
        // style.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == text)
                return qobject_cast<QPushButton*>(b);
        }
        return nullptr;
    }
};

using Warning = std::optional<QString>;

} // namespace

// Test columns carry their values as meta types, so this type has to be declared as one, and the
// macro must stand outside any namespace.
Q_DECLARE_METATYPE(Warning)

class tst_KorvanePublicationEditorSheet : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void warningsUnderTheirFields_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("port");
        QTest::addColumn<Warning>("profileWarning");
        QTest::addColumn<Warning>("nameWarning");
        // For the target just the presence of a warning is compared, not its sentence.
        QTest::addColumn<bool>("targetWarning");
        QTest::addColumn<Warning>("portWarning");
        QTest::addColumn<bool>("canSave");

        const QString badName = u"Lowercase letters, numbers, hyphen, or underscore only."_s;
        const QString badPort = u"Tailnet port must be a number between 1 and 65535."_s;
        const Warning none;
        QTest::newRow("valid") << u"work"_s << u"web"_s << u"127.0.0.1:3000"_s << u"8080"_s << none << none << false
                               << none << true;
        // Save and the warnings are separate results: a form not yet filled in cannot be saved,
        // but it does not complain either.
        QTest::newRow("empty fields: no warning, no save")
            << u"work"_s << QString() << QString() << QString() << none << none << false << none << false;
        QTest::newRow("name with a space") << u"work"_s << u"web server"_s << u"127.0.0.1:3000"_s << u"8080"_s << none
                                           << Warning(badName) << false << none << false;
        // "  Docs " is trimmed and lower-cased to "docs", which the fixture already holds, and the
        // warning quotes that form.
        QTest::newRow("name taken apart from case and spaces")
            << u"work"_s << u"  Docs "_s << u"127.0.0.1:3000"_s << u"8080"_s << none
            << Warning(u"A publication named \"docs\" already exists."_s) << false << none << false;
        QTest::newRow("LAN address") << u"work"_s << u"web"_s << u"192.168.1.20:8080"_s << u"8080"_s << none << none
                                     << true << none << false;
        // Zero is a number, but one below the range of 1 to 65535; 70000 in the next row lies
        // above it.
        QTest::newRow("port 0") << u"work"_s << u"web"_s << u"127.0.0.1:3000"_s << u"0"_s << none << none << false
                                << Warning(badPort) << false;
        QTest::newRow("port 70000") << u"work"_s << u"web"_s << u"127.0.0.1:3000"_s << u"70000"_s << none << none
                                    << false << Warning(badPort) << false;
        // The second character is the letter o. A leading digit is not enough: the whole text has
        // to be a number.
        QTest::newRow("port with letters") << u"work"_s << u"web"_s << u"127.0.0.1:3000"_s << u"8o"_s << none << none
                                           << false << Warning(badPort) << false;
        // " 443 " counts as 443 once trimmed, and "docs" holds that port on "work".
        QTest::newRow("port used on the same profile")
            << u"work"_s << u"web"_s << u"127.0.0.1:3000"_s << u" 443 "_s << none << none << false
            << Warning(u"Publication \"docs\" already uses port 443 on profile \"work\"."_s) << false;
        // Ports clash per profile: 443 is taken on "work" and free on "lab". The row also shows
        // that localhost is accepted as a target.
        QTest::newRow("same port on another profile")
            << u"lab"_s << u"web"_s << u"localhost:3000"_s << u"443"_s << none << none << false << none << true;
        // The sentence uses the display name "Corp VPN", not the profile's name "corp".
        QTest::newRow("profile on the tailscaled backend")
            << u"corp"_s << u"web"_s << u"127.0.0.1:3000"_s << u"8080"_s
            << Warning(u"Profile Corp VPN runs on the tailscaled backend. Publications need backend: tsnet \u2014 set it "
                       "on that profile first. Switching backends means signing that profile in again, because the two "
                       "backends do not share state."_s)
            << none << false << none << false;
        QTest::newRow("profile gone") << u"gone"_s << u"web"_s << u"127.0.0.1:3000"_s << u"8080"_s
                                      << Warning(u"That profile is no longer in the configuration. Choose an existing "
                                                 "profile."_s)
                                      << none << false << none << false;
    }
    void warningsUnderTheirFields()
    {
        QFETCH(QString, profile);
        QFETCH(QString, name);
        QFETCH(QString, target);
        QFETCH(QString, port);
        QFETCH(Warning, profileWarning);
        QFETCH(Warning, nameWarning);
        QFETCH(bool, targetWarning);
        QFETCH(Warning, portWarning);
        QFETCH(bool, canSave);

        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openAdd(profile);
        fixture.type(u"name"_s, name);
        fixture.type(u"target"_s, target);
        fixture.type(u"port"_s, port);
        // The draft keeps the text exactly as typed, outer spaces included, so trimming belongs to
        // the checks and not to the input.
        QCOMPARE(sheet.draft().name, name);
        QCOMPARE(sheet.draft().port, port);
        QCOMPARE(fixture.warning(u"profileWarning"_s), profileWarning);
        QCOMPARE(fixture.warning(u"nameWarning"_s), nameWarning);
        QCOMPARE(fixture.warning(u"targetWarning"_s).has_value(), targetWarning);
        QCOMPARE(fixture.warning(u"portWarning"_s), portWarning);
        QCOMPARE(fixture.button(u"save"_s)->isEnabled(), canSave);
        // Nothing is sent while a check fails.
        sheet.save();
        // save() is called directly, past the disabled button, so it must make the checks itself.
        // The count is read with no event loop turn in between, so a valid draft has to reach the
        // API before save() returns.
        QCOMPARE(fixture.harness.api->publicationOperation.calls, canSave ? 1 : 0);
    }

    void noTsnetProfileAtAll()
    {
        EditorFixture fixture;
        fixture.harness.api->serveOnline({editorProfile(u"corp"_s, u"Corp VPN"_s, u"tailscaled"_s)});
        // The new list has to be in the store before the sheet opens, so that it never sees a
        // tsnet profile.
        QCoro::waitFor(fixture.harness.store->refresh());
        KorvanePublicationEditorSheet& sheet = fixture.openAdd(QString());
        fixture.type(u"name"_s, u"web"_s);
        fixture.type(u"target"_s, u"127.0.0.1:3000"_s);
        fixture.type(u"port"_s, u"8080"_s);
        // With no profile that could be chosen, the sentence speaks of all profiles rather than
        // one. The other fields are valid, so the profile alone blocks the save.
        QCOMPARE(fixture.warning(u"profileWarning"_s),
                 Warning(u"No profile uses the tsnet backend. Publications need backend: tsnet, and switching a "
                         "profile's backend means signing that profile in again."_s));
        QVERIFY(!sheet.canSave());
    }

    void theWarningsFollowTheStore()
    {
        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openAdd();
        fixture.type(u"name"_s, u"web"_s);
        fixture.type(u"target"_s, u"127.0.0.1:3000"_s);
        fixture.type(u"port"_s, u"8080"_s);
        QVERIFY(sheet.canSave());
        // A publication saved elsewhere takes the name.
        QList<KorvanePublication> list = fixture.harness.store->publications();
        // Port 1 on "lab" clashes with nothing in the form, which has 8080 on "work", so the name
        // is the sole conflict.
        list.append(editorPublication(u"web"_s, u"lab"_s, 1));
        KorvaneStoreTestAccess::publishPublicationsFromOperation(*fixture.harness.store, list);
        QTRY_COMPARE(fixture.warning(u"nameWarning"_s), Warning(u"A publication named \"web\" already exists."_s));
        QVERIFY(!fixture.button(u"save"_s)->isEnabled());
    }

    void discardIsAskedOnlyForAChangedDraft()
    {
        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openAdd();
        // Untouched: Cancel closes at once.
        fixture.button(u"cancel"_s)->click();
        // The callback here just counts and the sheet stays open, so one sheet can be cancelled
        // several times in this test.
        QCOMPARE(fixture.cancels, 1);
        QVERIFY(!sheet.discardDialog());
        // Typed and removed again: the same content as at the start.
        fixture.type(u"name"_s, u"w"_s);
        fixture.type(u"name"_s, QString());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(fixture.cancels, 2);
        QVERIFY(!sheet.discardDialog());

        fixture.type(u"name"_s, u"web"_s);
        fixture.button(u"cancel"_s)->click();
        // The count stays at 2 because asking is not yet cancelling; the callback waits for the
        // user's answer.
        QCOMPARE(fixture.cancels, 2);
        QMessageBox* box = sheet.discardDialog();
        QVERIFY(box);
        QCOMPARE(box->text(), u"Discard your changes?"_s);
        QCOMPARE(box->informativeText(),
                 u"The edits to this publication have not been saved, and leaving now loses them."_s);
        EditorFixture::dialogButton(box, u"Keep Editing"_s)->click();
        QCOMPARE(fixture.cancels, 2);
        // The box goes away through the event loop, and it must be gone before the next question,
        // or the lookup below could return the old one.
        QTRY_VERIFY(!sheet.discardDialog());
        QCOMPARE(sheet.draft().name, u"web"_s);
        // The window's close button asks too.
        sheet.close();
        // The close is refused while the question stands; hiding the sheet here would lose the
        // edits unasked.
        QVERIFY(sheet.isVisible());
        box = sheet.discardDialog();
        QVERIFY(box);
        EditorFixture::dialogButton(box, u"Discard"_s)->click();
        QCOMPARE(fixture.cancels, 3);
    }

    void editModeCountsOnlyRealChanges()
    {
        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openEdit(u"docs"_s);
        QCOMPARE(fixture.button(u"save"_s)->text(), u"Save Changes"_s);
        QVERIFY(!fixture.button(u"save"_s)->isEnabled());
        // Spaces around the texts are no change.
        fixture.type(u"name"_s, u" docs "_s);
        // "443 " still means port 443, so the port is compared by its trimmed text, as the name
        // is.
        fixture.type(u"port"_s, u"443 "_s);
        QVERIFY(!fixture.button(u"save"_s)->isEnabled());
        // Cancel uses the same comparison as Save: with no real change it neither asks nor keeps
        // the sheet.
        sheet.cancel();
        QCOMPARE(fixture.cancels, 1);
        QVERIFY(!sheet.discardDialog());
        // HTTPS is one.
        KorvaneSwitch* https = fixture.find<KorvaneSettingRow>(u"publicationEditor.https"_s)->toggle();
        QTest::mouseClick(https, Qt::LeftButton);
        QVERIFY(sheet.draft().tls);
        // The draft changes with the click, while the knob may take a few turns of the event loop
        // to arrive at 1.0.
        QTRY_COMPARE(https->knobPosition(), 1.0);
        QVERIFY(fixture.button(u"save"_s)->isEnabled());
        sheet.cancel();
        QVERIFY(sheet.discardDialog());
        // An existing publication is named in the question; for a new one the sentence says "this
        // publication".
        QCOMPARE(sheet.discardDialog()->informativeText(),
                 u"The edits to docs have not been saved, and leaving now loses them."_s);
        QCOMPARE(fixture.cancels, 1);
    }

    // Another client changes the publication while the user edits it: the fields the user left
    // show what the service holds, the user's own stays, and the notice names what changed; a
    // publication of that name with another profile and local service is gone, and a save of the
    // sheet writes nothing.
    void followsTheServiceWhileEdited()
    {
        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openEdit(u"docs"_s);
        fixture.type(u"name"_s, u"handbook"_s);
        QVERIFY(sheet.changeNotice().isEmpty());
        const QList<KorvaneProfile> profiles{editorProfile(u"work"_s, u"Work"_s, u"tsnet"_s),
                                             editorProfile(u"lab"_s, u"Lab"_s, u"tsnet"_s)};
        // Differs from the loaded "docs" in its port alone, 443 to 4443, so the notice should list
        // one field.
        KorvanePublication docs = editorPublication(u"docs"_s, u"work"_s, 4443);
        fixture.harness.api->serveOnline(profiles, {}, {docs, editorPublication(u"api"_s, u"work"_s, 8443)});
        QCoro::waitFor(fixture.harness.store->refresh());
        QTRY_COMPARE(fixture.field(u"port"_s)->text(), u"4443"_s);
        // The name was edited here, so the refresh must leave it, while the untouched port takes
        // the new value.
        QCOMPARE(fixture.field(u"name"_s)->text(), u"handbook"_s);
        QCOMPARE(sheet.changeNotice(), u"Changed elsewhere while you were editing: Tailnet port. The form shows the "
                                        "new values; your changes stay."_s);

        // The name is still "docs", but with both profile and target different the sheet no longer
        // takes it for the publication it opened.
        docs.profile = u"lab"_s;
        docs.target = u"127.0.0.1:9090"_s;
        fixture.harness.api->serveOnline(profiles, {}, {docs, editorPublication(u"api"_s, u"work"_s, 8443)});
        QCoro::waitFor(fixture.harness.store->refresh());
        const QString gone = u"\u201Cdocs\u201D is no longer in Korvane's configuration: it was deleted or renamed "
                             "elsewhere."_s;
        QTRY_COMPARE(sheet.changeNotice(), gone);
        QCOMPARE(sheet.draft().profile, u"work"_s);
        // Save stays enabled although the original is gone. The refusal comes inside save(), which
        // puts the notice plus "Nothing was saved." in the error and makes no call.
        QVERIFY(fixture.button(u"save"_s)->isEnabled());
        sheet.save();
        QTRY_VERIFY(!sheet.isBusy());
        QCOMPARE(sheet.errorMessage(), gone + u" Nothing was saved."_s);
        QCOMPARE(fixture.harness.api->publicationOperation.calls, 0);
    }

    void funnelCanBeSwitchedBackToTheTailnet()
    {
        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openEdit(u"demo"_s);
        QWidget* notice = fixture.find<QWidget>(u"publicationEditor.reachNotice"_s);
        QVERIFY(notice->isVisibleTo(&sheet));
        QVERIFY(!fixture.button(u"save"_s)->isEnabled());
        fixture.button(u"tailnetOnly"_s)->click();
        // The button changes the draft, so the notice goes and the switch from funnel to tailnet
        // counts as an edit worth saving.
        QCOMPARE(sheet.draft().reach, KorvanePublicationReach::tailnet);
        QVERIFY(!notice->isVisibleTo(&sheet));
        QVERIFY(fixture.button(u"save"_s)->isEnabled());
    }

    void addModeHasNoDelete()
    {
        EditorFixture fixture;
        fixture.openAdd();
        QVERIFY(!fixture.button(u"delete"_s));
        QCOMPARE(fixture.button(u"save"_s)->text(), u"Add Publication"_s);
    }

    void whileSavingTheSheetCannotBeLeft()
    {
        EditorFixture fixture;
        auto& operation = fixture.harness.api->publicationOperation;
        // A held call is counted at once but answered at release(), which keeps the sheet busy for
        // as long as the checks below need.
        operation.hold = true;
        KorvanePublicationEditorSheet& sheet = fixture.openEdit(u"docs"_s);
        fixture.type(u"port"_s, u"444"_s);
        QTest::mouseClick(fixture.button(u"save"_s), Qt::LeftButton);
        QVERIFY(sheet.isBusy());
        QCOMPARE(operation.calls, 1);
        QVERIFY(!fixture.button(u"save"_s)->isEnabled());
        QVERIFY(!fixture.button(u"cancel"_s)->isEnabled());
        QVERIFY(!fixture.button(u"delete"_s)->isEnabled());
        // Escape, the window's close and a direct reject() are separate ways out, and each has to
        // be blocked: leaving now would drop the answer of a save already sent.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        sheet.close();
        sheet.reject();
        QVERIFY(sheet.isVisible());
        QVERIFY(!sheet.discardDialog());
        QCOMPARE(fixture.cancels, 0);

        // The service refuses: the sentence shows at the bottom and the form stays as it was.
        operation.release();
        QTRY_VERIFY(!sheet.isBusy());
        QCOMPARE(fixture.warning(u"error"_s),
                 Warning(u"The Korvane service is not running, so the publication was not saved."_s));
        QCOMPARE(sheet.draft().port, u"444"_s);
        QVERIFY(fixture.finished.isEmpty());
        // A second attempt removes the old sentence as it starts.
        operation.result = QList<KorvanePublication>{editorPublication(u"docs"_s, u"work"_s, 444)};
        QTest::mouseClick(fixture.button(u"save"_s), Qt::LeftButton);
        QVERIFY(sheet.isBusy());
        // An empty Warning means that the note is hidden, and this is checked while the second
        // call is still held.
        QCOMPARE(fixture.warning(u"error"_s), Warning());
        operation.release();
        QTRY_COMPARE(fixture.finished, QStringList{u"Publication saved."_s});
        QVERIFY(!sheet.isBusy());
    }

    void anAnswerForAGoneSheetChangesNothing()
    {
        EditorFixture fixture;
        auto& operation = fixture.harness.api->publicationOperation;
        operation.hold = true;
        // The answer is a success, so if it still reached the deleted sheet's callback, a message
        // would show up in finished.
        operation.result = QList<KorvanePublication>{};
        fixture.openAdd();
        fixture.type(u"name"_s, u"web"_s);
        fixture.type(u"target"_s, u"127.0.0.1:3000"_s);
        fixture.type(u"port"_s, u"8080"_s);
        fixture.button(u"save"_s)->click();
        delete fixture.sheet.data();
        operation.release();
        // There is no event to wait for when nothing should happen, so the loop just gets a few
        // turns to deliver a stray answer.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(fixture.finished.isEmpty());
        QCOMPARE(fixture.cancels, 0);
    }

    void deleteUsesTheOriginalName()
    {
        EditorFixture fixture;
        auto& operation = fixture.harness.api->publicationOperation;
        operation.result = QList<KorvanePublication>{};
        KorvanePublicationEditorSheet& sheet = fixture.openEdit(u"docs"_s);
        fixture.type(u"name"_s, u"renamed"_s);
        fixture.button(u"delete"_s)->click();
        QMessageBox* box = sheet.deleteDialog();
        QVERIFY(box);
        // The field now reads "renamed", but the question names the stored publication, the one
        // the service knows.
        QCOMPARE(box->text(), u"Delete publication \"docs\"?"_s);
        QCOMPARE(box->informativeText(), u"Anyone on that tailnet using its address will lose the connection."_s);
        // Dismissed: nothing happens.
        EditorFixture::dialogButton(box, u"Cancel"_s)->click();
        QCOMPARE(operation.calls, 0);
        // Waits for the first box to go, so that the next lookup finds the second box and not the
        // dismissed one.
        QTRY_VERIFY(!sheet.deleteDialog());
        fixture.button(u"delete"_s)->click();
        EditorFixture::dialogButton(sheet.deleteDialog(), u"Delete Publication"_s)->click();
        QTRY_COMPARE(fixture.finished, QStringList{u"Publication deleted."_s});
        QCOMPARE(operation.calls, 1);
    }

    void serviceNotOnline()
    {
        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openEdit(u"docs"_s);
        // A real change enables Save first, so that its being disabled later can be put down to
        // the service state.
        fixture.type(u"port"_s, u"444"_s);
        QVERIFY(fixture.button(u"save"_s)->isEnabled());
        KorvaneStoreTestAccess::setServiceState(*fixture.harness.store, KorvaneServiceState::offline());
        QTRY_VERIFY(fixture.warning(u"serviceNotice"_s).has_value());
        QCOMPARE(*fixture.warning(u"serviceNotice"_s),
                 u"Start the Korvane service to add or edit publications \u2014 the configuration is read and written "
                 "through it."_s);
        QVERIFY(!fixture.button(u"save"_s)->isEnabled());
        QVERIFY(!fixture.button(u"delete"_s)->isEnabled());
        // Typing and leaving remain possible offline: what is blocked is what needs the service,
        // saving and deleting.
        QVERIFY(fixture.field(u"name"_s)->isEnabled());
        QVERIFY(fixture.button(u"cancel"_s)->isEnabled());
        Q_UNUSED(sheet);
    }

    void keyboardStaysOnTheChangedFieldThroughAFailedSave_data()
    {
        QTest::addColumn<bool>("clicked");
        QTest::newRow("Space on Save") << false;
        QTest::newRow("Save clicked") << true;
    }

    // The port changed and saved, and the service refuses: Save is disabled while the save runs,
    // and the keyboard stays on the port field, not on whatever came after Save in the sheet.
    void keyboardStaysOnTheChangedFieldThroughAFailedSave()
    {
        QFETCH(bool, clicked);
        korvaneKeepKeyboardPlace();
        KorvaneLook::showFocus();
        // Switches the focus marks off again however the test ends, since a failed check returns
        // early.
        const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
        EditorFixture fixture;
        KorvanePublicationEditorSheet& sheet = fixture.openEdit(u"docs"_s);
        // A widget in an inactive window does not become the application's focus widget, so the
        // focus checks below need this one active.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QLineEdit* port = fixture.field(u"port"_s);
        port->setFocus(Qt::TabFocusReason);
        fixture.type(u"port"_s, u"444"_s);
        QPushButton* save = fixture.button(u"save"_s);
        QTRY_VERIFY(save->isEnabled());
        if (clicked) {
            QTest::mouseClick(save, Qt::LeftButton);
        } else {
            // Tabs from wherever the keyboard is until Save has it. The limit of 30 stops the walk
            // if Save is not in the chain, and the comparison after it then fails.
            for (int tab = 0; tab < 30 && QApplication::focusWidget() != save; ++tab)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), save);
            QTest::keyClick(save, Qt::Key_Space);
        }
        QTRY_VERIFY(!sheet.isBusy());
        // Shows that the save was really refused; after a success the focus check would be testing
        // another case.
        QVERIFY(fixture.warning(u"error"_s).has_value());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), port);
        const auto* mark = sheet.findChild<QWidget*>(u"korvane.focusMark"_s);
        // The mark has to be a child of the port field, so the visible mark and the actual
        // keyboard focus agree.
        QVERIFY(mark && mark->isVisible() && mark->parentWidget() == port);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvanePublicationEditorSheet)
#include "tst_KorvanePublicationEditorSheet.moc"

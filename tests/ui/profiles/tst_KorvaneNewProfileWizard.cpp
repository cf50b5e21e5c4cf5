// The new-connection wizard on the store fakes, in virtual time: the form's notes and its
// "Continue" rule, the login attempts and their timing, the stages' keys and sizes, and the
// presenter's rule of bringing back or replacing its panel.

#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneNewProfileModalView.h"
#include "KorvaneNewProfileNotes.h"
#include "KorvaneNewProfilePresenter.h"
#include "KorvanePanel.h"
#include "KorvaneProfileAppearancePicker.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTestMain.h"
#include "KorvaneUrlOpener.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;
using Kind = KorvaneNewProfileStage::Kind;

namespace {

// The rows for malformed names compare the note with this text character for character, so a
// change of wording in the form has to be made here too.
const QString nameRule = u"Profile name must be lowercase letters, numbers, hyphen, or underscore, start with a letter or number, and be at most 63 characters."_s;

// Two configured profiles: "work" ("Work", work.example.ts.net) and "lab" (no display name,
// stored with a leading dot).
KorvaneEditableConfig wizardConfig()
{
    // The number of profiles matters as well as their content: with two configured, a new wizard
    // proposes "tailnet3", and the login answers and the stage checks below are written for that
    // name. Adding a third profile here would shift all of them.
    KorvaneEditableConfig config = KorvaneEditableConfig::emptyForFirstProfile();
    KorvaneEditableProfile work;
    work.displayName = u"Work"_s;
    work.suffixes = {u"work.example.ts.net"_s};
    config.profiles.insert(u"work"_s, work);
    KorvaneEditableProfile lab;
    // The leading dot makes the stored suffix differ from what a user would type, so a match on
    // "lab.example.ts.net" shows that stored suffixes are normalised as well as typed ones.
    lab.suffixes = {u".lab.example.ts.net"_s};
    config.profiles.insert(u"lab"_s, lab);
    return config;
}

// The arguments give the three outcomes the wizard tells apart. With ok true the login is
// complete. With ok false and a URL the user has to approve it. With ok false and no URL the
// attempt failed and another may follow.
KorvaneProfileAction loginAnswer(bool ok, const QString& url = {}, const QString& error = {})
{
    KorvaneProfileAction action;
    action.profile = u"tailnet3"_s;
    action.action = u"login"_s;
    action.ok = ok;
    action.error = error;
    action.structuredAuthURL = url;
    return action;
}

// A store on the fakes that has read wizardConfig(), saves and restarts successfully, and the
// wizard's presenter.
struct WizardFixture {
    Harness harness;
    std::unique_ptr<KorvaneNewProfilePresenter> presenter = std::make_unique<KorvaneNewProfilePresenter>();

    // The config answer has to be in place before refresh() reads it, since the draft's default
    // name and the conflict notes come from the store's document. The login answer defaults to a
    // refusal, so a test that wants a login to start or complete has to replace it.
    WizardFixture()
    {
        harness.api->serveOnline();
        harness.api->editableConfig.result = wizardConfig();
        harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
        harness.api->loginEndpoint.result = loginAnswer(false, {}, u"not up"_s);
        harness.build();
        QCoro::waitFor(harness.store->refresh());
    }
    // The presenter goes first because its wizard was opened on the store. Widgets that were only
    // scheduled for deletion are then destroyed here, not in the event loop of a later test.
    ~WizardFixture()
    {
        presenter.reset();
        harness.store.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    KorvaneStore& store() { return *harness.store; }
    // Whether this gives a new wizard or the one already open is the presenter's decision, so
    // tests compare the returned pointer with an earlier one to tell the two cases apart.
    KorvaneNewProfileModalView* open()
    {
        presenter->present(store());
        return presenter->view();
    }
    // This is a running total for the fixture. After a first round of three attempts, the first
    // attempt of a retry therefore reads as 4.
    int logins() const { return harness.api->loginEndpoint.calls; }
};

// QAbstractButton::click() does nothing on a disabled button, so without the enabled check a test
// would carry on as if the press had happened and fail later in a less obvious place.
void click(QWidget* root, const QString& objectName)
{
    auto* button = root ? root->findChild<QAbstractButton*>(objectName) : nullptr;
    QVERIFY2(button, qPrintable(objectName));
    QVERIFY2(button->isEnabled(), qPrintable(objectName));
    button->click();
}

// A hidden label reads as an empty string, the same as a missing one, so tests state "no note" by
// comparing with QString(). isVisibleTo(view) asks whether the label would show if the view did,
// so the result does not depend on the window being on screen.
QString noteText(QWidget* view, const QString& objectName)
{
    auto* label = view->findChild<KorvaneLabel*>(objectName);
    return label && label->isVisibleTo(view) ? label->plainText() : QString();
}

// The suffix input is a type of its own and not a KorvaneFormField, hence the two lookups for the
// inner editor. The old content is cleared first, so the text replaces a default such as
// "tailnet3" and is not added to it, and it then arrives as key presses, the way a user enters it.
void typeInto(QWidget* view, const QString& field, const QString& text)
{
    QWidget* editor = nullptr;
    if (auto* form = view->findChild<KorvaneFormField*>(field))
        editor = form->editor();
    else if (auto* suffixes = view->findChild<KorvaneSuffixTokenField*>(field))
        editor = suffixes->editor();
    QVERIFY2(editor, qPrintable(field));
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->clear();
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(editor))
        multi->clear();
    QTest::keyClicks(editor, text);
}

} // namespace

// The tests move time in two ways. Harness::advance() and advanceToNextDeadline() move the store's
// virtual clock, which covers saving, restarting and the gaps between logins. The QTRY macros spin
// the real event loop, which is what lets closed panels be deleted and queued updates arrive.
class tst_KorvaneNewProfileWizard : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row. The launchers set by the tests capture
    // local lists by reference, so they must be taken out before another test can open a URL.
    void cleanup()
    {
        KorvaneUrlOpener::setLauncher({});
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // An empty nameNote or suffixNote means that no note is expected. For hostname and backend
    // only the presence of a note is checked, so their wording can change without touching these
    // rows.
    void notesAndContinue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffixes");
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("tailscaledAvailable");
        QTest::addColumn<bool>("configLoaded");
        QTest::addColumn<QString>("nameNote");
        QTest::addColumn<QString>("suffixNote");
        QTest::addColumn<bool>("hostnameNote");
        QTest::addColumn<bool>("backendNote");
        QTest::addColumn<bool>("canContinue");

        const QString plain = u"new.example.ts.net"_s;
        const QString workTaken = u"This tailnet suffix is already used by \u201CWork\u201D."_s;
        // The explicit reference return type makes the chained << fill the row that Qt Test holds.
        // A deduced return type would drop the reference and ask for a copy.
        const auto row = [](const char* tag) -> QTestData& { return QTest::newRow(tag); };
        // The suffix here is the parent of both configured suffixes and is still accepted: a
        // conflict needs the same suffix after normalisation, not an overlapping one.
        row("fresh default") << u"tailnet3"_s << u".example.ts.net"_s << QString() << u"tsnet"_s << true << true
                             << QString() << QString() << false << false << true;
        // Continuing is not the same as having no notes. A blank name stops it silently, so an
        // emptied field does not greet the user with an error.
        row("blank name: no note, no continue") << u"  "_s << plain << QString() << u"tsnet"_s << true << true
                                                << QString() << QString() << false << false << false;
        // One name for each way to break the rule: an upper-case letter, a space, a dot, and an
        // underscore or a hyphen in first place. The last two characters are allowed further on in
        // a name.
        for (const char* bad : {"Work", "my net", "a.b", "_lab", "-lab"})
            row(bad) << QString::fromLatin1(bad) << plain << QString() << u"tsnet"_s << true << true << nameRule
                     << QString() << false << false << false;
        // This row and the next pin the length limit from both sides: 64 characters get the note,
        // 63 pass.
        row("64 characters") << QString(64, u'a') << plain << QString() << u"tsnet"_s << true << true << nameRule
                             << QString() << false << false << false;
        row("63 characters") << QString(63, u'a') << plain << QString() << u"tsnet"_s << true << true << QString()
                             << QString() << false << false << true;
        // The name is trimmed before it is looked up and before it is quoted, so " work " is
        // reported as “work” without the spaces.
        row("taken after trimming") << u" work "_s << plain << QString() << u"tsnet"_s << true << true
                                    << u"A profile named \u201Cwork\u201D already exists."_s << QString() << false
                                    << false << false;
        row("taken only in another case") << u"lab1"_s << plain << QString() << u"tsnet"_s << true << true
                                          << QString() << QString() << false << false << true;
        // Name and suffix would both collide with "work", but without a loaded document there is
        // nothing to compare with, so neither note shows and the form may go on.
        row("no document: no conflicts") << u"work"_s << u"work.example.ts.net"_s << QString() << u"tsnet"_s << true
                                         << false << QString() << QString() << false << false << true;
        // The typed text loses its outer spaces, then its leading dots, and is compared in lower
        // case, which gives "work.example.ts.net". The note names the owner by its display name,
        // "Work", not by its key.
        row("suffix dots, case and spaces") << u"mine"_s << u"  ..Work.Example.TS.net "_s << QString() << u"tsnet"_s
                                            << true << true << QString() << workTaken << false << false << false;
        // The text is split at the comma and each part is checked. The first suffix is free, yet
        // the second alone is enough to block the form.
        row("one of several suffixes") << u"mine"_s << u"a.ts.net, work.example.ts.net"_s << QString() << u"tsnet"_s
                                       << true << true << QString() << workTaken << false << false << false;
        // Only leading dots are dropped. The trailing one stays part of the suffix, so this text
        // no longer equals the one stored for "work".
        row("trailing dot is another suffix") << u"mine"_s << u"work.example.ts.net."_s << QString() << u"tsnet"_s
                                              << true << true << QString() << QString() << false << false << true;
        row("stored with a leading dot, owner without display name")
            << u"mine"_s << u"lab.example.ts.net"_s << QString() << u"tsnet"_s << true << true << QString()
            << u"This tailnet suffix is already used by \u201Clab\u201D."_s << false << false << false;
        // Commas and whitespace only separate entries, so this text holds no suffix at all. As
        // with a blank name, the form cannot go on but shows no note.
        row("only separators") << u"mine"_s << u" , \n\t"_s << QString() << u"tsnet"_s << true << true << QString()
                               << QString() << false << false << false;
        row("only dots") << u"mine"_s << u"..."_s << QString() << u"tsnet"_s << true << true << QString() << QString()
                         << false << false << true;
        // The four hostname rows from here cover the edges: 63 characters pass, 64 do not, and a
        // hyphen is refused in first or last place.
        row("hostname 63") << u"mine"_s << plain << QString(63, u'h') << u"tsnet"_s << true << true << QString()
                           << QString() << false << false << true;
        row("hostname 64") << u"mine"_s << plain << QString(64, u'h') << u"tsnet"_s << true << true << QString()
                           << QString() << true << false << false;
        row("hostname leading hyphen") << u"mine"_s << plain << u"-router"_s << u"tsnet"_s << true << true << QString()
                                       << QString() << true << false << false;
        row("hostname trailing hyphen") << u"mine"_s << plain << u"router-"_s << u"tsnet"_s << true << true
                                        << QString() << QString() << true << false << false;
        // A hostname of spaces counts as none given, and the hostname is optional, so it brings no
        // note and does not block the form.
        row("hostname blank after trimming") << u"mine"_s << plain << u"  "_s << u"tsnet"_s << true << true
                                             << QString() << QString() << false << false << true;
        // A missing tailscaled matters only when that backend is chosen. This row and the two
        // after it cover the combinations: chosen and missing, missing but not chosen, chosen and
        // installed.
        row("tailscaled missing") << u"mine"_s << plain << QString() << u"tailscaled"_s << false << true << QString()
                                  << QString() << false << true << false;
        row("tsnet while tailscaled missing") << u"mine"_s << plain << QString() << u"tsnet"_s << false << true
                                              << QString() << QString() << false << false << true;
        row("tailscaled installed") << u"mine"_s << plain << QString() << u"tailscaled"_s << true << true << QString()
                                    << QString() << false << false << true;
    }
    void notesAndContinue()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffixes);
        QFETCH(QString, hostname);
        QFETCH(QString, backend);
        QFETCH(bool, tailscaledAvailable);
        QFETCH(bool, configLoaded);
        QFETCH(QString, nameNote);
        QFETCH(QString, suffixNote);
        QFETCH(bool, hostnameNote);
        QFETCH(bool, backendNote);
        QFETCH(bool, canContinue);

        // Only the four fields under test are overwritten. The rest keep the defaults of a fresh
        // draft, so a refusal can be traced to the row's own values.
        KorvaneProfileDraft draft = KorvaneProfileDraft::empty(3);
        draft.name = name;
        draft.suffixesText = suffixes;
        draft.hostname = hostname;
        draft.backend = backend;
        // An absent config stands for a store that has not read its document yet, which differs
        // from a document without profiles.
        const std::optional<KorvaneEditableConfig> config =
            configLoaded ? std::optional(wizardConfig()) : std::nullopt;
        const KorvaneEnvironment environment{tailscaledAvailable, u"tailscaled"_s};
        // The notes are optional strings. value_or() turns "no note" into the empty string that
        // the data rows use for it.
        QCOMPARE(KorvaneNewProfileNotes::nameNote(draft, config).value_or(QString()), nameNote);
        QCOMPARE(KorvaneNewProfileNotes::suffixNote(draft, config).value_or(QString()), suffixNote);
        QCOMPARE(KorvaneNewProfileNotes::hostnameNote(draft).has_value(), hostnameNote);
        QCOMPARE(KorvaneNewProfileNotes::backendNote(draft, environment).has_value(), backendNote);
        QCOMPARE(KorvaneNewProfileNotes::canContinue(draft, config, environment), canContinue);
    }

    // Follows one wizard from typing to closing. The later steps change the store under an open
    // form, to show that notes and the "Continue" button react without another key press.
    void formEditsTheDraftAndFollowsTheStore()
    {
        WizardFixture fixture;
        QPointer<KorvaneNewProfileModalView> view = fixture.open();
        QCOMPARE(view->draft().name, u"tailnet3"_s);
        QVERIFY(view->findChild<QPushButton*>(u"newProfile.continue"_s)->isEnabled());

        typeInto(view, u"newProfile.name"_s, u"work"_s);
        QCOMPARE(view->draft().name, u"work"_s);
        QCOMPARE(noteText(view, u"newProfile.nameNote"_s), u"A profile named \u201Cwork\u201D already exists."_s);
        QVERIFY(!view->findChild<QPushButton*>(u"newProfile.continue"_s)->isEnabled());
        typeInto(view, u"newProfile.name"_s, u"home"_s);
        QCOMPARE(noteText(view, u"newProfile.nameNote"_s), QString());
        typeInto(view, u"newProfile.displayName"_s, u"Home"_s);
        typeInto(view, u"newProfile.suffixes"_s, u"home.ts.net"_s);
        typeInto(view, u"newProfile.routes"_s, u"10.0.0.0/8"_s);
        typeInto(view, u"newProfile.hostname"_s, u"home-router"_s);
        // One click flips each box. The checks below expect matchRoot off and acceptRoutes on, so
        // they also pin the defaults, which are the reverse.
        view->findChild<QCheckBox*>(u"newProfile.matchRoot"_s)->click();
        view->findChild<QCheckBox*>(u"newProfile.acceptRoutes"_s)->click();
        click(view, u"appearance.icon:house.fill"_s);
        click(view, u"appearance.color:blue"_s);
        const KorvaneProfileDraft draft = view->draft();
        QCOMPARE(draft.displayName, u"Home"_s);
        QCOMPARE(draft.suffixesText, u"home.ts.net"_s);
        QCOMPARE(draft.ipRoutesText, u"10.0.0.0/8"_s);
        QCOMPARE(draft.hostname, u"home-router"_s);
        QVERIFY(!draft.matchRoot);
        QVERIFY(draft.acceptRoutes);
        QCOMPARE(draft.icon, u"house.fill"_s);
        QCOMPARE(draft.color, u"blue"_s);

        // The backend note follows the service's report as it arrives, and the segments.
        click(view, u"newProfile.backend:tailscaled"_s);
        QCOMPARE(view->draft().backend, u"tailscaled"_s);
        QCOMPARE(noteText(view, u"newProfile.backendNote"_s), QString());
        // Changing the fake's answer has no effect by itself. The store learns of it at the next
        // refresh(), and the note is polled because the view may follow in a later turn of the
        // event loop.
        fixture.harness.api->environment.result = KorvaneEnvironment{false, u"tailscaled"_s};
        QCoro::waitFor(fixture.store().refresh());
        QTRY_COMPARE(noteText(view, u"newProfile.backendNote"_s),
                     u"tailscaled isn't installed. Switch to tsnet, or install tailscaled."_s);
        QVERIFY(!view->canContinue());
        click(view, u"newProfile.backend:tsnet"_s);
        QCOMPARE(noteText(view, u"newProfile.backendNote"_s), QString());
        QVERIFY(view->canContinue());

        // A profile that appears in the document meanwhile is a conflict at once.
        KorvaneEditableConfig config = wizardConfig();
        // "home" is the name already typed into the form. It was free a moment ago, so only the
        // change of the document can bring the note back.
        config.profiles.insert(u"home"_s, KorvaneEditableProfile{});
        KorvaneStoreTestAccess::setEditableConfig(fixture.store(), config);
        QTRY_COMPARE(noteText(view, u"newProfile.nameNote"_s), u"A profile named \u201Chome\u201D already exists."_s);
        QVERIFY(!view->canContinue());

        // "Cancel" closes the panel.
        click(view, u"newProfile.cancel"_s);
        // Closing deletes the view later, from the event loop. The QPointer turns null only then,
        // which is why the check has to be retried.
        QTRY_VERIFY(!view);
        QVERIFY(!fixture.presenter->panel());
    }

    void loginAttemptsTwoSecondsApart()
    {
        WizardFixture fixture;
        QPointer<KorvaneNewProfileModalView> view = fixture.open();
        QPointer<KorvanePanel> panel = fixture.presenter->panel();
        click(view, u"newProfile.continue"_s);
        // Every deadline in turn, noting the virtual time of each login call.
        QList<KorvaneMonotonicClock::Instant> calls;
        // Lets the work that is ready run without moving the clock, so the save and the restart
        // get going before the first deadline is looked for.
        Harness::settle();
        // Each turn either notes a login call or moves to the next deadline, never both. The call
        // is noted first, so now() still reads the time at which it was made. Deadlines of the
        // restart pass without adding an entry. The loop ends at three calls, when no deadline is
        // left, or after 200 steps, so a wizard that stops trying cannot hang the test.
        for (int step = 0; step < 200 && calls.size() < 3; ++step) {
            if (fixture.logins() > calls.size())
                calls.append(fixture.harness.time->now());
            else if (!fixture.harness.time->advanceToNextDeadline())
                break;
            Harness::settle();
        }
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(1) - calls.at(0), 2s);
        QCOMPARE(calls.at(2) - calls.at(1), 2s);
        // The clock has not moved since the third call, so the wizard gives up as soon as the last
        // attempt fails and does not wait out another two seconds.
        QCOMPARE(view->stage(), KorvaneNewProfileStage::loginPending(u"tailnet3"_s, std::nullopt));
        QCOMPARE(panel->size(), panel->preferredSize());
        QCOMPARE(panel->width(), 460);
        // Ten seconds would leave room for five more attempts at the same pace, so an unchanged
        // count shows that the retrying has stopped.
        fixture.harness.advance(10s);
        QCOMPARE(fixture.logins(), 3);

        // "Retry login" gives three more attempts; this time the second one asks for approval.
        fixture.harness.api->loginEndpoint.queued = {loginAnswer(false, {}, u"not up"_s),
                                                    loginAnswer(false, u"https://login.tailscale.com/a/abc"_s)};
        click(view, u"newProfile.loginPending.confirm"_s);
        // No time passes here, yet the fourth call is made: a retry starts at once, and the
        // two-second gap applies only between its attempts. The refusal just queued keeps the
        // stage at startingLogin.
        fixture.harness.advance(0ms);
        QCOMPARE(fixture.logins(), 4);
        QCOMPARE(view->stage(), KorvaneNewProfileStage::startingLogin());
        fixture.harness.advance(2s);
        QCOMPARE(fixture.logins(), 5);
        QCOMPARE(view->stage().kind, Kind::approve);
        QCOMPARE(view->stage().prompt->authURL, QUrl(u"https://login.tailscale.com/a/abc"_s));
        // The link is held by the wizard's stage alone. Were it set in the store as well, the same
        // approval would be pending in two places.
        QCOMPARE(fixture.store().loginPrompt(), std::nullopt);
        QCOMPARE(panel->size(), panel->preferredSize());
        QCOMPARE(panel->width(), 484);
        fixture.harness.advance(10s);
        QCOMPARE(fixture.logins(), 5);

        // "Cancel" on the card closes the wizard; the profile stays configured.
        click(view, u"loginApproval.cancel"_s);
        QTRY_VERIFY(!panel);
    }

    // Each block has a fixture of its own, because the first wizard ends closed and the second
    // needs a different login answer from the start.
    void loginOutcomesOfTheFirstAttempt()
    {
        // Approval at once: one call, straight to the card; "Open Login Page" opens it and closes.
        {
            WizardFixture fixture;
            QList<QUrl> opened;
            KorvaneUrlOpener::setLauncher([&](const QUrl& url) {
                opened.append(url);
                return true;
            });
            fixture.harness.api->loginEndpoint.result = loginAnswer(false, u"https://login.tailscale.com/a/xyz"_s);
            QPointer<KorvaneNewProfileModalView> view = fixture.open();
            click(view, u"newProfile.continue"_s);
            // One virtual second is enough for the save, the restart and the first login, and is
            // shorter than the gap before a second attempt.
            fixture.harness.advance(1s);
            QCOMPARE(fixture.logins(), 1);
            QCOMPARE(view->stage().kind, Kind::approve);
            click(view, u"loginApproval.open"_s);
            // The desktop answers later; another press meanwhile does not ask again.
            click(view, u"loginApproval.open"_s);
            QCOMPARE(opened, QList<QUrl>{QUrl(u"https://login.tailscale.com/a/xyz"_s)});
            QTRY_VERIFY(!view);
        }
        // A login that completes closes the wizard with no further stage.
        {
            WizardFixture fixture;
            fixture.harness.api->loginEndpoint.result = loginAnswer(true);
            QPointer<KorvaneNewProfileModalView> view = fixture.open();
            QList<KorvaneNewProfileStage> seen;
            connect(view, &KorvaneNewProfileModalView::stageChanged, view, [&] { seen.append(view->stage()); });
            click(view, u"newProfile.continue"_s);
            fixture.harness.advance(1s);
            QTRY_VERIFY(!view);
            // The list outlives the view, so the last recorded stage can be read after the wizard
            // has gone. It is still startingLogin, which shows that success closes the wizard
            // without another stage change.
            QCOMPARE(seen.last(), KorvaneNewProfileStage::startingLogin());
            QCOMPARE(fixture.logins(), 1);
        }
    }

    // The rows state the rule for links: https is opened for a remote host, plain http only for
    // this computer, and a file link is refused.
    void openLoginPageOnlyForCheckedLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << u"https://login.tailscale.com/a/1"_s << true;
        QTest::newRow("http to this computer") << u"http://127.0.0.1:8080/a/1"_s << true;
        QTest::newRow("http elsewhere") << u"http://login.example.com/a/1"_s << false;
        QTest::newRow("other scheme") << u"file:///etc/passwd"_s << false;
    }
    void openLoginPageOnlyForCheckedLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        WizardFixture fixture;
        QList<QUrl> opened;
        KorvaneUrlOpener::setLauncher([&](const QUrl& link) {
            opened.append(link);
            return true;
        });
        QPointer<KorvaneNewProfileModalView> view = fixture.open();
        KorvanePanel* panel = fixture.presenter->panel();
        // Return is sent to the panel and not to a button. Qt matches window shortcuts only in the
        // active window, so the test waits for activation first.
        QVERIFY(QTest::qWaitForWindowActive(panel));
        // The prompt is built by hand and set straight on the view, so links that a login answer
        // would not normally carry still reach the card.
        const KorvaneLoginPrompt prompt{QUuid::createUuid(), u"tailnet3"_s, u"Tailnet 3"_s, QString(), u"tsnet"_s,
                                        QString(), QUrl(url)};
        view->setStage(KorvaneNewProfileStage::approve(prompt));
        QTest::keyClick(panel, Qt::Key_Return);
        // The launcher sits behind the link check, so an empty list means the link was turned away
        // before the desktop was asked.
        QCOMPARE(opened, opens ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
        if (opens) {
            QTRY_VERIFY(!view);
        } else {
            // The card stays, with its link to copy.
            QCoreApplication::processEvents();
            // The events were processed first so that a wrongly requested close would already have
            // deleted the view by now.
            QVERIFY(view);
            QCOMPARE(view->stage().kind, Kind::approve);
        }
    }

    void failedStageKeysAndBack()
    {
        WizardFixture fixture;
        // This answer stays in place for the whole test, so the second "Continue" further down
        // fails in the same way as the first.
        fixture.harness.api->saveConfigEndpoint.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
        QPointer<KorvaneNewProfileModalView> view = fixture.open();
        KorvanePanel* panel = fixture.presenter->panel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        typeInto(view, u"newProfile.displayName"_s, u"Typed by hand"_s);
        const KorvaneProfileDraft typed = view->draft();

        // Return presses "Continue"; the creation fails and nothing else is asked of the service.
        QTest::keyClick(panel, Qt::Key_Return);
        fixture.harness.advance(1s);
        QCOMPARE(view->stage().kind, Kind::failed);
        QVERIFY(!view->stage().message.isEmpty());
        QCOMPARE(fixture.logins(), 0);
        // A router restart begins by shutting the service down, so a count of zero shows that the
        // wizard stopped at the failed save.
        QCOMPARE(fixture.harness.api->shutdownEndpoint.calls, 0);

        // Return goes back to the form as it was; Escape there closes it.
        QTest::keyClick(panel, Qt::Key_Return);
        QCOMPARE(view->stage(), KorvaneNewProfileStage::form());
        // The draft and the visible field are checked separately: the first shows that the data
        // survived, the second that the form still displays it.
        QCOMPARE(view->draft(), typed);
        QCOMPARE(view->findChild<KorvaneFormField*>(u"newProfile.displayName"_s)->text(), u"Typed by hand"_s);

        // Escape in the failed stage closes the panel.
        QTest::keyClick(panel, Qt::Key_Return);
        fixture.harness.advance(1s);
        QCOMPARE(view->stage().kind, Kind::failed);
        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!view);
    }

    void stageSizesReachThePanel()
    {
        WizardFixture fixture;
        QPointer<KorvaneNewProfileModalView> view = fixture.open();
        QList<QSize> asked;
        // A second wizard built like the presenter's, to see the sizes it asks for.
        KorvaneNewProfileModalView probe(fixture.store(), {}, [&](QSize size) { asked.append(size); },
                                         KorvaneProfileDraft::empty(9));
        // Six stage changes give four requests: creating asks for 460 by 260, the next two steps
        // ask for nothing, and failed, form and loginPending ask once each, at indexes 1, 2 and 3.
        probe.setStage(KorvaneNewProfileStage::creating());
        probe.setStage(KorvaneNewProfileStage::restarting());
        probe.setStage(KorvaneNewProfileStage::startingLogin());
        probe.setStage(KorvaneNewProfileStage::failed(u"no"_s));
        probe.setStage(KorvaneNewProfileStage::form());
        probe.setStage(KorvaneNewProfileStage::loginPending(u"x"_s, std::nullopt));
        // The working steps share one size: no resize between them. A stage that ends in buttons
        // is its stage's width and its content's height, under its stage's height here.
        QCOMPARE(asked.size(), 4);
        QCOMPARE(asked.at(0), QSize(460, 260));
        QCOMPARE(asked.at(2), QSize(690, 760));
        // The heights of these two follow their text and so the font in use, which is why only a
        // range is checked while the width is exact.
        for (const int fitted : {1, 3}) {
            QCOMPARE(asked.at(fitted).width(), 460);
            QVERIFY2(asked.at(fitted).height() > 100 && asked.at(fitted).height() < 300,
                     qPrintable(QString::number(asked.at(fitted).height())));
        }
        QCOMPARE(probe.size(), asked.at(3));

        // The presenter's panel takes the sizes and stays a floating tool window.
        KorvanePanel* panel = fixture.presenter->panel();
        QCOMPARE(panel->size(), QSize(690, 760));
        QVERIFY(panel->windowFlags().testFlag(Qt::Tool));
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The message has to be the one given to the probe. The height fits the text, so a longer
        // one could wrap and make the two sizes differ.
        view->setStage(KorvaneNewProfileStage::failed(u"no"_s));
        QCOMPARE(panel->size(), asked.at(1));
    }

    // Goes through the presenter's choices in order: replace an idle wizard, bring back a busy
    // one, and start anew after a close in the middle of a run. The last part relies on the save
    // that the second part left waiting.
    void presenterReplacesOrBringsBack()
    {
        WizardFixture fixture;
        // Two requests while the form shows: the first wizard (and what was typed) is replaced by a
        // fresh one with the same default draft name.
        QPointer<KorvaneNewProfileModalView> first = fixture.open();
        QPointer<KorvanePanel> firstPanel = fixture.presenter->panel();
        typeInto(first, u"newProfile.name"_s, u"typed"_s);
        QPointer<KorvaneNewProfileModalView> second = fixture.open();
        QVERIFY(second != first);
        QTRY_VERIFY(!first && !firstPanel);
        // The typed name is gone and the default is the same as before, because the first wizard
        // created nothing and the store still holds two profiles.
        QCOMPARE(second->draft().name, u"tailnet3"_s);
        QVERIFY(second->draft().id != QUuid());

        // While the store saves or restarts the router, a request brings back the same wizard.
        fixture.harness.api->saveConfigEndpoint.hold = true;
        click(second, u"newProfile.continue"_s);
        // Checked right after the click with no turn of the event loop, so the store must mark
        // itself as saving within the press. The held answer then keeps it in that state.
        QVERIFY(fixture.store().isSavingSettings());
        QCOMPARE(fixture.open(), second.data());
        QCOMPARE(second->stage(), KorvaneNewProfileStage::creating());
        // The save is still waiting, so the flags are switched by hand to show the presenter a
        // store that only restarts. The wizard's own stage does not move, and the same view has to
        // come back on the strength of the flag.
        KorvaneStoreTestAccess::setIsSavingSettings(fixture.store(), false);
        KorvaneStoreTestAccess::setIsRestartingRouter(fixture.store(), true);
        QCOMPARE(fixture.open(), second.data());
        KorvaneStoreTestAccess::setIsRestartingRouter(fixture.store(), false);

        // Closed with its close button mid-run: the next request gets a new wizard at the form;
        // the old task runs on (its save is released), shows nothing and leaves the new one open.
        fixture.presenter->panel()->close();
        QTRY_VERIFY(!second);
        QPointer<KorvaneNewProfileModalView> third = fixture.open();
        QCOMPARE(third->stage(), KorvaneNewProfileStage::form());
        // Set before the save is released, because the old task goes on to the login in the same
        // advance and must find an answer that completes it.
        fixture.harness.api->loginEndpoint.result = loginAnswer(true);
        fixture.harness.api->saveConfigEndpoint.hold = false;
        fixture.harness.api->saveConfigEndpoint.release();
        fixture.harness.advance(1s);
        // The single login shows that the first run did reach its end after its wizard was closed.
        // Without it, the checks on the third wizard would also pass if the old task had simply
        // stopped.
        QCOMPARE(fixture.logins(), 1);
        QVERIFY(third);
        QVERIFY(fixture.presenter->panel()->isVisible());
        QCOMPARE(third->stage(), KorvaneNewProfileStage::form());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
KORVANE_WIDGET_TEST_MAIN(tst_KorvaneNewProfileWizard)
#include "tst_KorvaneNewProfileWizard.moc"

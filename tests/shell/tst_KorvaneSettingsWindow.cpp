#include "KorvaneCommandLineInstall.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneFeedbackView.h"
#include "KorvaneFormField.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLook.h"
#include "KorvaneProfileColumn.h"
#include "KorvaneProfileEditorView.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneProminentButton.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestTime.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvanePublicationsPageView.h"
#include "KorvaneTunnelsPageView.h"
#include "KorvaneUnreadListBanner.h"
#include "KorvaneWarningBanner.h"
#include "KorvaneLabel.h"
#include "KorvaneNoProfileSelectedView.h"
#include "KorvaneUpdating.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;
using Selection = KorvaneSettingsSelection;

namespace {

class FakeUpdater final : public KorvaneUpdating {
public:
    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override { }
};

class CountingNewProfile final : public KorvaneNewProfilePresenting {
public:
    void present(KorvaneStore&) override { ++presented; }
    int presented = 0;
};

// A window over a store on fakes whose refreshes find `profiles`.
struct WindowFixture {
    KorvaneStoreFakes::Harness harness;
    FakeUpdater updater;
    std::shared_ptr<CountingNewProfile> newProfile = std::make_shared<CountingNewProfile>();
    KorvanePresenters presenters;
    std::unique_ptr<KorvaneSettingsWindow> window;

    // `request`: the page asked for before the window is made, as the menu's About item does.
    explicit WindowFixture(const QStringList& profiles, const std::optional<Selection>& request = std::nullopt)
    {
        for (const QString& name : profiles)
            list.append(KorvaneStoreTestData::profile(name, true));
        harness.api->serveOnline(list);
        harness.build();
        presenters.newProfile = newProfile;
        if (request)
            harness.store->setRequestedSettingsSection(request);
        window = std::make_unique<KorvaneSettingsWindow>(*harness.store, *harness.preferences, updater, presenters,
                                                         nullptr);
    }
    QList<KorvaneProfile> list;

    KorvaneStore& store() { return *harness.store; }
    KorvaneSettingsWindowView& view() { return *window->view(); }
    QAbstractButton* sidebar(const QString& key)
    {
        return view().findChild<QAbstractButton*>(u"settings.sidebar:"_s + key);
    }
    bool showAndSettle()
    {
        window->showWindow();
        return QTest::qWaitFor([this] { return view().hasAppeared(); }, korvaneTestWait(10000));
    }
};

// Runs a store operation to its end; the fakes answer at once.
template <typename T>
T finish(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> running, std::optional<T>& into) -> QCoro::Task<> {
        into = co_await running;
    }(std::move(task), result));
    return std::move(*result);
}

// The fakes' document with a profile for each listed one that the editor can save as it is.
KorvaneEditableConfig savableDocument(const QList<KorvaneProfile>& profiles)
{
    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    for (const KorvaneProfile& profile : profiles) {
        KorvaneProfileDraft draft = KorvaneProfileDraft::empty(1);
        draft.name = profile.name;
        draft.suffixesText = u"."_s + profile.name + u".ts.net"_s;
        document.profiles.insert(profile.name, *draft.makeProfile(std::nullopt));
    }
    return document;
}

// Types into the shown Feedback page's message; the page holds that text from then on.
QPlainTextEdit* typeFeedback(KorvaneSettingsWindowView& view, const QString& text)
{
    auto* page = qobject_cast<KorvaneFeedbackView*>(view.page());
    if (!page)
        return nullptr;
    QTest::keyClicks(page->messageEditor(), text);
    return page->messageEditor();
}

// The text field a page shows under `name`: the field itself, or the one inside a form field.
QWidget* typedField(QWidget* page, const QString& name)
{
    auto* found = page ? page->findChild<QWidget*>(name) : nullptr;
    if (!found || qobject_cast<QLineEdit*>(found) || qobject_cast<QPlainTextEdit*>(found))
        return found;
    return found->findChild<QLineEdit*>();
}

QString fieldText(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(field))
        return text->toPlainText();
    return QString();
}

// The colour a button fills its face with, a few pixels inside its left edge.
QColor buttonFace(QWidget* button)
{
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(3, button->height() / 2);
}

// The window's question before it leaves unsaved profile edits, while it is shown.
QMessageBox* shownDiscardQuestion(KorvaneSettingsWindowView& view)
{
    for (QMessageBox* box : view.window()->findChildren<QMessageBox*>(u"settings.discardDialog"_s)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// The question, once it is shown.
QMessageBox* discardQuestion(KorvaneSettingsWindowView& view)
{
    if (!QTest::qWaitFor([&view] { return shownDiscardQuestion(view) != nullptr; }, 5000))
        return nullptr;
    return shownDiscardQuestion(view);
}

// Answers the question with the button titled `answer`.
bool answerDiscardQuestion(KorvaneSettingsWindowView& view, const QString& answer)
{
    QMessageBox* box = discardQuestion(view);
    if (!box)
        return false;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == answer) {
            button->click();
            return QTest::qWaitFor([&view] { return !shownDiscardQuestion(view); }, 5000);
        }
    }
    return false;
}

// Where a move away from the profile editor comes from.
enum class Source { columnRow, sidebarProfiles, sidebarPage, notification, trayProfile, createdProfile };

enum class Step { none, requestAboutAfterShow, clickTunnels, clickTunnelsThenProfiles, createProfile, requestShownPage };
// What the user is doing in the window when the wizard creates a profile.
enum class Work { none, tunnelsPage, tunnelSheet, feedbackTyped, unsavedEdits, unsavedEditsThenLogs };

} // namespace

Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Work)
Q_DECLARE_METATYPE(std::optional<KorvaneSettingsSelection>)

class TestKorvaneSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void pageRules_data();
    void pageRules();
    void eachPageIsBuiltAfresh();
    void typedTextOutlivesAVisitToAnotherPage_data();
    void typedTextOutlivesAVisitToAnotherPage();
    void sentFeedbackIsNotKept();
    void closingHidesAndShowingAgainKeepsThePage();
    void neverLargerThanTheScreen();
    void addProfileOpensTheWizard();
    void noProfilesOnlyOnceTheServiceListedNone();
    void unreadListShowsNoEmptyState_data();
    void unreadListShowsNoEmptyState();
    void backgroundDraftChangeKeepsThePage_data();
    void backgroundDraftChangeKeepsThePage();
    void createdProfileIsShownUnlessThePageHoldsWork_data();
    void createdProfileIsShownUnlessThePageHoldsWork();
    void leavingUnsavedProfileEditsAsks_data();
    void leavingUnsavedProfileEditsAsks();
    void typedEditsSurviveTheProfilesDeletionElsewhere();
    void leavingEditsFollowsTheirSave_data();
    void leavingEditsFollowsTheirSave();
    void followsALightDarkSwitch();
    void opensWithTheFocusOnThePageAndShowsIt_data();
    void opensWithTheFocusOnThePageAndShowsIt();
    void focusMovedBeforeTheFirstRefreshEndsStays_data();
    void keyboardInThePageMovesOnToTheNextPage_data();
    void keyboardInThePageMovesOnToTheNextPage();
    void keyboardStaysInThePageAfterAClickOnSave();
    void keyboardInTheSidebarGoesWithTheEntryClicked();
    void sidebarIsOneTabStop();
    void keyboardStaysInTheSheetWhenAnotherProgramsWindowGoes_data();
    void keyboardStaysInTheSheetWhenAnotherProgramsWindowGoes();
    void profilesHeadingIsWholeInTheNarrowestWindow();
    void focusMovedBeforeTheFirstRefreshEndsStays();
    void windowActivatedAgainBeforeTheFirstRefreshEndsStartsOnThePage();
};

void TestKorvaneSettingsWindow::pageRules_data()
{
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<std::optional<Selection>>("requestBeforeShow");
    QTest::addColumn<Step>("step");
    QTest::addColumn<Selection>("expected");
    QTest::addColumn<bool>("profileColumn");
    QTest::addColumn<QString>("pageName");

    const QStringList two{u"zulu"_s, u"alpha"_s};
    QTest::newRow("first profile after the first refresh")
        << two << std::optional<Selection>() << Step::none << Selection::profile(u"alpha"_s) << true
        << u"profileEditor"_s;
    QTest::newRow("no profiles: placeholder with the column")
        << QStringList() << std::optional<Selection>() << Step::none << Selection::profiles() << true
        << u"settings.noProfile"_s;
    QTest::newRow("About from the menu opens a new window on About")
        << two << std::optional(Selection::about()) << Step::none << Selection::about() << false
        << u"about.page"_s;
    QTest::newRow("About into a shown window")
        << two << std::optional<Selection>() << Step::requestAboutAfterShow << Selection::about() << false
        << u"about.page"_s;
    QTest::newRow("Tunnels hides the profile column")
        << two << std::optional<Selection>() << Step::clickTunnels << Selection::tunnels() << false
        << u"tunnels"_s;
    QTest::newRow("Profiles shows it again on the first profile")
        << two << std::optional<Selection>() << Step::clickTunnelsThenProfiles << Selection::profile(u"alpha"_s)
        << true << u"profileEditor"_s;
    QTest::newRow("the editor's selection follows the draft's profile")
        << two << std::optional<Selection>() << Step::createProfile << Selection::profile(u"fresh"_s) << true
        << u"profileEditor"_s;
    QTest::newRow("Settings page requested twice")
        << two << std::optional(Selection::settings()) << Step::requestShownPage << Selection::settings() << false
        << u"settings.page"_s;
}

void TestKorvaneSettingsWindow::pageRules()
{
    QFETCH(QStringList, profiles);
    QFETCH(std::optional<Selection>, requestBeforeShow);
    QFETCH(Step, step);
    QFETCH(Selection, expected);
    QFETCH(bool, profileColumn);
    QFETCH(QString, pageName);

    WindowFixture fixture(profiles, requestBeforeShow);
    // The request waits for the first refresh.
    QCOMPARE(fixture.view().selection(), Selection::profiles());
    QVERIFY(fixture.showAndSettle());

    switch (step) {
    case Step::none:
        break;
    case Step::requestAboutAfterShow:
        // A shown window switches at once.
        fixture.store().setRequestedSettingsSection(Selection::about());
        QCOMPARE(fixture.view().selection(), Selection::about());
        break;
    case Step::clickTunnels:
        fixture.sidebar(u"tunnels"_s)->click();
        break;
    case Step::clickTunnelsThenProfiles:
        fixture.sidebar(u"tunnels"_s)->click();
        QVERIFY(fixture.view().profileColumn()->isHidden());
        fixture.sidebar(u"profiles"_s)->click();
        break;
    case Step::createProfile: {
        KorvaneProfileDraft draft = fixture.store().editors().profileDraft();
        draft.originalName = u"fresh"_s;
        fixture.store().editors().setProfileDraft(draft);
        break;
    }
    case Step::requestShownPage: {
        QWidget* shown = fixture.view().page();
        fixture.store().setRequestedSettingsSection(Selection::settings());
        // The page stays as it is: not even rebuilt.
        QCOMPARE(fixture.view().page(), shown);
        break;
    }
    }

    QCOMPARE(fixture.view().selection(), expected);
    QVERIFY(!fixture.store().requestedSettingsSection());
    QCOMPARE(!fixture.view().profileColumn()->isHidden(), profileColumn);
    QCOMPARE(fixture.view().page()->objectName(), pageName);
    // Exactly the entry of the page is highlighted.
    const QString selectedKey = profileColumn ? u"profiles"_s : pageName == u"settings.page"_s ? u"settings"_s
                                : expected == Selection::about()                               ? u"about"_s
                                                                                               : u"tunnels"_s;
    for (auto* button : fixture.view().findChildren<KorvaneSidebarButton*>())
        QCOMPARE(button->isSelected(), button->objectName() == u"settings.sidebar:"_s + selectedKey);
    // Selecting a profile loads it into the editor's draft.
    if (expected.kind() == Selection::Kind::profile && expected.profileName() != u"fresh"_s)
        QCOMPARE(fixture.store().editors().profileDraft().originalName, std::optional(expected.profileName()));
}

void TestKorvaneSettingsWindow::eachPageIsBuiltAfresh()
{
    WindowFixture fixture({});
    QVERIFY(fixture.showAndSettle());
    fixture.sidebar(u"settings"_s)->click();
    QPointer<QWidget> first = fixture.view().page();
    QCOMPARE(first->objectName(), u"settings.page"_s);
    fixture.sidebar(u"logs"_s)->click();
    QVERIFY(first.isNull());
    fixture.sidebar(u"settings"_s)->click();
    QVERIFY(fixture.view().page() != nullptr);
    QCOMPARE(fixture.view().page()->objectName(), u"settings.page"_s);
}

// Whatever the user typed into a page is there again after a visit to another page, whether the
// page keeps it in the store (the diagnostic target, the router form) or in its own fields (the
// Feedback form, with its kind).
void TestKorvaneSettingsWindow::typedTextOutlivesAVisitToAnotherPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("Feedback") << u"feedback"_s << QStringList{u"feedback.message"_s, u"feedback.contact"_s};
    QTest::newRow("Diagnostics") << u"diagnostics"_s << QStringList{u"diagnostics.target"_s};
    QTest::newRow("Settings") << u"settings"_s << QStringList{u"settings.router:httpProxy"_s};
}

void TestKorvaneSettingsWindow::typedTextOutlivesAVisitToAnotherPage()
{
    QFETCH(QString, page);
    QFETCH(QStringList, fields);
    WindowFixture fixture({u"work"_s});
    QVERIFY(fixture.showAndSettle());
    fixture.sidebar(page)->click();
    QMap<QString, QString> typed;
    for (const QString& name : fields) {
        QWidget* field = typedField(fixture.view().page(), name);
        QVERIFY2(field, qPrintable(name));
        QTRY_VERIFY(field->isEnabled());
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->end(false);
        QTest::keyClicks(field, u"x7 typed"_s);
        typed[name] = fieldText(field);
        QVERIFY(typed[name].endsWith(u"x7 typed"_s));
    }
    if (auto* feedback = qobject_cast<KorvaneFeedbackView*>(fixture.view().page()))
        feedback->kindButton(u"idea"_s)->click();

    // Through the sidebar and through a page asked for from outside the window.
    fixture.sidebar(u"logs"_s)->click();
    QCOMPARE(fixture.view().selection(), Selection::logs());
    fixture.sidebar(page)->click();
    fixture.view().requestSelection(Selection::about());
    QCOMPARE(fixture.view().selection(), Selection::about());
    fixture.sidebar(page)->click();

    QWidget* shown = fixture.view().page();
    QVERIFY(shown && shown->isVisible());
    for (const QString& name : fields) {
        QWidget* field = typedField(shown, name);
        QVERIFY2(field, qPrintable(name));
        QCOMPARE(fieldText(field), typed[name]);
    }
    if (auto* feedback = qobject_cast<KorvaneFeedbackView*>(shown)) {
        QCOMPARE(feedback->kind(), u"idea"_s);
        QVERIFY(feedback->sendButton()->isEnabled());
    }
    // Only the page of the selection is shown.
    QCOMPARE(fixture.view().findChildren<KorvaneFeedbackView*>().size(), page == u"feedback"_s ? 1 : 0);
}

// Feedback on its way when the user moves to another page shows its outcome on the way back;
// once sent, nothing is kept: the next visit shows an empty form.
void TestKorvaneSettingsWindow::sentFeedbackIsNotKept()
{
    WindowFixture fixture({u"work"_s});
    QVERIFY(fixture.showAndSettle());
    fixture.harness.api->feedbackEndpoint.result = KorvaneFeedbackResult{};
    fixture.harness.api->feedbackEndpoint.hold = true;
    fixture.sidebar(u"feedback"_s)->click();
    QVERIFY(typeFeedback(fixture.view(), u"It works well"_s));
    QPointer<KorvaneFeedbackView> page = qobject_cast<KorvaneFeedbackView*>(fixture.view().page());
    page->sendButton()->click();
    QTRY_COMPARE(fixture.harness.api->feedbackEndpoint.calls, 1);
    QVERIFY(page->isWorking());

    fixture.sidebar(u"logs"_s)->click();
    fixture.harness.api->feedbackEndpoint.release();
    QTRY_VERIFY_WITH_TIMEOUT(!page.isNull() && page->isSent(), korvaneTestWait(10000));
    fixture.sidebar(u"feedback"_s)->click();
    QCOMPARE(fixture.view().page(), page.data());
    QVERIFY(page->isVisible());

    fixture.sidebar(u"logs"_s)->click();
    fixture.sidebar(u"feedback"_s)->click();
    auto* again = qobject_cast<KorvaneFeedbackView*>(fixture.view().page());
    QVERIFY(again);
    QVERIFY(!again->isSent());
    QVERIFY(again->messageEditor()->toPlainText().isEmpty());
    QCOMPARE(fixture.view().findChildren<KorvaneFeedbackView*>().size(), 1);
}

void TestKorvaneSettingsWindow::closingHidesAndShowingAgainKeepsThePage()
{
    WindowFixture fixture({u"work"_s});
    QVERIFY(fixture.showAndSettle());
    QPointer<QWidget> window = fixture.window->window();
    fixture.sidebar(u"diagnostics"_s)->click();
    QVERIFY(window->close());
    QVERIFY(!window.isNull());
    QVERIFY(window->isHidden());
    fixture.window->showWindow();
    QCOMPARE(fixture.window->window(), window.data());
    QVERIFY(window->isVisible());
    QCOMPARE(fixture.view().selection(), Selection::diagnostics());
    QCOMPARE(window->windowTitle(), u"Korvane Settings"_s);
}

void TestKorvaneSettingsWindow::opensWithTheFocusOnThePageAndShowsIt_data()
{
    QTest::addColumn<std::optional<Selection>>("request");
    QTest::newRow("profile editor") << std::optional<Selection>();
    QTest::newRow("settings page") << std::optional<Selection>(Selection::settings());
    QTest::newRow("about page") << std::optional<Selection>(Selection::about());
}

// The window opens with the keyboard focus on its page's first control, marked, and Tab moves the
// mark on.
void TestKorvaneSettingsWindow::opensWithTheFocusOnThePageAndShowsIt()
{
    QFETCH(std::optional<Selection>, request);
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    WindowFixture fixture({u"work"_s}, request);
    QVERIFY(fixture.showAndSettle());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window->window()));
    QWidget* page = fixture.view().page();
    QVERIFY(page);
    const auto markedOn = [&fixture](const QWidget* widget) {
        const auto* mark = fixture.window->window()->findChild<QWidget*>(u"korvane.focusMark"_s);
        return widget && mark && mark->isVisible() && mark->parentWidget() == widget;
    };
    QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first->focusPolicy() & Qt::TabFocus);
    // The first control: a scrolling frame around the page's form is passed over.
    QVERIFY2(!qobject_cast<QAbstractScrollArea*>(first), qPrintable(first->objectName()));
    for (QWidget* before = page->nextInFocusChain(); before != first; before = before->nextInFocusChain())
        QVERIFY2(!page->isAncestorOf(before) || !(before->focusPolicy() & Qt::TabFocus) || !before->isVisible()
                     || qobject_cast<QAbstractScrollArea*>(before),
                 qPrintable(before->objectName()));
    QVERIFY(markedOn(first));

    QTest::keyClick(first, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    QVERIFY(next && next != first);
    QVERIFY(markedOn(next));
}

void TestKorvaneSettingsWindow::keyboardInThePageMovesOnToTheNextPage_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Selection>("shown");
    QTest::newRow("Settings") << u"settings"_s << Selection::settings();
    QTest::newRow("Tunnels") << u"tunnels"_s << Selection::tunnels();
    QTest::newRow("About") << u"about"_s << Selection::about();
}

// A click on another sidebar entry while the keyboard is in the page takes the keyboard to the
// first control of the page shown then, not to a sidebar entry that is not the one shown.
void TestKorvaneSettingsWindow::keyboardInThePageMovesOnToTheNextPage()
{
    QFETCH(QString, entry);
    QFETCH(Selection, shown);
    WindowFixture fixture({u"work"_s});
    QVERIFY(fixture.showAndSettle());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window->window()));
    QTRY_VERIFY(QApplication::focusWidget() && fixture.view().page()->isAncestorOf(QApplication::focusWidget()));

    QTest::mouseClick(fixture.sidebar(entry), Qt::LeftButton);
    QCOMPARE(fixture.view().selection(), shown);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus && fixture.view().page()->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "none");
}

// With the keyboard on a sidebar entry, another entry chosen with the mouse takes it, unmarked as
// after any click: the ring does not stay behind on the entry left.
void TestKorvaneSettingsWindow::keyboardInTheSidebarGoesWithTheEntryClicked()
{
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    WindowFixture fixture({u"work"_s});
    QVERIFY(fixture.showAndSettle());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window->window()));
    QAbstractButton* profiles = fixture.sidebar(u"profiles"_s);
    QAbstractButton* tunnels = fixture.sidebar(u"tunnels"_s);
    QVERIFY(profiles && tunnels);
    profiles->setFocus(Qt::BacktabFocusReason);
    QCOMPARE(QApplication::focusWidget(), profiles);
    const auto* mark = fixture.window->window()->findChild<QWidget*>(u"korvane.focusMark"_s);
    QVERIFY(mark && mark->isVisible() && mark->parentWidget() == profiles);

    QTest::mouseClick(tunnels, Qt::LeftButton);
    QCOMPARE(fixture.view().selection(), Selection::tunnels());
    QCOMPARE(QApplication::focusWidget(), tunnels);
    QVERIFY(!mark->isVisible());
    // Tab goes on from there, into the page.
    QTest::keyClick(tunnels, Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus && fixture.view().page()->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "none");
    QVERIFY(mark->isVisible() && mark->parentWidget() == focus);
}

// The sidebar is one stop of Tab, on the entry shown: Up and Down (Home and End) move between the
// entries and show their pages, Tab goes on into the page, Shift+Tab comes back to the entry.
void TestKorvaneSettingsWindow::sidebarIsOneTabStop()
{
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    WindowFixture fixture({u"work"_s}, Selection::tunnels());
    QVERIFY(fixture.showAndSettle());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window->window()));
    KorvaneSettingsWindowView& view = fixture.view();
    const auto inPage = [&view] {
        const QWidget* focus = QApplication::focusWidget();
        return focus && view.page() && view.page()->isAncestorOf(focus);
    };
    const auto markedOn = [&fixture](const QWidget* widget) {
        const auto* mark = fixture.window->window()->findChild<QWidget*>(u"korvane.focusMark"_s);
        return widget && mark && mark->isVisible() && mark->parentWidget() == widget;
    };
    QTRY_VERIFY(inPage());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), fixture.sidebar(u"tunnels"_s));
    QVERIFY(markedOn(fixture.sidebar(u"tunnels"_s)));

    struct Step {
        Qt::Key key;
        const char* entry;
        Selection shown;
    };
    const QList<Step> steps = {
        {Qt::Key_Down, "publications", Selection::publications()},
        {Qt::Key_Down, "diagnostics", Selection::diagnostics()},
        {Qt::Key_Up, "publications", Selection::publications()},
        {Qt::Key_End, "about", Selection::about()},
        // The ends do not wrap round.
        {Qt::Key_Down, "about", Selection::about()},
        {Qt::Key_Home, "profiles", Selection::profile(u"work"_s)},
        {Qt::Key_Up, "profiles", Selection::profile(u"work"_s)},
        {Qt::Key_Down, "tunnels", Selection::tunnels()},
    };
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        const QString entry = QString::fromLatin1(step.entry);
        QVERIFY2(QApplication::focusWidget() == fixture.sidebar(entry), step.entry);
        QVERIFY2(view.selection() == step.shown, step.entry);
        QVERIFY2(markedOn(fixture.sidebar(entry)), step.entry);
    }

    // One Tab from the entry shown reaches the page; Shift+Tab from there comes back to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(inPage());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), fixture.sidebar(u"tunnels"_s));
    // On the Profiles pages, Tab goes on into the profile column beside the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus && view.profileColumn()->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "none");
}

void TestKorvaneSettingsWindow::keyboardStaysInTheSheetWhenAnotherProgramsWindowGoes_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("sheet opened with the keyboard") << false;
    QTest::newRow("sheet opened with the mouse") << true;
}

// Another program's window (the keyring's prompt) in front of an open sheet and gone again: the
// desktop hands the keyboard back to the settings window, and the sheet takes it, where it was.
// The sheet closed after that gives it back to where it was in the page, unmarked for a mouse
// user: no mark appears on the page's first control.
void TestKorvaneSettingsWindow::keyboardStaysInTheSheetWhenAnotherProgramsWindowGoes()
{
    QFETCH(bool, byMouse);
    KorvaneLook::showFocus();
    korvaneKeepKeyboardPlace();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    WindowFixture fixture({u"work"_s}, Selection::tunnels());
    QVERIFY(fixture.showAndSettle());
    QWidget* window = fixture.window->window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* page = qobject_cast<KorvaneTunnelsPageView*>(fixture.view().page());
    QVERIFY(page);
    auto* add = page->findChild<QAbstractButton*>(u"tunnels.add"_s);
    QTRY_VERIFY(add && add->isEnabled());
    if (byMouse) {
        // A click elsewhere in the page: the mouse user's keyboard is unmarked.
        QTest::mouseClick(add, Qt::LeftButton);
    } else {
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
    }
    QPointer<KorvaneTunnelEditorSheet> sheet = page->editor();
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QLineEdit* name = qobject_cast<QLineEdit*>(sheet->nameField()->editor());
    QVERIFY(name);
    name->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(name, u"db"_s);
    const QWidget* inWindow = window->focusWidget();

    QWidget prompt;
    prompt.setWindowTitle(u"Unlock Keyring"_s);
    prompt.show();
    // Asked again until it has it: an activation of the sheet may still be on its way.
    QTRY_VERIFY((prompt.activateWindow(), prompt.isActiveWindow()));
    prompt.close();
    // The desktop gives the keyboard to the window the sheet belongs to.
    window->activateWindow();
    QTRY_VERIFY(sheet->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), name);
    QTest::keyClicks(QApplication::focusWidget(), u"-1"_s);
    QCOMPARE(name->text(), u"db-1"_s);
    const QWidget* mark = window->findChild<QWidget*>(u"korvane.focusMark"_s);
    QVERIFY(!mark || !mark->isVisible() || mark->window() == sheet);

    if (byMouse)
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    else
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Escape);
    QTRY_VERIFY(sheet.isNull());
    // The desktop activates the window the sheet belonged to.
    QTRY_VERIFY((window->activateWindow(), window->isActiveWindow()));
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), inWindow);
    mark = window->findChild<QWidget*>(u"korvane.focusMark"_s);
    const bool marked = mark && mark->isVisible() && mark->parentWidget() == QApplication::focusWidget();
    QCOMPARE(marked, !byMouse);
}

// In the window at its narrowest (the compact sidebar, the profile column at its narrowest) the
// profile column's heading still shows the whole of "Profiles", beside its Add button.
void TestKorvaneSettingsWindow::profilesHeadingIsWholeInTheNarrowestWindow()
{
    WindowFixture fixture({u"work"_s});
    QVERIFY(fixture.showAndSettle());
    QWidget* window = fixture.window->window();
    QTRY_VERIFY(window->minimumWidth() < KorvaneSettingsWindow::contentSize.width());
    window->resize(window->minimumWidth(), window->height());
    auto* heading = fixture.view().findChild<QLabel*>(u"profiles.heading"_s);
    auto* add = fixture.view().findChild<QWidget*>(u"profiles.add"_s);
    QVERIFY(heading && add);
    QTRY_COMPARE(fixture.view().profileColumn()->width(), fixture.view().profileColumn()->minimumWidth());
    QCOMPARE(heading->text(), u"Profiles"_s);
    QVERIFY2(heading->width() >= heading->sizeHint().width(),
             qPrintable(u"%1 of %2"_s.arg(heading->width()).arg(heading->sizeHint().width())));
    QVERIFY(heading->geometry().right() < add->geometry().left());
}

// Save, clicked with the mouse, is disabled while the save runs and after it (nothing is left to
// save): the keyboard stays in the page, on the field the user changed, where typing goes on, not
// on the sidebar.
void TestKorvaneSettingsWindow::keyboardStaysInThePageAfterAClickOnSave()
{
    WindowFixture fixture({u"alpha"_s});
    auto& endpoint = fixture.harness.api->saveConfigEndpoint;
    endpoint.hold = true;
    fixture.harness.api->editableConfig.result = savableDocument(fixture.list);
    QVERIFY(fixture.showAndSettle());
    QVERIFY(QTest::qWaitForWindowActive(fixture.window->window()));
    auto* editor = qobject_cast<KorvaneProfileEditorView*>(fixture.view().page());
    QVERIFY(editor);
    QWidget* field = editor->displayNameField()->editor();
    QVERIFY(field);
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, u"HQ "_s);
    auto* save = editor->findChild<QAbstractButton*>(u"profileEditor.save"_s);
    QVERIFY(save);
    // The save bar follows the draft on the next turn of the event loop.
    QTRY_VERIFY(save->isEnabled());

    QTest::mouseClick(save, Qt::LeftButton);
    // The keyboard goes back to the field the user changed, which the save leaves enabled.
    QCOMPARE(QApplication::focusWidget(), field);
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 1, korvaneTestWait(5000));
    const auto focusInPage = [&fixture] {
        QWidget* focus = QApplication::focusWidget();
        return focus && fixture.view().page()->isAncestorOf(focus);
    };
    const auto where = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName().toUtf8() : QByteArray("none");
    };
    QTRY_VERIFY(!save->isEnabled());
    QTRY_VERIFY2(focusInPage(), where().constData());
    endpoint.hold = false;
    endpoint.release();
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.store().isSavingSettings(), korvaneTestWait(5000));
    KorvaneStoreFakes::Harness::settle();
    QVERIFY2(focusInPage(), where().constData());
}

void TestKorvaneSettingsWindow::focusMovedBeforeTheFirstRefreshEndsStays_data()
{
    QTest::addColumn<bool>("tabbed");
    QTest::newRow("Tab in the sidebar") << true;
    QTest::newRow("the focus taken away") << false;
}

// The page takes the focus when the window's first refresh ends, unless the focus has moved since
// the window took it: a slow service does not pull the keyboard away from where the user went.
void TestKorvaneSettingsWindow::focusMovedBeforeTheFirstRefreshEndsStays()
{
    QFETCH(bool, tabbed);
    WindowFixture fixture({u"work"_s}, Selection::settings());
    fixture.harness.api->profiles.hold = true;
    fixture.window->showWindow();
    QWidget* window = fixture.window->window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY(!fixture.harness.api->profiles.waiting.empty());
    QVERIFY(!fixture.view().hasAppeared());
    QWidget* moved = nullptr;
    if (tabbed) {
        QAbstractButton* tunnels = fixture.sidebar(u"tunnels"_s);
        QVERIFY(tunnels);
        tunnels->setFocus(Qt::TabFocusReason);
        moved = tunnels;
    } else if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QCOMPARE(QApplication::focusWidget(), moved);

    fixture.harness.api->profiles.hold = false;
    fixture.harness.api->profiles.release();
    QTRY_VERIFY(fixture.view().hasAppeared());
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), moved);
}

// The window deactivated and activated again while its first refresh runs (another window in
// front for a moment, a popup closing) has not been moved in by the user: the page still takes
// the keyboard when the refresh ends.
void TestKorvaneSettingsWindow::windowActivatedAgainBeforeTheFirstRefreshEndsStartsOnThePage()
{
    WindowFixture fixture({u"work"_s}, Selection::settings());
    fixture.harness.api->profiles.hold = true;
    fixture.window->showWindow();
    QWidget* window = fixture.window->window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY(!fixture.harness.api->profiles.waiting.empty());
    QVERIFY(QApplication::focusWidget() && window->isAncestorOf(QApplication::focusWidget()));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));

    fixture.harness.api->profiles.hold = false;
    fixture.harness.api->profiles.release();
    QTRY_VERIFY(fixture.view().hasAppeared());
    QTRY_VERIFY(QApplication::focusWidget() && fixture.view().page()->isAncestorOf(QApplication::focusWidget()));
}

void TestKorvaneSettingsWindow::neverLargerThanTheScreen()
{
    // The tests' screen has room for the window (a smaller one: tst_KorvaneWindowSizes).
    WindowFixture fixture({});
    fixture.window->showWindow();
    QWidget* window = fixture.window->window();
    QTRY_VERIFY(window->isVisible());
    const QRect available = window->screen()->availableGeometry();
    QTRY_VERIFY(available.contains(window->frameGeometry()));
    QCOMPARE(window->size(), KorvaneSettingsWindow::contentSize);
    // The user may make it smaller, down to its content's narrowest layout.
    QTRY_COMPARE(window->minimumSize(), fixture.view().narrowestSize());
    QVERIFY(window->minimumWidth() < KorvaneSettingsWindow::contentSize.width());
}

void TestKorvaneSettingsWindow::addProfileOpensTheWizard()
{
    WindowFixture fixture({});
    QVERIFY(fixture.showAndSettle());
    auto* add = fixture.view().findChild<QAbstractButton*>(u"settings.addProfile"_s);
    QVERIFY(add);
    // Drawn as the look's other prominent buttons are: the full accent colour.
    QVERIFY(qobject_cast<KorvaneProminentButton*>(add));
    QCOMPARE(qobject_cast<KorvaneProminentButton*>(add)->symbol(), u"plus"_s);
    QCOMPARE(buttonFace(add), KorvaneLook::accentOrange());
    add->click();
    QCOMPARE(fixture.newProfile->presented, 1);
}

// The profile column says "No profiles" only when the service listed none: not before it was
// asked, and not while it is in error (an answer that could not be read, another user's program).
void TestKorvaneSettingsWindow::noProfilesOnlyOnceTheServiceListedNone()
{
    WindowFixture fixture({});
    auto* column = fixture.view().findChild<KorvaneProfileColumn*>();
    QVERIFY(column);
    QVERIFY(column->emptyPlaceholder()->isHidden());
    QVERIFY(fixture.showAndSettle());
    QTRY_VERIFY(fixture.store().profilesRead());
    QVERIFY(column->emptyPlaceholder()->isVisible());
    KorvaneStoreTestAccess::setServiceState(fixture.store(), KorvaneServiceState::unreadableAnswer());
    QVERIFY(column->emptyPlaceholder()->isHidden());
    QVERIFY(column->addButton()->isVisible());
}

// A list the service could not give is not an empty one: its page shows the service-error
// sentence and no empty state ("No Profile Selected" offers no "Add Profile", the column no
// first profile; no "No Tunnels Yet", no "No Publications Yet") until a read lists none.
void TestKorvaneSettingsWindow::unreadListShowsNoEmptyState_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("sentence");
    const QString unreadable = u"Korvane couldn't read the response from its local service."_s;
    // The profiles answer HTML: the service is in error.
    QTest::newRow("profiles") << u"profiles"_s << u"Korvane service error"_s << unreadable;
    // The tunnels answer an error page while the rest is read.
    QTest::newRow("tunnels") << u"tunnels"_s << u"Korvane service error"_s << unreadable;
    QTest::newRow("publications") << u"publications"_s << u"Korvane service error"_s << u"boom"_s;
}

void TestKorvaneSettingsWindow::unreadListShowsNoEmptyState()
{
    QFETCH(QString, list);
    QFETCH(QString, heading);
    QFETCH(QString, sentence);
    WindowFixture fixture({});
    auto& api = *fixture.harness.api;
    if (list == "profiles"_L1)
        api.profiles.result = std::unexpected(KorvaneAPIFailure::decoding({u"<html> is not JSON"_s}));
    else if (list == "tunnels"_L1)
        api.tunnels.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
    else
        api.publications.result = std::unexpected(KorvaneAPIFailure::service({u"boom"_s}));
    QVERIFY(fixture.showAndSettle());
    if (list != "profiles"_L1)
        fixture.sidebar(list)->click();

    // What the page shows instead of its list, and whether it shows its empty state.
    KorvaneUnreadListBanner* unread = nullptr;
    std::function<bool()> emptyStateShown;
    std::function<bool()> offersAFirstItem = [] { return false; };
    if (list == "profiles"_L1) {
        QTRY_VERIFY(fixture.view().findChild<KorvaneNoProfileSelectedView*>());
        auto* page = fixture.view().findChild<KorvaneNoProfileSelectedView*>();
        auto* column = fixture.view().findChild<KorvaneProfileColumn*>();
        QVERIFY(column);
        unread = page->unreadBanner();
        emptyStateShown = [column] { return column->emptyPlaceholder()->isVisible(); };
        offersAFirstItem = [page] { return page->addButton()->isVisible(); };
    } else if (list == "tunnels"_L1) {
        QTRY_VERIFY(fixture.view().findChild<KorvaneTunnelsPageView*>());
        auto* page = fixture.view().findChild<KorvaneTunnelsPageView*>();
        unread = page->unreadBanner();
        emptyStateShown = [page] { return page->emptyState()->isVisible(); };
    } else {
        QTRY_VERIFY(fixture.view().findChild<KorvanePublicationsPageView*>());
        auto* page = fixture.view().findChild<KorvanePublicationsPageView*>();
        unread = page->unreadBanner();
        emptyStateShown = [page] { return page->emptyState()->isVisible(); };
    }
    QTRY_VERIFY_WITH_TIMEOUT(unread->isVisible(), korvaneTestWait(10000));
    QCOMPARE(unread->titleLabel()->plainText(), heading);
    QCOMPARE(unread->textLabel()->plainText(), sentence);
    QVERIFY(!emptyStateShown());
    QVERIFY(!offersAFirstItem());

    // The service lists none: now the empty state, and no sentence.
    api.serveOnline({});
    fixture.store().refresh();
    QTRY_VERIFY_WITH_TIMEOUT(emptyStateShown(), korvaneTestWait(10000));
    QVERIFY(unread->isHidden());
    if (list == "profiles"_L1)
        QVERIFY(fixture.view().findChild<KorvaneNoProfileSelectedView*>()->addButton()->isVisible());
}

// The window was opened while the service was down. The first refresh that reaches the service
// puts the first profile into the store's draft; the page the user is on stays, with what was
// typed into it.
void TestKorvaneSettingsWindow::backgroundDraftChangeKeepsThePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("Feedback typed, the service restarted after a crash") << u"feedback"_s;
    QTest::newRow("the service started from the Settings page") << u"settings"_s;
}

void TestKorvaneSettingsWindow::backgroundDraftChangeKeepsThePage()
{
    QFETCH(QString, page);
    WindowFixture fixture({u"alpha"_s, u"zulu"_s});
    fixture.harness.api->healthy = false;
    fixture.harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    QVERIFY(fixture.showAndSettle());
    QCOMPARE(fixture.view().selection(), Selection::profiles());
    QVERIFY(!fixture.store().editors().profileDraft().originalName);

    fixture.sidebar(page)->click();
    const Selection selection = fixture.view().selection();
    const QPointer<QWidget> shown = fixture.view().page();
    const QString typed = u"The tunnel drops every hour."_s;
    QPlainTextEdit* message = page == u"feedback"_s ? typeFeedback(fixture.view(), typed) : nullptr;

    fixture.harness.api->serveOnline(fixture.list);
    if (page == u"settings"_s) {
        auto* start = fixture.view().findChild<QAbstractButton*>(u"settings.startService"_s);
        QVERIFY(start);
        start->click();
    } else {
        fixture.store().refresh();
    }
    QTRY_COMPARE(fixture.store().editors().profileDraft().originalName, std::optional(u"alpha"_s));
    QTRY_VERIFY(!fixture.store().isRefreshing());
    QVERIFY(fixture.store().serviceState().isOnline());

    QCOMPARE(fixture.view().selection(), selection);
    QVERIFY(!shown.isNull());
    QCOMPARE(fixture.view().page(), shown.data());
    if (message)
        QCOMPARE(message->toPlainText(), typed);
}

// A profile created by the wizard is shown, except over a page that holds the user's work: a
// sheet, typed text, or unsaved edits in the editor. Those stay; a profile created over unsaved
// edits is shown once they are saved, unless the user chose another page first.
void TestKorvaneSettingsWindow::createdProfileIsShownUnlessThePageHoldsWork_data()
{
    QTest::addColumn<Work>("work");
    QTest::addColumn<Selection>("whileWorking");
    QTest::addColumn<Selection>("afterwards");
    const Selection alpha = Selection::profile(u"alpha"_s);
    const Selection fresh = Selection::profile(u"fresh"_s);
    QTest::newRow("the editor without edits") << Work::none << fresh << fresh;
    QTest::newRow("the Tunnels page") << Work::tunnelsPage << fresh << fresh;
    QTest::newRow("a tunnel editor sheet open") << Work::tunnelSheet << Selection::tunnels() << Selection::tunnels();
    QTest::newRow("Feedback typed") << Work::feedbackTyped << Selection::feedback() << Selection::feedback();
    QTest::newRow("unsaved edits, then saved") << Work::unsavedEdits << alpha << fresh;
    QTest::newRow("unsaved edits, then Logs chosen") << Work::unsavedEditsThenLogs << alpha << Selection::logs();
}

void TestKorvaneSettingsWindow::createdProfileIsShownUnlessThePageHoldsWork()
{
    QFETCH(Work, work);
    QFETCH(Selection, whileWorking);
    QFETCH(Selection, afterwards);
    WindowFixture fixture({u"alpha"_s, u"zulu"_s});
    KorvaneStore& store = fixture.store();
    fixture.harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    fixture.harness.api->editableConfig.result = savableDocument(fixture.list);
    QVERIFY(fixture.showAndSettle());
    QVERIFY(!store.editors().profileDraftHasChanges());
    QCOMPARE(fixture.view().selection(), Selection::profile(u"alpha"_s));

    QPointer<KorvaneTunnelEditorSheet> sheet;
    QPlainTextEdit* message = nullptr;
    const QString typed = u"db-primary"_s;
    KorvaneProfileDraft edited = store.editors().profileDraft();
    switch (work) {
    case Work::none:
        break;
    case Work::tunnelsPage:
    case Work::tunnelSheet:
        fixture.sidebar(u"tunnels"_s)->click();
        if (work == Work::tunnelSheet) {
            auto* tunnels = qobject_cast<KorvaneTunnelsPageView*>(fixture.view().page());
            QVERIFY(tunnels);
            tunnels->addTunnel();
            sheet = tunnels->editor();
            QVERIFY(sheet);
            QTest::keyClicks(sheet->nameField()->editor(), typed);
        }
        break;
    case Work::feedbackTyped:
        fixture.sidebar(u"feedback"_s)->click();
        message = typeFeedback(fixture.view(), typed);
        QVERIFY(message);
        break;
    case Work::unsavedEdits:
    case Work::unsavedEditsThenLogs:
        edited.displayName = u"Alpha, renamed"_s;
        store.editors().setProfileDraft(edited);
        break;
    }
    const QPointer<QWidget> shown = fixture.view().page();

    // The wizard creates "fresh" in the document the service holds; the service lists it from
    // then on.
    const KorvaneEditableConfig held = savableDocument(fixture.list);
    fixture.list.append(KorvaneStoreTestData::profile(u"fresh"_s, true));
    fixture.harness.api->serveOnline(fixture.list);
    fixture.harness.api->editableConfig.result = savableDocument(fixture.list);
    fixture.harness.api->editableConfig.queued = {held};
    KorvaneProfileDraft wizard = KorvaneProfileDraft::empty(3);
    wizard.name = u"fresh"_s;
    wizard.suffixesText = u".fresh.ts.net"_s;
    QCOMPARE(finish(store.editors().createProfileAsync(wizard)), std::nullopt);
    // Over unsaved edits the window asks; the user keeps editing.
    if (work == Work::unsavedEdits || work == Work::unsavedEditsThenLogs)
        QVERIFY(answerDiscardQuestion(fixture.view(), u"Keep Editing"_s));

    QCOMPARE(fixture.view().selection(), whileWorking);
    if (whileWorking.kind() != Selection::Kind::profile || whileWorking.profileName() != u"fresh"_s) {
        // Not even rebuilt.
        QCOMPARE(fixture.view().page(), shown.data());
    }
    if (work == Work::tunnelSheet) {
        QVERIFY(!sheet.isNull());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->nameField()->text(), typed);
    }
    if (message)
        QCOMPARE(message->toPlainText(), typed);
    if (work == Work::unsavedEdits || work == Work::unsavedEditsThenLogs)
        QCOMPARE(store.editors().profileDraft(), edited);
    if (whileWorking == Selection::profile(u"fresh"_s))
        QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"fresh"_s));

    if (work == Work::unsavedEditsThenLogs) {
        fixture.sidebar(u"logs"_s)->click();
        QVERIFY(answerDiscardQuestion(fixture.view(), u"Discard"_s));
    }
    if (work == Work::unsavedEdits || work == Work::unsavedEditsThenLogs) {
        store.editors().setProfileDraft(edited);
        QVERIFY(finish(store.editors().saveProfileDraftAsync()));
    }
    QCOMPARE(fixture.view().selection(), afterwards);
    if (afterwards.kind() == Selection::Kind::profile)
        QCOMPARE(store.editors().profileDraft().originalName, std::optional(afterwards.profileName()));
}

// Unsaved edits in the profile editor are lost when the window leaves it, so every move away
// that the user starts outside the page asks first. "Keep Editing" keeps the selection, the page
// and the draft; "Discard" moves, and no unsaved edit stays behind in the draft.
void TestKorvaneSettingsWindow::leavingUnsavedProfileEditsAsks_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<bool>("discard");
    QTest::addColumn<Selection>("target");

    const QList<std::tuple<const char*, Source, Selection>> sources = {
        {"a row of the profile column", Source::columnRow, Selection::profile(u"zulu"_s)},
        {"the Profiles entry of the sidebar", Source::sidebarProfiles, Selection::profile(u"alpha"_s)},
        {"another page of the sidebar", Source::sidebarPage, Selection::tunnels()},
        {"a notification opening the profiles", Source::notification, Selection::profiles()},
        {"the tray opening a profile", Source::trayProfile, Selection::profile(u"alpha"_s)},
        {"a profile the wizard created", Source::createdProfile, Selection::profile(u"fresh"_s)},
    };
    for (const auto& [name, source, target] : sources) {
        QTest::addRow("%s, Keep Editing", name) << source << false << target;
        QTest::addRow("%s, Discard", name) << source << true << target;
    }
}

void TestKorvaneSettingsWindow::leavingUnsavedProfileEditsAsks()
{
    QFETCH(Source, source);
    QFETCH(bool, discard);
    QFETCH(Selection, target);
    WindowFixture fixture({u"alpha"_s, u"zulu"_s});
    KorvaneStore& store = fixture.store();
    fixture.harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    fixture.harness.api->editableConfig.result = savableDocument(fixture.list);
    QVERIFY(fixture.showAndSettle());
    auto* column = qobject_cast<KorvaneProfileColumn*>(fixture.view().profileColumn());
    QVERIFY(column);
    // The user edits "zulu" where the move goes to the first profile, else "alpha".
    const QString edited = source == Source::sidebarProfiles || source == Source::trayProfile ? u"zulu"_s
                                                                                               : u"alpha"_s;
    if (edited == u"zulu"_s) {
        QTest::mouseClick(column->row(u"zulu"_s), Qt::LeftButton);
        QVERIFY(!shownDiscardQuestion(fixture.view()));
    }
    const Selection editing = Selection::profile(edited);
    QCOMPARE(fixture.view().selection(), editing);
    auto* editor = qobject_cast<KorvaneProfileEditorView*>(fixture.view().page());
    QVERIFY(editor);
    const QPointer<QWidget> page = editor;
    const QString saved = store.editors().profileDraft().displayName;
    auto* display = editor->displayNameField()->editor();
    display->setFocus();
    QTest::keyClicks(display, u"HQ "_s);
    QVERIFY(store.editors().profileDraft().displayName.contains(u"HQ "_s));
    QVERIFY(store.editors().profileDraftHasChanges());
    const KorvaneProfileDraft typed = store.editors().profileDraft();

    switch (source) {
    case Source::columnRow:
        QTest::mouseClick(column->row(u"zulu"_s), Qt::LeftButton);
        break;
    case Source::sidebarProfiles:
        fixture.sidebar(u"profiles"_s)->click();
        break;
    case Source::sidebarPage:
        fixture.sidebar(u"tunnels"_s)->click();
        break;
    case Source::notification:
        // The window was closed; the notification asks for its page, then shows the window.
        QVERIFY(fixture.window->window()->close());
        store.setRequestedSettingsSection(target);
        fixture.window->showWindow();
        break;
    case Source::trayProfile:
        // Into the shown window, through the store's requested page.
        store.setRequestedSettingsSection(target);
        break;
    case Source::createdProfile: {
        // Created in the document the service holds; listed from then on.
        const KorvaneEditableConfig held = savableDocument(fixture.list);
        fixture.list.append(KorvaneStoreTestData::profile(u"fresh"_s, true));
        fixture.harness.api->serveOnline(fixture.list);
        fixture.harness.api->editableConfig.result = savableDocument(fixture.list);
        fixture.harness.api->editableConfig.queued = {held};
        KorvaneProfileDraft wizard = KorvaneProfileDraft::empty(3);
        wizard.name = u"fresh"_s;
        wizard.suffixesText = u".fresh.ts.net"_s;
        QCOMPARE(finish(store.editors().createProfileAsync(wizard)), std::nullopt);
        break;
    }
    }

    // Asked, window-modal, in plain text; nothing has moved yet.
    QMessageBox* box = discardQuestion(fixture.view());
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->text(), u"Discard your changes?"_s);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QStringList answers;
    for (QAbstractButton* button : box->buttons())
        answers.append(button->text());
    answers.sort();
    QCOMPARE(answers, (QStringList{u"Discard"_s, u"Keep Editing"_s}));
    QCOMPARE(fixture.view().selection(), editing);
    QCOMPARE(fixture.view().page(), page.data());
    QCOMPARE(store.editors().profileDraft(), typed);
    QVERIFY(!store.requestedSettingsSection());

    QVERIFY(answerDiscardQuestion(fixture.view(), discard ? u"Discard"_s : u"Keep Editing"_s));
    if (!discard) {
        QCOMPARE(fixture.view().selection(), editing);
        QVERIFY(!page.isNull());
        QCOMPARE(fixture.view().page(), page.data());
        QCOMPARE(store.editors().profileDraft(), typed);
        QCOMPARE(editor->displayNameField()->text(), typed.displayName);
        QCOMPARE(column->row(edited)->isSelected(), true);
        return;
    }
    QCOMPARE(fixture.view().selection(), target);
    QVERIFY(page.isNull());
    QVERIFY(!store.editors().profileDraftHasChanges());
    if (target.kind() == Selection::Kind::profile)
        QCOMPARE(store.editors().profileDraft().originalName, std::optional(target.profileName()));
    else
        QCOMPARE(store.editors().profileDraft().displayName, saved);
}

// The question before leaving the editor's edits follows them, as the question before quitting
// does. A row clicked while a save writes the edits asks nothing: the move waits for the save and
// goes on once they are saved. A question already open goes away once the edits it asks about
// are sent, and the move goes on once they are saved. Edits the service refuses are asked about,
// over the refusal, before anything moves.
// The user types into the profile editor; another client deletes that profile. The next refresh
// leaves the editor, its page and the typed text where they are and says the profile is gone; a
// save writes nothing, and leaving asks as over any unsaved input.
void TestKorvaneSettingsWindow::typedEditsSurviveTheProfilesDeletionElsewhere()
{
    WindowFixture fixture({u"alpha"_s, u"zulu"_s});
    KorvaneStore& store = fixture.store();
    fixture.harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    fixture.harness.api->editableConfig.result = savableDocument(fixture.list);
    QVERIFY(fixture.showAndSettle());
    QCOMPARE(fixture.view().selection(), Selection::profile(u"alpha"_s));
    auto* editor = qobject_cast<KorvaneProfileEditorView*>(fixture.view().page());
    QVERIFY(editor);
    const QPointer<QWidget> page = editor;
    QWidget* display = editor->displayNameField()->editor();
    display->setFocus();
    QTest::keyClicks(display, u"HQ"_s);
    const KorvaneProfileDraft typed = store.editors().profileDraft();
    QVERIFY(typed.displayName.contains(u"HQ"_s));
    QVERIFY(editor->goneBanner()->isHidden());

    // Deleted through the control API by another client.
    fixture.list.removeFirst();
    fixture.harness.api->serveOnline(fixture.list);
    fixture.harness.api->editableConfig.result = savableDocument(fixture.list);
    QCoro::waitFor(store.refresh());
    QVERIFY(QTest::qWaitFor([editor] { return editor->goneBanner()->isVisible(); }, korvaneTestWait(5000)));
    QCOMPARE(fixture.view().page(), page.data());
    QCOMPARE(fixture.view().selection(), Selection::profile(u"alpha"_s));
    QCOMPARE(store.editors().profileDraft(), typed);
    QCOMPARE(fieldText(display), typed.displayName);
    QVERIFY2(editor->goneBanner()->textLabel()->text().endsWith(
                 u"\u201D is no longer in Korvane's configuration: it was deleted or renamed elsewhere."_s),
             qPrintable(editor->goneBanner()->textLabel()->text()));
    QVERIFY(fixture.harness.messages().contains(
        u"[alpha] profile no longer in the configuration (deleted or renamed elsewhere); the editor keeps the unsaved "
        "edits"_s));

    // Saving brings nothing back.
    QVERIFY(!finish(store.editors().saveProfileDraftAsync()));
    QVERIFY(fixture.harness.api->savedDocuments.isEmpty());
    QVERIFY(store.lastActionMessage().endsWith(u"deleted or renamed elsewhere. Nothing was saved."_s));
    QCOMPARE(store.editors().profileDraft(), typed);

    // Leaving the edits asks first.
    auto* column = qobject_cast<KorvaneProfileColumn*>(fixture.view().profileColumn());
    QVERIFY(column);
    QTest::mouseClick(column->row(u"zulu"_s), Qt::LeftButton);
    QVERIFY(discardQuestion(fixture.view()));
    QCOMPARE(fixture.view().selection(), Selection::profile(u"alpha"_s));
    QCOMPARE(store.editors().profileDraft(), typed);
    // Discarded: the edits go with the move, and nothing is left to ask about.
    QVERIFY(answerDiscardQuestion(fixture.view(), u"Discard"_s));
    QVERIFY(QTest::qWaitFor([&] { return fixture.view().selection() == Selection::profile(u"zulu"_s); },
                            korvaneTestWait(5000)));
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"zulu"_s));
    QVERIFY(!store.editors().draftHoldsUnsavedEdits());
}

void TestKorvaneSettingsWindow::leavingEditsFollowsTheirSave_data()
{
    QTest::addColumn<bool>("askedFirst");
    QTest::addColumn<bool>("saved");
    QTest::newRow("clicked while the save is under way, saved") << false << true;
    QTest::newRow("clicked while the save is under way, refused") << false << false;
    QTest::newRow("asked, then the save goes out, saved") << true << true;
    QTest::newRow("asked, then the save goes out, refused") << true << false;
}

void TestKorvaneSettingsWindow::leavingEditsFollowsTheirSave()
{
    QFETCH(bool, askedFirst);
    QFETCH(bool, saved);
    WindowFixture fixture({u"alpha"_s, u"zulu"_s});
    KorvaneStore& store = fixture.store();
    auto& endpoint = fixture.harness.api->saveConfigEndpoint;
    endpoint.result = saved ? KorvaneAPIResult<void>{}
                            : KorvaneAPIResult<void>{std::unexpected(KorvaneAPIFailure::service({u"normalizeSuffix: bad suffix"_s}))};
    endpoint.hold = true;
    KorvaneEditableConfig document = savableDocument(fixture.list);
    fixture.harness.api->editableConfig.result = document;
    QVERIFY(fixture.showAndSettle());
    auto* column = qobject_cast<KorvaneProfileColumn*>(fixture.view().profileColumn());
    auto* editor = qobject_cast<KorvaneProfileEditorView*>(fixture.view().page());
    QVERIFY(column && editor);
    const QPointer<QWidget> page = editor;
    QTest::keyClicks(editor->displayNameField()->editor(), u"HQ "_s);
    const KorvaneProfileDraft typed = store.editors().profileDraft();
    QVERIFY(store.editors().draftHoldsUnsavedEdits());
    // What the service holds once it has taken the save.
    if (saved) {
        document.profiles.insert(u"alpha"_s, *typed.makeProfile(document.profiles.value(u"alpha"_s)));
        fixture.harness.api->editableConfig.result = document;
    }

    if (askedFirst) {
        QTest::mouseClick(column->row(u"zulu"_s), Qt::LeftButton);
        QVERIFY(discardQuestion(fixture.view()));
    }
    // (A save that waited behind another write goes out while the question is open.)
    store.editors().saveProfileDraft();
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 1, korvaneTestWait(5000));
    if (!askedFirst)
        QTest::mouseClick(column->row(u"zulu"_s), Qt::LeftButton);
    // Nothing is asked about the edits on their way, and nothing moves yet.
    KorvaneStoreFakes::Harness::settle();
    QVERIFY(!shownDiscardQuestion(fixture.view()));
    QCOMPARE(fixture.view().selection(), Selection::profile(u"alpha"_s));
    QCOMPARE(fixture.view().page(), page.data());

    endpoint.hold = false;
    endpoint.release();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isSavingSettings(), korvaneTestWait(5000));
    KorvaneStoreFakes::Harness::settle();
    if (saved) {
        QCOMPARE(store.lastActionMessage(), u"Settings saved."_s);
        QVERIFY(!shownDiscardQuestion(fixture.view()));
        QCOMPARE(fixture.view().selection(), Selection::profile(u"zulu"_s));
        QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"zulu"_s));
        QVERIFY(!store.editors().profileDraftHasChanges());
        QCOMPARE(store.editableConfig()->profiles.value(u"alpha"_s).displayName, typed.displayName);
        return;
    }
    // Refused: the edits are unsaved again, and asked about over the refusal.
    QVERIFY(discardQuestion(fixture.view()));
    QCOMPARE(store.lastActionMessage(), u"A tailnet suffix is invalid. Suffixes cannot contain spaces or a slash."_s);
    QCOMPARE(fixture.view().selection(), Selection::profile(u"alpha"_s));
    QCOMPARE(fixture.view().page(), page.data());
    QCOMPARE(store.editors().profileDraft(), typed);
    QVERIFY(answerDiscardQuestion(fixture.view(), u"Keep Editing"_s));
    QCOMPARE(fixture.view().selection(), Selection::profile(u"alpha"_s));
    QCOMPARE(store.editors().profileDraft(), typed);
}

void TestKorvaneSettingsWindow::followsALightDarkSwitch()
{
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
    QApplication::setPalette(KorvaneLook::lightPalette());
    WindowFixture fixture({u"work"_s});
    QVERIFY(fixture.showAndSettle());
    QCOMPARE(fixture.view().selection(), Selection::profile(u"work"_s));
    QWidget* view = &fixture.view();
    auto* version = fixture.view().findChild<QLabel*>(u"settings.version"_s);
    QVERIFY(version);
    // The bottom of the sidebar, of the profile column and of the page: background only.
    const auto backgrounds = [view] {
        const QImage image = view->grab().toImage();
        const int y = image.height() - 4;
        return QList<QColor>{image.pixelColor(4, y), image.pixelColor(340, y), image.pixelColor(image.width() - 24, y)};
    };
    for (const QColor& color : backgrounds())
        QVERIFY2(color.lightnessF() > 0.9, qPrintable(color.name()));
    QCOMPARE(version->palette().color(QPalette::WindowText), KorvaneLook::colors(KorvaneLook::lightPalette()).secondary);

    QApplication::setPalette(KorvaneLook::darkPalette());
    QTRY_VERIFY(std::ranges::all_of(backgrounds(), [](const QColor& color) { return color.lightnessF() < 0.25; }));
    QCOMPARE(version->palette().color(QPalette::WindowText), KorvaneLook::colors(KorvaneLook::darkPalette()).secondary);
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneSettingsWindow)
#include "tst_KorvaneSettingsWindow.moc"

#include "KorvaneCommandLineInstall.h"
#include "KorvaneLook.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneUpdating.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QLabel>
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
        QList<KorvaneProfile> list;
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
    KorvaneStore& store() { return *harness.store; }
    KorvaneSettingsWindowView& view() { return *window->view(); }
    QAbstractButton* sidebar(const QString& key)
    {
        return view().findChild<QAbstractButton*>(u"settings.sidebar:"_s + key);
    }
    bool showAndSettle()
    {
        window->showWindow();
        return QTest::qWaitFor([this] { return view().hasAppeared(); }, 5000);
    }
};

enum class Step { none, requestAboutAfterShow, clickTunnels, clickTunnelsThenProfiles, createProfile, requestShownPage };

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(std::optional<KorvaneSettingsSelection>)

class TestKorvaneSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void pageRules_data();
    void pageRules();
    void eachPageIsBuiltAfresh();
    void closingHidesAndShowingAgainKeepsThePage();
    void neverLargerThanTheScreen();
    void addProfileOpensTheWizard();
    void followsALightDarkSwitch();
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
    QTest::newRow("a created profile is selected")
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
        KorvaneProfileDraft draft = fixture.store().profileDraft();
        draft.originalName = u"fresh"_s;
        fixture.store().setProfileDraft(draft);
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
        QCOMPARE(fixture.store().profileDraft().originalName, std::optional(expected.profileName()));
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

void TestKorvaneSettingsWindow::neverLargerThanTheScreen()
{
    WindowFixture fixture({});
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QSize expected = KorvaneSettingsWindow::contentSize.boundedTo(available);
    QCOMPARE(fixture.window->window()->minimumSize(), expected);
    fixture.window->showWindow();
    QVERIFY(fixture.window->window()->width() <= available.width());
    QVERIFY(fixture.window->window()->height() <= available.height());
    // The content keeps its own size and scrolls inside a smaller window.
    QCOMPARE(fixture.view().minimumSize(), KorvaneSettingsWindow::contentSize);
}

void TestKorvaneSettingsWindow::addProfileOpensTheWizard()
{
    WindowFixture fixture({});
    QVERIFY(fixture.showAndSettle());
    auto* add = fixture.view().findChild<QAbstractButton*>(u"settings.addProfile"_s);
    QVERIFY(add);
    add->click();
    QCOMPARE(fixture.newProfile->presented, 1);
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

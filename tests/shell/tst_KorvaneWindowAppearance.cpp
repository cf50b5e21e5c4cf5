// The windows take the light or dark appearance the desktop's colour scheme prefers, live, over
// the palette Qt or a platform theme gives the application.

#include "KorvaneColorScheme.h"
#include "KorvaneLook.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneUpdating.h"
#include "KorvaneWindowAppearance.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The portal as the test tells it: a color-scheme value, or no portal at all.
class FedColorScheme final : public KorvaneColorSchemeSource {
public:
    std::optional<bool> prefersDark() const override { return m_dark; }
    void feed(std::optional<quint32> value)
    {
        m_dark = value ? darkFromColorScheme(*value) : std::nullopt;
        emit changed();
    }

private:
    std::optional<bool> m_dark;
};

class NoUpdater final : public KorvaneUpdating {
public:
    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override { }
};

// A platform theme's own palettes, told apart from the look's by their window colour.
QPalette themeLight()
{
    QPalette palette = KorvaneLook::lightPalette();
    palette.setColor(QPalette::Window, QColor(222, 228, 234));
    return palette;
}

QPalette themeDark()
{
    QPalette palette = KorvaneLook::darkPalette();
    palette.setColor(QPalette::Window, QColor(20, 30, 40));
    return palette;
}

QColor windowColour() { return QApplication::palette().color(QPalette::Window); }

} // namespace

class tst_KorvaneWindowAppearance : public QObject {
    Q_OBJECT

private slots:
    void init() { QApplication::setPalette(themeLight()); }

    // The appearance each value gives over a light and a dark theme: 1 dark, 2 light, 0 and no
    // portal what the theme gives; a theme's palette of the chosen appearance is kept as it is.
    void appearanceFollowsTheColourScheme_data()
    {
        QTest::addColumn<bool>("themeIsDark");
        QTest::addColumn<std::optional<quint32>>("value");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("themeKept");
        const std::optional<quint32> none;
        QTest::newRow("light theme, no portal") << false << none << false << true;
        QTest::newRow("light theme, no preference") << false << std::optional<quint32>(0) << false << true;
        QTest::newRow("light theme, prefers dark") << false << std::optional<quint32>(1) << true << false;
        QTest::newRow("light theme, prefers light") << false << std::optional<quint32>(2) << false << true;
        QTest::newRow("light theme, unknown value") << false << std::optional<quint32>(7) << false << true;
        QTest::newRow("dark theme, no portal") << true << none << true << true;
        QTest::newRow("dark theme, no preference") << true << std::optional<quint32>(0) << true << true;
        QTest::newRow("dark theme, prefers dark") << true << std::optional<quint32>(1) << true << true;
        QTest::newRow("dark theme, prefers light") << true << std::optional<quint32>(2) << false << false;
    }

    void appearanceFollowsTheColourScheme()
    {
        QFETCH(bool, themeIsDark);
        QFETCH(std::optional<quint32>, value);
        QFETCH(bool, dark);
        QFETCH(bool, themeKept);
        const QPalette theme = themeIsDark ? themeDark() : themeLight();
        QApplication::setPalette(theme);
        FedColorScheme scheme;
        scheme.feed(value);
        {
            KorvaneWindowAppearance appearance(scheme);
            QCOMPARE(KorvaneLook::isDark(QApplication::palette()), dark);
            QCOMPARE(windowColour() == theme.color(QPalette::Window), themeKept);
        }
        // Gone, it gives the theme's palette back.
        QCOMPARE(windowColour(), theme.color(QPalette::Window));
    }

    // An open window follows each change of the desktop's preference at once, and a palette the
    // theme sets later (a platform theme applies its own after the application has started)
    // counts as the theme's from then on.
    void openWindowFollowsChanges()
    {
        KorvaneStoreFakes::Harness harness;
        harness.api->serveOnline({KorvaneStoreTestData::profile(u"work"_s, true)});
        harness.build();
        NoUpdater updater;
        KorvaneSettingsWindow window(*harness.store, *harness.preferences, updater, KorvanePresenters{}, nullptr);
        FedColorScheme scheme;
        KorvaneWindowAppearance appearance(scheme);
        window.showWindow();
        QVERIFY(QTest::qWaitFor([&window] { return window.view()->hasAppeared(); }, korvaneTestWait(10000)));
        // The windows hear of a new application palette on the next turn of the event loop.
        const auto shownDark = [&window] {
            const QPalette palette = window.view()->palette();
            return KorvaneLook::colors(palette).dark && palette.color(QPalette::Window) == KorvaneLook::colors(palette).windowBackground;
        };
        const auto shownLight = [&window] {
            const QPalette palette = window.view()->palette();
            return !KorvaneLook::colors(palette).dark && palette.color(QPalette::Window) == QColor(Qt::white);
        };
        QTRY_VERIFY(shownLight());

        scheme.feed(1);
        QTRY_VERIFY(shownDark());
        scheme.feed(2);
        QTRY_VERIFY(shownLight());
        scheme.feed(1);
        QTRY_VERIFY(shownDark());
        scheme.feed(0);
        QTRY_VERIFY(shownLight());
        QCOMPARE(windowColour(), themeLight().color(QPalette::Window));

        // The theme turns dark while the desktop says nothing: its palette is kept, also once the
        // desktop prefers dark.
        QApplication::setPalette(themeDark());
        QTRY_VERIFY(shownDark());
        scheme.feed(1);
        QCOMPARE(windowColour(), themeDark().color(QPalette::Window));
        // It turns light again while the desktop prefers dark: still dark.
        QApplication::setPalette(themeLight());
        QTRY_VERIFY(shownDark());
        // The portal goes away: the theme's light palette.
        scheme.feed(std::nullopt);
        QTRY_VERIFY(shownLight());
        QCOMPARE(windowColour(), themeLight().color(QPalette::Window));
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneWindowAppearance)
#include "tst_KorvaneWindowAppearance.moc"

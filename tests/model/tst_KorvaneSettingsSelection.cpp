/*
 * Checks that settings page selections compare by page and profile name, and that their hash fits
 * that equality so they can be kept in a QSet.
 */
#include "KorvaneSettingsSelection.h"
#include "KorvaneTestMain.h"

#include <QSet>

using namespace Qt::StringLiterals;

class TestKorvaneSettingsSelection : public QObject {
    Q_OBJECT

private slots:
    void equality();
    void hashing();
};

void TestKorvaneSettingsSelection::equality()
{
    using S = KorvaneSettingsSelection;
    QCOMPARE(S::profile(u"work"_s), S::profile(u"work"_s));
    QVERIFY(S::profile(u"work"_s) != S::profile(u"Work"_s));
    QVERIFY(S::profile(u"work"_s) != S::profiles());
    // A profile page with an empty name must stay distinct from the list of profiles, so comparing
    // names alone would not be enough.
    QVERIFY(S::profile(QString()) != S::profiles());
    QCOMPARE(S::tunnels(), S::tunnels());
    QVERIFY(S::tunnels() != S::publications());
    QCOMPARE(S::profile(u"x"_s).profileName(), u"x"_s);
    QVERIFY(S::logs().profileName().isEmpty());
}

void TestKorvaneSettingsSelection::hashing()
{
    using S = KorvaneSettingsSelection;
    // Ten distinct selections must give ten entries; two profile pages differ by name alone, so
    // both must survive.
    QSet<S> pages{S::profiles(), S::profile(u"work"_s), S::profile(u"home"_s), S::tunnels(),
                  S::publications(), S::diagnostics(), S::logs(), S::settings(), S::feedback(), S::about()};
    QCOMPARE(pages.size(), 10);
    QVERIFY(pages.contains(S::profile(u"work"_s)));
    QVERIFY(!pages.contains(S::profile(u"Work"_s)));
    QCOMPARE(qHash(S::profile(u"a"_s)), qHash(S::profile(u"a"_s)));
}

KORVANE_TEST_MAIN(TestKorvaneSettingsSelection)
#include "tst_KorvaneSettingsSelection.moc"

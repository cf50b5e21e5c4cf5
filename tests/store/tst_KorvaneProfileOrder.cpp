/*
 * Checks that korvaneMockupOrder puts work profiles first and sorts by display name, ignoring
 * case, within each group. Each row of order_data holds an input list and the expected result as
 * name:displayName strings, so a failed comparison prints readable text. A second test checks that
 * the caller's list keeps its own order.
 */
#include "KorvaneProfileOrder.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

KorvaneProfile named(const QString& name, const QString& displayName)
{
    return KorvaneStoreTestData::profile(name, true, {}, displayName);
}

QStringList labels(const QList<KorvaneProfile>& profiles)
{
    QStringList result;
    for (const auto& profile : profiles)
        result.append(profile.name + u':' + profile.displayName);
    return result;
}

} // namespace

class TestKorvaneProfileOrder : public QObject {
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void leavesInputAlone();
};

void TestKorvaneProfileOrder::order_data()
{
    QTest::addColumn<QList<KorvaneProfile>>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QList<KorvaneProfile>{} << QStringList{};
    QTest::newRow("one") << QList{named(u"a"_s, u"A"_s)} << QStringList{u"a:A"_s};
    // By name alone Work VPN would come last, so its first place comes from the work rule. A
    // case-sensitive sort would put Beta before alpha.
    QTest::newRow("work first, then by display name ignoring case")
        << QList{named(u"b"_s, u"Beta"_s), named(u"a"_s, u"alpha"_s), named(u"v"_s, u"Work VPN"_s)}
        << QStringList{u"v:Work VPN"_s, u"a:alpha"_s, u"b:Beta"_s};
    // Only the name corp-work holds the word here; the display name Corporate does not.
    QTest::newRow("name makes a work profile")
        << QList{named(u"alpha"_s, u"Alpha"_s), named(u"corp-work"_s, u"Corporate"_s)}
        << QStringList{u"corp-work:Corporate"_s, u"alpha:Alpha"_s};
    // The word is matched as a substring in either case, so Network counts, and both matches are
    // then sorted among themselves.
    QTest::newRow("network contains work")
        << QList{named(u"a"_s, u"Alpha"_s), named(u"h"_s, u"Home Network"_s), named(u"w"_s, u"WORK"_s)}
        << QStringList{u"h:Home Network"_s, u"w:WORK"_s, u"a:Alpha"_s};
    // Needs a stable sort: using case as a tie-break would give x, z, y.
    QTest::newRow("equal ignoring case keeps given order")
        << QList{named(u"x"_s, u"Lab"_s), named(u"y"_s, u"lab"_s), named(u"z"_s, u"Lab"_s)}
        << QStringList{u"x:Lab"_s, u"y:lab"_s, u"z:Lab"_s};
}

void TestKorvaneProfileOrder::order()
{
    QFETCH(QList<KorvaneProfile>, input);
    QFETCH(QStringList, expected);
    QCOMPARE(labels(korvaneMockupOrder(input)), expected);
}

void TestKorvaneProfileOrder::leavesInputAlone()
{
    const QList<KorvaneProfile> input{named(u"b"_s, u"Beta"_s), named(u"a"_s, u"alpha"_s)};
    QList<KorvaneProfile> copy = input;
    // The list passed is not const, so sorting through a reference would compile and be caught by
    // the comparison with input.
    const auto ordered = korvaneMockupOrder(copy);
    QCOMPARE(copy, input);
    QCOMPARE(labels(ordered), (QStringList{u"a:alpha"_s, u"b:Beta"_s}));
}

KORVANE_TEST_MAIN(TestKorvaneProfileOrder)
#include "tst_KorvaneProfileOrder.moc"

/*
 * Checks how a list of publications is reduced to six counts and four summary lines. The data rows
 * pair publications with the expected numbers and texts, and the test builds one overview per row
 * and compares both. A small helper sets the four fields the rows vary and leaves the rest of a
 * publication at its defaults.
 */
#include "KorvanePublicationOverview.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

KorvanePublication publication(const QString& state, bool disabled = false, const QString& lastError = {},
                               const QString& reachabilityState = {})
{
    KorvanePublication value;
    value.state = state;
    value.disabled = disabled;
    value.lastError = lastError;
    value.reachability.state = reachabilityState;
    return value;
}

} // namespace

class TestKorvanePublicationOverview : public QObject {
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
};

void TestKorvanePublicationOverview::counts_data()
{
    QTest::addColumn<QList<KorvanePublication>>("publications");
    // total, enabled, disabled, attention, blocked, unreachable
    QTest::addColumn<QList<qsizetype>>("counts");
    // "-" stands for a missing optional, so a row can say that no line is expected. The first
    // entry, the status, is not optional and is compared as it is.
    QTest::addColumn<QStringList>("lines"); // status, attention, blocked, unreachable ("-" for none)

    QTest::newRow("empty") << QList<KorvanePublication>{} << QList<qsizetype>{0, 0, 0, 0, 0, 0}
                           << QStringList{u"0 enabled · 0 off"_s, u"-"_s, u"-"_s, u"-"_s};
    QTest::newRow("disabled failing publication needs no attention")
        << QList{publication(u"error"_s, true, u"boom"_s)} << QList<qsizetype>{1, 0, 1, 0, 0, 0}
        << QStringList{u"0 enabled · 1 off"_s, u"-"_s, u"-"_s, u"-"_s};
    // The first entry is both blocked and disabled but adds nothing to the disabled count.
    // Enabled, disabled and blocked therefore split the total without overlap: here 0 + 0 + 2 = 2.
    QTest::newRow("blocked and disabled counts as blocked only")
        << QList{publication(u"blocked"_s, true, u"funnel"_s), publication(u"blocked"_s)}
        << QList<qsizetype>{2, 0, 0, 0, 2, 0}
        << QStringList{u"0 enabled · 0 off"_s, u"-"_s, u"2 blocked — Funnel isn't available in this version"_s, u"-"_s};
    QTest::newRow("blank last error needs no attention")
        << QList{publication(u"listening"_s, false, u"  "_s)} << QList<qsizetype>{1, 1, 0, 0, 0, 0}
        << QStringList{u"1 enabled · 0 off"_s, u"-"_s, u"-"_s, u"-"_s};
    // Entries 1, 2, 3 and 6 are enabled. Entry 2 needs attention for its state and entry 3 for its
    // error text. Entry 6 has a blank before "listening", so it still counts as enabled but not as
    // unreachable, which leaves entry 1 as the one unreachable.
    QTest::newRow("mixed")
        << QList{publication(u"listening"_s, false, {}, u"unreachable"_s), publication(u"error"_s),
                 publication(u"listening"_s, false, u"cert expired"_s), publication(u"stopped"_s, true),
                 publication(u"blocked"_s), publication(u" listening"_s, false, {}, u"unreachable"_s)}
        << QList<qsizetype>{6, 4, 1, 2, 1, 1}
        << QStringList{u"4 enabled · 1 off"_s, u"2 need attention"_s,
                       u"1 blocked — Funnel isn't available in this version"_s,
                       u"1 unreachable — the tailnet policy admits no device"_s};
    QTest::newRow("one needs attention") << QList{publication(u"error"_s)} << QList<qsizetype>{1, 1, 0, 1, 0, 0}
                                         << QStringList{u"1 enabled · 0 off"_s, u"1 needs attention"_s, u"-"_s, u"-"_s};
}

void TestKorvanePublicationOverview::counts()
{
    QFETCH(QList<KorvanePublication>, publications);
    QFETCH(QList<qsizetype>, counts);
    QFETCH(QStringList, lines);
    const KorvanePublicationOverview overview(publications);
    // The order here must match the order of the numbers in the rows, since the lists are compared
    // position by position.
    QCOMPARE((QList<qsizetype>{overview.totalCount, overview.enabledCount, overview.disabledCount,
                               overview.attentionCount, overview.blockedCount, overview.unreachableCount}),
             counts);
    const auto line = [](const std::optional<QString>& text) { return text.value_or(u"-"_s); };
    QCOMPARE((QStringList{overview.statusSummary(), line(overview.attentionSummary()), line(overview.blockedSummary()),
                          line(overview.unreachableSummary())}),
             lines);
}

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included after it.
KORVANE_TEST_MAIN(TestKorvanePublicationOverview)
#include "tst_KorvanePublicationOverview.moc"

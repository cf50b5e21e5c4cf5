/*
 * Checks the tunnel totals and the two summary texts computed from a list of tunnels. Each row
 * builds its list with the helper, and counts() makes one overview from it and compares the four
 * numbers, the status line and the optional attention line.
 */
#include "KorvaneTestMain.h"
#include "KorvaneTunnelOverview.h"

using namespace Qt::StringLiterals;

namespace {

// Sets just the fields these rows vary; the others keep their defaults.
KorvaneTunnel tunnel(bool disabled, const QString& state, const QString& lastError = {})
{
    KorvaneTunnel value;
    value.disabled = disabled;
    value.state = state;
    value.lastError = lastError;
    return value;
}

} // namespace

class TestKorvaneTunnelOverview : public QObject {
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
};

void TestKorvaneTunnelOverview::counts_data()
{
    QTest::addColumn<QList<KorvaneTunnel>>("tunnels");
    // Compared by position, so counts() has to list the members in this same order.
    QTest::addColumn<QList<qsizetype>>("counts"); // total, enabled, disabled, attention
    QTest::addColumn<QString>("status");
    QTest::addColumn<std::optional<QString>>("attention");
    const std::optional<QString> none;

    QTest::newRow("empty") << QList<KorvaneTunnel>{} << QList<qsizetype>{0, 0, 0, 0} << u"0 enabled · 0 off"_s << none;
    QTest::newRow("disabled failing tunnel needs no attention")
        << QList{tunnel(true, u"error"_s, u"boom"_s)} << QList<qsizetype>{1, 0, 1, 0} << u"0 enabled · 1 off"_s << none;
    // "Error" with a capital is not the error state, and the last error is empty, so attention
    // stays 0.
    QTest::newRow("state compared exactly") << QList{tunnel(false, u"Error"_s)} << QList<qsizetype>{1, 1, 0, 0}
                                            << u"1 enabled · 0 off"_s << none;
    QTest::newRow("listening with a last error")
        << QList{tunnel(false, u"listening"_s, u"timeout"_s)} << QList<qsizetype>{1, 1, 0, 1} << u"1 enabled · 0 off"_s
        << std::optional(u"1 needs attention"_s);
    // The first tunnel counts for its one-space error and the second for its state; the third has
    // neither and the fourth is disabled. That gives 4 in total, 3 enabled, 1 off and 2 needing
    // attention, with the plural "need".
    QTest::newRow("blank last error counts")
        << QList{tunnel(false, u"listening"_s, u" "_s), tunnel(false, u"error"_s), tunnel(false, u"listening"_s),
                 tunnel(true, u"stopped"_s)}
        << QList<qsizetype>{4, 3, 1, 2} << u"3 enabled · 1 off"_s << std::optional(u"2 need attention"_s);
}

void TestKorvaneTunnelOverview::counts()
{
    QFETCH(QList<KorvaneTunnel>, tunnels);
    QFETCH(QList<qsizetype>, counts);
    QFETCH(QString, status);
    QFETCH(std::optional<QString>, attention);
    const KorvaneTunnelOverview overview(tunnels);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE((QList<qsizetype>{overview.totalCount, overview.enabledCount, overview.disabledCount,
                               overview.attentionCount}),
             counts);
    QCOMPARE(overview.statusSummary(), status);
    QCOMPARE(overview.attentionSummary(), attention);
}

KORVANE_TEST_MAIN(TestKorvaneTunnelOverview)
#include "tst_KorvaneTunnelOverview.moc"

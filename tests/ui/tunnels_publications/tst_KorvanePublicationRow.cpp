/*
 * Builds publication records by hand, gives them to a row widget and checks what the row shows and
 * which of the owner's callbacks it calls. A table pairs records with the parts they make visible;
 * other tests click the row's controls or hand it a new record with setPublication and look at
 * what changed. Parts are found by object names starting with "publication.", so these strings
 * have to match in the row and here. The restart tests keep the owner's coroutine waiting at a
 * gate, which lets them look at the row in the middle of a restart.
 */
#include "KorvaneClampedLabel.h"
#include "KorvaneLabel.h"
#include "KorvanePublicationRow.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTimerWitness.h"

#include <QCoro/QCoroSignal>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Lets a test decide when the owner's restart finishes.
class RestartGate : public QObject {
    Q_OBJECT

public:
    // Raised before the coroutine suspends, so a test can read it straight after the click that
    // started the restart.
    int started = 0;
    void release() { emit released(); }
    QCoro::Task<> wait()
    {
        ++started;
        // A release emitted before this point is not remembered, so a test has to start the
        // restart first and call release() afterwards.
        co_await qCoro(this, &RestartGate::released);
    }

signals:
    void released();
};

KorvanePublication record(const QString& state)
{
    KorvanePublication p;
    p.name = u"docs"_s;
    p.profile = u"work"_s;
    p.target = u"127.0.0.1:8080"_s;
    p.port = 443;
    p.state = state;
    return p;
}

// Both entries are filled in, which the makeReachable button needs. One table case blanks the
// grant to see the button go.
KorvanePublicationPolicyHint fullHint()
{
    KorvanePublicationPolicyHint hint;
    hint.hostsEntry = u"\"korvane-work\": \"100.64.0.5\","_s;
    hint.grant = u"{\"src\": [\"autogroup:member\"]},"_s;
    return hint;
}

template <typename T>
T* part(const KorvanePublicationRow& row, const QString& name)
{
    // Gives null unless a descendant has both this name and the type T, so a part that changes its
    // class is no longer found either.
    return row.findChild<T*>(name);
}

bool shown(const KorvanePublicationRow& row, const QString& name)
{
    // isVisibleTo tells whether the part would show along with the row, whatever the state of the
    // window. A part that does not exist counts as hidden, so the row may either hide a part or
    // not create it.
    const QWidget* widget = row.findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(&row);
}

} // namespace

Q_DECLARE_METATYPE(KorvanePublication)

class tst_KorvanePublicationRow : public QObject {
    Q_OBJECT

private slots:
    void showsWhatTheRecordSays_data()
    {
        QTest::addColumn<KorvanePublication>("publication");
        // Visible parts, by their objectName's last segment; every other optional part hidden.
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("addressText"); // the copy button's or the placeholder's text
        QTest::addColumn<QString>("switchHelp");

        KorvanePublication listening = record(u"listening"_s);
        listening.tls = true;
        listening.address = u"https://docs.tail.ts.net"_s;
        listening.activeConns = 1;
        listening.reachability.state = u"reachable"_s;
        listening.reachability.peers = 1;
        QTest::newRow("listening, reachable, tls") << listening
                                                   << QStringList{u"tag.https"_s, u"reachability"_s, u"connections"_s,
                                                                  u"address"_s, u"restart"_s}
                                                   << u"https://docs.tail.ts.net"_s << u"Stop this publication"_s;

        KorvanePublication unreachable = record(u"listening"_s);
        unreachable.address = u"http://docs.tail.ts.net:443"_s;
        // The padded word still has to count as unreachable: the badge, the explaining line and
        // the button are all expected.
        unreachable.reachability.state = u" unreachable "_s;
        unreachable.reachability.hint = fullHint();
        QTest::newRow("unreachable with both entries")
            << unreachable
            << QStringList{u"badge"_s, u"unreachable"_s, u"makeReachable"_s, u"address"_s, u"restart"_s}
            << u"http://docs.tail.ts.net:443"_s << u"Stop this publication"_s;

        KorvanePublication halfHint = unreachable;
        // A grant of two spaces counts as missing. The badge and the line stay, and the button
        // goes, since one entry alone is not enough.
        halfHint.reachability.hint->grant = u"  "_s;
        QTest::newRow("unreachable, grant missing")
            << halfHint << QStringList{u"badge"_s, u"unreachable"_s, u"address"_s, u"restart"_s}
            << u"http://docs.tail.ts.net:443"_s << u"Stop this publication"_s;

        // Being blocked outranks the rest of the record: address and error are both set, yet
        // neither shows, and the placeholder says "Not published". The https tag stays, because it
        // follows the tls flag.
        KorvanePublication blocked = record(u"blocked"_s);
        blocked.tls = true;
        blocked.address = u"https://known.example"_s;
        blocked.lastError = u"funnel refused"_s;
        QTest::newRow("blocked, tls, with address and error")
            << blocked << QStringList{u"tag.https"_s, u"tag.blocked"_s, u"blocked"_s, u"addressPlaceholder"_s}
            << u"Not published \u00b7 port 443"_s << u"Blocked \u2014 Funnel isn't available in this version"_s;

        // The disabled flag outranks the state: the placeholder reads "Disabled" rather than
        // something about "stopped", and the old failure stays hidden.
        KorvanePublication disabled = record(u"stopped"_s);
        disabled.disabled = true;
        disabled.lastError = u"old failure"_s;
        QTest::newRow("disabled hides error and restart")
            << disabled << QStringList{u"addressPlaceholder"_s} << u"Disabled \u00b7 port 443"_s
            << u"Start this publication"_s;

        // The switch help says "Stop" although nothing is being served, because the switch follows
        // the disabled flag and a failing publication is still switched on.
        KorvanePublication failing = record(u"error"_s);
        failing.lastError = u"  bind: address already in use  "_s;
        QTest::newRow("error") << failing << QStringList{u"lastError"_s, u"addressPlaceholder"_s, u"restart"_s}
                               << u"Error \u00b7 port 443"_s << u"Stop this publication"_s;

        KorvanePublication starting = record(u"starting"_s);
        // The record already claims to be reachable by everyone, but without a listening state and
        // an address the row shows neither that line nor the address button.
        starting.reachability.state = u"reachable"_s;
        starting.reachability.everyone = true;
        QTest::newRow("starting: no reachability line")
            << starting << QStringList{u"addressPlaceholder"_s, u"restart"_s} << u"resolving address\u2026"_s
            << u"Stop this publication"_s;

        KorvanePublication idle = record(u"listening"_s);
        idle.address = u"http://a"_s;
        // Zero connections hides the part instead of showing "0 conns".
        idle.activeConns = 0;
        QTest::newRow("listening, no connections, no reachability")
            << idle << QStringList{u"address"_s, u"restart"_s} << u"http://a"_s << u"Stop this publication"_s;
    }
    void showsWhatTheRecordSays()
    {
        QFETCH(KorvanePublication, publication);
        QFETCH(QStringList, visible);
        QFETCH(QString, addressText);
        QFETCH(QString, switchHelp);

        // The second argument makes the row editable. It has to be true here, or the switch would
        // be disabled for reasons other than the blocked state checked below.
        KorvanePublicationRow row(publication, true, {});
        row.resize(860, 120);
        row.show();
        // Comparing the whole set in both directions also catches a part that shows without being
        // listed by the case. A new optional part has to be added here, or no case notices it.
        const QStringList optional{u"tag.https"_s, u"tag.blocked"_s, u"badge"_s, u"blocked"_s, u"lastError"_s,
                                   u"unreachable"_s, u"makeReachable"_s, u"reachability"_s, u"connections"_s,
                                   u"address"_s, u"addressPlaceholder"_s, u"restart"_s};
        for (const QString& name : optional)
            QVERIFY2(shown(row, u"publication."_s + name) == visible.contains(name), qPrintable(name));

        // Address button and placeholder take turns, so the expected text is read from the one the
        // case lists.
        if (visible.contains(u"address"_s))
            QCOMPARE(part<KorvanePublicationSymbolButton>(row, u"publication.address"_s)->title(), addressText);
        else
            QCOMPARE(part<KorvaneLabel>(row, u"publication.addressPlaceholder"_s)->plainText(), addressText);
        auto* toggle = part<KorvaneSwitch>(row, u"publication.switch"_s);
        QCOMPARE(toggle->toolTip(), switchHelp);
        QCOMPARE(toggle->isChecked(), !publication.disabled);
        QCOMPARE(toggle->isEnabled(), publication.state != u"blocked"_s);
        // The expected value comes from the record itself, so this checks that the row passes the
        // answer on to the indicator, not how the answer is found.
        QCOMPARE(part<KorvaneRuntimeStateIndicator>(row, u"publication.indicator"_s)->inputs().unreachable,
                 publication.isUnreachable());
    }

    // A long service error keeps to two whole lines, top-aligned, the second ending in "…";
    // the tool tip holds the whole text.
    void aLongLastErrorKeepsToTwoLines()
    {
        KorvanePublication p = record(u"error"_s);
        // The repeated phrase has 23 characters, so the text is 6 + 40 * 23 + 3 = 929 characters
        // long, far more than two lines of this row can hold. "END" marks the tail: finding it in
        // the tool tip shows that the text was not cut there.
        p.lastError = u"bind: "_s + QString(u"address already in use "_s).repeated(40) + u"END"_s;
        KorvanePublicationRow row(p, true, {});
        row.resize(860, 160);
        row.show();
        auto* label = part<KorvaneClampedLabel>(row, u"publication.lastError"_s);
        QVERIFY(label);
        // The text is polled because the break between the lines depends on the width the label
        // gets from the layout.
        QTRY_VERIFY(label->text().contains(u'\n'));
        const QStringList lines = label->text().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(u"…"_s));
        QVERIFY(label->alignment() & Qt::AlignTop);
        // With less height than two lines the second one would be cut off even though the text is
        // right.
        QVERIFY(label->height() >= 2 * label->lineHeight());
        QVERIFY(label->toolTip().contains(u"END"_s));
    }

    void detailsOfTheTexts()
    {
        KorvanePublication p = record(u"listening"_s);
        p.displayName = u"Team <b>docs</b>"_s;
        p.tls = true;
        // Qt buttons read a single "&" as a shortcut mark and do not draw it, so the button's own
        // text is expected below with the sign doubled.
        p.address = u"https://docs&co.ts.net"_s;
        p.activeConns = 3;
        p.reachability.state = u"unreachable"_s;
        KorvanePublicationRow row(p, true, {});
        row.show();
        QCOMPARE(part<KorvaneLabel>(row, u"publication.title"_s)->plainText(), u"Team <b>docs</b>"_s);
        QCOMPARE(part<KorvaneLabel>(row, u"publication.target"_s)->plainText(), u"serves 127.0.0.1:8080"_s);
        QCOMPARE(part<KorvaneLabel>(row, u"publication.connections"_s)->plainText(), u"3 conns"_s);
        auto* badge = part<KorvaneStatusBadge>(row, u"publication.badge"_s);
        QCOMPARE(badge->plainText(), u"Unreachable"_s);
        QCOMPARE(badge->kind(), KorvaneStatusBadge::Kind::warning);
        QVERIFY(badge->toolTip().contains(u"lets no device connect to this publication"_s));
        // The address button shows "&" as written.
        QCOMPARE(part<KorvanePublicationSymbolButton>(row, u"publication.address"_s)->text(), u"https://docs&&co.ts.net"_s);
        // "https" comes before "blocked" when both show.
        p.state = u"blocked"_s;
        // Both tags show from this one record, as it is blocked now and still has tls set from
        // above.
        row.setPublication(p);
        QVERIFY(part<QWidget>(row, u"publication.tag.https"_s)->x() < part<QWidget>(row, u"publication.tag.blocked"_s)->x());

        QCOMPARE(KorvanePublicationRow::connectionsText(1), u"1 conn"_s);
        QCOMPARE(KorvanePublicationRow::connectionsText(2), u"2 conns"_s);
        // Without a display name the title falls back to the publication's name.
        p.displayName.clear();
        QCOMPARE(KorvanePublicationRow::shownTitle(p), u"docs"_s);

        KorvanePublication erring = record(u"error"_s);
        KorvanePublicationRow errorRow(erring, true, {});
        QCOMPARE(part<QWidget>(errorRow, u"publication.restart"_s)->toolTip(), u"Retry \u2014 restart this publication"_s);
        // The tool tip has to be set again with a new record: out of the error state, "Retry"
        // would be wrong.
        errorRow.setPublication(record(u"listening"_s));
        QCOMPARE(part<QWidget>(errorRow, u"publication.restart"_s)->toolTip(), u"Restart this publication"_s);
    }

    void copyingTheAddressMarksItForAMoment()
    {
        KorvanePublication p = record(u"listening"_s);
        p.address = u"https://docs.tail.ts.net"_s;
        // Copying works also while the store takes no changes.
        KorvanePublicationRow row(p, false, {});
        row.show();
        // Other text is put on the clipboard first, so that finding the address there later proves
        // that the click copied it.
        QApplication::clipboard()->setText(u"before"_s);
        auto* address = part<KorvanePublicationSymbolButton>(row, u"publication.address"_s);
        QVERIFY(address->isEnabled());
        QCOMPARE(address->symbol(), u"doc.on.doc"_s);
        // Made just before the copy and 1 ms shorter than the mark, it finds the mark showing.
        const KorvaneTimerWitness fullTime(KorvanePublicationRow::copiedMarkDuration - std::chrono::milliseconds(1),
                                           [&row] { return row.justCopied(); });
        QTest::mouseClick(address, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), p.address);
        QVERIFY(row.justCopied());
        QCOMPARE(address->symbol(), u"checkmark"_s);
        QCOMPARE(address->toolTip(), u"Copied"_s);
        // A refresh of the record keeps the mark.
        p.activeConns = 2;
        row.setPublication(p);
        QVERIFY(row.justCopied());
        // A second copy does not lengthen the mark. It comes at least 400 ms later, the event loop
        // held meanwhile so that the mark still shows; a witness due 200 ms after the first copy's
        // timer and 200 ms before the second's (were the mark restarted) finds it gone.
        QThread::msleep(400);
        const KorvaneTimerWitness gone(KorvanePublicationRow::copiedMarkDuration - std::chrono::milliseconds(200),
                                       [&row] { return !row.justCopied(); });
        QTest::mouseClick(address, Qt::LeftButton);
        // What the witnesses saw is read after both have run out. The long limit costs nothing in
        // a good run, as the wait ends as soon as both are done.
        QTRY_VERIFY_WITH_TIMEOUT(fullTime.hasRunOut() && gone.hasRunOut(), korvaneTestWait(10000));
        QVERIFY2(fullTime.saw(), "the mark went before its time");
        QVERIFY2(gone.saw(), "the second copy kept the mark longer");
        // With the mark gone, the symbol and the tool tip both have to be back to their usual
        // values, not just justCopied().
        QCOMPARE(address->symbol(), u"doc.on.doc"_s);
        QCOMPARE(address->toolTip(), u"Copy the address your tailnet uses to reach this service"_s);
    }

    void notEditableDisablesTheActions()
    {
        KorvanePublication p = record(u"listening"_s);
        int calls = 0;
        KorvanePublicationRow::Actions actions;
        actions.onToggle = [&](bool) { ++calls; };
        actions.onEdit = [&] { ++calls; };
        actions.onDelete = [&] { ++calls; };
        // No onRestart is given. The restart button is clicked below while the row is not
        // editable, so the missing callback is not needed.
        KorvanePublicationRow row(p, false, actions);
        row.show();
        for (const QString& name : {u"publication.switch"_s, u"publication.restart"_s, u"publication.edit"_s,
                                    u"publication.delete"_s}) {
            QVERIFY2(!part<QWidget>(row, name)->isEnabled(), qPrintable(name));
            QTest::mouseClick(part<QWidget>(row, name), Qt::LeftButton);
        }
        QCOMPARE(calls, 0);
        // The same row is switched over in place. One click on edit and one on delete then make
        // the count 2, which also shows that the earlier clicks were not kept for later.
        row.setEditable(true);
        QTest::mouseClick(part<QWidget>(row, u"publication.edit"_s), Qt::LeftButton);
        QTest::mouseClick(part<QWidget>(row, u"publication.delete"_s), Qt::LeftButton);
        QCOMPARE(calls, 2);
    }

    void theSwitchAsksAndShowsTheRecord()
    {
        KorvanePublication p = record(u"listening"_s);
        // A list records how often the row asked as well as what it asked for.
        QList<bool> asked;
        KorvanePublicationRow::Actions actions;
        actions.onToggle = [&](bool on) { asked.append(on); };
        KorvanePublicationRow row(p, true, actions);
        row.show();
        auto* toggle = part<KorvaneSwitch>(row, u"publication.switch"_s);
        // The record is not disabled, so the switch is on and a click asks for off, which is
        // false.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(asked, QList<bool>{false});
        // Nothing changes until a new record comes.
        QVERIFY(toggle->isChecked());
        p.disabled = true;
        row.setPublication(p);
        QVERIFY(!toggle->isChecked());
    }

    void restartTurnsUntilTheOwnerIsDone()
    {
        // Declared before the row, so it is destroyed after it; the restart action keeps a
        // reference to the gate.
        RestartGate gate;
        KorvanePublicationRow::Actions actions;
        actions.onRestart = [&gate] { return gate.wait(); };
        KorvanePublicationRow row(record(u"error"_s), true, actions);
        row.show();
        auto* restart = part<KorvanePublicationSymbolButton>(row, u"publication.restart"_s);
        QTest::mouseClick(restart, Qt::LeftButton);
        // The click runs the owner's action up to its wait before it returns, so the count needs
        // no polling.
        QCOMPARE(gate.started, 1);
        QVERIFY(row.isRestarting());
        QVERIFY(restart->isSpinning());
        QVERIFY(!restart->isEnabled());
        // A refreshed record does not stop the spinner.
        row.setPublication(record(u"listening"_s));
        QVERIFY(restart->isSpinning());
        // A restart asked for while one is under way is dropped: the owner's action is not called
        // again and the count stays at 1.
        row.restart();
        QCOMPARE(gate.started, 1);
        gate.release();
        // The end is polled because the row may take up the finished action in a later turn of the
        // event loop. Once it has, spinner, angle and button must already be reset.
        QTRY_VERIFY(!row.isRestarting());
        QVERIFY(!restart->isSpinning());
        // The angle returns to zero, or the symbol would stay tilted where the spinner stopped.
        QCOMPARE(restart->rotation(), 0.0);
        QVERIFY(restart->isEnabled());
    }

    void aRowGoneBeforeTheRestartEndsIsLeftAlone()
    {
        RestartGate gate;
        KorvanePublicationRow::Actions actions;
        actions.onRestart = [&gate] { return gate.wait(); };
        // Made on the heap so that it can be destroyed while its restart still waits at the gate.
        auto* row = new KorvanePublicationRow(record(u"listening"_s), true, actions);
        row->restart();
        delete row;
        // Released after the delete, so the owner's coroutine finishes when there is no row left
        // to tell. The turn of the event loop that follows runs whatever this has queued, and
        // passing means getting through it.
        gate.release();
        QCoreApplication::processEvents();
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvanePublicationRow)
#include "tst_KorvanePublicationRow.moc"

/*
 * Tests one tunnel row widget by itself, with no store or service behind it. A test builds a
 * KorvaneTunnel record, hands it to a KorvaneTunnelRow, then reads the texts, visibility and tool
 * tips of the row's parts. Where a press matters, a signal spy or the clipboard shows what the row
 * asked for, and setTunnel() plays the part of a refresh. A slot ending in _data fills a table,
 * and Qt Test runs the slot of the same name once for each line of it.
 */
#include "KorvaneClampedLabel.h"
#include "KorvaneLabel.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTunnelRow.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The defaults describe an enabled, listening tunnel without an error, so a test names only what
// it varies. Display name, mode, ssh fields and connection count are not set here; tests that
// depend on them fill them in afterwards.
KorvaneTunnel rowTunnel(const QString& state = u"listening"_s, const QString& lastError = {}, bool disabled = false)
{
    KorvaneTunnel tunnel;
    tunnel.name = u"prod-db"_s;
    tunnel.profile = u"work"_s;
    tunnel.listen = u"127.0.0.1:15432"_s;
    tunnel.target = u"db.internal:5432"_s;
    tunnel.state = state;
    tunnel.lastError = lastError;
    tunnel.disabled = disabled;
    return tunnel;
}

} // namespace

class tst_KorvaneTunnelRow : public QObject {
    Q_OBJECT

private slots:
    void namesAndRoute_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("bastion");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("no display name: the name") << QString() << u"native"_s << QString() << u"prod-db"_s << false
                                                  << u"db.internal:5432"_s;
        // The tags and the ampersand must come out as typed, not as bold text or an entity.
        QTest::newRow("display name, as written")
            << u"<b>Prod</b> & DB"_s << u"native"_s << QString() << u"<b>Prod</b> & DB"_s << false << u"db.internal:5432"_s;
        // The "deploy" in the expected route is not in the table: namesAndRoute() sets that user
        // for every case.
        QTest::newRow("ssh with a bastion") << QString() << u"ssh"_s << u"jump"_s << u"prod-db"_s << true
                                           << u"db.internal:5432 via deploy@jump"_s;
        // The badge follows the mode alone, while the "via" part also needs a bastion; a user
        // without one adds nothing to the route.
        QTest::newRow("ssh without a bastion") << QString() << u"ssh"_s << QString() << u"prod-db"_s << true
                                              << u"db.internal:5432"_s;
        // The mode is compared with its case, so "SSH" gives no badge and the bastion given here
        // is left out of the route.
        QTest::newRow("SSH in capitals is no ssh") << QString() << u"SSH"_s << u"jump"_s << u"prod-db"_s << false
                                                  << u"db.internal:5432"_s;
    }

    void namesAndRoute()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, mode);
        QFETCH(QString, bastion);
        QFETCH(QString, title);
        QFETCH(bool, badge);
        QFETCH(QString, subtitle);
        KorvaneTunnel tunnel = rowTunnel();
        tunnel.displayName = displayName;
        tunnel.mode = mode;
        tunnel.sshBastion = bastion;
        // Set for the native cases too, so a route that wrongly took in the ssh fields would show.
        tunnel.sshUser = u"deploy"_s;
        KorvaneTunnelRow row(tunnel);
        QCOMPARE(row.titleLabel()->plainText(), title);
        QCOMPARE(row.titleLabel()->textFormat(), Qt::PlainText);
        // The row is never shown here, so isVisible() would be false for all its parts. isHidden()
        // tells whether the row itself hid the badge.
        QCOMPARE(!row.sshBadge()->isHidden(), badge);
        QCOMPARE(row.subtitleLabel()->plainText(), subtitle);
    }

    void countRetryAndError_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("connections");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("retry");
        QTest::newRow("listening, none") << u"listening"_s << qint64(0) << QString() << false << QString() << false;
        QTest::newRow("listening, one") << u"listening"_s << qint64(1) << QString() << false << u"1 conn"_s << false;
        QTest::newRow("listening, five") << u"listening"_s << qint64(5) << QString() << false << u"5 conns"_s << false;
        // Three connections are given, yet no count is expected: the number belongs to the
        // listening state.
        QTest::newRow("starting never counts") << u"starting"_s << qint64(3) << QString() << false << QString() << false;
        // The error state is enough for a retry, even without an error text.
        QTest::newRow("error") << u"error"_s << qint64(0) << QString() << false << QString() << true;
        // An error text is enough for a retry as well, and it does not take the count away.
        QTest::newRow("listening with a last error")
            << u"listening"_s << qint64(2) << u"ssh: handshake failed"_s << false << u"2 conns"_s << true;
        // Two spaces are not an empty text: the error label is shown and retry offered, so nothing
        // may trim the text before testing it.
        QTest::newRow("a blank last error counts") << u"stopped"_s << qint64(0) << u"  "_s << false << QString() << true;
        // Disabled wins over both reasons for a retry, the error state and the text. The error
        // label still shows "gone".
        QTest::newRow("disabled never retries") << u"error"_s << qint64(0) << u"gone"_s << true << QString() << false;
    }

    void countRetryAndError()
    {
        QFETCH(QString, state);
        QFETCH(qint64, connections);
        QFETCH(QString, lastError);
        QFETCH(bool, disabled);
        QFETCH(QString, count);
        QFETCH(bool, retry);
        KorvaneTunnel tunnel = rowTunnel(state, lastError, disabled);
        tunnel.activeConns = connections;
        KorvaneTunnelRow row(tunnel);
        // A hidden label counts as an empty text, so one column of the table covers both "no
        // count" and the wording.
        QCOMPARE(row.countLabel()->isHidden() ? QString() : row.countLabel()->plainText(), count);
        QCOMPARE(!row.retryButton()->isHidden(), retry);
        QCOMPARE(!row.errorLabel()->isHidden(), !lastError.isEmpty());
        QCOMPARE(row.errorLabel()->fullText(), lastError);
        QCOMPARE(row.stateIndicator()->inputs().state, state);
        QCOMPARE(row.stateIndicator()->inputs().vocabulary.startingHelp, u"Starting — connecting through the profile…"_s);
    }

    // A long error keeps to two lines and ends in an ellipsis; the tooltip has the whole text.
    void longErrorIsCutAtTwoLines()
    {
        // 38 characters followed by 30 times 19 make 608, far more than two lines of 200 pixels
        // can hold.
        const QString error = u"ssh: connect to host bastion port 22: "_s + QString(u"connection refused "_s).repeated(30);
        const QFont font = KorvaneLook::font(KorvaneLook::TextStyle::caption);
        // Asks the clamping function directly with a fixed width, so the result does not depend on
        // how a row is laid out.
        const QStringList fitted = KorvaneClampedLabel::clampedLines(error, font, 200, 2);
        QCOMPARE(fitted.size(), 2);
        QVERIFY(fitted.last().endsWith(u"…"_s));
        KorvaneTunnelRow row(rowTunnel(u"error"_s, error));
        QVERIFY(row.errorLabel()->toolTip().contains(u"connection refused"_s));
    }

    // A long name and route read whole: beside the controls where the row has room for them on
    // their lines, else with the controls under them, wrapped over the row's width.
    void namesReadWholeAtAnyWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("beside");
        QTest::newRow("wide: beside the controls") << 1100 << true;
        QTest::newRow("narrow: the controls under the names") << 420 << false;
    }

    void namesReadWholeAtAnyWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, beside);
        KorvaneTunnel tunnel = rowTunnel(u"error"_s, u"dial tcp: connection refused"_s);
        tunnel.displayName = u"Orders database of the operations team"_s;
        tunnel.mode = u"ssh"_s;
        tunnel.sshUser = u"operations"_s;
        tunnel.sshBastion = u"bastion.operations.corp.example-tailnet.ts.net"_s;
        tunnel.target = u"orders-database.corp.example-tailnet.ts.net:5432"_s;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // Without margins the row is exactly as wide as the host, which the width check below
        // relies on.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new KorvaneTunnelRow(tunnel, &host);
        layout->addWidget(row);
        // The stretch takes the spare height, so the row is not pulled out to the host's 600
        // pixels.
        layout->addStretch(1);
        host.resize(width, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Wrapping a label can change its height and post another layout request, so one pass may
        // not be enough.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        // A row whose minimum width exceeded 420 would force the window wider, and the narrow case
        // would then test nothing narrow.
        QCOMPARE(row->width(), width);

        // The shown text has line breaks where the full text has spaces. With white space removed,
        // "Orders\ndatabase" and "Orders database" are equal, while an ellipsis or a lost letter
        // still makes a difference. The text is taken by value because remove() changes it in
        // place.
        const auto letters = [](QString text) { return text.remove(QRegularExpression(u"\\s"_s)); };
        // The cast gives both entries of the list the same pointer type, which the loop needs to
        // deduce it.
        for (const KorvaneLabel* label : {row->titleLabel(), static_cast<KorvaneLabel*>(row->subtitleLabel())}) {
            QVERIFY2(letters(label->text()) == letters(label->plainText()),
                     qPrintable(label->objectName() + u": "_s + label->text()));
            // Every line it shows is inside the label, and the label inside the row.
            for (const QString& line : label->text().split(u'\n'))
                QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->width());
            QVERIFY(row->rect().contains(QRect(label->mapTo(row, QPoint(0, 0)), label->size())));
        }
        // The lower edge of the names decides the case: a switch that starts above it stands
        // beside them, one that starts at or below it stands under them.
        const int namesBottom = row->subtitleLabel()->mapTo(row, QPoint(0, row->subtitleLabel()->height())).y();
        QCOMPARE(row->toggle()->mapTo(row, QPoint(0, 0)).y() < namesBottom, beside);
        QVERIFY(row->rect().contains(QRect(row->deleteButton()->mapTo(row, QPoint(0, 0)), row->deleteButton()->size())));
    }

    void retrySpinsForExactlyItsTime()
    {
        KorvaneTunnelRow row(rowTunnel(u"error"_s, u"failed"_s));
        row.show();
        QSignalSpy retried(&row, &KorvaneTunnelRow::retryRequested);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(row.retryButton(), Qt::LeftButton);
        // Nothing is waited for between the click and these checks: the signal, the disabled
        // button and the spin must be there as soon as the click returns.
        QCOMPARE(retried.size(), 1);
        QVERIFY(row.isRetrying());
        QVERIFY(!row.retryButton()->isEnabled());
        QVERIFY(row.retryButton()->isSpinning());
        // A fresh record from the service does not end the spin.
        row.setTunnel(rowTunnel(u"starting"_s, u"failed"_s));
        QVERIFY(row.retryButton()->isSpinning());
        // A second press while it spins asks for nothing.
        row.retry();
        QCOMPARE(retried.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!row.isRetrying(), korvaneTestWait(3000));
        const qint64 elapsed = clock.elapsed();
        // A Qt timer may fire slightly early, so up to 20 ms less than the spin time is accepted.
        QVERIFY2(elapsed >= KorvaneTunnelRow::retrySpinMilliseconds - 20, qPrintable(QString::number(elapsed)));
        QVERIFY(row.retryButton()->isEnabled());
        QVERIFY(!row.retryButton()->isSpinning());
        // The icon must come to rest upright, not at the angle the spin had reached.
        QCOMPARE(row.retryButton()->angle(), 0.0);
    }

    void endpointCopiesAsPlainText_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::newRow("address") << u"127.0.0.1:15432"_s;
        QTest::newRow("empty") << QString();
    }

    void endpointCopiesAsPlainText()
    {
        QFETCH(QString, listen);
        // Puts a known text there first. In the empty case the clipboard must go from "before" to
        // empty, which shows that the click wrote to it.
        QGuiApplication::clipboard()->setText(u"before"_s);
        KorvaneTunnel tunnel = rowTunnel();
        tunnel.listen = listen;
        KorvaneTunnelRow row(tunnel);
        QCOMPARE(row.endpointButton()->text(), listen);
        QCOMPARE(row.endpointButton()->toolTip(), u"Copy the local endpoint for your client"_s);
        QVERIFY(!row.endpointButton()->icon().isNull());
        row.endpointButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), listen);
    }

    // The switch asks; it follows the record, not the click.
    void switchFollowsTheRecord()
    {
        KorvaneTunnelRow row(rowTunnel());
        row.show();
        QSignalSpy toggled(&row, &KorvaneTunnelRow::toggleRequested);
        QVERIFY(row.toggle()->isChecked());
        QCOMPARE(row.toggle()->toolTip(), u"Stop this tunnel"_s);
        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        // The signal carries the wanted state, here off. takeFirst() also empties the spy, so the
        // later one reads the second click.
        QCOMPARE(toggled.takeFirst().at(0).toBool(), false);
        // No new record has come yet, so the switch still shows the running tunnel.
        QVERIFY(row.toggle()->isChecked());
        row.setTunnel(rowTunnel(u"stopped"_s, {}, true));
        QVERIFY(!row.toggle()->isChecked());
        QCOMPARE(row.toggle()->toolTip(), u"Start this tunnel"_s);
        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QCOMPARE(toggled.takeFirst().at(0).toBool(), true);
    }

    void editAndDeleteAsk()
    {
        KorvaneTunnelRow row(rowTunnel());
        QSignalSpy edit(&row, &KorvaneTunnelRow::editRequested);
        QSignalSpy remove(&row, &KorvaneTunnelRow::deleteRequested);
        row.editButton()->click();
        row.deleteButton()->click();
        QCOMPARE(edit.size(), 1);
        QCOMPARE(remove.size(), 1);
        QCOMPARE(row.editButton()->toolTip(), u"Edit tunnel"_s);
        QCOMPARE(row.deleteButton()->toolTip(), u"Delete tunnel"_s);
    }
};

// The include after this line is needed because the Q_OBJECT class is defined in a .cpp file, and
// its generated code must see that definition.
KORVANE_WIDGET_TEST_MAIN(tst_KorvaneTunnelRow)
#include "tst_KorvaneTunnelRow.moc"

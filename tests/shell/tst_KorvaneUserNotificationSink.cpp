/*
 * Runs a KorvaneUserNotificationSink against a fake notification server on a session bus and
 * compares what the server recorded with what the sink was asked to show. Before a test or data
 * row runs, init() starts a fresh server; the test then builds its own sink, activates it with a
 * click callback and posts to it. Messages travel asynchronously, so an expected result is awaited
 * with QTRY_COMPARE, while an expected absence is checked after a fixed wait. Clicks and
 * dismissals go the other way: the server emits them and the sink's callback shows whether they
 * counted.
 */
#include "KorvaneFakeNotificationServer.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneTestHome.h"
#include "KorvaneTestTime.h"
#include "KorvaneUserNotificationSink.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = KorvaneDesktopNotification::Kind;

// QTest::addColumn() and QFETCH accept only types known to the meta-type system, and the click
// test has two columns of this type.
Q_DECLARE_METATYPE(std::optional<KorvaneSettingsSelection>)

namespace {

KorvaneDesktopNotification notification(Kind kind, const QString& body = u"Something failed."_s,
                                        std::optional<KorvaneSettingsSelection> section = std::nullopt)
{
    return KorvaneDesktopNotification{kind, u"Korvane title"_s, body, std::move(section)};
}

// A round trip through the bus: the bus answers in the order it got its messages, so once the
// answer is here, every signal sent on the session bus before it has been delivered.
bool throughTheBus()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus.Peer"_s, u"Ping"_s));
    // Qt D-Bus hands a received signal to its receiver as a posted event, and the blocking call
    // above does not run those. Flushing them here means the receiving slots have run by the time
    // the function returns.
    QCoreApplication::sendPostedEvents();
    // A failed or timed-out call yields an error message instead of a reply, so the caller's
    // QVERIFY stops the test rather than letting it go on unsynchronised.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

class TestKorvaneUserNotificationSink : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void postsNothingUntilActivated();
    void staysInactiveWithoutASessionBus();
    void postsWithTheDefaultActionAndReplacesPerKind();
    void escapesTheBodyWhenTheServerReadsMarkup_data();
    void escapesTheBodyWhenTheServerReadsMarkup();
    void clickOpensTheNamedSection_data();
    void clickOpensTheNamedSection();
    void ignoresOtherActionsAndOtherApplications();
    void withdrawAllClosesWhatIsShown();
    void forgetsANotificationTheUserDismissed();
    void dropsNotificationsWhileNoServerAnswers();
    void sectionKeys();

private:
    // Owned by hand and valid from init() to cleanup(). The sinks are locals of the test
    // functions, so they are gone before the server is deleted.
    KorvaneFakeNotificationServer* m_server = nullptr;
};

void TestKorvaneUserNotificationSink::init()
{
    // A new server starts with empty records, which is why tests can count from zero and read
    // their first notification at index 0.
    m_server = new KorvaneFakeNotificationServer;
    QVERIFY(m_server->start());
}

void TestKorvaneUserNotificationSink::cleanup()
{
    // This also runs after a failed test, so it can meet a server that
    // dropsNotificationsWhileNoServerAnswers() has already stopped.
    m_server->stop();
    delete m_server;
    m_server = nullptr;
}

void TestKorvaneUserNotificationSink::postsNothingUntilActivated()
{
    KorvaneUserNotificationSink sink;
    QVERIFY(!sink.isActive());
    sink.post(notification(Kind::serviceLost));
    sink.withdrawAll();
    // There is no event to wait for when nothing should happen. Without the pause the checks below
    // would pass even with a message still on its way.
    QTest::qWait(200);
    QVERIFY(m_server->notified.isEmpty());
    QCOMPARE(m_server->capabilityQueries, 0);
}

void TestKorvaneUserNotificationSink::staysInactiveWithoutASessionBus()
{
    // A connection name that was never registered gives a QDBusConnection that is not connected.
    // The fake server still runs on the real session bus, so an empty record also shows that the
    // sink does not turn to that bus instead.
    KorvaneUserNotificationSink sink(QDBusConnection(u"no such connection"_s));
    // Has to be set before activate() logs the warning; the test also fails if the warning never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Desktop notifications are off"_s));
    sink.activate([](const auto&) { });
    QVERIFY(!sink.isActive());
    sink.post(notification(Kind::serviceLost));
    QTest::qWait(200);
    QVERIFY(m_server->notified.isEmpty());
}

void TestKorvaneUserNotificationSink::postsWithTheDefaultActionAndReplacesPerKind()
{
    QGuiApplication::setDesktopFileName(u"korvane"_s);
    KorvaneUserNotificationSink sink;
    sink.activate([](const auto&) { });
    QVERIFY(sink.isActive());

    sink.post(notification(Kind::serviceLost, u"first"_s));
    // Nothing is sent before post() returns.
    QCOMPARE(m_server->notified.size(), 0);
    QTRY_COMPARE(m_server->notified.size(), 1);
    const auto first = m_server->notified.at(0);
    QCOMPARE(first.appName, u"Korvane"_s);
    QCOMPARE(first.summary, u"Korvane title"_s);
    QCOMPARE(first.body, u"first"_s);
    QCOMPARE(first.replacesID, 0u);
    // Actions are a flat list of key and label pairs. By the notification protocol, "default" is
    // the key sent when the notification itself is clicked.
    QCOMPARE(first.actions, (QStringList{u"default"_s, u"Open Settings"_s}));
    QCOMPARE(first.hints.value(u"desktop-entry"_s).toString(), u"korvane"_s);

    // Two more of that kind posted back to back, and one of another kind: each of the kind
    // replaces the one before it.
    sink.post(notification(Kind::serviceLost, u"second"_s));
    // Posted without waiting for the answer to "second". A replacement keeps the ID of what it
    // replaces, so both "second" and "third" are expected to name first.id, while the other kind
    // starts at 0, meaning a new notification.
    sink.post(notification(Kind::serviceLost, u"third"_s));
    sink.post(notification(Kind::tunnelFailure, u"tunnel"_s));
    QTRY_COMPARE(m_server->notified.size(), 4);
    QCOMPARE(m_server->notified.at(1).replacesID, first.id);
    QCOMPARE(m_server->notified.at(2).replacesID, first.id);
    QCOMPARE(m_server->notified.at(3).replacesID, 0u);
    QVERIFY(m_server->notified.at(3).id != first.id);
}

void TestKorvaneUserNotificationSink::escapesTheBodyWhenTheServerReadsMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("expected");
    const QString body = u"Profile <b>work</b> & \"home\" stopped."_s;
    // A server without "body-markup" shows the text literally, so escaping there would put
    // "&lt;b&gt;" before the user. With it, an unescaped "<b>" would be taken as formatting.
    QTest::newRow("plain server") << QStringList{u"actions"_s, u"body"_s} << body;
    QTest::newRow("markup server") << QStringList{u"actions"_s, u"body"_s, u"body-markup"_s}
                                   << u"Profile &lt;b&gt;work&lt;/b&gt; &amp; &quot;home&quot; stopped."_s;
}

void TestKorvaneUserNotificationSink::escapesTheBodyWhenTheServerReadsMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, expected);
    // Set before the sink exists, so that whenever it asks for the capabilities it gets this row's
    // list.
    m_server->capabilities = capabilities;
    KorvaneUserNotificationSink sink;
    sink.activate([](const auto&) { });
    sink.post(KorvaneDesktopNotification{Kind::publicationFailure, u"A <title>"_s,
                                         u"Profile <b>work</b> & \"home\" stopped."_s, std::nullopt});
    QTRY_COMPARE(m_server->notified.size(), 1);
    QCOMPARE(m_server->notified.at(0).body, expected);
    // The summary is plain text for every server.
    QCOMPARE(m_server->notified.at(0).summary, u"A <title>"_s);
}

void TestKorvaneUserNotificationSink::clickOpensTheNamedSection_data()
{
    QTest::addColumn<std::optional<KorvaneSettingsSelection>>("section");
    QTest::addColumn<std::optional<KorvaneSettingsSelection>>("opened");
    QTest::newRow("profiles") << std::optional(KorvaneSettingsSelection::profiles())
                              << std::optional(KorvaneSettingsSelection::profiles());
    QTest::newRow("tunnels") << std::optional(KorvaneSettingsSelection::tunnels())
                             << std::optional(KorvaneSettingsSelection::tunnels());
    QTest::newRow("publications") << std::optional(KorvaneSettingsSelection::publications())
                                  << std::optional(KorvaneSettingsSelection::publications());
    QTest::newRow("no section") << std::optional<KorvaneSettingsSelection>() << std::optional<KorvaneSettingsSelection>();
    // Only the three pages travel with a notification.
    QTest::newRow("about") << std::optional(KorvaneSettingsSelection::about()) << std::optional<KorvaneSettingsSelection>();
}

void TestKorvaneUserNotificationSink::clickOpensTheNamedSection()
{
    QFETCH(std::optional<KorvaneSettingsSelection>, section);
    QFETCH(std::optional<KorvaneSettingsSelection>, opened);
    // Declared before the sink and so destroyed after it, because the callback keeps a reference
    // to the list.
    QList<std::optional<KorvaneSettingsSelection>> calls;
    KorvaneUserNotificationSink sink;
    sink.activate([&calls](const std::optional<KorvaneSettingsSelection>& page) { calls.append(page); });
    sink.post(notification(Kind::profileLogin, u"body"_s, section));
    QTRY_COMPARE(m_server->notified.size(), 1);

    m_server->invoke(m_server->notified.at(0).id, u"default"_s);
    QTRY_COMPARE(calls.size(), 1);
    // A notification without a section still calls back, with an empty optional; the "no section"
    // and "about" rows rely on this.
    QCOMPARE(calls.at(0), opened);
}

void TestKorvaneUserNotificationSink::ignoresOtherActionsAndOtherApplications()
{
    int calls = 0;
    KorvaneUserNotificationSink sink;
    sink.activate([&calls](const auto&) { ++calls; });
    sink.post(notification(Kind::tunnelFailure, u"body"_s, KorvaneSettingsSelection::tunnels()));
    QTRY_COMPARE(m_server->notified.size(), 1);

    // The two signals each differ from a real click in one respect: here the ID is right and the
    // action key wrong, below the key is right and the ID is not this sink's.
    m_server->invoke(m_server->notified.at(0).id, u"dismiss"_s);
    // Another application's notification on the same server.
    m_server->invoke(m_server->notified.at(0).id + 100, u"default"_s);
    QTest::qWait(300);
    QCOMPARE(calls, 0);
}

void TestKorvaneUserNotificationSink::withdrawAllClosesWhatIsShown()
{
    KorvaneUserNotificationSink sink;
    sink.activate([](const auto&) { });
    sink.post(notification(Kind::publicationFailure));
    sink.post(notification(Kind::serviceLost));
    sink.post(notification(Kind::tunnelFailure));
    QTRY_COMPARE(m_server->notified.size(), 3);
    // Posted as publication, service, tunnel but expected to close as service, tunnel,
    // publication, so the check tells kind order from posting order.
    const uint publication = m_server->notified.at(0).id;
    const uint service = m_server->notified.at(1).id;
    const uint tunnel = m_server->notified.at(2).id;

    sink.withdrawAll();
    // In the order of the kinds; the profile-login kind has nothing shown.
    QTRY_COMPARE(m_server->closed, (QList<uint>{service, tunnel, publication}));

    // Withdrawn ones are not replaced: the next one is new.
    sink.post(notification(Kind::serviceLost));
    QTRY_COMPARE(m_server->notified.size(), 4);
    QCOMPARE(m_server->notified.at(3).replacesID, 0u);
    sink.withdrawAll();
    // Three closed before plus the one new notification make 4.
    QTRY_COMPARE(m_server->closed.size(), 4);
}

void TestKorvaneUserNotificationSink::forgetsANotificationTheUserDismissed()
{
    int calls = 0;
    KorvaneUserNotificationSink sink;
    sink.activate([&calls](const auto&) { ++calls; });
    sink.post(notification(Kind::serviceLost));
    QTRY_COMPARE(m_server->notified.size(), 1);
    const uint id = m_server->notified.at(0).id;
    m_server->dismiss(id);
    // The sink must have heard of the dismissal before the next steps. Otherwise the second post
    // could still carry the old ID in replacesID.
    QVERIFY(throughTheBus());

    m_server->invoke(id, u"default"_s);
    sink.post(notification(Kind::serviceLost));
    QTRY_COMPARE(m_server->notified.size(), 2);
    QCOMPARE(m_server->notified.at(1).replacesID, 0u);
    QCOMPARE(calls, 0);
    sink.withdrawAll();
    // Only the second ID is expected: the dismissed notification is no longer the sink's to close.
    QTRY_COMPARE(m_server->closed, QList<uint>{m_server->notified.at(1).id});
}

void TestKorvaneUserNotificationSink::dropsNotificationsWhileNoServerAnswers()
{
    m_server->stop();
    KorvaneUserNotificationSink sink;
    sink.activate([](const auto&) { });
    // Being active depends on the bus connection, not on a server being there to answer.
    QVERIFY(sink.isActive());
    // One line for the first notification nobody could show, none for the next.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Desktop notifications are not shown"_s));
    sink.post(notification(Kind::serviceLost));
    sink.post(notification(Kind::tunnelFailure));
    // Gives both posts time to fail while no server is there, so neither can reach the one started
    // below.
    QTest::qWait(500);
    QVERIFY(m_server->notified.isEmpty());

    // A server that appears later gets the next one.
    QVERIFY(m_server->start());
    sink.post(notification(Kind::serviceLost));
    QTRY_COMPARE(m_server->notified.size(), 1);
    // The dropped notification of the same kind left no ID behind to replace.
    QCOMPARE(m_server->notified.at(0).replacesID, 0u);
}

void TestKorvaneUserNotificationSink::sectionKeys()
{
    using Key = std::optional<QString>;
    using Page = std::optional<KorvaneSettingsSelection>;
    QCOMPARE(KorvaneUserNotificationSink::sectionKey(KorvaneSettingsSelection::profiles()), Key(u"profiles"_s));
    // Only the page as a whole has a key; a selection of one profile has none, just like no
    // selection.
    QCOMPARE(KorvaneUserNotificationSink::sectionKey(KorvaneSettingsSelection::profile(u"work"_s)), Key());
    QCOMPARE(KorvaneUserNotificationSink::sectionKey(std::nullopt), Key());
    QCOMPARE(KorvaneUserNotificationSink::section(u"tunnels"_s), Page(KorvaneSettingsSelection::tunnels()));
    // Keys match by exact case, and an unknown one gives an empty optional rather than a fallback
    // page.
    QCOMPARE(KorvaneUserNotificationSink::section(u"Tunnels"_s), Page());
    QCOMPARE(KorvaneUserNotificationSink::section(std::nullopt), Page());
}

int main(int argc, char** argv)
{
    // Must come before the first use of QDBusConnection::sessionBus(), since Qt opens that
    // connection once and keeps it for the process. QTEST_MAIN would leave no place for this step.
    korvaneRunOnPrivateSessionBus(argc, argv);
    KorvaneTestHome home;
    QGuiApplication app(argc, argv);
    TestKorvaneUserNotificationSink tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneUserNotificationSink.moc"

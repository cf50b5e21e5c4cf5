/*
 * Checks how publications are read from the service's JSON, how save requests are written back,
 * and which badge, error, address and reachability texts a publication shows. Reading is strict
 * for most members, where a wrong kind fails the record and the list around it, and lenient for
 * last activity and reachability, which fall back instead. The display tests skip JSON: a small
 * helper builds publications with just the fields that matter, and data rows pair them with the
 * expected text. Several of those rows pin where a text is trimmed before comparison and where it
 * must match exactly.
 */
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvanePublication.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Parses the text and then decodes the value. A failure in either step comes back as the same kind
// of error, so a test that expects a failure also passes on malformed JSON; the rows must
// therefore be well formed.
KorvaneDecoded<KorvanePublication> decodePublication(const QByteArray& text)
{
    const auto json = KorvaneJsonText::parse(text);
    if (!json)
        return std::unexpected(json.error());
    return KorvanePublication::fromJson(*json);
}

// The same two steps for an array. Its errors name the position of the bad record, which the tests
// below rely on.
KorvaneDecoded<QList<KorvanePublication>> decodeList(const QByteArray& text)
{
    const auto json = KorvaneJsonText::parse(text);
    if (!json)
        return std::unexpected(json.error());
    return KorvanePublication::listFromJson(*json);
}

// Parses the golden file and writes it again with the serializer under test, so its line breaks
// and indentation do not matter in the comparison. If the file cannot be parsed, the result is a
// plain sentence with the path, which equals no JSON and shows up in the failure output.
QByteArray canonicalFixture(const QString& path)
{
    const auto json = KorvaneJsonText::parse(korvaneFixture(path));
    return json ? KorvaneJsonText::serialize(*json) : QByteArray("unreadable fixture ") + path.toUtf8();
}

// Builds a publication from the fields that drive the display texts. The rest keep their defaults,
// so port is 0 and the address is empty unless a row sets them.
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

class TestKorvanePublication : public QObject {
    Q_OBJECT

private slots:
    void emptyObjectTakesDefaults();
    void readsTheServiceList();
    void nullTakesTheDefault_data();
    void nullTakesTheDefault();
    void wrongKindFailsTheRecordAndTheList_data();
    void wrongKindFailsTheRecordAndTheList();
    void unreadableInformationFallsBack_data();
    void unreadableInformationFallsBack();
    void reachCases();
    void saveRequestMatchesGoldenFiles();
    void editableWritesEveryKey();

    void stateBadge_data();
    void stateBadge();
    void errorFlags_data();
    void errorFlags();
    void addressPlaceholder_data();
    void addressPlaceholder();
    void reachabilityTexts_data();
    void reachabilityTexts();
    void policyURL_data();
    void policyURL();
    void snippets_data();
    void snippets();
};

void TestKorvanePublication::emptyObjectTakesDefaults()
{
    const auto value = decodePublication("{}");
    QVERIFY(value);
    // This alone would pass whatever the defaults were. The checks after it pin the actual values,
    // such as "tailnet" for reach and "stopped" for state.
    QCOMPARE(*value, KorvanePublication{});
    QCOMPARE(value->reach, u"tailnet"_s);
    QCOMPARE(value->state, u"stopped"_s);
    QCOMPARE(value->port, 0);
    QVERIFY(!value->tls && !value->disabled);
    QCOMPARE(value->reachability, KorvanePublicationReachability{});
    for (const QString& text : {value->name, value->displayName, value->profile, value->target, value->address,
                                value->lastError, value->lastActive})
        QVERIFY(text.isEmpty());
}

void TestKorvanePublication::readsTheServiceList()
{
    const auto list = decodeList(korvaneFixture(u"publications/list.json"_s));
    QVERIFY2(list, list ? "" : qPrintable(list.error().message));
    QCOMPARE(list->size(), 3);

    // Members not set here must equal their defaults in the decoded record, because whole records
    // are compared.
    KorvanePublication grafana;
    grafana.name = u"grafana"_s;
    grafana.displayName = u"Grafana"_s;
    grafana.profile = u"work"_s;
    grafana.target = u"127.0.0.1:3000"_s;
    grafana.port = 443;
    grafana.tls = true;
    grafana.state = u"listening"_s;
    grafana.address = u"https://laptop.tail1234.ts.net"_s;
    grafana.activeConns = 4;
    grafana.lastActive = u"2024-05-01T10:00:00Z"_s;
    grafana.reachability.state = u"unreachable"_s;
    grafana.reachability.hint = KorvanePublicationPolicyHint{
        u"korvane-laptop"_s,
        u"100.64.0.7"_s,
        u"autogroup:member"_s,
        u"\"korvane-laptop\": \"100.64.0.7\""_s,
        u"{\"src\": [\"autogroup:member\"], \"dst\": [\"korvane-laptop\"], \"ip\": [\"443\"]}"_s,
        u"https://login.tailscale.com/admin/acls/file"_s,
    };
    QCOMPARE(list->at(0), grafana);

    // A number under "LastActive" and a text under "Reachability" cost nothing else.
    KorvanePublication blog;
    // The display name is left empty on purpose: decoding does not fill it from the name.
    blog.name = u"blog"_s;
    blog.profile = u"home"_s;
    blog.target = u"localhost:8080"_s;
    blog.reach = u"funnel"_s;
    blog.port = 8443;
    blog.state = u"blocked"_s;
    QCOMPARE(list->at(1), blog);

    // A number under "Hint" costs only the hint.
    const KorvanePublicationReachability wiki{u"reachable"_s, 3, false, QString(), std::nullopt};
    QCOMPARE(list->at(2).reachability, wiki);
    QCOMPARE(list->at(2).target, u"[::1]:8081"_s);
}

void TestKorvanePublication::nullTakesTheDefault_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("Port") << QByteArray(R"({"Port": null})");
    QTest::newRow("Reach") << QByteArray(R"({"Reach": null})");
    QTest::newRow("State") << QByteArray(R"({"State": null})");
    QTest::newRow("TLS") << QByteArray(R"({"TLS": null})");
    QTest::newRow("LastActive") << QByteArray(R"({"LastActive": null})");
    QTest::newRow("Reachability") << QByteArray(R"({"Reachability": null})");
    // Null is accepted at the inner level too, so a reachability made only of nulls equals one
    // that was never sent.
    QTest::newRow("reachability members")
        << QByteArray(R"({"Reachability": {"State": null, "Peers": null, "Everyone": null, "Detail": null, "Hint": null}})");
}

void TestKorvanePublication::nullTakesTheDefault()
{
    QFETCH(QByteArray, json);
    const auto value = decodePublication(json);
    QVERIFY(value);
    QCOMPARE(*value, KorvanePublication{});
}

void TestKorvanePublication::wrongKindFailsTheRecordAndTheList_data()
{
    // Each row is a single member without braces, so that the test can place it both in a lone
    // object and in the second record of a list.
    QTest::addColumn<QByteArray>("member");
    QTest::newRow("port as text") << QByteArray(R"("Port": "443")");
    // A fraction is refused and not rounded to a port.
    QTest::newRow("port with a fraction") << QByteArray(R"("Port": 80.5)");
    // Kinds are not converted: 1 is not true, just as "443" is not a number above.
    QTest::newRow("TLS as number") << QByteArray(R"("TLS": 1)");
    QTest::newRow("disabled as text") << QByteArray(R"("Disabled": "false")");
    QTest::newRow("name as number") << QByteArray(R"("Name": 5)");
    QTest::newRow("reach as boolean") << QByteArray(R"("Reach": true)");
    QTest::newRow("state as object") << QByteArray(R"("State": {})");
    QTest::newRow("connections as text") << QByteArray(R"("ActiveConns": "2")");
    QTest::newRow("last error as array") << QByteArray(R"("LastError": [])");
}

void TestKorvanePublication::wrongKindFailsTheRecordAndTheList()
{
    QFETCH(QByteArray, member);
    QVERIFY(!decodePublication("{" + member + "}"));
    // For the first row this builds [{"Name": "good"}, {"Port": "443"}]. The good record at index
    // 0 does not rescue the list, and the message must start with the index of the bad one,
    // counted from 0.
    const auto list = decodeList(R"([{"Name": "good"}, {)" + member + "}]");
    QVERIFY(!list);
    QVERIFY2(list.error().message.startsWith(u"publications[1]."), qPrintable(list.error().message));
}

void TestKorvanePublication::unreadableInformationFallsBack_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<KorvanePublicationReachability>("reachability");
    QTest::addColumn<QString>("lastActive");
    const KorvanePublicationReachability empty;
    // What remains when only the hint is dropped: state and peer count survive.
    const KorvanePublicationReachability reachableNoHint{u"reachable"_s, 3, false, QString(), std::nullopt};
    QTest::newRow("last active number") << QByteArray(R"("LastActive": 1714557600)") << empty << QString();
    QTest::newRow("last active boolean") << QByteArray(R"("LastActive": true)") << empty << QString();
    QTest::newRow("last active object") << QByteArray(R"("LastActive": {})") << empty << QString();
    QTest::newRow("reachability text") << QByteArray(R"("Reachability": "yes")") << empty << QString();
    QTest::newRow("reachability array") << QByteArray(R"("Reachability": [])") << empty << QString();
    // One wrong member discards the whole reachability, so the readable state "reachable" is lost
    // along with the peers.
    QTest::newRow("peers as text") << QByteArray(R"("Reachability": {"State": "reachable", "Peers": "3"})") << empty
                                   << QString();
    QTest::newRow("state as number") << QByteArray(R"("Reachability": {"State": 1, "Peers": 3})") << empty << QString();
    QTest::newRow("everyone as number") << QByteArray(R"("Reachability": {"State": "reachable", "Everyone": 1})")
                                        << empty << QString();
    // The hint is the exception: a wrong one is dropped alone, and the state and peers beside it
    // stay.
    QTest::newRow("hint number")
        << QByteArray(R"("Reachability": {"State": "reachable", "Peers": 3, "Hint": 7})") << reachableNoHint << QString();
    // Inside the hint the rule is again all or nothing, so the readable hosts entry goes with the
    // bad grant.
    QTest::newRow("hint with a bad member")
        << QByteArray(R"("Reachability": {"State": "reachable", "Peers": 3, "Hint": {"HostsEntry": "h", "Grant": 1}})")
        << reachableNoHint << QString();
    QTest::newRow("hint text")
        << QByteArray(R"("Reachability": {"State": "reachable", "Peers": 3, "Hint": "x"})") << reachableNoHint << QString();
    KorvanePublicationReachability partialHint = reachableNoHint;
    // A member that is absent, unlike one of the wrong kind, keeps the hint: it is present, with
    // the grant filled and the other texts empty.
    partialHint.hint = KorvanePublicationPolicyHint{};
    partialHint.hint->grant = u"g"_s;
    QTest::newRow("hint with missing members")
        << QByteArray(R"("Reachability": {"State": "reachable", "Peers": 3, "Hint": {"Grant": "g"}})") << partialHint
        << QString();
}

void TestKorvanePublication::unreadableInformationFallsBack()
{
    QFETCH(QByteArray, member);
    QFETCH(KorvanePublicationReachability, reachability);
    QFETCH(QString, lastActive);
    // Gives, for example, {"Name": "web", "Port": 443, "LastActive": true}. Name and port show
    // that the rest of the record survives the fallback.
    const auto value = decodePublication(R"({"Name": "web", "Port": 443, )" + member + "}");
    QVERIFY2(value, value ? "" : qPrintable(value.error().message));
    QCOMPARE(value->name, u"web"_s);
    QCOMPARE(value->port, 443);
    QCOMPARE(value->reachability, reachability);
    QCOMPARE(value->lastActive, lastActive);
}

void TestKorvanePublication::reachCases()
{
    QCOMPARE(korvanePublicationReach(u"tailnet"_s), std::optional(KorvanePublicationReach::tailnet));
    QCOMPARE(korvanePublicationReach(u"funnel"_s), std::optional(KorvanePublicationReach::funnel));
    // The match is exact, so neither a capital nor an empty text gives a case.
    QCOMPARE(korvanePublicationReach(u"Funnel"_s), std::nullopt);
    QCOMPARE(korvanePublicationReach(QString()), std::nullopt);
    const QList<KorvanePublicationReach> order{KorvanePublicationReach::tailnet, KorvanePublicationReach::funnel};
    QCOMPARE(korvanePublicationReachCases(), order);
    // Each case must convert to its text and back to itself, so a case whose text is not
    // recognised on reading is caught here.
    for (const KorvanePublicationReach reach : order)
        QCOMPARE(korvanePublicationReach(korvaneRawValue(reach)), std::optional(reach));

    // An unknown reach does not fail the record. The text is kept as sent, and only the conversion
    // to a case, tested above, has no answer for it.
    const auto odd = decodePublication(R"({"Reach": "public"})");
    QVERIFY(odd);
    QCOMPARE(odd->reach, u"public"_s);
}

void TestKorvanePublication::saveRequestMatchesGoldenFiles()
{
    KorvanePublicationSaveRequest created;
    created.name = u"grafana"_s;
    // The order is display name, profile, target, reach, port, TLS, disabled. Two neighbouring
    // texts or flags swapped by mistake would still compile.
    created.publication = {QString(), u"work"_s, u"127.0.0.1:3000"_s, u"tailnet"_s, 443, false, false};
    QCOMPARE(KorvaneJsonText::serialize(created.toJson()), canonicalFixture(u"publications/save-request-new.json"_s));

    KorvanePublicationSaveRequest renamed;
    renamed.name = u"metrics"_s;
    // Set only for an edit: it carries the old name beside the new one in `name`. The request for
    // a new publication leaves it at its default.
    renamed.originalName = u"grafana"_s;
    renamed.publication = {u"Grafana"_s, u"work"_s, u"[::1]:3000"_s, u"funnel"_s, 8443, true, true};
    QCOMPARE(KorvaneJsonText::serialize(renamed.toJson()), canonicalFixture(u"publications/save-request-edit.json"_s));
}

void TestKorvanePublication::editableWritesEveryKey()
{
    const KorvaneJson json = KorvaneEditablePublication{}.toJson();
    // Default values are written out, not left off, and the byte comparison pins the order of the
    // keys as well. Reach is empty here, while a decoded publication defaults to "tailnet".
    QCOMPARE(KorvaneJsonText::serialize(json),
             QByteArray(R"({"DisplayName":"","Profile":"","Target":"","Reach":"","Port":0,"TLS":false,"Disabled":false})"));
}

void TestKorvanePublication::stateBadge_data()
{
    QTest::addColumn<KorvanePublication>("value");
    QTest::addColumn<KorvanePublicationBadge>("badge");
    using Kind = KorvaneStatusBadgeKind;
    // Blocked is checked before disabled, and disabled before the remaining states, as the
    // disabled row with an error shows.
    QTest::newRow("blocked beats disabled") << publication(u"blocked"_s, true)
                                            << KorvanePublicationBadge{u"Not published"_s, Kind::offline};
    // The test for blocked does not trim, so this falls through to the unknown states and is shown
    // as sent, leading blank included.
    QTest::newRow("blocked with blanks is not blocked")
        << publication(u" blocked"_s) << KorvanePublicationBadge{u" blocked"_s, Kind::offline};
    QTest::newRow("disabled in error") << publication(u"error"_s, true, u"boom"_s)
                                       << KorvanePublicationBadge{u"Disabled"_s, Kind::offline};
    QTest::newRow("listening") << publication(u"listening"_s) << KorvanePublicationBadge{u"Published"_s, Kind::ok};
    // The reachability state is trimmed before it is compared, so the padding does not hide the
    // warning.
    QTest::newRow("listening, unreachable") << publication(u"listening"_s, false, {}, u" unreachable "_s)
                                            << KorvanePublicationBadge{u"Unreachable"_s, Kind::warning};
    // The unreachable warning needs the state to be exactly "listening", but the title is chosen
    // from the trimmed state. A padded one therefore reads "Published" although it is unreachable.
    QTest::newRow("padded listening, unreachable") << publication(u" listening "_s, false, {}, u"unreachable"_s)
                                                   << KorvanePublicationBadge{u"Published"_s, Kind::ok};
    QTest::newRow("starting") << publication(u"starting\n"_s) << KorvanePublicationBadge{u"Starting"_s, Kind::warning};
    QTest::newRow("error") << publication(u"error"_s) << KorvanePublicationBadge{u"Error"_s, Kind::error};
    QTest::newRow("stopped") << publication(u"stopped"_s) << KorvanePublicationBadge{u"Stopped"_s, Kind::offline};
    // Blanks alone trim to nothing, and an empty state reads as stopped.
    QTest::newRow("empty") << publication(u"  "_s) << KorvanePublicationBadge{u"Stopped"_s, Kind::offline};
    QTest::newRow("unknown state shown as sent")
        << publication(u"paused"_s) << KorvanePublicationBadge{u"paused"_s, Kind::offline};
    // States are matched with their case, so this counts as unknown: the title looks plausible,
    // but the kind is offline and not ok.
    QTest::newRow("capitalised state shown as sent")
        << publication(u"Listening"_s) << KorvanePublicationBadge{u"Listening"_s, Kind::offline};
}

void TestKorvanePublication::stateBadge()
{
    QFETCH(KorvanePublication, value);
    QFETCH(KorvanePublicationBadge, badge);
    const KorvanePublicationBadge actual = value.stateBadge();
    // Title and kind are compared separately, so a failure tells which of the two is wrong.
    QCOMPARE(actual.title, badge.title);
    QCOMPARE(actual.kind, badge.kind);
}

void TestKorvanePublication::errorFlags_data()
{
    QTest::addColumn<KorvanePublication>("value");
    QTest::addColumn<bool>("hasError");
    QTest::addColumn<std::optional<QString>>("visibleLastError");
    QTest::addColumn<bool>("isUnreachable");
    const std::optional<QString> none;
    // Disabling hides the error text but not the error itself, so the flag and the text differ
    // here.
    QTest::newRow("disabled in error") << publication(u"error"_s, true, u"boom"_s) << true << none << false;
    // Being blocked suppresses both the flag and the text, even with an error text present.
    QTest::newRow("blocked with an error") << publication(u"blocked"_s, false, u"funnel refused"_s) << false << none
                                           << false;
    QTest::newRow("error without text") << publication(u"error"_s) << true << none << false;
    // The error state has to match exactly. With a blank in front and no error text, nothing marks
    // this as an error.
    QTest::newRow("padded error state") << publication(u" error"_s) << false << none << false;
    // An error text is enough for an error, whatever the healthy-looking state says. It is shown
    // without its surrounding blanks and line break.
    QTest::newRow("listening with an error")
        << publication(u"listening"_s, false, u"  cert failed \n"_s) << true << std::optional(u"cert failed"_s) << false;
    QTest::newRow("blank last error") << publication(u"listening"_s, false, u" \n "_s) << false << none << false;
    QTest::newRow("unreachable") << publication(u"listening"_s, false, {}, u"unreachable"_s) << false << none << true;
    // Unreachable applies to a listening publication; while it is still starting, the same
    // reachability is not reported.
    QTest::newRow("starting, unreachable") << publication(u"starting"_s, false, {}, u"unreachable"_s) << false << none
                                           << false;
    QTest::newRow("unreachable in capitals") << publication(u"listening"_s, false, {}, u"Unreachable"_s) << false << none
                                             << false;
}

void TestKorvanePublication::errorFlags()
{
    QFETCH(KorvanePublication, value);
    QFETCH(bool, hasError);
    QFETCH(std::optional<QString>, visibleLastError);
    QFETCH(bool, isUnreachable);
    QCOMPARE(value.hasError(), hasError);
    QCOMPARE(value.visibleLastError(), visibleLastError);
    QCOMPARE(value.isUnreachable(), isUnreachable);
}

void TestKorvanePublication::addressPlaceholder_data()
{
    QTest::addColumn<KorvanePublication>("value");
    QTest::addColumn<QString>("placeholder");
    // The row takes a copy when it is filled, so setting address and port on this object further
    // down does not alter the first row.
    KorvanePublication listening = publication(u"listening"_s);
    QTest::newRow("listening, no address") << listening << u"resolving address…"_s;
    QTest::newRow("starting, no address") << publication(u"starting"_s) << u"resolving address…"_s;
    listening.address = u"100.64.0.7"_s;
    listening.port = 443;
    // Once an address is known, the text is the badge title followed by the port.
    QTest::newRow("listening with address and port") << listening << u"Published · port 443"_s;
    KorvanePublication padded = publication(u" listening"_s);
    // The wait for an address needs the exact state, while the title trims it, so this reads
    // "Published" at once. Port 0 leaves out the port part.
    QTest::newRow("padded listening is not resolving") << padded << u"Published"_s;
    KorvanePublication disabled = publication(u"listening"_s, true);
    disabled.port = 80;
    // There is no address here either, but a disabled publication does not claim to be resolving
    // one.
    QTest::newRow("disabled") << disabled << u"Disabled · port 80"_s;
    KorvanePublication blocked = publication(u"blocked"_s);
    blocked.port = 8443;
    QTest::newRow("blocked") << blocked << u"Not published · port 8443"_s;
    QTest::newRow("stopped without port") << publication(u"stopped"_s) << u"Stopped"_s;
}

void TestKorvanePublication::addressPlaceholder()
{
    QFETCH(KorvanePublication, value);
    QFETCH(QString, placeholder);
    QCOMPARE(value.addressPlaceholder(), placeholder);
}

void TestKorvanePublication::reachabilityTexts_data()
{
    QTest::addColumn<KorvanePublicationReachability>("reachability");
    QTest::addColumn<std::optional<QString>>("summary");
    QTest::addColumn<QString>("help");
    // Builds a reachability without a hint, since neither the summary nor the help is expected to
    // depend on one in these rows.
    const auto reachability = [](const QString& state, qint64 peers = 0, bool everyone = false,
                                 const QString& detail = {}) {
        return KorvanePublicationReachability{state, peers, everyone, detail, std::nullopt};
    };
    // Wraps the text as an optional, because the data passed to a row must have exactly the type
    // its column declares.
    const auto text = [](const QString& value) { return std::optional(value); };
    // The peer count of 1 would give "1 device"; the flag for everyone takes precedence over it.
    QTest::newRow("everyone beats peers") << reachability(u"reachable"_s, 1, true)
                                          << text(u"Reachable from every device in the tailnet"_s)
                                          << u"Reachable from every device in the tailnet"_s;
    // The state is trimmed before it is compared, and a count of one takes the singular. Zero, in
    // the next row, takes the plural.
    QTest::newRow("one peer") << reachability(u" reachable "_s, 1) << text(u"Reachable from 1 device"_s)
                              << u"Reachable from 1 device"_s;
    QTest::newRow("no peers") << reachability(u"reachable"_s) << text(u"Reachable from 0 devices"_s)
                              << u"Reachable from 0 devices"_s;
    QTest::newRow("several peers") << reachability(u"reachable"_s, 12) << text(u"Reachable from 12 devices"_s)
                                   << u"Reachable from 12 devices"_s;
    QTest::newRow("unreachable") << reachability(u"unreachable"_s) << text(u"No device is allowed to reach it yet"_s)
                                 << u"Unreachable — the tailnet's access policy lets no device connect to this publication."_s;
    // The trimmed detail replaces only the help; the summary stays general. A blank detail, as in
    // the next row, counts as none and brings the standard sentence.
    QTest::newRow("unknown with detail") << reachability(u"unknown"_s, 0, false, u"  policy not readable\n"_s)
                                         << text(u"Reachability unknown"_s) << u"policy not readable"_s;
    QTest::newRow("unknown without detail") << reachability(u"unknown"_s, 0, false, u"  "_s)
                                            << text(u"Reachability unknown"_s)
                                            << u"Korvane couldn't tell which devices the tailnet policy lets connect."_s;
    QTest::newRow("empty") << reachability(QString()) << std::optional<QString>() << QString();
    // With its capital the state is not recognised, so there is neither summary nor help, although
    // three peers were given.
    QTest::newRow("other state") << reachability(u"Reachable"_s, 3) << std::optional<QString>() << QString();
}

void TestKorvanePublication::reachabilityTexts()
{
    QFETCH(KorvanePublicationReachability, reachability);
    QFETCH(std::optional<QString>, summary);
    QFETCH(QString, help);
    QCOMPARE(reachability.summary(), summary);
    QCOMPARE(reachability.help(), help);
}

void TestKorvanePublication::policyURL_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url"); // empty: no link
    QTest::newRow("https") << u"https://login.tailscale.com/admin/acls/file"_s
                           << u"https://login.tailscale.com/admin/acls/file"_s;
    // Surrounding blanks are trimmed off, and QUrl writes the scheme in lowercase.
    QTest::newRow("padded, scheme in capitals") << u"  HTTPS://login.tailscale.com/admin/acls \n"_s
                                                << u"https://login.tailscale.com/admin/acls"_s;
    QTest::newRow("with port and query") << u"https://example.com:8443/acl?tab=file"_s
                                         << u"https://example.com:8443/acl?tab=file"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank") << u"  "_s << QString();
    QTest::newRow("http") << u"http://login.tailscale.com/admin/acls"_s << QString();
    QTest::newRow("no scheme") << u"login.tailscale.com/admin/acls"_s << QString();
    // The https scheme alone is not enough, there must be a host. Here it is empty; in the next
    // row, without the slashes, everything after the scheme is a path.
    QTest::newRow("no host") << u"https:///admin/acls"_s << QString();
    QTest::newRow("host missing after scheme") << u"https:admin/acls"_s << QString();
    // Any scheme other than https gives no link, so a text sent by the service cannot open a local
    // file or run a script.
    QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
    QTest::newRow("script") << u"javascript:alert(1)"_s << QString();
    QTest::newRow("not a URL") << u"https://exa mple.com/"_s << QString();
}

void TestKorvanePublication::policyURL()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    KorvanePublicationPolicyHint hint;
    hint.policyURLString = text;
    const std::optional<QUrl> result = hint.policyURL();
    if (url.isEmpty()) {
        // If a link appears where none is expected, the failure output shows it.
        QVERIFY2(!result, qPrintable(result ? result->toString() : QString()));
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->toString(), url);
}

void TestKorvanePublication::snippets_data()
{
    QTest::addColumn<QString>("hostsEntry");
    QTest::addColumn<QString>("grant");
    QTest::addColumn<bool>("hasSnippets");
    QTest::newRow("both") << u"h"_s << u"g"_s << true;
    QTest::newRow("empty grant") << u"h"_s << QString() << false;
    // Both texts are needed, and one made only of blanks counts as empty.
    QTest::newRow("blank hosts entry") << u" \n"_s << u"g"_s << false;
    QTest::newRow("neither") << QString() << QString() << false;
}

void TestKorvanePublication::snippets()
{
    QFETCH(QString, hostsEntry);
    QFETCH(QString, grant);
    QFETCH(bool, hasSnippets);
    KorvanePublicationPolicyHint hint;
    hint.hostsEntry = hostsEntry;
    hint.grant = grant;
    QCOMPARE(hint.hasSnippets(), hasSnippets);
}

// The class uses Q_OBJECT inside a source file, so the moc output has to be included here, after
// the class definition; without it the test would not link.
KORVANE_TEST_MAIN(TestKorvanePublication)
#include "tst_KorvanePublication.moc"

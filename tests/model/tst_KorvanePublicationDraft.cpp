/*
 * These data-driven Qt Test cases pin down how a publication draft, which holds name, target and
 * port as typed text, is checked and turned into a record to save. A slot ending in `_data` fills
 * a table, and the slot of the same name without that ending runs once per row, fetching the
 * columns by name, so names and types must agree on both sides. Several tests start from one valid
 * draft and change a few fields, which ties a row's outcome to its edit. The two conflict tests
 * share one constant list of stored publications. Messages are compared whole, so a change of
 * wording in the draft code must be matched here.
 */
#include "KorvanePublicationDraft.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A draft that passes every check.
KorvanePublicationDraft readyDraft()
{
    // Fields not set here keep their defaults, and later rows count on that: the "plain" row of
    // makePublicationResults expects an empty display name, tailnet reach and both flags false.
    KorvanePublicationDraft draft;
    draft.name = u"grafana"_s;
    draft.profile = u"work"_s;
    draft.target = u"127.0.0.1:3000"_s;
    draft.port = u"443"_s;
    return draft;
}

// The target is the same for all stored records, so an expected conflict can only come from name,
// profile or port.
KorvanePublication stored(const QString& name, const QString& profile, qint64 port)
{
    KorvanePublication publication;
    publication.name = name;
    publication.profile = profile;
    publication.target = u"127.0.0.1:8080"_s;
    publication.port = port;
    return publication;
}

const QList<KorvanePublication>& existingPublications()
{
    // Built on the first call and then shared by const reference, so no row can alter it for the
    // next. Port 443 appears on both "home" and "work", which lets the port rows show that a clash
    // needs the same profile as well as the same number.
    static const QList<KorvanePublication> list{stored(u"web"_s, u"work"_s, 80), stored(u"docs"_s, u"home"_s, 443),
                                                stored(u"api"_s, u"work"_s, 443)};
    return list;
}

using Edit = std::function<void(KorvanePublicationDraft&)>;

} // namespace

// Qt Test runs the private slots as tests and calls a matching `_data` slot first to get the rows.
// Because the class with Q_OBJECT is declared in a .cpp file, the .moc include at the end is
// needed to bring in its meta-object code.
class TestKorvanePublicationDraft : public QObject {
    Q_OBJECT

private slots:
    void newDraft();
    void fromStoredPublication_data();
    void fromStoredPublication();
    void inlineChecks_data();
    void inlineChecks();
    void readiness_data();
    void readiness();
    void nameConflict_data();
    void nameConflict();
    void profileProblem_data();
    void profileProblem();
    void portConflict_data();
    void portConflict();
    void sameContent_data();
    void sameContent();
    void makePublicationFailures_data();
    void makePublicationFailures();
    void makePublicationResults_data();
    void makePublicationResults();
};

// Two drafts built from defaults get different ids and compare unequal, so the equality operator
// tells drafts apart even when nothing was typed. Comparing only what the user edits is the job of
// hasSameContent.
void TestKorvanePublicationDraft::newDraft()
{
    const KorvanePublicationDraft first;
    const KorvanePublicationDraft second;
    QVERIFY(!first.id.isNull());
    QVERIFY(first.id != second.id);
    QVERIFY(first != second);
    // No original name marks a draft that did not come from a stored publication; the conflict
    // checks use this value to decide which stored entry is the draft's own.
    QCOMPARE(first.originalName, std::nullopt);
    QCOMPARE(first.reach, KorvanePublicationReach::tailnet);
    QVERIFY(!first.tls && !first.disabled);
}

void TestKorvanePublicationDraft::fromStoredPublication_data()
{
    QTest::addColumn<KorvanePublication>("publication");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("port");
    QTest::addColumn<KorvanePublicationReach>("reach");

    KorvanePublication plain = stored(u"web"_s, u"work"_s, 8443);
    // A display name that merely repeats the name is expected to come back as empty text, while a
    // different one, as in the next row, is kept.
    plain.displayName = u"web"_s;
    QTest::newRow("display name equal to the name") << plain << QString() << u"8443"_s << KorvanePublicationReach::tailnet;
    KorvanePublication titled = plain;
    titled.displayName = u"Web site"_s;
    titled.reach = u"funnel"_s;
    QTest::newRow("own title, funnel") << titled << u"Web site"_s << u"8443"_s << KorvanePublicationReach::funnel;
    KorvanePublication unset = plain;
    // Port 0 becomes empty text rather than "0", so the field reads as not filled in. The row with
    // -1 expects the same.
    unset.port = 0;
    // The stored reach is matched with exact case: "funnel" above gives the funnel value, but
    // "Funnel" falls back to tailnet, as does the unknown "public" below.
    unset.reach = u"Funnel"_s;
    QTest::newRow("port 0, capitalised reach") << unset << QString() << QString() << KorvanePublicationReach::tailnet;
    KorvanePublication negative = plain;
    negative.port = -1;
    negative.reach = u"public"_s;
    QTest::newRow("negative port, unknown reach") << negative << QString() << QString() << KorvanePublicationReach::tailnet;
}

void TestKorvanePublicationDraft::fromStoredPublication()
{
    QFETCH(KorvanePublication, publication);
    QFETCH(QString, displayName);
    QFETCH(QString, port);
    QFETCH(KorvanePublicationReach, reach);
    // Both flags are set to true here for all rows, because a draft that failed to copy them would
    // keep its default of false and go unnoticed.
    publication.tls = true;
    publication.disabled = true;
    const KorvanePublicationDraft draft(publication);
    QCOMPARE(draft.originalName, std::optional(publication.name));
    QCOMPARE(draft.name, publication.name);
    QCOMPARE(draft.displayName, displayName);
    QCOMPARE(draft.profile, publication.profile);
    QCOMPARE(draft.target, publication.target);
    QCOMPARE(draft.port, port);
    QCOMPARE(draft.reach, reach);
    QVERIFY(draft.tls && draft.disabled);
    // The id belongs to the draft and not to the record: building a second draft from the same
    // publication must give another id.
    QVERIFY(draft.id != KorvanePublicationDraft(publication).id);
}

void TestKorvanePublicationDraft::inlineChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("validName");
    QTest::addColumn<bool>("validTarget");
    QTest::addColumn<bool>("validPort");
    // An empty field passes the inline checks, so a form not yet filled in shows no complaint.
    // Whether something is missing is decided by isReadyToSave and makePublication, which reject
    // the same empty fields.
    QTest::newRow("all empty") << QString() << QString() << QString() << true << true << true;
    QTest::newRow("all blank") << u" "_s << u"\n"_s << u"\t"_s << true << true << true;
    // Checks apply to the tidied value: "  Web-1 " counts as "web-1", the host may be in mixed
    // case, and " +0443 " reads as 443.
    QTest::newRow("loose but valid") << u"  Web-1 "_s << u" LocalHost:8080 "_s << u" +0443 "_s << true << true << true;
    QTest::newRow("IPv6 loopback") << u"a"_s << u"[::1]:8080"_s << u"65535"_s << true << true << true;
    QTest::newRow("local network target") << u"_a"_s << u"192.168.1.5:80"_s << u"0"_s << false << false << false;
    // A blank inside a name is not trimmed away and makes it invalid. 65536 is one past the
    // highest port, the counterpart of the accepted 65535 above.
    QTest::newRow("target without port") << u"a b"_s << u"localhost"_s << u"65536"_s << false << false << false;
    QTest::newRow("letters") << u"a.b"_s << u"127.0.0.1:http"_s << u"https"_s << false << false << false;
}

void TestKorvanePublicationDraft::inlineChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(QString, port);
    QFETCH(bool, validName);
    QFETCH(bool, validTarget);
    QFETCH(bool, validPort);
    KorvanePublicationDraft draft;
    draft.name = name;
    draft.target = target;
    draft.port = port;
    // QCOMPARE leaves the function on the first mismatch, so a failing name check hides the
    // results of the two checks after it for that row.
    QCOMPARE(draft.isValidName(), validName);
    QCOMPARE(draft.isValidTarget(), validTarget);
    QCOMPARE(draft.isValidPort(), validPort);
}

void TestKorvanePublicationDraft::readiness_data()
{
    // Every lambda has a type of its own; wrapping them in the std::function alias gives the
    // column one type that QFETCH can ask for.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("ready");
    QTest::newRow("ready") << Edit([](KorvanePublicationDraft&) {}) << true;
    QTest::newRow("loosely typed") << Edit([](KorvanePublicationDraft& d) {
        d.name = u" Grafana "_s;
        d.target = u" localhost:3000 "_s;
        d.port = u" 443 "_s;
    }) << true;
    // Here an empty field counts against the draft, unlike in inlineChecks, where empty text is
    // valid. Each of the following rows spoils a single field of a draft that is otherwise ready.
    QTest::newRow("empty name") << Edit([](KorvanePublicationDraft& d) { d.name.clear(); }) << false;
    QTest::newRow("empty profile") << Edit([](KorvanePublicationDraft& d) { d.profile.clear(); }) << false;
    QTest::newRow("empty target") << Edit([](KorvanePublicationDraft& d) { d.target.clear(); }) << false;
    QTest::newRow("target not loopback") << Edit([](KorvanePublicationDraft& d) { d.target = u"10.0.0.1:80"_s; }) << false;
    QTest::newRow("empty port") << Edit([](KorvanePublicationDraft& d) { d.port.clear(); }) << false;
    QTest::newRow("port zero") << Edit([](KorvanePublicationDraft& d) { d.port = u"0"_s; }) << false;
}

void TestKorvanePublicationDraft::readiness()
{
    QFETCH(Edit, edit);
    QFETCH(bool, ready);
    // A fresh draft per row keeps the edit of one row from leaking into the next.
    KorvanePublicationDraft draft = readyDraft();
    edit(draft);
    QCOMPARE(draft.isReadyToSave(), ready);
}

void TestKorvanePublicationDraft::nameConflict_data()
{
    QTest::addColumn<std::optional<QString>>("originalName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("conflict");
    const std::optional<QString> none;
    QTest::newRow("new, free name") << none << u"grafana"_s << none;
    // The typed name is trimmed and lowercased before the lookup, so "  Web " meets the stored
    // "web", and the message quotes the tidied name and not the typed one.
    QTest::newRow("new, taken name typed loosely")
        << none << u"  Web "_s << std::optional(u"A publication named \"web\" already exists."_s);
    // Blank text yields no conflict; a missing name is reported by makePublication instead.
    QTest::newRow("empty name") << none << u" "_s << none;
    // "WEB" becomes "web", which equals the original name, so the draft's own stored entry is not
    // held against it.
    QTest::newRow("edit keeps its own name in capitals") << std::optional(u"web"_s) << u"WEB"_s << none;
    // Only the entry with the original name is exempt. Renaming "web" to "docs" still collides
    // with the other stored publication.
    QTest::newRow("edit renamed onto another publication")
        << std::optional(u"web"_s) << u"docs"_s << std::optional(u"A publication named \"docs\" already exists."_s);
}

void TestKorvanePublicationDraft::nameConflict()
{
    QFETCH(std::optional<QString>, originalName);
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, conflict);
    KorvanePublicationDraft draft = readyDraft();
    draft.originalName = originalName;
    draft.name = name;
    QCOMPARE(draft.nameConflict(existingPublications()), conflict);
}

void TestKorvanePublicationDraft::profileProblem_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QList<KorvaneProfile>>("profiles");
    QTest::addColumn<std::optional<QString>>("problem");
    const auto profile = [](const QString& name, const QString& displayName, const QString& backend) {
        KorvaneProfile value;
        value.id = name;
        value.name = name;
        value.displayName = displayName;
        value.backend = backend;
        return value;
    };
    // The list holds awkward entries on purpose of the rows below: "Home " ends in a blank,
    // "TSNET" differs from "tsnet" only in case, and "work" occurs twice with different backends.
    // The "tsnet" row expects no problem for "work", so the first match must decide; taking the
    // last would report tailscaled.
    const QList<KorvaneProfile> profiles{profile(u"work"_s, u"Work"_s, u"tsnet"_s),
                                         profile(u"home"_s, u"Home "_s, u"tailscaled"_s),
                                         profile(u"lab"_s, u"Lab"_s, u"TSNET"_s),
                                         profile(u"work"_s, u"Work again"_s, u"tailscaled"_s)};
    const std::optional<QString> none;
    const QString missing = u"That profile is no longer in the configuration. Choose an existing profile."_s;
    QTest::newRow("tsnet") << u"work"_s << profiles << none;
    // The display name goes into the message untrimmed, hence the two blanks in "Home  runs": one
    // from the stored name, one from the sentence.
    QTest::newRow("tailscaled, display name as stored")
        << u"home"_s << profiles
        << std::optional(u"Profile Home  runs on the tailscaled backend. Publications need backend: tsnet — set it on that profile first. Switching backends means signing that profile in again, because the two backends do not share state."_s);
    QTest::newRow("backend compared exactly")
        << u"lab"_s << profiles
        << std::optional(u"Profile Lab runs on the TSNET backend. Publications need backend: tsnet — set it on that profile first. Switching backends means signing that profile in again, because the two backends do not share state."_s);
    QTest::newRow("gone") << u"office"_s << profiles << std::optional(missing);
    // Profile names are not normalised as publication names are: "Work" does not find "work" and
    // is reported as missing.
    QTest::newRow("name compared exactly") << u"Work"_s << profiles << std::optional(missing);
    QTest::newRow("empty list") << u"work"_s << QList<KorvaneProfile>{} << std::optional(missing);
    // An empty profile means nothing has been chosen, so no problem is reported even though the
    // list is empty too. The row above shows that a chosen name with an empty list does give one.
    QTest::newRow("no choice yet") << QString() << QList<KorvaneProfile>{} << none;
}

void TestKorvanePublicationDraft::profileProblem()
{
    QFETCH(QString, profile);
    QFETCH(QList<KorvaneProfile>, profiles);
    QFETCH(std::optional<QString>, problem);
    KorvanePublicationDraft draft = readyDraft();
    draft.profile = profile;
    QCOMPARE(draft.profileProblem(profiles), problem);
}

void TestKorvanePublicationDraft::portConflict_data()
{
    QTest::addColumn<std::optional<QString>>("originalName");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("port");
    QTest::addColumn<std::optional<QString>>("conflict");
    const std::optional<QString> none;
    QTest::newRow("free port") << none << u"work"_s << u"8080"_s << none;
    QTest::newRow("taken on the same profile")
        << none << u"work"_s << u"80"_s << std::optional(u"Publication \"web\" already uses port 80 on profile \"work\"."_s);
    // Ports are compared as numbers, not as text: " 0080 " is read as 80 and meets "web", and the
    // message prints the plain number.
    QTest::newRow("leading zeros and blanks name the plain number")
        << none << u"work"_s << u" 0080 "_s
        << std::optional(u"Publication \"web\" already uses port 80 on profile \"work\"."_s);
    QTest::newRow("plus sign") << none << u"work"_s << u"+443"_s
                               << std::optional(u"Publication \"api\" already uses port 443 on profile \"work\"."_s);
    // The list has port 80 only on "work", so the same number on "home" is free.
    QTest::newRow("same port on another profile is fine") << none << u"home"_s << u"80"_s << none;
    QTest::newRow("profile compared exactly") << none << u"Work"_s << u"80"_s << none;
    // Text that is no number gives no conflict, as do a blank port and an empty profile below;
    // such input is left to the other checks.
    QTest::newRow("letters") << none << u"work"_s << u"eighty"_s << none;
    QTest::newRow("empty port") << none << u"work"_s << u" "_s << none;
    QTest::newRow("empty profile") << none << QString() << u"80"_s << none;
    // With "web" as the original name, its stored entry on work:80 is skipped, so keeping the port
    // is allowed. The next row moves to 443, which "api" holds on the same profile and which
    // therefore still clashes.
    QTest::newRow("own port while editing") << std::optional(u"web"_s) << u"work"_s << u"80"_s << none;
    QTest::newRow("another's port while editing")
        << std::optional(u"web"_s) << u"work"_s << u"443"_s
        << std::optional(u"Publication \"api\" already uses port 443 on profile \"work\"."_s);
}

void TestKorvanePublicationDraft::portConflict()
{
    QFETCH(std::optional<QString>, originalName);
    QFETCH(QString, profile);
    QFETCH(QString, port);
    QFETCH(std::optional<QString>, conflict);
    KorvanePublicationDraft draft = readyDraft();
    draft.originalName = originalName;
    draft.profile = profile;
    draft.port = port;
    QCOMPARE(draft.portConflict(existingPublications()), conflict);
    // Run for every row: with no stored publications there can be no conflict, whatever the draft
    // contains.
    QCOMPARE(draft.portConflict({}), std::nullopt);
}

void TestKorvanePublicationDraft::sameContent_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("same");
    QTest::newRow("untouched") << Edit([](KorvanePublicationDraft&) {}) << true;
    // The original name takes no part either, so a draft of a stored publication can equal a new
    // one with the same content.
    QTest::newRow("display name and disabled take no part") << Edit([](KorvanePublicationDraft& d) {
        d.displayName = u"Grafana"_s;
        d.disabled = true;
        d.originalName = u"old"_s;
    }) << true;
    QTest::newRow("blanks around texts take no part") << Edit([](KorvanePublicationDraft& d) {
        d.name = u" grafana\n"_s;
        d.target = u" 127.0.0.1:3000 "_s;
        d.port = u"443 "_s;
    }) << true;
    QTest::newRow("name case counts") << Edit([](KorvanePublicationDraft& d) { d.name = u"Grafana"_s; }) << false;
    // Name, target and port are trimmed before comparing, but the profile is not, so "work "
    // differs from "work".
    QTest::newRow("profile compared exactly") << Edit([](KorvanePublicationDraft& d) { d.profile = u"work "_s; }) << false;
    QTest::newRow("target") << Edit([](KorvanePublicationDraft& d) { d.target = u"localhost:3000"_s; }) << false;
    // The port is compared as trimmed text: "0443" counts as a change although makePublication
    // would turn it into the same 443.
    QTest::newRow("port as typed") << Edit([](KorvanePublicationDraft& d) { d.port = u"0443"_s; }) << false;
    QTest::newRow("tls") << Edit([](KorvanePublicationDraft& d) { d.tls = true; }) << false;
    QTest::newRow("reach") << Edit([](KorvanePublicationDraft& d) { d.reach = KorvanePublicationReach::funnel; }) << false;
}

void TestKorvanePublicationDraft::sameContent()
{
    QFETCH(Edit, edit);
    QFETCH(bool, same);
    const KorvanePublicationDraft opened = readyDraft();
    KorvanePublicationDraft edited = opened;
    edit(edited);
    QCOMPARE(edited.hasSameContent(opened), same);
    // Swapping the two sides must give the same answer, since neither draft has a special role.
    QCOMPARE(opened.hasSameContent(edited), same);
}

void TestKorvanePublicationDraft::makePublicationFailures_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");
    // Both fields are empty, yet only the name is reported: checking stops at the first problem,
    // and the name comes before the profile.
    QTest::newRow("empty name wins over empty profile") << Edit([](KorvanePublicationDraft& d) {
        d.name.clear();
        d.profile.clear();
    }) << u"Publication name is required."_s;
    QTest::newRow("invalid name") << Edit([](KorvanePublicationDraft& d) { d.name = u"-web"_s; })
                                  << u"Publication name must be lowercase letters, numbers, hyphen, or underscore, and be at most 63 characters."_s;
    QTest::newRow("empty profile") << Edit([](KorvanePublicationDraft& d) { d.profile.clear(); })
                                   << u"A profile is required."_s;
    // A single blank is not an empty profile, so checking moves on and reports the cleared target.
    // This also fixes the order of profile before target.
    QTest::newRow("blank profile is a profile name") << Edit([](KorvanePublicationDraft& d) {
        d.profile = u" "_s;
        d.target.clear();
    }) << u"Target is required — the local service to publish, as host:port."_s;
    QTest::newRow("local network target") << Edit([](KorvanePublicationDraft& d) { d.target = u"192.168.1.5:80"_s; })
                                          << u"Target must be bound to loopback."_s;
    QTest::newRow("target without port") << Edit([](KorvanePublicationDraft& d) { d.target = u"localhost"_s; })
                                         << u"Target must use host:port."_s;
    // The target's own port has the same range as the tailnet port but a message that starts with
    // "Target", so the two must not be mixed up.
    QTest::newRow("target port zero") << Edit([](KorvanePublicationDraft& d) { d.target = u"localhost:0"_s; })
                                      << u"Target must be between 1 and 65535."_s;
    QTest::newRow("empty port") << Edit([](KorvanePublicationDraft& d) { d.port = u"  "_s; })
                                << u"Tailnet port is required — Korvane does not pick one for you."_s;
    QTest::newRow("port zero") << Edit([](KorvanePublicationDraft& d) { d.port = u"0"_s; })
                               << u"Tailnet port must be between 1 and 65535."_s;
    QTest::newRow("port letters") << Edit([](KorvanePublicationDraft& d) { d.port = u"https"_s; })
                                  << u"Tailnet port must be a number."_s;
}

void TestKorvanePublicationDraft::makePublicationFailures()
{
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    KorvanePublicationDraft draft = readyDraft();
    edit(draft);
    // Taken after the edit, so the last comparison shows that a failed makePublication leaves the
    // draft as it was. Equality includes the id, which the copy carries along.
    const KorvanePublicationDraft before = draft;
    const auto result = draft.makePublication();
    QVERIFY(!result);
    QCOMPARE(result.error().message, message);
    QCOMPARE(draft, before);
}

void TestKorvanePublicationDraft::makePublicationResults_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<KorvaneEditablePublication>("expected");
    // The expected values are given by position: display name, profile, target, reach as text,
    // port as a number, then the two flags. The draft's name is not among them.
    QTest::newRow("plain") << Edit([](KorvanePublicationDraft&) {})
                           << KorvaneEditablePublication{QString(), u"work"_s, u"127.0.0.1:3000"_s, u"tailnet"_s, 443,
                                                         false, false};
    // The display name is trimmed but keeps its capital, the host is lowercased, and leading zeros
    // go: " LOCALHOST:03000 " becomes "localhost:3000" and " +0443 " becomes 443.
    QTest::newRow("normalised and trimmed") << Edit([](KorvanePublicationDraft& d) {
        d.displayName = u"  Grafana "_s;
        d.target = u" LOCALHOST:03000 "_s;
        d.port = u" +0443 "_s;
        d.tls = true;
        d.disabled = true;
    }) << KorvaneEditablePublication{u"Grafana"_s, u"work"_s, u"localhost:3000"_s, u"tailnet"_s, 443, true, true};
    // An IPv6 address typed without brackets is split at its last colon: "::1:8080" gives host ::1
    // and port 8080, written back with brackets as "[::1]:8080".
    QTest::newRow("IPv6 loopback, funnel") << Edit([](KorvanePublicationDraft& d) {
        d.target = u"::1:8080"_s;
        d.reach = KorvanePublicationReach::funnel;
    }) << KorvaneEditablePublication{QString(), u"work"_s, u"[::1]:8080"_s, u"funnel"_s, 443, false, false};
}

void TestKorvanePublicationDraft::makePublicationResults()
{
    QFETCH(Edit, edit);
    QFETCH(KorvaneEditablePublication, expected);
    KorvanePublicationDraft draft = readyDraft();
    edit(draft);
    const auto result = draft.makePublication();
    // The conditional reads error() only when there is no value, and puts the reason into the test
    // log when a row fails unexpectedly.
    QVERIFY2(result, result ? "" : qPrintable(result.error().message));
    QCOMPARE(*result, expected);
}

KORVANE_TEST_MAIN(TestKorvanePublicationDraft)
#include "tst_KorvanePublicationDraft.moc"

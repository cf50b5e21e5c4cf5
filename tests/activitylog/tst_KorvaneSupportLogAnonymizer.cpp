/*
 * Checks that names, addresses and hosts in support logs are replaced by numbered aliases, and
 * that the same thing keeps its alias from one text to the next. The state under test is a set of
 * alias maps inside the anonymiser: the constructor fills some of them from the exported entries,
 * and later calls add to them. For this reason the order of the texts in a row decides the
 * numbers, and a fresh anonymiser is made for each row. The smaller steps, which make an alias,
 * split an endpoint and choose a host alias, also have tests of their own.
 */
#include "KorvaneSiteLinks.h"
#include "KorvaneSupportLogAnonymizer.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Sets just the two fields that vary in the seeding tests; the time is fixed at the epoch.
KorvaneRuntimeLogEntry entry(const std::optional<QString>& profile, const std::optional<QString>& operation = {})
{
    KorvaneRuntimeLogEntry made;
    made.id = QUuid::createUuid();
    made.timestamp = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    made.profileName = profile;
    made.operation = operation;
    return made;
}

// Entries that name each profile once, in order.
QList<KorvaneRuntimeLogEntry> profiles(const QStringList& names)
{
    QList<KorvaneRuntimeLogEntry> entries;
    for (const QString& name : names)
        entries.append(entry(name));
    return entries;
}

} // namespace

class TestKorvaneSupportLogAnonymizer : public QObject {
    Q_OBJECT

private slots:
    void seeding();
    void anonymize_data();
    void anonymize();
    void emptyTextAddsNothing();
    void aliasNormalisesKeys();
    void splitEndpoint_data();
    void splitEndpoint();
    void stableHostAlias_data();
    void stableHostAlias();
};

void TestKorvaneSupportLogAnonymizer::seeding()
{
    // Profiles come from the profile names and from routes in the operations. Here work, home and
    // lab get 1, 2 and 3; home is named twice but counted once, the empty name adds nothing, and
    // Lab is stored in lower case. One operation can fill several maps, as the third entry does
    // with db and web.
    KorvaneSupportLogAnonymizer anonymizer({entry(u"work"_s, u"GET /api/profiles/home/status"_s),
                                            entry(u"home"_s),
                                            entry(u""_s, u"POST /api/tunnels/db/start /api/publications/web"_s),
                                            entry(std::nullopt, u"profiles/Lab"_s)});
    QCOMPARE(anonymizer.profileAliases,
             (KorvaneSupportLogAnonymizer::AliasMap{{u"work"_s, u"profile-1"_s}, {u"home"_s, u"profile-2"_s},
                                                    {u"lab"_s, u"profile-3"_s}}));
    QCOMPARE(anonymizer.tunnelAliases, (KorvaneSupportLogAnonymizer::AliasMap{{u"db"_s, u"tunnel-1"_s}}));
    QCOMPARE(anonymizer.publicationAliases, (KorvaneSupportLogAnonymizer::AliasMap{{u"web"_s, u"publication-1"_s}}));
    // Hosts and users are not collected beforehand; they get aliases when a text is anonymised.
    QVERIFY(anonymizer.hostAliases.isEmpty());
    QVERIFY(anonymizer.userAliases.isEmpty());
}

void TestKorvaneSupportLogAnonymizer::anonymize_data()
{
    QTest::addColumn<QStringList>("known");    // profile names of the exported entries
    QTest::addColumn<QStringList>("texts");    // anonymised in this order by one anonymiser
    QTest::addColumn<QStringList>("expected");

    const QString hex32 = u"0123456789abcdef0123456789ABCDEF"_s;

    // The token gets the redaction marker and no alias, while the address in the same text still
    // becomes ip-1.
    QTest::newRow("secrets are masked first")
        << QStringList() << QStringList{u"X-Korvane-Token: "_s + hex32 + u" from 10.0.0.5"_s}
        << QStringList{u"X-Korvane-Token: [REDACTED] from ip-1"_s};

    QTest::newRow("macOS home folders share one alias")
        << QStringList() << QStringList{u"/Users/Alice/Library/Logs"_s, u"open /Users/alice/x"_s}
        << QStringList{u"/Users/user-1/Library/Logs"_s, u"open /Users/user-1/x"_s};
    // A user has one alias whichever folder layout names them: alice is user-1 below /home and
    // below /Users. Then bob and carol take the next numbers, also behind /var and in a file URL.
    QTest::newRow("Linux home folders")
        << QStringList()
        << QStringList{u"HOME=/home/alice XDG_DATA_HOME=/home/alice/.local/share"_s, u"/Users/alice and /var/home/bob/x"_s,
                       u"file:///home/carol/a.txt"_s}
        << QStringList{u"HOME=/home/user-1 XDG_DATA_HOME=/home/user-1/.local/share"_s, u"/Users/user-1 and /var/home/user-2/x"_s,
                       u"file:///home/user-3/a.txt"_s};
    // The route contains /home/login, which has the shape of a Linux home folder. If it were taken
    // for one, login would be replaced as a user name instead of home as a profile.
    QTest::newRow("a profile named home is no home folder")
        << QStringList{u"work"_s, u"home"_s} << QStringList{u"POST /api/profiles/home/login"_s}
        << QStringList{u"POST /api/profiles/profile-2/login"_s};

    QTest::newRow("e-mail addresses in any case")
        << QStringList() << QStringList{u"mail Alice.Smith@Example.com, alice.smith@example.COM"_s}
        << QStringList{u"mail user-1@redacted.invalid, user-1@redacted.invalid"_s};
    // A folder name, an e-mail address and a user= value are separate keys even for the same name,
    // so alice gets three aliases. They share one counter, which runs from user-1 to user-3.
    QTest::newRow("one person, three user keys")
        << QStringList() << QStringList{u"/Users/alice alice@example.com user=alice"_s}
        << QStringList{u"/Users/user-1 user-2@redacted.invalid user=user-3"_s};

    // The label before ts.net is the tailnet and what stands before it is the host, so db.prod is
    // a single host. The host alias depends on the tailnet as well: web is host-2 in corp-net but
    // host-3 in other.
    QTest::newRow("MagicDNS names")
        << QStringList()
        << QStringList{u"db.prod.corp-net.ts.net"_s, u"corp-net.ts.net"_s, u"WEB.Corp-Net.TS.NET"_s, u"web.other.ts.net"_s}
        << QStringList{u"host-1.tailnet-1.ts.net"_s, u"tailnet-1.ts.net"_s, u"host-2.tailnet-1.ts.net"_s,
                       u"host-3.tailnet-2.ts.net"_s};
    // The endpoint rule must leave a MagicDNS name as it is, or the host would be given a second
    // alias. The port is kept.
    QTest::newRow("MagicDNS name in an endpoint")
        << QStringList() << QStringList{u"host=db.corp.ts.net:443"_s} << QStringList{u"host=host-1.tailnet-1.ts.net:443"_s};

    // Only the resource name is replaced. The route word keeps its case, and the name ends at a
    // slash, a question mark or a quote.
    QTest::newRow("route resources keep their spelling")
        << QStringList{u"work"_s} << QStringList{u"PROFILES/Work/logout"_s, u"/api/tunnels/db?x=1 'publications/web'"_s}
        << QStringList{u"PROFILES/profile-1/logout"_s, u"/api/tunnels/tunnel-1?x=1 'publications/publication-1'"_s};

    // The word hostname is written back in lower case. In the second text the quotes are escaped,
    // as in a command stored inside JSON, and both backslashes have to survive.
    QTest::newRow("quoted host names")
        << QStringList() << QStringList{u"ssh Hostname \"db01\""_s, u"{\"cmd\":\"hostname  \\\"db01\\\"\"}"_s}
        << QStringList{u"ssh hostname \"host-1\""_s, u"{\"cmd\":\"hostname  \\\"host-1\\\"\"}"_s};
    QTest::newRow("quoted host that stays") << QStringList() << QStringList{u"hostname \"localhost\""_s}
                                            << QStringList{u"hostname \"localhost\""_s};

    // The quotes around an endpoint are dropped and the port is kept. A value that is already an
    // alias, such as host-3, is not replaced again. Target= and xtarget= stay because the key must
    // match in case and start a word.
    QTest::newRow("endpoints")
        << QStringList()
        << QStringList{u"target=db01:5432"_s, u"x target=\"db01:5432\""_s, u"hostname=web01"_s,
                       u"target=localhost:8080 host=127.0.0.1 host=host-3"_s, u"Target=db01 xtarget=db01"_s}
        << QStringList{u"target=host-1:5432"_s, u"x target=host-1:5432"_s, u"hostname=host-2"_s,
                       u"target=localhost:8080 host=127.0.0.1 host=host-3"_s, u"Target=db01 xtarget=db01"_s};
    // Taken from the link itself, so the rows that use it stay right when the product site
    // changes.
    const QString site = QUrl(KorvaneSiteLinks::productSiteURL.toString()).host();
    QTest::newRow("product site stays") << QStringList() << QStringList{u"target="_s + site + u":443"_s}
                                        << QStringList{u"target="_s + site + u":443"_s};
    QTest::newRow("addresses in endpoints are hosts")
        << QStringList() << QStringList{u"host=10.0.0.5:443 host=0.0.0.0:80 bind 0.0.0.0 peer 10.0.0.5"_s}
        << QStringList{u"host=host-1:443 host=host-2:80 bind 0.0.0.0 peer ip-1"_s};

    QTest::newRow("key=value identifiers")
        << QStringList{u"work"_s}
        << QStringList{u"profile=Work profile_name=\"work\" tailnet=corp tunnel=db publication=\"web site\" user=bob"_s}
        << QStringList{u"profile=profile-1 profile_name=profile-1 tailnet=tailnet-1 tunnel=tunnel-1 publication=publication-1 user=user-1"_s};

    // Hyphens and underscores count as part of a token, so work-laptop and work_2 stay, as does
    // network, while punctuation such as a comma or a bracket ends one.
    QTest::newRow("known profiles as whole tokens only")
        << QStringList{u"work"_s} << QStringList{u"network work started; WORK, work-laptop, work_2, (Work)"_s}
        << QStringList{u"network profile-1 started; profile-1, work-laptop, work_2, (profile-1)"_s};
    // The first text adds lab.eu as profile-2 next to the known lab. If lab were replaced first in
    // the second text, lab.eu could end up as profile-1.eu.
    QTest::newRow("longer profile names first")
        << QStringList{u"lab"_s} << QStringList{u"GET /api/profiles/lab.eu/status"_s, u"lab.eu and lab"_s}
        << QStringList{u"GET /api/profiles/profile-2/status"_s, u"profile-2 and profile-1"_s};
    // The name is empty once trimmed, and a search for an empty name could match between any two
    // characters.
    QTest::newRow("blank profile name replaces nothing")
        << QStringList{u" "_s} << QStringList{u"a, b: (c)"_s} << QStringList{u"a, b: (c)"_s};

    QTest::newRow("IPv4 addresses")
        << QStringList() << QStringList{u"from 10.0.0.5 to 10.0.0.5 via 100.64.0.1, 127.1.2.3, 0.0.0.0, 999.1.1.1"_s}
        << QStringList{u"from ip-1 to ip-1 via ip-2, 127.1.2.3, 0.0.0.0, ip-3"_s};

    QTest::newRow("each kind counts from 1")
        << QStringList() << QStringList{u"target=db01 profile=work 10.1.1.1"_s}
        << QStringList{u"target=host-1 profile=profile-1 ip-1"_s};
}

void TestKorvaneSupportLogAnonymizer::anonymize()
{
    QFETCH(QStringList, known);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, expected);
    // One anonymiser handles all texts of the row, which is what lets a later text reuse the
    // aliases of an earlier one.
    KorvaneSupportLogAnonymizer anonymizer(profiles(known));
    QStringList actual;
    for (const QString& text : texts)
        actual.append(anonymizer.anonymize(text));
    QCOMPARE(actual, expected);
}

void TestKorvaneSupportLogAnonymizer::emptyTextAddsNothing()
{
    // Built without entries, so the maps start empty and anything found in them would come from
    // the call below.
    KorvaneSupportLogAnonymizer anonymizer;
    QCOMPARE(anonymizer.anonymize(QString()), QString());
    QVERIFY(anonymizer.profileAliases.isEmpty() && anonymizer.tailnetAliases.isEmpty() && anonymizer.hostAliases.isEmpty()
            && anonymizer.userAliases.isEmpty() && anonymizer.tunnelAliases.isEmpty()
            && anonymizer.publicationAliases.isEmpty() && anonymizer.ipAliases.isEmpty());
}

void TestKorvaneSupportLogAnonymizer::aliasNormalisesKeys()
{
    // The map is passed in and grows with each new key. Keys are trimmed, including line feeds and
    // no-break spaces, and compared without case, so the first three calls share one entry and
    // home is the second.
    KorvaneSupportLogAnonymizer::AliasMap map;
    QCOMPARE(KorvaneSupportLogAnonymizer::alias(u"Work"_s, map, u"profile"_s), u"profile-1"_s);
    QCOMPARE(KorvaneSupportLogAnonymizer::alias(u" work\n"_s, map, u"profile"_s), u"profile-1"_s);
    QCOMPARE(KorvaneSupportLogAnonymizer::alias(u"WORK\u00A0"_s, map, u"profile"_s), u"profile-1"_s);
    QCOMPARE(KorvaneSupportLogAnonymizer::alias(u"home"_s, map, u"profile"_s), u"profile-2"_s);
    QCOMPARE(map.size(), qsizetype(2));
}

void TestKorvaneSupportLogAnonymizer::splitEndpoint_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("host");
    QTest::addColumn<std::optional<QString>>("port");
    // The text is cut at the last colon if digits alone follow it and something stands before it.
    // Otherwise the whole text is the host, colon included, and there is no port, as with db01:
    // and :80.
    QTest::newRow("host and port") << u"db01:5432"_s << u"db01"_s << std::optional<QString>(u"5432"_s);
    QTest::newRow("no port") << u"db01"_s << u"db01"_s << std::optional<QString>();
    QTest::newRow("port not numeric") << u"db01:abc"_s << u"db01:abc"_s << std::optional<QString>();
    QTest::newRow("empty port") << u"db01:"_s << u"db01:"_s << std::optional<QString>();
    QTest::newRow("empty host") << u":80"_s << u":80"_s << std::optional<QString>();
    QTest::newRow("last colon counts") << u"[::1]:8080"_s << u"[::1]"_s << std::optional<QString>(u"8080"_s);
    // Digits of other scripts count as a port here, whereas the metadata parser does not accept
    // them as a number.
    QTest::newRow("other digits are numbers") << u"db:\u0661\u0662"_s << u"db"_s << std::optional<QString>(u"\u0661\u0662"_s);
}

void TestKorvaneSupportLogAnonymizer::splitEndpoint()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, host);
    QFETCH(std::optional<QString>, port);
    const auto split = KorvaneSupportLogAnonymizer::splitEndpoint(endpoint);
    QCOMPARE(split.first, host);
    QCOMPARE(split.second, port);
}

void TestKorvaneSupportLogAnonymizer::stableHostAlias_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<std::optional<QString>>("expected");
    // An empty optional tells the caller to leave the host as it is.
    const std::optional<QString> stays;
    QTest::newRow("empty") << QString() << stays;
    QTest::newRow("blank") << u" \t"_s << stays;
    QTest::newRow("localhost") << u"LocalHost"_s << stays;
    QTest::newRow("loopback") << u"127.0.0.2"_s << stays;
    QTest::newRow("alias already") << u"Host-3"_s << stays;
    QTest::newRow("MagicDNS") << u"db.corp.TS.net"_s << stays;
    const QString site = QUrl(KorvaneSiteLinks::productSiteURL.toString()).host();
    QTest::newRow("product site") << site.toUpper() << stays;
    QTest::newRow("other host") << u" DB01\n"_s << std::optional<QString>(u"host-1"_s);
    // The exception is for the exact host of the product site, not for names below it.
    QTest::newRow("subdomain of the product site") << u"docs."_s + site << std::optional<QString>(u"host-1"_s);
}

void TestKorvaneSupportLogAnonymizer::stableHostAlias()
{
    QFETCH(QString, host);
    QFETCH(std::optional<QString>, expected);
    KorvaneSupportLogAnonymizer anonymizer;
    QCOMPARE(anonymizer.stableHostAlias(host), expected);
    // Asking again in capitals must find the same key. The size check that follows then proves
    // that no second entry was added, and that hosts which stay add none.
    if (expected)
        QCOMPARE(anonymizer.stableHostAlias(host.toUpper()), expected);
    QCOMPARE(anonymizer.hostAliases.size(), qsizetype(expected ? 1 : 0));
}

KORVANE_TEST_MAIN(TestKorvaneSupportLogAnonymizer)
#include "tst_KorvaneSupportLogAnonymizer.moc"

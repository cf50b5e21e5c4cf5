/*
 * Checks the icon and colour tables that profiles choose from, the defaults worked out from a
 * display name, and the way a profile's accessors replace ids that the tables do not hold. The
 * table tests pin size, order and ids. The name and accessor tests are data driven: a slot ending
 * in `_data` fills named columns, and the slot it is named after runs once per row and fetches
 * them. Expected colours are written as ids and looked up in the options table, so the RGB values
 * themselves are not pinned.
 */
#include "KorvaneProfile.h"
#include "KorvaneProfileAppearance.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneProfileAppearance : public QObject {
    Q_OBJECT

private slots:
    void iconTable();
    void colorTable();
    void workName_data();
    void workName();
    void profileAccessors_data();
    void profileAccessors();
};

void TestKorvaneProfileAppearance::iconTable()
{
    const auto& options = KorvaneProfileIconOption::options();
    QCOMPARE(options.size(), 22);
    // The service stores these ids, so the picker order and the ids must not drift.
    QCOMPARE(options.first(), (KorvaneProfileIconOption{u"briefcase.fill"_s, u"Work"_s, u"briefcase.fill"_s}));
    QCOMPARE(options.at(1).id, u"building.2.fill"_s);
    QCOMPARE(options.at(10), (KorvaneProfileIconOption{u"antenna.radiowaves.left.and.right"_s, u"Signal"_s,
                                                       u"antenna.radiowaves.left.and.right"_s}));
    QCOMPARE(options.last(), (KorvaneProfileIconOption{u"gearshape.fill"_s, u"Settings"_s, u"gearshape.fill"_s}));
    for (const auto& option : options)
        QCOMPARE(option.systemImage, option.id);
    QCOMPARE(KorvaneProfileAppearance::iconIds().size(), 22); // no id twice
    QVERIFY(KorvaneProfileAppearance::iconIds().contains(u"person.crop.circle.fill"_s));
    // A near miss of the id above it: membership needs the whole id, not a similar one.
    QVERIFY(!KorvaneProfileAppearance::iconIds().contains(u"person.fill"_s));
}

void TestKorvaneProfileAppearance::colorTable()
{
    const auto& options = KorvaneProfileColorOption::options();
    const QStringList ids{u"red"_s, u"orange"_s, u"yellow"_s, u"green"_s, u"mint"_s, u"teal"_s, u"cyan"_s,
                          u"blue"_s, u"indigo"_s, u"purple"_s, u"pink"_s, u"brown"_s, u"gray"_s};
    // QCOMPARE leaves the slot when it fails, so the loop below cannot index past the end of
    // `ids`.
    QCOMPARE(options.size(), ids.size());
    QSet<quint32> colours;
    for (qsizetype i = 0; i < options.size(); ++i) {
        QCOMPARE(options.at(i).id, ids.at(i));
        // The title is the id with its first letter raised: "mint" gives "M" + "int".
        QCOMPARE(options.at(i).title, ids.at(i).left(1).toUpper() + ids.at(i).mid(1));
        const KorvaneRgb c = options.at(i).color;
        // Packs the three channels into one integer so that equal colours collapse into one set
        // entry: red 1, green 2, blue 3 gives 0x010203. The keys stay distinct as long as each
        // channel fits in 8 bits.
        colours.insert(quint32(c.red) << 16 | quint32(c.green) << 8 | c.blue);
    }
    QCOMPARE(colours.size(), 13); // every row has its own colour
    QCOMPARE(KorvaneProfileAppearance::colorIds(), QSet<QString>(ids.cbegin(), ids.cend()));
}

void TestKorvaneProfileAppearance::workName_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("work");
    QTest::newRow("Work") << u"Work"_s << true;
    QTest::newRow("WORK") << u"WORK"_s << true;
    // "work" counts anywhere in the name and in any case, so "Homework" and "Networking" are work
    // names too, while the blank in "wor k" breaks the match.
    QTest::newRow("Homework") << u"Homework Lab"_s << true;
    QTest::newRow("Networking") << u"Networking"_s << true;
    QTest::newRow("Lab") << u"Lab"_s << false;
    QTest::newRow("split word") << u"wor k"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestKorvaneProfileAppearance::workName()
{
    QFETCH(QString, displayName);
    QFETCH(bool, work);
    QCOMPARE(KorvaneProfileAppearance::isWorkName(displayName), work);
    QCOMPARE(KorvaneProfileAppearance::defaultIcon(displayName), work ? u"briefcase.fill"_s : u"building.2.fill"_s);
    QCOMPARE(KorvaneProfileAppearance::defaultColor(displayName), work ? u"green"_s : u"teal"_s);
}

void TestKorvaneProfileAppearance::profileAccessors_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("expectedIcon");
    QTest::addColumn<QString>("expectedColor");

    QTest::newRow("valid pair kept, work name") << u"house.fill"_s << u"blue"_s << u"Work"_s << u"house.fill"_s << u"blue"_s;
    QTest::newRow("valid pair kept") << u"house.fill"_s << u"blue"_s << u"Lab"_s << u"house.fill"_s << u"blue"_s;
    QTest::newRow("empty, work") << QString() << QString() << u"Work"_s << u"briefcase.fill"_s << u"green"_s;
    QTest::newRow("empty, other") << QString() << QString() << u"Lab"_s << u"building.2.fill"_s << u"teal"_s;
    // Ids are compared with their case, so neither value is found, and "Lab" supplies the defaults
    // for a name without "work".
    QTest::newRow("wrong case replaced") << u"House.fill"_s << u"Green"_s << u"Lab"_s << u"building.2.fill"_s << u"teal"_s;
    // The known icon stays although the colour is unknown. Only the colour falls back, to green
    // because "Homework Lab" contains "work".
    QTest::newRow("judged separately") << u"star.fill"_s << u"magenta"_s << u"Homework Lab"_s << u"star.fill"_s << u"green"_s;
    QTest::newRow("padded id replaced") << u" wifi"_s << u"red "_s << u"x"_s << u"building.2.fill"_s << u"teal"_s;
}

void TestKorvaneProfileAppearance::profileAccessors()
{
    QFETCH(QString, icon);
    QFETCH(QString, color);
    QFETCH(QString, displayName);
    QFETCH(QString, expectedIcon);
    QFETCH(QString, expectedColor);

    KorvaneProfile profile;
    profile.icon = icon;
    profile.color = color;
    profile.displayName = displayName;
    QCOMPARE(profile.profileIconName(), expectedIcon);

    const auto& colors = KorvaneProfileColorOption::options();
    const auto row = std::find_if(colors.cbegin(), colors.cend(),
                                  [&](const KorvaneProfileColorOption& option) { return option.id == expectedColor; });
    // Stops a mistyped expected id here, before `row` is dereferenced below.
    QVERIFY(row != colors.cend());
    QCOMPARE(profile.profileAccentColor(), row->color);
}

KORVANE_TEST_MAIN(TestKorvaneProfileAppearance)
#include "tst_KorvaneProfileAppearance.moc"

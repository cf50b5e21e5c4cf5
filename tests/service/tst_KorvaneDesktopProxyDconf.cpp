#include "KorvaneDesktopProxyCommandRunner.h"
#include "KorvaneDesktopProxyTestSupport.h"
#include "KorvanePACActivityLogPolicy.h"
#include "KorvanePACController.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneTestHome.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstring>

using namespace Qt::StringLiterals;
using namespace KorvaneDesktopProxyTest;

namespace {

const QString dconfService = u"/usr/libexec/dconf-service"_s;
constexpr const char* childArgument = "--desktop-proxy-child";

QString stateFolder()
{
    return QDir(KorvaneTestHome::current()->dataHome()).filePath(u"Korvane"_s);
}

// dconf's database of the test's user, where the settings service writes what it was given.
QString dconfDatabase()
{
    return KorvaneTestHome::current()->configHome() + u"/dconf/user"_s;
}

bool dconfOnTheBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(u"ca.desrt.dconf"_s);
}

// Run again as a child with an environment of its own (GIO chooses its settings store and reads
// its schemas once per process): two rounds of the refresh's activation and a switch-off, each
// outcome, and the activity-log lines the policy gives for the activations, as one JSON array.
int childMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const KorvanePACController controller = KorvanePACController::live();
    KorvanePACActivityLogPolicy policy;
    QJsonArray outcomes;
    for (int round = 0; round < 2; ++round) {
        for (const bool activation : {true, false}) {
            const KorvanePACOutcome outcome =
                activation ? controller.activate(pacURL, knownURLs()) : controller.deactivate(knownURLs());
            const QString operation = activation ? u"activate"_s : u"deactivate during quit"_s;
            QJsonObject entry{{u"operation"_s, operation}};
            if (outcome) {
                entry.insert(u"changed"_s, QJsonArray::fromStringList(outcome->enabled + outcome->disabled));
            } else {
                entry.insert(u"launch"_s, std::holds_alternative<KorvaneCommandLaunchError>(outcome.error()));
                entry.insert(u"description"_s, korvaneDescription(outcome.error()));
                if (activation)
                    entry.insert(u"log"_s, QJsonArray::fromStringList(policy.failure(operation, outcome.error())));
            }
            outcomes.append(entry);
        }
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(outcomes).toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

// The desktop's proxy settings in dconf, as on a desktop: GIO's dconf module, and dconf's settings
// service on a session bus of the test's own (started here: the bus starts nothing on demand).
// The gsettings tool changes and reads them as another program would; Korvane itself starts no
// program for them.
class TestKorvaneDesktopProxyDconf : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void followsChangesByAnotherProgram_data() { addChangeByAnotherProgramRows(); }
    void followsChangesByAnotherProgram() { KorvaneDesktopProxyTest::followsChangesByAnotherProgram(); }
    void quitGivesTheModeBackWithoutGsettings();
    void changeDconfDropsIsAFailure();
    void desktopWhoseSettingCannotBeChanged_data();
    void desktopWhoseSettingCannotBeChanged();

private:
    void startDconf();

    QProcess m_dconf;
};

void TestKorvaneDesktopProxyDconf::initTestCase()
{
    QVERIFY2(QFileInfo(dconfService).isExecutable(), "dconf's settings service is missing; run scripts/bootstrap");
    qunsetenv("GSETTINGS_BACKEND");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
    startDconf();
}

void TestKorvaneDesktopProxyDconf::startDconf()
{
    if (m_dconf.state() != QProcess::NotRunning)
        return;
    m_dconf.setProgram(dconfService);
    m_dconf.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_dconf.start();
    QVERIFY(m_dconf.waitForStarted(korvaneTestWait(10'000)));
    QTRY_VERIFY(dconfOnTheBus());
}

void TestKorvaneDesktopProxyDconf::init()
{
    startDconf();
    gsettings({u"reset"_s, proxySchema, u"mode"_s});
    gsettings({u"reset"_s, proxySchema, u"autoconfig-url"_s});
    QCOMPARE(read(u"mode"_s), u"'none'"_s);
    QDir(stateFolder()).removeRecursively();
}

void TestKorvaneDesktopProxyDconf::cleanupTestCase()
{
    m_dconf.terminate();
    m_dconf.waitForFinished(korvaneTestWait(10'000));
}

// The quit gives the mode back through dconf, with no gsettings to be found, and dconf has it
// before the quit is over: another program reads it from dconf's database.
void TestKorvaneDesktopProxyDconf::quitGivesTheModeBackWithoutGsettings()
{
    write(u"mode"_s, u"'manual'"_s);
    {
        const QString empty = KorvaneTestHome::current()->path() + u"/empty"_s;
        QVERIFY(QDir().mkpath(empty));
        const ScopedEnvironment noPrograms("PATH", QFile::encodeName(empty));
        Application application;
        KorvanePACOutcome outcome = application.refresh();
        QVERIFY2(outcome.has_value(), qPrintable(described(outcome)));
        QCOMPARE(*outcome, (KorvanePACApplyResult{{desktop}, {}, {}, {}}));
        outcome = application.quit();
        QVERIFY2(outcome.has_value(), qPrintable(described(outcome)));
        QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {desktop}, {}, {}}));
    }
    QVERIFY(QFile::exists(dconfDatabase()));
    QCOMPARE(read(u"mode"_s), u"'manual'"_s);
    QCOMPARE(read(u"autoconfig-url"_s), quoted(pacURL));
}

// dconf's settings service is gone (the bus starts no other): GIO takes the change and dconf
// drops it. That is a change not made, reported once as such, and the desktop is as it was.
void TestKorvaneDesktopProxyDconf::changeDconfDropsIsAFailure()
{
    write(u"mode"_s, u"'manual'"_s);
    m_dconf.terminate();
    QVERIFY(m_dconf.waitForFinished(korvaneTestWait(10'000)));
    QTRY_VERIFY(!dconfOnTheBus());

    const KorvanePACController controller = KorvanePACController::live();
    KorvanePACActivityLogPolicy policy;
    QStringList lines;
    for (int round = 0; round < 2; ++round) {
        const KorvanePACOutcome outcome = controller.activate(pacURL, knownURLs());
        QVERIFY(!outcome);
        const auto* error = std::get_if<KorvanePACCommandError>(&outcome.error());
        QVERIFY(error);
        QCOMPARE(error->arguments, (QStringList{u"-setautoproxyurl"_s, desktop, pacURL}));
        lines += policy.failure(u"activate"_s, outcome.error());
    }
    QCOMPARE(lines, QStringList{u"activate failed: The desktop did not keep org.gnome.system.proxy autoconfig-url at '"_s
                                + pacURL + u"'; it still reads ''."_s});

    startDconf();
    QCOMPARE(read(u"mode"_s), u"'manual'"_s);
    QCOMPARE(read(u"autoconfig-url"_s), u"''"_s);
}

void TestKorvaneDesktopProxyDconf::desktopWhoseSettingCannotBeChanged_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=value, or NAME alone to remove it
    QTest::addColumn<bool>("launch");             // no settings at all: every call fails
    QTest::addColumn<QString>("description");

    const QString empty = KorvaneTestHome::current()->path() + u"/empty"_s;
    QDir().mkpath(empty);
    // A dconf with no database of the user's: only a system database, which nobody changes.
    const QString profile = KorvaneTestHome::current()->path() + u"/read-only-profile"_s;
    QFile profileFile(profile);
    if (profileFile.open(QIODevice::WriteOnly))
        profileFile.write("system-db:korvane-test\n");

    QTest::newRow("no proxy settings schema")
        << QStringList{u"XDG_DATA_DIRS="_s + empty} << true
        << u"The desktop has no proxy settings to change (org.gnome.system.proxy): no settings schema of that name "
           u"is installed."_s;
    QTest::newRow("GIO's memory backend")
        << QStringList{u"GSETTINGS_BACKEND=memory"_s} << false
        << u"GIO keeps the desktop's settings in memory only here (it has no settings store such as dconf), so "
           u"org.gnome.system.proxy autoconfig-url cannot be changed."_s;
    QTest::newRow("dconf without a database of the user's")
        << QStringList{u"DCONF_PROFILE="_s + profile} << false
        << u"The desktop does not let org.gnome.system.proxy autoconfig-url be changed: the key is not writable."_s;
}

// Each failure is logged once, the switch-off finds nothing of Korvane's to give back, and nothing
// is reported as changed.
void TestKorvaneDesktopProxyDconf::desktopWhoseSettingCannotBeChanged()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, launch);
    QFETCH(QString, description);

    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.remove(u"GSETTINGS_SCHEMA_DIR"_s);
    for (const QString& variable : environment) {
        if (variable.contains(u'='))
            childEnvironment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        else
            childEnvironment.remove(variable);
    }
    QProcess child;
    child.setProcessEnvironment(childEnvironment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument)});
    QVERIFY(child.waitForFinished(korvaneTestWait(30'000)));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAllStandardError().constData());
    const QJsonArray outcomes = QJsonDocument::fromJson(child.readAllStandardOutput()).array();
    QCOMPARE(outcomes.size(), 4);

    QStringList lines;
    for (const QJsonValue& value : outcomes) {
        const QJsonObject entry = value.toObject();
        const bool activation = entry.value(u"operation"_s) == u"activate"_s;
        QVERIFY2(entry.value(u"changed"_s).toArray().isEmpty(), qPrintable(QJsonDocument(entry).toJson()));
        // Only a desktop without the settings fails to switch off: there is nothing to read.
        if (!activation && !launch) {
            QVERIFY2(!entry.contains(u"description"_s), qPrintable(QJsonDocument(entry).toJson()));
            continue;
        }
        QCOMPARE(entry.value(u"launch"_s).toBool(), launch);
        QCOMPARE(entry.value(u"description"_s).toString(), description);
        for (const QJsonValue& line : entry.value(u"log"_s).toArray())
            lines.append(line.toString());
    }
    QCOMPARE(lines, QStringList{u"activate failed: "_s + description});
    // The user's dconf setting is untouched.
    QCOMPARE(read(u"mode"_s), u"'none'"_s);
    QCOMPARE(read(u"autoconfig-url"_s), u"''"_s);
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], childArgument) == 0)
        return childMain(argc, argv);
    korvaneRunOnPrivateSessionBus(argc, argv);
    KorvaneTestHome home;
    QCoreApplication app(argc, argv);
    TestKorvaneDesktopProxyDconf tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneDesktopProxyDconf.moc"

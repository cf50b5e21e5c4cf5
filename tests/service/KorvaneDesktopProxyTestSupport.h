#pragma once

#include "KorvaneDesktopProxyCommandRunner.h"
#include "KorvanePACController.h"
#include "KorvanePACWorker.h"
#include "KorvaneTestTime.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>

// What the desktop-proxy tests share: the desktop's proxy settings read and set from outside, by
// the gsettings tool (another program, with the test's environment: the same settings store), and
// the refreshes of a running application, on the auto-proxy worker's thread.

Q_DECLARE_METATYPE(KorvanePACApplyResult)

namespace KorvaneDesktopProxyTest {

using namespace Qt::StringLiterals;

inline const QString pacURL = u"http://127.0.0.1:43180/proxy.pac"_s;
inline const QString localhostURL = u"http://localhost:43180/proxy.pac"_s;
inline const QString proxySchema = u"org.gnome.system.proxy"_s;
inline const QString desktop = u"Desktop"_s;

inline QSet<QString> knownURLs()
{
    return {pacURL, localhostURL};
}

inline QString quoted(const QString& text)
{
    return u"'"_s + text + u"'"_s;
}

// Runs the real gsettings tool, as another program changing or reading the desktop's settings.
inline QString gsettings(const QStringList& arguments)
{
    QProcess process;
    process.start(u"gsettings"_s, arguments);
    if (!process.waitForFinished(korvaneTestWait(20'000)) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        qWarning("gsettings %s failed: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString read(const QString& key, const QString& schema = proxySchema)
{
    return gsettings({u"get"_s, schema, key});
}

inline void write(const QString& key, const QString& value, const QString& schema = proxySchema)
{
    gsettings({u"set"_s, schema, key, value});
}

// Sets an environment variable (or removes it, given nothing) for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The running application's side: the platform's controller on the auto-proxy worker's thread,
// one refresh's follow-up (or the quit's switch-off) at a time.
class Application {
public:
    Application() : m_worker(std::make_shared<const KorvanePACController>(KorvanePACController::live())) { }

    KorvanePACOutcome refresh()
    {
        return waitFor([](const KorvanePACController& controller) { return controller.activate(pacURL, knownURLs()); });
    }

    KorvanePACOutcome quit()
    {
        return waitFor([](const KorvanePACController& controller) { return controller.deactivate(knownURLs()); });
    }

private:
    KorvanePACOutcome waitFor(KorvanePACWorker::Operation operation)
    {
        const std::optional<KorvanePACOutcome> outcome =
            m_worker.runAndWait(std::move(operation), QDeadlineTimer(korvaneTestWait(20'000)));
        if (!outcome)
            return std::unexpected(KorvanePACFailure(
                KorvaneCommandLaunchError{{}, {}, u"The desktop's proxy settings did not answer."_s}));
        return *outcome;
    }

    KorvanePACWorker m_worker;
};

inline QString described(const KorvanePACOutcome& outcome)
{
    return outcome ? QString() : korvaneDescription(outcome.error());
}

// The columns of followsChangesByAnotherProgram(): a key another program sets between two
// refreshes, what the second refresh reports, and the desktop after the quit.
inline void addChangeByAnotherProgramRows()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // as gsettings takes it
    QTest::addColumn<KorvanePACApplyResult>("secondRefresh");
    QTest::addColumn<QString>("modeAfterQuit");
    QTest::addColumn<QString>("urlAfterQuit");

    const KorvanePACApplyResult enabled{{desktop}, {}, {}, {}};
    // The mode chosen since is the one the quit gives back.
    QTest::newRow("a manual proxy chosen by hand") << u"mode"_s << u"'manual'"_s << enabled << u"'manual'"_s
                                                   << quoted(pacURL);
    QTest::newRow("the proxy switched off by hand") << u"mode"_s << u"'none'"_s << enabled << u"'none'"_s
                                                    << quoted(pacURL);
    // Someone else's file is theirs: left alone, also by the quit.
    const QString theirs = u"http://wpad.corp.example/proxy.pac"_s;
    QTest::newRow("someone else's URL")
        << u"autoconfig-url"_s << quoted(theirs)
        << KorvanePACApplyResult{{}, {}, {u"skipped Desktop: existing PAC is not managed by Korvane"_s}, {}}
        << u"'auto'"_s << quoted(theirs);
}

// A refresh, another program changing the desktop's proxy setting, the next refresh (which must
// see the change: nothing read earlier is used again), and the quit.
inline void followsChangesByAnotherProgram()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(KorvanePACApplyResult, secondRefresh);
    QFETCH(QString, modeAfterQuit);
    QFETCH(QString, urlAfterQuit);

    Application application;
    KorvanePACOutcome outcome = application.refresh();
    QVERIFY2(outcome.has_value(), qPrintable(described(outcome)));
    QCOMPARE(*outcome, (KorvanePACApplyResult{{desktop}, {}, {}, {}}));
    QCOMPARE(read(u"mode"_s), u"'auto'"_s);

    write(key, value);
    outcome = application.refresh();
    QVERIFY2(outcome.has_value(), qPrintable(described(outcome)));
    QCOMPARE(*outcome, secondRefresh);

    outcome = application.quit();
    QVERIFY2(outcome.has_value(), qPrintable(described(outcome)));
    QCOMPARE(read(u"mode"_s), modeAfterQuit);
    QCOMPARE(read(u"autoconfig-url"_s), urlAfterQuit);
}

} // namespace KorvaneDesktopProxyTest

/*
 * Runs the privileged-command runner against small shell scripts that take the place of pkexec, so
 * no real privileges are asked for. The outcome rows supply a script body and an expected result;
 * the test wraps the body in an executable file, hands its path to the runner and waits for the
 * coroutine to finish. Exit status and standard error together decide between success,
 * cancellation and failure. Two further tests record what the program receives and try a path
 * where nothing can be started.
 */
#include "KorvanePkexecRunner.h"
#include "KorvaneTestMain.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Lets the result type travel through a QTest data column and QFETCH. It has to stand at global
// scope, after the type is complete.
Q_DECLARE_METATYPE(KorvanePrivilegedResult)

class TestKorvanePkexecRunner : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void argumentsReachPkexecAsTheyStand();
    void missingPkexec();
};

// A stand-in pkexec: a script that ends as the row says.
void TestKorvanePkexecRunner::outcomes_data()
{
    // Only the body of the script; outcomes() puts the shell line in front of it.
    QTest::addColumn<QString>("script");
    QTest::addColumn<KorvanePrivilegedResult>("result");

    QTest::newRow("success") << u"exit 0"_s << KorvanePrivilegedResult::succeeded();
    QTest::newRow("dialog dismissed") << u"echo 'Error executing command as another user: Request dismissed' >&2; exit 126"_s
                                      << KorvanePrivilegedResult::cancelled();
    // pkexec ends with 127 both when the user was refused and when it could not ask at all; its
    // messages (polkit's own, never translated) tell the two apart.
    QTest::newRow("not authorised")
        << u"printf 'Error executing command as another user: Not authorized\\n\\nThis incident has been reported.\\n' >&2; exit 127"_s
        << KorvanePrivilegedResult::cancelled();
    // Shares both the status 127 and the words up to the colon with the refusal above, so neither
    // is enough to call it cancelled; the rest of the line decides.
    QTest::newRow("no authentication agent")
        << u"echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127"_s
        << KorvanePrivilegedResult::failed(u"Error executing command as another user: No authentication agent found."_s);
    // The message holds an apostrophe, hence double quotes in the shell, and inside those a bare
    // backquote would start a command substitution, so it is escaped.
    QTest::newRow("no terminal for the text agent")
        << u"echo \"Error creating textual authentication agent: Error opening current controlling terminal for the process (\\`/dev/tty'): No such device or address\" >&2; exit 127"_s
        << KorvanePrivilegedResult::failed(
               u"Error creating textual authentication agent: Error opening current controlling terminal for the process (`/dev/tty'): No such device or address"_s);
    QTest::newRow("authority unreachable")
        << u"echo 'Error getting authority: Error initializing authority: Could not connect: No such file or directory' >&2; exit 127"_s
        << KorvanePrivilegedResult::failed(
               u"Error getting authority: Error initializing authority: Could not connect: No such file or directory"_s);
    QTest::newRow("authorisation check failed")
        << u"echo 'Error checking for authorization org.freedesktop.policykit.exec: GDBus.Error:org.freedesktop.PolicyKit1.Error.Failed: No session for cookie' >&2; exit 127"_s
        << KorvanePrivilegedResult::failed(
               u"Error checking for authorization org.freedesktop.policykit.exec: GDBus.Error:org.freedesktop.PolicyKit1.Error.Failed: No session for cookie"_s);
    QTest::newRow("not setuid") << u"echo 'pkexec must be setuid root' >&2; exit 127"_s
                                << KorvanePrivilegedResult::failed(u"pkexec must be setuid root"_s);
    // Without any text there is no sign of a refusal, so the result is a failure with an empty
    // message.
    QTest::newRow("127 without a word") << u"exit 127"_s << KorvanePrivilegedResult::failed({});
    // The refusal line only counts as a whole line, not inside another message.
    QTest::newRow("refusal words inside another message")
        << u"echo 'Error executing /bin/ln: Error executing command as another user: Not authorized' >&2; exit 127"_s
        << KorvanePrivilegedResult::failed(u"Error executing /bin/ln: Error executing command as another user: Not authorized"_s);
    // The expected message comes from standard error alone, without its line end; "noise" on
    // standard output is left out.
    QTest::newRow("command failed") << u"echo 'mkdir: cannot create directory' >&2; echo noise; exit 1"_s
                                    << KorvanePrivilegedResult::failed(u"mkdir: cannot create directory"_s);
    QTest::newRow("failed quietly") << u"exit 2"_s << KorvanePrivilegedResult::failed({});
    // The shell kills itself, so there is no exit status to judge; what it wrote before that is
    // still kept as the message.
    QTest::newRow("killed") << u"echo partial >&2; kill -KILL $$"_s << KorvanePrivilegedResult::failed(u"partial"_s);
}

void TestKorvanePkexecRunner::outcomes()
{
    QFETCH(QString, script);
    QFETCH(KorvanePrivilegedResult, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pkexec = QDir(dir.path()).filePath(u"pkexec"_s);
    QFile file(pkexec);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script.toUtf8() + '\n');
    // Closing flushes the script and drops the write handle; Linux can refuse to execute a file
    // that is still open for writing.
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    KorvanePkexecRunner runner(pkexec);
    // waitFor spins the event loop until the coroutine ends. The command is the same for each row,
    // since the scripts ignore their arguments.
    QCOMPARE(QCoro::waitFor(runner.run(u"/bin/ln"_s, {u"-sfT"_s})), result);
}

void TestKorvanePkexecRunner::argumentsReachPkexecAsTheyStand()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pkexec = QDir(dir.path()).filePath(u"pkexec"_s);
    const QString record = QDir(dir.path()).filePath(u"arguments"_s);
    QFile file(pkexec);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // printf repeats its format for each argument, so the file holds every argument followed by a
    // NUL. A NUL cannot occur inside an argument, which keeps blanks and line breaks unambiguous.
    file.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + QFile::encodeName(record) + "\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The raw string runs on over the line break, which is part of the argument; indenting its
    // second line would change the value under test.
    const QStringList arguments {u"-sfT"_s, u"--"_s, uR"(/opt/it's "a" \ $(x) `y`;
next/korvane)"_s, u"/usr/local/bin/korvane"_s};
    KorvanePkexecRunner runner(pkexec);
    QCOMPARE(QCoro::waitFor(runner.run(u"/bin/ln"_s, arguments)), KorvanePrivilegedResult::succeeded());

    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QByteArray expected;
    // The program comes first, then its four arguments: five entries, each closed by a NUL. An
    // added option or a changed order would break the comparison.
    for (const QString& argument : QStringList{u"/bin/ln"_s} + arguments)
        expected += argument.toUtf8() + '\0';
    QCOMPARE(recorded.readAll(), expected);
}

void TestKorvanePkexecRunner::missingPkexec()
{
    KorvanePkexecRunner runner(u"/nonexistent/pkexec"_s);
    const KorvanePrivilegedResult result = QCoro::waitFor(runner.run(u"/bin/ln"_s, {}));
    QCOMPARE(result.kind, KorvanePrivilegedResult::Kind::failed);
    // Only the start is compared, because the reason after the colon is not fixed here.
    QVERIFY2(result.message.startsWith(u"Could not start /nonexistent/pkexec: "_s), qPrintable(result.message));
}

KORVANE_TEST_MAIN(TestKorvanePkexecRunner)
#include "tst_KorvanePkexecRunner.moc"

/*
 * Runs the installer against a temporary folder tree, with a fake runner in place of the one that
 * asks for administrator rights. init() rebuilds the tree, the empty tool file and the runner
 * before each test and each data row. A test then arranges what sits at the link's place, builds
 * an installer, waits for install() where needed, and checks the recorded commands and the state
 * read back from disk. Since the fake really runs mkdir and ln unless given answers, the
 * successful installs also prove that the arguments work.
 */
#include "KorvaneCLICommandLineInstaller.h"
#include "KorvaneTestMain.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using State = KorvaneCLICommandLineInstaller::InstallState;
using Error = KorvaneCLICommandLineInstaller::InstallError;

// The defaulted equality lets a test compare the whole list of calls, including its order and
// length.
struct Call {
    QString program;
    QStringList arguments;
    bool operator==(const Call&) const = default;
};

// Stands in for the administrator prompt: records each command, then either answers as told
// or runs the command itself with the test's own rights.
class FakePrivilegedRunner : public KorvanePrivilegedRunning {
public:
    QList<Call> calls;
    QList<KorvanePrivilegedResult> answers; // taken in order; when empty, the command runs

    // There is no co_await in the body, so the command has finished by the time the call returns,
    // after blocking for at most about ten seconds.
    QCoro::Task<KorvanePrivilegedResult> run(QString program, QStringList arguments) override
    {
        // Recorded before any answer is taken, so refused commands count as calls too.
        calls.append({program, arguments});
        if (!answers.isEmpty())
            co_return answers.takeFirst();
        QProcess process;
        process.start(program, arguments);
        // This is also false when the program could not be started at all.
        if (!process.waitForFinished(10000))
            co_return KorvanePrivilegedResult::failed(u"did not run"_s);
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // first.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            co_return KorvanePrivilegedResult::succeeded();
        // The trimmed error output becomes the failure's message, which the installer passes on as
        // its description.
        co_return KorvanePrivilegedResult::failed(QString::fromUtf8(process.readAllStandardError()).trimmed());
    }
};

} // namespace

// Needed to use the type as a test data column, and it must stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(KorvanePrivilegedResult)

class TestKorvaneCLICommandLineInstaller : public QObject {
    Q_OBJECT

private slots:
    void init();

    void descriptions();
    void currentState_data();
    void currentState();
    void installReplacesWhatIsThere_data();
    void installReplacesWhatIsThere();
    void installIntoAFolderThatIsThereFails();
    void installCreatesAMissingFolderFirst();
    void installWithoutATool();
    void refusalsAndFailures_data();
    void refusalsAndFailures();
    void pathWithQuotesAndBackslashesReachesTheCommandUnchanged();

private:
    // Reads m_runner and m_link at the moment of the call, so a test that changes m_link must do
    // so first. An empty argument selects the default "bundle" folder, which is why the case
    // without any bundle folder builds its installer directly.
    KorvaneCLICommandLineInstaller installer(const QString& bundleFolder = {});
    QString path(const QString& relative) const { return QDir(m_dir->path()).filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the installer, so a test can read the recorded calls after install().
    std::shared_ptr<FakePrivilegedRunner> m_runner;
    QString m_tool; // the tool in the bundle
    QString m_link; // where the link goes
};

void TestKorvaneCLICommandLineInstaller::init()
{
    // Replacing the pointer deletes the previous folder and its contents, so no row sees leftovers
    // of another.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir root(m_dir->path());
    QVERIFY(root.mkpath(u"bundle"_s) && root.mkpath(u"bin"_s) && root.mkpath(u"opt"_s));
    m_tool = path(u"bundle/korvane"_s);
    // An empty file without execute permission is enough here: the installer looks for the tool
    // but the tests never run it.
    QFile tool(m_tool);
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.close();
    m_link = path(u"bin/korvane"_s);
    m_runner = std::make_shared<FakePrivilegedRunner>();
}

KorvaneCLICommandLineInstaller TestKorvaneCLICommandLineInstaller::installer(const QString& bundleFolder)
{
    return KorvaneCLICommandLineInstaller(KorvaneBundleResources{bundleFolder.isEmpty() ? path(u"bundle"_s) : bundleFolder},
                                          m_runner, m_link);
}

void TestKorvaneCLICommandLineInstaller::descriptions()
{
    QCOMPARE(Error::shellFailed(u"ln: denied"_s).description(), u"ln: denied"_s);
    // An empty message falls back to a general sentence, so the description is not blank.
    QCOMPARE(Error::shellFailed({}).description(), u"The command-line tool could not be installed."_s);
    QCOMPARE(Error::bundledCLIMissing().description(), u"The command-line tool is not bundled with this build of Korvane."_s);
    QCOMPARE(Error::authorizationCancelled().description(), u"Installation was cancelled."_s);
}

// `what` sets up the link's place; `expected` names the state, `detail` its path (relative
// to the test folder) for installedElsewhere.
void TestKorvaneCLICommandLineInstaller::currentState_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("detail");

    QTest::newRow("nothing there") << u"nothing"_s << u"notInstalled"_s << QString();
    QTest::newRow("link to the tool") << u"linkTool"_s << u"installed"_s << QString();
    QTest::newRow("link elsewhere") << u"linkOther"_s << u"installedElsewhere"_s << u"opt/korvane"_s;
    // A relative target is joined to the link's folder with its ".." kept: "../opt/korvane" in
    // "bin" is reported as "bin/../opt/korvane".
    QTest::newRow("relative link, not normalised") << u"linkRelative"_s << u"installedElsewhere"_s << u"bin/../opt/korvane"_s;
    // The target is compared as a path, not as a file: "bin/../bundle/korvane" leads to the tool
    // but differs from "bundle/korvane", so it does not count as installed.
    QTest::newRow("relative link to the tool is still another path")
        << u"linkRelativeTool"_s << u"installedElsewhere"_s << u"bin/../bundle/korvane"_s;
    QTest::newRow("dangling link") << u"linkDangling"_s << u"installedElsewhere"_s << u"opt/gone"_s;
    QTest::newRow("link to a folder") << u"linkFolder"_s << u"installedElsewhere"_s << u"opt"_s;
    // With no link to follow, the reported path is the link's own place.
    QTest::newRow("regular file") << u"file"_s << u"installedElsewhere"_s << u"bin/korvane"_s;
    QTest::newRow("folder") << u"folder"_s << u"installedElsewhere"_s << u"bin/korvane"_s;
    QTest::newRow("no tool in the bundle") << u"noTool"_s << u"unavailable"_s << QString();
    QTest::newRow("no bundle folder") << u"noBundle"_s << u"unavailable"_s << QString();
}

void TestKorvaneCLICommandLineInstaller::currentState()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    QFETCH(QString, detail);

    if (what == u"linkTool")
        QVERIFY(QFile::link(m_tool, m_link));
    else if (what == u"linkOther")
        QVERIFY(QFile::link(path(u"opt/korvane"_s), m_link));
    else if (what == u"linkRelative")
        QVERIFY(QFile::link(u"../opt/korvane"_s, m_link));
    else if (what == u"linkRelativeTool")
        QVERIFY(QFile::link(u"../bundle/korvane"_s, m_link));
    else if (what == u"linkDangling")
        QVERIFY(QFile::link(path(u"opt/gone"_s), m_link));
    else if (what == u"linkFolder")
        QVERIFY(QFile::link(path(u"opt"_s), m_link));
    else if (what == u"file") {
        QFile file(m_link);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (what == u"folder")
        QVERIFY(QDir().mkpath(m_link));
    else if (what == u"noTool") {
        // The link is still made to the right path, which shows that a missing tool outranks a
        // matching link: the state is unavailable, not installed.
        QVERIFY(QFile::remove(m_tool));
        QVERIFY(QFile::link(m_tool, m_link));
    }

    const KorvaneCLICommandLineInstaller subject = what == u"noBundle"
        ? KorvaneCLICommandLineInstaller(KorvaneBundleResources{}, m_runner, m_link)
        : installer();
    State expectedState;
    if (expected == u"notInstalled")
        expectedState = State::notInstalled();
    else if (expected == u"installed")
        expectedState = State::installed();
    else if (expected == u"unavailable")
        expectedState = State::unavailable();
    else
        expectedState = State::installedElsewhere(path(detail));
    QCOMPARE(subject.currentState(), expectedState);
}

void TestKorvaneCLICommandLineInstaller::installReplacesWhatIsThere_data()
{
    QTest::addColumn<QString>("what");

    QTest::newRow("nothing there") << u"nothing"_s;
    QTest::newRow("regular file") << u"file"_s;
    QTest::newRow("link elsewhere") << u"linkOther"_s;
    QTest::newRow("dangling link") << u"linkDangling"_s;
    QTest::newRow("link to a folder") << u"linkFolder"_s;
    QTest::newRow("already installed") << u"linkTool"_s;
}

void TestKorvaneCLICommandLineInstaller::installReplacesWhatIsThere()
{
    QFETCH(QString, what);

    if (what == u"file") {
        QFile file(m_link);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (what == u"linkOther")
        QVERIFY(QFile::link(path(u"opt/korvane"_s), m_link));
    else if (what == u"linkDangling")
        QVERIFY(QFile::link(path(u"opt/gone"_s), m_link));
    else if (what == u"linkFolder")
        QVERIFY(QFile::link(path(u"opt"_s), m_link));
    else if (what == u"linkTool")
        QVERIFY(QFile::link(m_tool, m_link));

    auto subject = installer();
    const auto result = QCoro::waitFor(subject.install());
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    // Exactly one command is expected, even when the right link is already there, and no mkdir
    // because the folder exists. -f replaces an existing file or link, -T treats the last argument
    // as the link's name even if it leads to a folder, and -- ends the options.
    QCOMPARE(m_runner->calls, (QList<Call>{{u"/bin/ln"_s, {u"-sfT"_s, u"--"_s, m_tool, m_link}}}));
    QCOMPARE(subject.currentState(), State::installed());
    // A link to a folder is replaced, not followed: nothing lands inside the folder.
    QVERIFY(QDir(path(u"opt"_s)).isEmpty());
}

void TestKorvaneCLICommandLineInstaller::installIntoAFolderThatIsThereFails()
{
    // A real folder, unlike a link to one, is not replaced by ln -sfT. The command fails, its
    // message reaches the description, and the folder stays empty.
    QVERIFY(QDir().mkpath(m_link));
    auto subject = installer();
    const auto result = QCoro::waitFor(subject.install());
    QVERIFY(!result);
    QCOMPARE(result.error().kind, Error::Kind::shellFailed);
    QVERIFY2(result.error().description().contains(u"directory"_s), qPrintable(result.error().description()));
    QVERIFY(QDir(m_link).isEmpty());
    QCOMPARE(subject.currentState(), State::installedElsewhere(m_link));
}

void TestKorvaneCLICommandLineInstaller::installCreatesAMissingFolderFirst()
{
    // Neither "usr" nor "local" exists in the test folder, so the whole chain has to be made by
    // mkdir -p before ln can succeed.
    m_link = path(u"usr/local/bin/korvane"_s);
    auto subject = installer();
    const auto result = QCoro::waitFor(subject.install());
    QVERIFY(result);
    QCOMPARE(m_runner->calls, (QList<Call>{{u"/bin/mkdir"_s, {u"-p"_s, u"--"_s, path(u"usr/local/bin"_s)}},
                                           {u"/bin/ln"_s, {u"-sfT"_s, u"--"_s, m_tool, m_link}}}));
    QCOMPARE(subject.currentState(), State::installed());
}

void TestKorvaneCLICommandLineInstaller::installWithoutATool()
{
    QVERIFY(QFile::remove(m_tool));
    auto subject = installer();
    QCOMPARE(QCoro::waitFor(subject.install()), std::unexpected(Error::bundledCLIMissing()));
    // The missing tool is noticed before any command is issued, so no prompt would appear for an
    // install that cannot work.
    QVERIFY(m_runner->calls.isEmpty());
}

void TestKorvaneCLICommandLineInstaller::refusalsAndFailures_data()
{
    QTest::addColumn<bool>("folderMissing");
    QTest::addColumn<KorvanePrivilegedResult>("answer");
    QTest::addColumn<QString>("description");

    const KorvanePrivilegedResult cancelled = KorvanePrivilegedResult::cancelled();
    QTest::newRow("prompt dismissed") << false << cancelled << u"Installation was cancelled."_s;
    // With the folder missing, the one answer goes to mkdir, so this row shows that ln is not
    // tried afterwards.
    QTest::newRow("prompt dismissed before the folder") << true << cancelled << u"Installation was cancelled."_s;
    QTest::newRow("command failed with a message")
        << false << KorvanePrivilegedResult::failed(u"ln: read-only file system"_s) << u"ln: read-only file system"_s;
    QTest::newRow("folder not made, no message")
        << true << KorvanePrivilegedResult::failed({}) << u"The command-line tool could not be installed."_s;
}

void TestKorvaneCLICommandLineInstaller::refusalsAndFailures()
{
    QFETCH(bool, folderMissing);
    QFETCH(KorvanePrivilegedResult, answer);
    QFETCH(QString, description);

    if (folderMissing)
        m_link = path(u"missing/korvane"_s);
    // Only one answer is queued. A second command would find the list empty, run for real and
    // raise the call count checked below.
    m_runner->answers = {answer};
    auto subject = installer();
    const auto result = QCoro::waitFor(subject.install());
    QVERIFY(!result);
    QCOMPARE(result.error().description(), description);
    QCOMPARE(m_runner->calls.size(), 1); // nothing more after a refusal or a failure
    // An answered call runs nothing, so the link's place is still empty.
    QCOMPARE(subject.currentState(), State::notInstalled());
}

void TestKorvaneCLICommandLineInstaller::pathWithQuotesAndBackslashesReachesTheCommandUnchanged()
{
    // A raw string, so the backslash is literal. The folder name holds quotes, a blank, a command
    // substitution and backticks, all of which a shell would interpret; they must arrive as one
    // plain argument.
    const QString folder = path(uR"(it's "a" \ $(folder) `x`)"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString tool = folder + u"/korvane"_s;
    QFile file(tool);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    auto subject = installer(folder);
    QVERIFY(QCoro::waitFor(subject.install()));
    // Index 2 follows "-sfT" and "--" and is the path the link points to.
    QCOMPARE(m_runner->calls.first().arguments.at(2), tool);
    QCOMPARE(subject.currentState(), State::installed());
    QCOMPARE(QFile::symLinkTarget(m_link), tool);
}

KORVANE_TEST_MAIN(TestKorvaneCLICommandLineInstaller)
#include "tst_KorvaneCLICommandLineInstaller.moc"

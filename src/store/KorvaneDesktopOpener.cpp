#include "KorvaneDesktopOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QString& programOverride()
{
    static QString value;
    return value;
}

std::chrono::milliseconds& currentSettleTime()
{
    static std::chrono::milliseconds value = KorvaneDesktopOpener::settleTime;
    return value;
}

int& running()
{
    static int value = 0;
    return value;
}

// Runs `done` on a later turn of the event loop, unless the caller's context is gone by then.
void answerLater(const QPointer<QObject>& context, bool hasContext, KorvaneDesktopOpener::Done done, bool opened)
{
    if (!done)
        return;
    QObject* target = hasContext ? context.data() : QCoreApplication::instance();
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target, [done = std::move(done), opened] { done(opened); }, Qt::QueuedConnection);
}

// The platforms whose URL opening Qt hands to xdg-open.
bool platformUsesXdgOpen()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform == u"xcb"_s || platform.startsWith(u"wayland"_s);
}

// The program to open with, or none where Qt's own route decides.
QString openerProgram()
{
    if (KorvaneDesktopOpener::isSandboxed())
        return {};
    if (!programOverride().isEmpty())
        return programOverride();
    if (!platformUsesXdgOpen())
        return {};
    return QStandardPaths::findExecutable(u"xdg-open"_s);
}

// What the opener is given: a local folder or file as its absolute path, anything else as its
// encoded URL. Neither can start with "-", so the opener never takes it for an option.
QString openerArgument(const QUrl& url)
{
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        if (path.startsWith(u'/'))
            return path;
    }
    return url.toString(QUrl::FullyEncoded);
}

// One run of the opener. It answers once: when it ends, when it cannot start, or when it still
// runs after the settle time. It is deleted only once it has ended, so its destructor never
// waits for a process; one still running when the application ends is left running.
class OpenerProcess final : public QProcess {
public:
    OpenerProcess(QObject* context, KorvaneDesktopOpener::Done done)
        : m_context(context)
        , m_hasContext(context != nullptr)
        , m_done(std::move(done))
    {
        ++running();
        m_settle.setSingleShot(true);
        QObject::connect(&m_settle, &QTimer::timeout, this, [this] { answer(true); });
        QObject::connect(this, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            answer(status == QProcess::NormalExit && exitCode == 0);
            end();
        });
        QObject::connect(this, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A process that started and then failed also reports finished(); one that never
            // started does not.
            if (error != QProcess::FailedToStart)
                return;
            answer(false);
            end();
        });
    }
    ~OpenerProcess() override = default;

    void begin(const QString& program, const QString& argument)
    {
        setProgram(program);
        setArguments({argument});
        // Nothing to read: its messages go where ours go, as with a program Qt starts detached.
        setProcessChannelMode(QProcess::ForwardedChannels);
        setStandardInputFile(QProcess::nullDevice());
        m_settle.start(currentSettleTime());
        start();
    }

private:
    void answer(bool opened)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_settle.stop();
        answerLater(m_context, m_hasContext, std::move(m_done), opened);
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        --running();
        deleteLater();
    }

    QPointer<QObject> m_context;
    bool m_hasContext;
    KorvaneDesktopOpener::Done m_done;
    QTimer m_settle;
    bool m_answered = false;
    bool m_ended = false;
};

} // namespace

void KorvaneDesktopOpener::open(const QUrl& url, QObject* context, Done done)
{
    const QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    const QString program = openerProgram();
    if (program.isEmpty()) {
        // Qt's own route; opening needs the platform's services, which only a GUI application has.
        const bool opened = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
            && QDesktopServices::openUrl(url);
        answerLater(guard, hasContext, std::move(done), opened);
        return;
    }
    if (running() >= runningLimit) {
        answerLater(guard, hasContext, std::move(done), false);
        return;
    }
    auto* process = new OpenerProcess(context, std::move(done));
    process->begin(program, openerArgument(url));
}

bool KorvaneDesktopOpener::isSandboxed()
{
    return QFileInfo::exists(u"/.flatpak-info"_s) || qEnvironmentVariableIsSet("SNAP");
}

int KorvaneDesktopOpener::runningOpeners()
{
    return running();
}

void KorvaneDesktopOpener::setProgram(const QString& program)
{
    programOverride() = program;
}

void KorvaneDesktopOpener::setSettleTimeForTests(std::chrono::milliseconds time)
{
    currentSettleTime() = time;
}

#include "KorvaneDesktopOpener.h"

#include "KorvaneCancellationToken.h"
#include "KorvaneSleeping.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString& programOverride()
{
    static QString value;
    return value;
}

std::shared_ptr<KorvaneSleeping>& sleepingOverride()
{
    static std::shared_ptr<KorvaneSleeping> value;
    return value;
}

// Opener processes not ended, and those of them not answered yet.
int& running()
{
    static int value = 0;
    return value;
}

int& waiting()
{
    static int value = 0;
    return value;
}

// Runs `done` on a later turn of the event loop, unless the caller's context is gone by then.
void answerLater(const QPointer<QObject>& context, bool hasContext, KorvaneDesktopOpener::Done done,
                 KorvaneOpenResult result)
{
    if (!done)
        return;
    QObject* target = hasContext ? context.data() : QCoreApplication::instance();
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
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
// encoded URL, which starts with its scheme. Nothing for a relative path or a URL without a
// scheme: the opener would take such text for a file of its working folder, or ("-h") for an
// option.
std::optional<QString> openerArgument(const QUrl& url)
{
    if (!url.isValid())
        return std::nullopt;
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        if (!path.startsWith(u'/'))
            return std::nullopt;
        return path;
    }
    if (url.scheme().isEmpty())
        return std::nullopt;
    const QString text = url.toString(QUrl::FullyEncoded);
    if (!text.startsWith(url.scheme()))
        return std::nullopt;
    return text;
}

std::shared_ptr<KorvaneSleeping> settleSleeping()
{
    return sleepingOverride() ? sleepingOverride() : KorvaneSleeping::system();
}

// One run of the opener. It answers once: when it ends, when it cannot start, or when it still
// runs after the settle time. Until it answers it counts among the waiting ones; from then on
// it only waits to end. It is deleted only once it has ended, so its destructor never waits for
// a process; one still running when the application ends is left running.
class OpenerProcess final : public QProcess {
public:
    OpenerProcess(QObject* context, KorvaneDesktopOpener::Done done)
        : m_context(context)
        , m_hasContext(context != nullptr)
        , m_done(std::move(done))
    {
        ++running();
        ++waiting();
        QObject::connect(this, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            answer(status == QProcess::NormalExit && exitCode == 0 ? KorvaneOpenResult::opened
                                                                    : KorvaneOpenResult::notOpened);
            end();
        });
        QObject::connect(this, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A process that started and then failed also reports finished(); one that never
            // started does not.
            if (error != QProcess::FailedToStart)
                return;
            answer(KorvaneOpenResult::notOpened);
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
        settle(this, settleSleeping(), m_settled);
        start();
    }

private:
    // Still running after the settle time: opened. The sleep ends early (cancelled) once the
    // opener has answered otherwise.
    static QCoro::Task<> settle(QPointer<OpenerProcess> process, std::shared_ptr<KorvaneSleeping> sleeping,
                                KorvaneCancellationToken cancellation)
    {
        const bool slept = co_await sleeping->sleep(KorvaneDesktopOpener::settleTime, cancellation);
        if (slept && process)
            process->answer(KorvaneOpenResult::opened);
    }

    void answer(KorvaneOpenResult result)
    {
        if (m_answered)
            return;
        m_answered = true;
        --waiting();
        m_settled.cancel();
        answerLater(m_context, m_hasContext, std::move(m_done), result);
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
    KorvaneCancellationToken m_settled;
    bool m_answered = false;
    bool m_ended = false;
};

} // namespace

void KorvaneDesktopOpener::open(const QUrl& url, QObject* context, Done done)
{
    const QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    const std::optional<QString> argument = openerArgument(url);
    if (!argument) {
        answerLater(guard, hasContext, std::move(done), KorvaneOpenResult::notOpened);
        return;
    }
    const QString program = openerProgram();
    if (program.isEmpty()) {
        // Qt's own route; opening needs the platform's services, which only a GUI application has.
        const bool opened = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
            && QDesktopServices::openUrl(url);
        answerLater(guard, hasContext, std::move(done),
                    opened ? KorvaneOpenResult::opened : KorvaneOpenResult::notOpened);
        return;
    }
    if (waiting() >= waitingLimit) {
        answerLater(guard, hasContext, std::move(done), KorvaneOpenResult::tooManyWaiting);
        return;
    }
    auto* process = new OpenerProcess(context, std::move(done));
    process->begin(program, *argument);
}

bool KorvaneDesktopOpener::canHandOn(const QUrl& url)
{
    return openerArgument(url).has_value();
}

bool KorvaneDesktopOpener::isSandboxed()
{
    return QFileInfo::exists(u"/.flatpak-info"_s) || qEnvironmentVariableIsSet("SNAP");
}

int KorvaneDesktopOpener::runningOpeners()
{
    return running();
}

int KorvaneDesktopOpener::waitingOpeners()
{
    return waiting();
}

QString KorvaneDesktopOpener::tooManyWaitingMessage()
{
    return u"Korvane is still waiting for the desktop to open %1 earlier links; try again in a moment."_s.arg(
        waitingLimit);
}

void KorvaneDesktopOpener::setProgram(const QString& program)
{
    programOverride() = program;
}

void KorvaneDesktopOpener::setSleepingForTests(std::shared_ptr<KorvaneSleeping> sleeping)
{
    sleepingOverride() = std::move(sleeping);
}

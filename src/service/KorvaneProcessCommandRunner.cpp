#include "KorvaneProcessCommandRunner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringDecoder>

#include <memory>

namespace {

// Output that is not valid UTF-8 is treated as no output at all rather than guessed at.
QString decodedOrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

QString seconds(std::chrono::milliseconds duration)
{
    const double value = std::chrono::duration<double>(duration).count();
    return QString::number(value, 'g', 3) + (value == 1.0 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

} // namespace

KorvaneCommandResult KorvaneProcessCommandRunner::run(const QString& executable, const QStringList& arguments)
{
    const QDeadlineTimer deadline(m_timeout);
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);

    // Kills a child that is still running. One that outlives even that (stuck in the kernel) is
    // let go rather than waited for: destroying a running QProcess would block for up to 30 s.
    const auto stop = [](std::unique_ptr<QProcess>& child) {
        child->kill();
        if (!child->waitForFinished(1000) && child->state() != QProcess::NotRunning)
            (void)child.release();
    };

    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted(std::max<qint64>(deadline.remainingTime(), 0))) {
        const QString reason = process->errorString();
        stop(process);
        return std::unexpected(KorvaneCommandLaunchError{
            executable, arguments, QStringLiteral("Could not start %1: %2.").arg(executable, reason)});
    }

    // waitForFinished keeps reading both pipes into QProcess's buffers while it waits.
    if (!process->waitForFinished(std::max<qint64>(deadline.remainingTime(), 0))) {
        stop(process);
        return std::unexpected(KorvaneCommandLaunchError{
            executable, arguments,
            QStringLiteral("%1 did not finish within %2 and was stopped.").arg(executable, seconds(m_timeout))});
    }

    KorvaneShellOutput output;
    output.standardOutput = decodedOrEmpty(process->readAllStandardOutput());
    output.standardError = decodedOrEmpty(process->readAllStandardError());
    // A process ended by a signal reports the signal's number, which is never zero.
    output.status = process->exitCode();
    if (process->exitStatus() == QProcess::CrashExit && output.status == 0)
        output.status = -1;
    return output;
}

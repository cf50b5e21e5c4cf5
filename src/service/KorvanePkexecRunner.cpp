/*
 * Runs a program through pkexec and suspends the coroutine until it exits. The exit status decides
 * the result, with standard error settling the ambiguous status and supplying the failure message.
 */
#include "KorvanePkexecRunner.h"

#include "KorvaneText.h"

#include <QCoroSignal>
#include <QProcess>

#include <algorithm>
#include <memory>

KorvanePkexecRunner::KorvanePkexecRunner(QString pkexecPath)
    : m_pkexecPath(std::move(pkexecPath))
{
}

QCoro::Task<KorvanePrivilegedResult> KorvanePkexecRunner::run(QString program, QStringList arguments)
{
    // The process lives in this frame, which stays until it has finished, so it is never
    // destroyed while it runs.
    auto process = std::make_unique<QProcess>();
    process->setProgram(m_pkexecPath);
    process->setArguments(QStringList{program} + arguments);
    // Only standard error stays piped, since nothing here reads the program's output.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted(-1))
        co_return KorvanePrivilegedResult::failed(QStringLiteral("Could not start %1: %2.").arg(m_pkexecPath, process->errorString()));

    // If the process has already ended, finished() will not come again and awaiting it would hang.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);

    const QString errorOutput = KorvaneText::trimmed(QString::fromUtf8(process->readAllStandardError()));
    if (process->exitStatus() == QProcess::NormalExit) {
        switch (process->exitCode()) {
        case 0:
            co_return KorvanePrivilegedResult::succeeded();
        case dismissedStatus:
            co_return KorvanePrivilegedResult::cancelled();
        case notAuthorizedStatus:
            // Whole trimmed lines are compared, so other messages around the refusal do not hide
            // it.
            if (std::ranges::any_of(errorOutput.split(u'\n'),
                                    [](const QString& line) { return KorvaneText::trimmed(line) == notAuthorizedLine; }))
                co_return KorvanePrivilegedResult::cancelled();
            break;
        default:
            break;
        }
    }
    // Also reached after a crash or a 127 without that line; the message may be empty.
    co_return KorvanePrivilegedResult::failed(errorOutput);
}

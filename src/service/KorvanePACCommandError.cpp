/*
 * Builds the failure text from the command line, status and output, or from the output alone for
 * the desktop's own tool names.
 */
#include "KorvanePACCommandError.h"

#include "KorvaneDesktopProxyCommandRunner.h"

QString KorvanePACCommandError::description() const
{
    const bool answeredByTheDesktop = executable == KorvaneDesktopProxyCommandRunner::networksetupName
        || executable == KorvaneDesktopProxyCommandRunner::scutilName;
    // An empty answer would leave no description, so it falls through to the command line.
    if (answeredByTheDesktop && !output.isEmpty())
        return output;
    QStringList commandLine{executable};
    commandLine.append(arguments);
    QString text = commandLine.join(u' ') + QStringLiteral(" exited with status ") + QString::number(status);
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return text;
}

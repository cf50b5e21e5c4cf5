#include "KorvanePACCommandError.h"

QString KorvanePACCommandError::description() const
{
    QStringList commandLine{executable};
    commandLine.append(arguments);
    QString text = commandLine.join(u' ') + QStringLiteral(" exited with status ") + QString::number(status);
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return text;
}

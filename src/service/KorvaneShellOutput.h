#pragma once

#include <QString>
#include <QtGlobal>

// What one finished command printed and how it ended.
struct KorvaneShellOutput {
    QString standardOutput; // decoded as UTF-8; empty when the bytes were not valid UTF-8
    QString standardError;  // decoded the same way
    qint32 status = 0;      // the exit status, or the signal number when a signal ended it

    // The non-empty ones of standard output and standard error, in that order, joined by a line
    // feed; empty when both are empty.
    QString combinedOutput() const
    {
        if (standardOutput.isEmpty())
            return standardError;
        if (standardError.isEmpty())
            return standardOutput;
        return standardOutput + u'\n' + standardError;
    }

    bool operator==(const KorvaneShellOutput&) const = default;
};

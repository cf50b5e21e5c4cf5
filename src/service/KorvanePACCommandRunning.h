#pragma once

#include "KorvaneCommandLaunchError.h"
#include "KorvaneShellOutput.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>

using KorvaneCommandResult = std::expected<KorvaneShellOutput, KorvaneCommandLaunchError>;

// Runs one system command to its end and reports what it printed. A non-zero exit status is a
// normal result; only a command that cannot be run at all fails. Implementations may be called
// from any thread.
class KorvanePACCommandRunning {
public:
    virtual ~KorvanePACCommandRunning() = default;

    virtual KorvaneCommandResult run(const QString& executable, const QStringList& arguments) = 0;

    // The automatic-proxy URLs that Korvane set through this runner and that are still in place:
    // they are Korvane's whatever its PAC address is now. A runner that keeps no record of what
    // it set (the system tools themselves) has none.
    virtual QSet<QString> pacURLsItSet() { return {}; }
};

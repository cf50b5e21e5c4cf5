#pragma once

#include "KorvanePrivilegedRunning.h"

// Runs commands as the administrator through polkit's pkexec, which shows the desktop's
// authentication dialog.
class KorvanePkexecRunner : public KorvanePrivilegedRunning {
public:
    explicit KorvanePkexecRunner(QString pkexecPath = QStringLiteral("/usr/bin/pkexec"));

    QCoro::Task<KorvanePrivilegedResult> run(QString program, QStringList arguments) override;

    // pkexec's exit status for a dismissed dialog.
    static constexpr int dismissedStatus = 126;
    // pkexec's exit status for a refused authorisation, and also for every failure to ask for
    // one (no authentication agent, no polkit daemon, ...): only its message tells them apart.
    static constexpr int notAuthorizedStatus = 127;
    // The line pkexec writes to standard error when the user was not authorised (among them a
    // prompt that the agent reports as refused when cancelled). pkexec does not translate it.
    static inline const QString notAuthorizedLine =
        QStringLiteral("Error executing command as another user: Not authorized");

private:
    QString m_pkexecPath;
};

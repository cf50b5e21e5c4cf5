#pragma once

#include "KorvanePrivilegedRunning.h"

// Runs commands as the administrator through polkit's pkexec, which shows the desktop's
// authentication dialog.
class KorvanePkexecRunner : public KorvanePrivilegedRunning {
public:
    explicit KorvanePkexecRunner(QString pkexecPath = QStringLiteral("/usr/bin/pkexec"));

    QCoro::Task<KorvanePrivilegedResult> run(QString program, QStringList arguments) override;

    // pkexec's exit status for a dismissed dialog and for a refused authorisation.
    static constexpr int dismissedStatus = 126;
    static constexpr int notAuthorizedStatus = 127;

private:
    QString m_pkexecPath;
};

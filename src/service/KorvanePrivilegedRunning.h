#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// What became of a command run with administrator rights.
struct KorvanePrivilegedResult {
    enum class Kind {
        succeeded,
        cancelled, // the user dismissed the prompt or was not authorised
        failed,    // the command (or the prompt) failed; `message` says how, when known
    };

    Kind kind = Kind::failed;
    QString message;

    static KorvanePrivilegedResult succeeded() { return {Kind::succeeded, {}}; }
    static KorvanePrivilegedResult cancelled() { return {Kind::cancelled, {}}; }
    static KorvanePrivilegedResult failed(QString message) { return {Kind::failed, std::move(message)}; }

    bool operator==(const KorvanePrivilegedResult&) const = default;
};

// Runs one program with a fixed argument list as the administrator, after the system has
// asked the user for permission. No shell is involved: each argument reaches the program as
// it stands.
class KorvanePrivilegedRunning {
public:
    virtual ~KorvanePrivilegedRunning() = default;

    // `program` is an absolute path. Completes on the caller's thread; the caller stays free
    // while the prompt is open.
    virtual QCoro::Task<KorvanePrivilegedResult> run(QString program, QStringList arguments) = 0;
};

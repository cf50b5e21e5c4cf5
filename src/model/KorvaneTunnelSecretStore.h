#pragma once

#include "KorvaneTunnelSecretStoring.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>

// Tunnel SSH passwords in the user's keyring (Secret Service or KWallet, through qtkeychain): one
// item per tunnel, under the service name below and the tunnel's name as the account, holding the
// password as UTF-8. There is no plaintext fallback: when the keyring is locked, missing or does
// not answer, reading gives nothing, testing gives false and writing gives false.
//
// The keyring's own jobs run one at a time on one worker thread with its own event loop, in the
// order they were asked for. The plain operations are synchronous: the calling thread waits for
// the result without running any events of its own. Every operation also comes as a task (the
// ...Async forms), whose calling thread runs its event loop meanwhile; they must be awaited on a
// thread that has one, as the main thread does. Either way, a keyring that does not answer within
// the time limit counts as failed; until that stuck job ends, later operations fail at once
// instead of waiting again. When it does end (an unlock prompt answered after the time limit),
// followLateAnswers() tells how.
//
// When the application object is destroyed, the writes and deletes already handed to the worker
// thread still run to their end (a write waiting for the user to unlock the keyring, say), until
// the deadline of finishBy() at the latest (2 s when none was given); then the thread ends. A read
// still under way then is not waited for (its unlock prompt, if the keyring shows one, is left to
// the keyring): it cannot hold the end of the process.
namespace KorvaneTunnelSecretStore {

inline constexpr QStringView serviceName = u"nkv.xfolgql.hgiezy-yrk-vzpmoqup";

// Long enough for the user to answer the keyring's own unlock prompt.
inline constexpr std::chrono::milliseconds defaultTimeLimit = std::chrono::seconds(30);

// The stored password of the tunnel, or nothing (no item, a failed read, data that is not UTF-8).
std::optional<QString> password(const QString& tunnelName);

// Whether the keyring holds an item for the tunnel.
bool hasPassword(const QString& tunnelName);

// password() and hasPassword() without blocking the calling thread.
QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName);
QCoro::Task<bool> hasPasswordAsync(QString tunnelName);

// passwordAsync(), with `refused` set when the keyring did not answer as one without the item does
// (an error, no answer in time). A locked keyring whose unlock was dismissed may answer as one
// without the item: whether it is locked is for the caller to find out.
QCoro::Task<KorvaneStoredPasswordRead> readPasswordAsync(QString tunnelName);

// Whether there is a keyring to keep passwords in at all: a Secret Service or KDE's wallet runs on
// the session bus, or would be started by it. False without a session bus. A keyring that does not
// answer in time, or a bus that does not tell, counts as one.
QCoro::Task<bool> keyringPresentAsync();

// Stores the password exactly as given (nothing is trimmed). An empty password deletes the item
// and succeeds whether or not there was one. False when the keyring refused or failed the write,
// and for a password holding U+0000, which the keyring would cut short.
bool setPassword(const QString& password, const QString& tunnelName);

// setPasswordAsync(), telling a write the keyring did not answer in time (it may still carry it
// out) from one it refused or failed.
QCoro::Task<KorvaneStoredPasswordWrite> writePasswordAsync(QString password, QString tunnelName);

// Calls `handler` on the main thread for each read, write or delete that ends after its caller
// stopped waiting for it (the time limit ran out), for as long as `context`, a main-thread object,
// lives. Nothing is told of a job that ends once the application object is going.
void followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler);

// Deletes the tunnel's item; a missing item or a failure is not reported.
void deletePassword(const QString& tunnelName);

// setPassword() and deletePassword() without blocking the calling thread.
QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName);
QCoro::Task<> deletePasswordAsync(QString tunnelName);

// How long each operation may wait for the keyring. For tests; the default suits the application.
void setTimeLimit(std::chrono::milliseconds limit);

// The application is ending: the jobs already handed over may run until `deadline` once the
// application object goes, and not longer.
void finishBy(QDeadlineTimer deadline);

} // namespace KorvaneTunnelSecretStore

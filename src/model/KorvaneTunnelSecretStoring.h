#pragma once

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A read of a stored password. `refused`: the store did not answer as one that holds no such
// item does (an error, a locked store, no answer in time), so an item may be there all the same.
struct KorvaneStoredPasswordRead {
    std::optional<QString> password;
    bool refused = false;

    bool operator==(const KorvaneStoredPasswordRead&) const = default;
};

// How a write of a password ended: the password is stored, the store refused or failed it, or the
// store did not answer within its time limit (the write may still be carried out: a keyring may
// wait for the user to unlock it for longer than the caller waits).
enum class KorvaneStoredPasswordWrite { stored, failed, unanswered };

// An operation that ended after its task stopped waiting for it: the keyring answered after its
// time limit (an unlock prompt answered late, say). `succeeded`: the read gave the password, the
// write stored it, the delete was carried out.
struct KorvaneLateKeyringAnswer {
    enum class Operation { read, write, remove };
    Operation operation = Operation::read;
    QString tunnelName;
    bool succeeded = false;

    bool operator==(const KorvaneLateKeyringAnswer&) const = default;
};

// Where tunnel SSH passwords live: one item per tunnel, keyed by the tunnel's saved name
// (trimmed and lower-cased by the caller). No operation reports a reason.
//
// Every operation is a task that leaves the calling thread free while the store takes its time (a
// keyring may wait for the user to unlock it, and gives up after its own time limit). Operations
// are carried out in the order they were asked for, one at a time.
class KorvaneTunnelSecretStoring {
public:
    virtual ~KorvaneTunnelSecretStoring() = default;

    // The stored password, or nothing (no item, locked store, data that is not UTF-8).
    virtual QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) = 0;
    // passwordAsync(), told apart from a refusal. A store that cannot tell never refuses.
    virtual QCoro::Task<KorvaneStoredPasswordRead> readPasswordAsync(QString tunnelName)
    {
        // Awaited in a statement of its own: GCC 12 mishandles co_await inside a braced initializer.
        std::optional<QString> password = co_await passwordAsync(std::move(tunnelName));
        co_return KorvaneStoredPasswordRead{std::move(password), false};
    }
    // Whether an item exists, readable or not.
    virtual QCoro::Task<bool> hasPasswordAsync(QString tunnelName) = 0;
    // Stores the password; an empty one deletes the item and succeeds. False when the write failed.
    virtual QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) = 0;
    // Deletes the item; deleting a missing item is not an error.
    virtual QCoro::Task<> deletePasswordAsync(QString tunnelName) = 0;
    // setPasswordAsync(), telling a write the store did not answer in time from a failed one. A
    // store that cannot tell never leaves one unanswered.
    virtual QCoro::Task<KorvaneStoredPasswordWrite> writePasswordAsync(QString password, QString tunnelName)
    {
        const bool stored = co_await setPasswordAsync(std::move(password), std::move(tunnelName));
        co_return stored ? KorvaneStoredPasswordWrite::stored : KorvaneStoredPasswordWrite::failed;
    }

    // Calls `handler` on the main thread for each operation that ends after its task stopped
    // waiting for it, for as long as `context` (a main-thread object) lives. A store whose
    // operations never outlast their task calls nothing.
    virtual void followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler)
    {
        Q_UNUSED(context);
        Q_UNUSED(handler);
    }

    // Whether there is a keyring at all to keep passwords in, as far as can be told without
    // waiting for one: a locked or slow keyring is one. A store that cannot tell says there is.
    virtual QCoro::Task<bool> keyringPresentAsync() { co_return true; }

    // The application is ending: operations already asked for may go on until `deadline` after
    // the event loop has stopped, and not longer. Nothing to do for a store whose operations
    // never outlast their task.
    virtual void finishBy(QDeadlineTimer deadline) { Q_UNUSED(deadline); }
};

// Passwords in memory, for tests and for places that must not touch the user's keyring. Its tasks
// answer at once; the plain operations give the same answers.
class KorvaneInMemoryTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    std::optional<QString> password(const QString& tunnelName) const
    {
        if (m_noKeyring)
            return std::nullopt;
        const auto it = m_items.constFind(tunnelName);
        if (it == m_items.cend() || !it->has_value())
            return std::nullopt;
        return **it;
    }

    bool hasPassword(const QString& tunnelName) const { return !m_noKeyring && m_items.contains(tunnelName); }

    bool setPassword(const QString& password, const QString& tunnelName)
    {
        if (password.isEmpty()) {
            m_items.remove(tunnelName);
            return true;
        }
        if (m_failWrites || m_noKeyring)
            return false;
        m_items.insert(tunnelName, password);
        return true;
    }

    void deletePassword(const QString& tunnelName) { m_items.remove(tunnelName); }

    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override { co_return password(tunnelName); }
    QCoro::Task<KorvaneStoredPasswordRead> readPasswordAsync(QString tunnelName) override
    {
        co_return KorvaneStoredPasswordRead{password(tunnelName), m_noKeyring};
    }
    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override { co_return hasPassword(tunnelName); }
    QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) override
    {
        co_return setPassword(password, tunnelName);
    }
    QCoro::Task<> deletePasswordAsync(QString tunnelName) override
    {
        deletePassword(tunnelName);
        co_return;
    }
    QCoro::Task<bool> keyringPresentAsync() override { co_return !m_noKeyring; }

    // Test controls: make writes fail, be a store with no keyring behind it (reads refused,
    // writes failed, the items kept out of reach), or store an item whose data cannot be read as
    // text.
    void setFailWrites(bool fail) { m_failWrites = fail; }
    void setNoKeyring(bool none) { m_noKeyring = none; }
    void storeUnreadableItem(const QString& tunnelName) { m_items.insert(tunnelName, std::nullopt); }

private:
    QHash<QString, std::optional<QString>> m_items;
    bool m_failWrites = false;
    bool m_noKeyring = false;
};

#pragma once

#include <QCoro/QCoroTask>

#include <QHash>
#include <QString>

#include <optional>

// Where tunnel SSH passwords live: one item per tunnel, keyed by the tunnel's saved name
// (trimmed and lower-cased by the caller). No operation reports a reason.
//
// The plain operations are synchronous: the calling thread waits for the store's answer. The
// reads also come as tasks that leave the calling thread free while the store takes its time (a
// keyring may wait for the user to unlock it); they give the same answers as their synchronous
// forms and end, like them, once the store answered or was given up on.
class KorvaneTunnelSecretStoring {
public:
    virtual ~KorvaneTunnelSecretStoring() = default;

    // The stored password, or nothing (no item, locked store, data that is not UTF-8).
    virtual std::optional<QString> password(const QString& tunnelName) = 0;
    // Whether an item exists, readable or not.
    virtual bool hasPassword(const QString& tunnelName) = 0;
    // password() and hasPassword() without blocking the calling thread.
    virtual QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) = 0;
    virtual QCoro::Task<bool> hasPasswordAsync(QString tunnelName) = 0;
    // Stores the password; an empty one deletes the item and succeeds. False when the write failed.
    virtual bool setPassword(const QString& password, const QString& tunnelName) = 0;
    // Deletes the item; deleting a missing item is not an error.
    virtual void deletePassword(const QString& tunnelName) = 0;
};

// Passwords in memory, for tests and for places that must not touch the user's keyring.
class KorvaneInMemoryTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    std::optional<QString> password(const QString& tunnelName) override
    {
        const auto it = m_items.constFind(tunnelName);
        if (it == m_items.cend() || !it->has_value())
            return std::nullopt;
        return **it;
    }

    bool hasPassword(const QString& tunnelName) override { return m_items.contains(tunnelName); }

    // Answered at once.
    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override { co_return password(tunnelName); }
    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override { co_return hasPassword(tunnelName); }

    bool setPassword(const QString& password, const QString& tunnelName) override
    {
        if (password.isEmpty()) {
            m_items.remove(tunnelName);
            return true;
        }
        if (m_failWrites)
            return false;
        m_items.insert(tunnelName, password);
        return true;
    }

    void deletePassword(const QString& tunnelName) override { m_items.remove(tunnelName); }

    // Test controls: make writes fail, or store an item whose data cannot be read as text.
    void setFailWrites(bool fail) { m_failWrites = fail; }
    void storeUnreadableItem(const QString& tunnelName) { m_items.insert(tunnelName, std::nullopt); }

private:
    QHash<QString, std::optional<QString>> m_items;
    bool m_failWrites = false;
};

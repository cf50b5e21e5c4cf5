#pragma once

#include "KorvaneTunnelSecretStoring.h"

#include <QList>

#include <memory>

// The store's way to its tunnel-secret store. It passes every operation on and keeps the writes
// and deletes under way, so that quitting can let them end and name those that did not: a
// password the keyring never stored is gone once the service stops. Main thread only.
class KorvaneTrackedTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    struct Change {
        enum class Kind { write, remove };
        Kind kind = Kind::write;
        QString tunnelName;
        // Numbers the changes in the order they were asked for.
        quint64 number = 0;
        bool operator==(const Change&) const = default;
    };

    explicit KorvaneTrackedTunnelSecrets(std::shared_ptr<KorvaneTunnelSecretStoring> secrets);
    ~KorvaneTrackedTunnelSecrets() override;

    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override;
    QCoro::Task<KorvaneStoredPasswordRead> readPasswordAsync(QString tunnelName) override;
    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override;
    // A write of the empty password counts as a delete.
    QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) override;
    QCoro::Task<> deletePasswordAsync(QString tunnelName) override;
    QCoro::Task<KorvaneStoredPasswordWrite> writePasswordAsync(QString password, QString tunnelName) override;
    void followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler) override;
    QCoro::Task<bool> keyringPresentAsync() override;
    void finishBy(QDeadlineTimer deadline) override;

    // The writes and deletes asked for that have not ended, oldest first.
    QList<Change> changesUnderWay() const;

    // Returns once no write or delete is under way, or at `deadline`. A change asked for while it
    // waits (the delete of a renamed tunnel's old item, which follows its write) is waited for
    // too. The event loop runs meanwhile.
    QCoro::Task<> settle(QDeadlineTimer deadline);

    struct State;

private:
    std::shared_ptr<KorvaneTunnelSecretStoring> m_secrets;
    std::shared_ptr<State> m_state;
};

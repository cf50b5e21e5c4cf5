#pragma once

#include "KorvaneTunnelSecretStore.h"
#include "KorvaneTunnelSecretStoring.h"

// The production tunnel-secret store: the user's keyring through KorvaneTunnelSecretStore.
// It holds no state of its own.
class KorvaneKeychainTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    std::optional<QString> password(const QString& tunnelName) override
    {
        return KorvaneTunnelSecretStore::password(tunnelName);
    }

    bool hasPassword(const QString& tunnelName) override { return KorvaneTunnelSecretStore::hasPassword(tunnelName); }

    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override
    {
        return KorvaneTunnelSecretStore::passwordAsync(std::move(tunnelName));
    }

    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override
    {
        return KorvaneTunnelSecretStore::hasPasswordAsync(std::move(tunnelName));
    }

    bool setPassword(const QString& password, const QString& tunnelName) override
    {
        return KorvaneTunnelSecretStore::setPassword(password, tunnelName);
    }

    void deletePassword(const QString& tunnelName) override { KorvaneTunnelSecretStore::deletePassword(tunnelName); }
};

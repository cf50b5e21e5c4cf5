/*
 * Connects the KorvaneTunnelSecretStoring interface to KorvaneTunnelSecretStore. Each method
 * passes its arguments to the function of the same name and hands back what that returns, adding
 * no check, retry or error handling of its own. The calls need no object of that store, so two
 * instances of this class reach the same one.
 */
#pragma once

#include "KorvaneTunnelSecretStore.h"
#include "KorvaneTunnelSecretStoring.h"

// The production tunnel-secret store: the user's keyring through KorvaneTunnelSecretStore.
// It holds no state of its own.
class KorvaneKeychainTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    // A plain function, not a coroutine: with no co_await or co_return it returns the store's own
    // task, and no second coroutine frame is wrapped around it.
    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override
    {
        return KorvaneTunnelSecretStore::passwordAsync(std::move(tunnelName));
    }

    QCoro::Task<KorvaneStoredPasswordRead> readPasswordAsync(QString tunnelName) override
    {
        return KorvaneTunnelSecretStore::readPasswordAsync(std::move(tunnelName));
    }

    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override
    {
        return KorvaneTunnelSecretStore::hasPasswordAsync(std::move(tunnelName));
    }

    QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) override
    {
        // Both arguments are QString, so swapping them would still compile: the password comes
        // first.
        return KorvaneTunnelSecretStore::setPasswordAsync(std::move(password), std::move(tunnelName));
    }

    QCoro::Task<> deletePasswordAsync(QString tunnelName) override
    {
        return KorvaneTunnelSecretStore::deletePasswordAsync(std::move(tunnelName));
    }

    QCoro::Task<KorvaneStoredPasswordWrite> writePasswordAsync(QString password, QString tunnelName) override
    {
        return KorvaneTunnelSecretStore::writePasswordAsync(std::move(password), std::move(tunnelName));
    }

    void followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler) override
    {
        KorvaneTunnelSecretStore::followLateAnswers(context, std::move(handler));
    }

    QCoro::Task<bool> keyringPresentAsync() override { return KorvaneTunnelSecretStore::keyringPresentAsync(); }

    void finishBy(QDeadlineTimer deadline) override { KorvaneTunnelSecretStore::finishBy(deadline); }
};

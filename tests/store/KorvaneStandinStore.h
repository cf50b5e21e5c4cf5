#pragma once

#include "KorvaneAPIClient.h"
#include "KorvaneKeyringLock.h"
#include "KorvaneMonotonicClock.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A store whose control API client talks to the stand-in service, with fakes for everything
// else (process client, system proxy, activity-log file, keyring). For the operations that only
// go through the control API.
struct KorvaneStandinStore {
    KorvaneStandinProcess service;
    std::shared_ptr<KorvaneStoreFakes::FakeRuntimeClient> runtime = std::make_shared<KorvaneStoreFakes::FakeRuntimeClient>();
    std::shared_ptr<KorvaneStoreFakes::FakePACRunner> pac = std::make_shared<KorvaneStoreFakes::FakePACRunner>();
    std::shared_ptr<KorvaneStoreFakes::FakeLogPersistence> log = std::make_shared<KorvaneStoreFakes::FakeLogPersistence>();
    std::shared_ptr<KorvaneStoreFakes::RecordingSink> sink = std::make_shared<KorvaneStoreFakes::RecordingSink>();
    std::shared_ptr<KorvaneInMemoryTunnelSecrets> secrets = std::make_shared<KorvaneInMemoryTunnelSecrets>();
    // The store's tunnel-secret store when set (a real keyring), in place of `secrets`.
    std::shared_ptr<KorvaneTunnelSecretStoring> keyring;
    std::unique_ptr<QTemporaryDir> preferenceFolder = std::make_unique<QTemporaryDir>();
    std::unique_ptr<KorvaneAppPreferences> preferences = std::make_unique<KorvaneAppPreferences>(
        std::make_shared<KorvanePreferenceStore>(preferenceFolder->filePath(QStringLiteral("Korvane.conf"))),
        std::make_shared<KorvaneStoreFakes::NoLoginItem>());
    std::unique_ptr<KorvaneStore> store;
    // The options of the store's API client (its time-outs, for a service slower than them).
    KorvaneAPIClientOptions clientOptions;
    // The store's clock when set, in place of the process's steady clock.
    std::shared_ptr<KorvaneMonotonicClock> clock;
    // What the store is told of the keyring's lock when set; else it is never known to be locked.
    std::shared_ptr<KorvaneKeyringLock> keyringLock;

    ~KorvaneStandinStore()
    {
        store.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts the service with the scenario and builds the store on it; nothing is read yet.
    bool start(const QByteArray& scenario, QString* error)
    {
        service.setScenario(scenario);
        if (!service.start(error))
            return false;
        KorvaneStore::Dependencies dependencies;
        dependencies.apiClient =
            std::make_shared<KorvaneAPIClient>(QUrl(service.baseUrl()), KorvaneDiagnosticSession::fresh(), clientOptions);
        dependencies.runtimeClient = runtime;
        dependencies.pacController = std::make_shared<KorvanePACController>(pac, QStringLiteral("/usr/sbin/networksetup"),
                                                                            QStringLiteral("/usr/sbin/scutil"));
        dependencies.preferences = preferences.get();
        dependencies.runtimeLogPersistence = log;
        dependencies.notificationSink = sink;
        dependencies.tunnelSecrets = keyring ? keyring : secrets;
        dependencies.desktop = std::make_shared<KorvaneStoreFakes::FakeDesktop>();
        dependencies.clock = clock;
        dependencies.keyringLock = keyringLock;
        // The address the store checks the listener of is the stand-in's, and the stand-in's file
        // is the service's, as the service executables are in the application.
        dependencies.listenAddress = QStringLiteral("127.0.0.1:") + QString::number(service.port());
        dependencies.serviceExecutables = {KorvaneStandinProcess::executablePath()};
        store = std::make_unique<KorvaneStore>(std::move(dependencies));
        return true;
    }

    // Runs a task of the store to its end (also for results that have no default value).
    template <typename T>
    static T await(QCoro::Task<T>&& task)
    {
        std::optional<T> result;
        QCoro::waitFor(keep(std::move(task), result));
        return std::move(*result);
    }
    static void await(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

    template <typename T>
    static QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& result)
    {
        result = co_await task;
    }

    // A client of our own for what the test asks the service directly; a fresh one each time, so
    // that no cached configuration hides a change.
    std::unique_ptr<KorvaneAPIClient> client() const
    {
        return std::make_unique<KorvaneAPIClient>(QUrl(service.baseUrl()), KorvaneDiagnosticSession::fresh());
    }

    // The service's configuration document as it holds it now.
    std::optional<KorvaneEditableConfig> serviceDocument() const
    {
        auto answer = await(client()->fetchEditableConfig({}, {}));
        if (!answer)
            return std::nullopt;
        return *answer;
    }

    // Sends a request to the service (API or test hook) and returns the answer's body.
    QByteArray call(const QString& path, const QByteArray& method, const std::optional<QByteArray>& body = std::nullopt) const
    {
        auto answer = await(client()->requestData(path, method, body, {}, {}));
        return answer ? answer->data : QByteArray();
    }

    // The API requests the service received with this method and path, oldest first.
    QJsonArray requests(const QByteArray& method, const QString& path) const
    {
        QJsonArray matching;
        const QJsonArray journal = QJsonDocument::fromJson(call(QStringLiteral("/_standin/requests"), "GET")).array();
        for (const QJsonValue& entry : journal) {
            const QJsonObject request = entry.toObject();
            if (request.value(QStringLiteral("method")).toString() == QLatin1String(method)
                && request.value(QStringLiteral("path")).toString() == path)
                matching.append(request);
        }
        return matching;
    }

    QStringList messages() const
    {
        QStringList lines;
        for (const auto& entry : store->runtimeLog())
            lines.append(entry.message);
        return lines;
    }
};

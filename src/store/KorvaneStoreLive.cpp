#include "KorvaneStore.h"

#include "KorvaneAPIClient.h"
#include "KorvaneBundleResources.h"
#include "KorvaneCLIResolver.h"
#include "KorvaneKeychainTunnelSecrets.h"
#include "KorvaneKeyringLock.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneRuntimeClient.h"
#include "KorvaneRuntimeLogFile.h"
#include "KorvaneTunnelSecretOwners.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

std::unique_ptr<KorvaneStore> KorvaneStore::live(KorvaneAppPreferences& preferences,
                                                 std::shared_ptr<KorvaneNotificationSink> notificationSink)
{
    return live(preferences, std::move(notificationSink), LiveOptions{});
}

std::unique_ptr<KorvaneStore> KorvaneStore::live(KorvaneAppPreferences& preferences,
                                                 std::shared_ptr<KorvaneNotificationSink> notificationSink,
                                                 LiveOptions options)
{
    const KorvaneDiagnosticSession diagnostics = KorvaneDiagnosticSession::fresh();

    Dependencies dependencies;
    const KorvaneAPIClientOptions apiOptions;
    dependencies.apiClient =
        std::make_shared<KorvaneAPIClient>(QUrl(u"http://"_s + options.listenAddress), diagnostics, apiOptions);
    // A write already sent when the quit begins ends within the client's own time-out.
    dependencies.writeAnswerTimeLimit = apiOptions.requestTimeout;
    auto runtimeClient = std::make_shared<KorvaneRuntimeClient>(options.listenAddress, diagnostics);
    // Beside the control token: which process this run started for the service, so that the
    // next run can end it should this one end without stopping it.
    if (const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); !dataHome.isEmpty())
        runtimeClient->setStartedServiceRecord(dataHome + u"/Korvane/service-process"_s);
    dependencies.runtimeClient = std::move(runtimeClient);

    const KorvanePACController platformController = KorvanePACController::live();
    dependencies.pacController = std::make_shared<KorvanePACController>(
        options.pacRunner ? options.pacRunner : platformController.runner(), platformController.networksetupPath(),
        platformController.scutilPath());

    const KorvaneBundleResources bundle = options.bundleResourcesFolder
        ? KorvaneBundleResources{*options.bundleResourcesFolder}
        : KorvaneBundleResources::ofApplication();
    dependencies.cliCommand = KorvaneCLIResolver::resolve(bundle);
    // A service started from any of the places looked at is ours, whichever was chosen here.
    dependencies.serviceExecutables = KorvaneCLIResolver::candidatePaths(bundle);

    dependencies.runtimeLogPersistence = std::make_shared<KorvaneRuntimeLogFile>(
        options.runtimeLogFilePath.value_or(KorvaneRuntimeLogFile::defaultFilePath()),
        KorvaneRuntimeLogFile::defaultMaxBytes, KorvaneRuntimeLogFile::defaultBackupCount);
    dependencies.tunnelSecrets = options.tunnelSecrets ? options.tunnelSecrets
                                                       : std::make_shared<KorvaneKeychainTunnelSecrets>();
    // Kept beside the user's keyring; a secret store of the caller's keeps them in memory.
    if (!options.tunnelSecrets) {
        dependencies.tunnelSecretOwners = std::make_shared<KorvaneTunnelSecretOwners>(
            std::make_shared<KorvanePreferenceStore>(KorvanePreferenceStore::standardFilePath()));
        dependencies.keyringLock = KorvaneKeyringLock::secretService();
    }
    dependencies.preferences = &preferences;
    dependencies.diagnostics = diagnostics;
    dependencies.notificationSink = std::move(notificationSink);
    dependencies.listenAddress = options.listenAddress;
    dependencies.clock = std::move(options.clock);
    dependencies.sleeper = std::move(options.sleeper);
    dependencies.desktop = std::move(options.desktop);
    return std::make_unique<KorvaneStore>(std::move(dependencies));
}

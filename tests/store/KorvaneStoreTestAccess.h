#pragma once

#include "KorvaneStore.h"
#include "KorvaneTunnelPasswords.h"

// Puts a store into a state directly, for the rules that only read it, and reaches the private
// steps the operations of other areas call.
struct KorvaneStoreTestAccess {
    static void setServiceState(KorvaneStore& store, const KorvaneServiceState& state) { store.setServiceState(state); }
    static void setRouterNeedsRestart(KorvaneStore& store, bool value) { store.setRouterNeedsRestart(value); }
    static void setMenuBarPulse(KorvaneStore& store, double brightness) { store.setMenuBarPulse(brightness); }
    // The profiles as a refresh that read them applies them.
    static void setProfiles(KorvaneStore& store, const QList<KorvaneProfile>& profiles)
    {
        store.setProfiles(profiles);
        store.setProfilesRead(true);
    }
    // The tunnels as a refresh that read them applies them.
    static void setTunnels(KorvaneStore& store, const QList<KorvaneTunnel>& tunnels)
    {
        store.setTunnels(tunnels);
        store.setTunnelsRead(std::nullopt);
    }
    static void setEditableConfig(KorvaneStore& store, const KorvaneEditableConfig& config) { store.setEditableConfig(config); }
    static void setConfig(KorvaneStore& store, const KorvaneConfig& config) { store.setConfig(config); }
    static void setIsQuitting(KorvaneStore& store) { store.setIsQuitting(true); }
    static void setIsSavingSettings(KorvaneStore& store, bool value) { store.setIsSavingSettings(value); }
    static void setIsRestartingRouter(KorvaneStore& store, bool value) { store.setIsRestartingRouter(value); }
    static void setIsCreatingProfile(KorvaneStore& store, bool value) { store.setIsCreatingProfile(value); }
    static void setLastActionMessage(KorvaneStore& store, const QString& message) { store.setLastActionMessage(message); }
    static void setProfileTestFeedback(KorvaneStore& store, const std::optional<KorvaneProfileTestFeedback>& feedback)
    {
        store.setProfileTestFeedback(feedback);
    }
    static void setTestingProfileName(KorvaneStore& store, const std::optional<QString>& name)
    {
        store.setTestingProfileName(name);
    }
    static void observe(KorvaneStore& store) { store.observeFailureTransitions(); }
    static quint64 nextSequence(const KorvaneStore& store) { return store.m_activityLog.m_nextSequence; }
    static qsizetype unwrittenRuntimeLogEntries(const KorvaneStore& store) { return store.m_activityLog.m_writes->unwritten.size(); }
    static int recoveryAttempts(const KorvaneStore& store) { return store.m_recoveryAttempts; }
    static bool hasRecoveryAttemptTime(const KorvaneStore& store) { return store.m_lastRecoveryAttemptAt.has_value(); }
    static void setRecoveryAttempts(KorvaneStore& store, int attempts)
    {
        store.m_recoveryAttempts = attempts;
        store.m_lastRecoveryAttemptAt = store.m_clock->now();
    }
    static bool hasRefreshLoop(const KorvaneStore& store) { return store.m_refreshTask.has_value(); }
    static bool isWatchingSettlement(const KorvaneStore& store) { return store.m_startupProfileSettlementObservation.has_value(); }
    static void startRefreshLoop(KorvaneStore& store) { store.startRefreshLoop(); }
    static void cancelRefreshLoop(KorvaneStore& store) { store.cancelRefreshLoop(); }
    // What a tunnel operation does before it publishes the list the service returned.
    static void publishTunnelsFromOperation(KorvaneStore& store, const QList<KorvaneTunnel>& tunnels)
    {
        ++store.m_tunnelMutationGeneration;
        store.setTunnels(tunnels);
        store.setTunnelsRead(std::nullopt);
    }
    // Whether the stored passwords' re-send after a refresh is under way (or waits to be).
    static bool resendUnderWay(const KorvaneStore& store) { return store.tunnelPasswords().m_resendRunning; }
    static void publishPublicationsFromOperation(KorvaneStore& store, const QList<KorvanePublication>& publications)
    {
        ++store.m_publicationMutationGeneration;
        store.setPublications(publications);
        store.setPublicationsRead(std::nullopt);
    }
};

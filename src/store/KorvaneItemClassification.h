#pragma once

#include "KorvaneMenuBarIcon.h"
#include "KorvaneProfile.h"
#include "KorvanePublication.h"
#include "KorvaneServiceState.h"
#include "KorvaneTunnel.h"

#include <QList>
#include <QString>

// Which profiles, tunnels and publications are failing or still coming up. The menu-bar icon,
// its pulse and the start-up summary all judge items by these rules, so they always agree.
// State words are compared exactly, case included.
namespace KorvaneItemClassification {

// Needs a login or has another issue (KorvaneProfileCondition): not ok, and the backend reports
// a state other than none, "NoState" or "Starting".
bool profileFailing(const KorvaneProfile& profile);
// Still starting (KorvaneProfileCondition): not ok, and the backend reports none, "NoState" or
// "Starting".
bool profileSettling(const KorvaneProfile& profile);
// Enabled, and in state "error" or with any last error (a blank one counts).
bool tunnelFailing(const KorvaneTunnel& tunnel);
// Enabled, not "blocked", and in state "error" or with a last error that is not blank.
bool publicationFailing(const KorvanePublication& publication);

// Some profile, enabled tunnel or enabled publication is failing.
bool needsAttention(const QList<KorvaneProfile>& profiles, const QList<KorvaneTunnel>& tunnels,
                    const QList<KorvanePublication>& publications);
// Some profile is still settling.
bool profilesSettling(const QList<KorvaneProfile>& profiles);

KorvaneMenuBarIcon menuBarIcon(const KorvaneServiceState& service, const QList<KorvaneProfile>& profiles,
                               const QList<KorvaneTunnel>& tunnels, const QList<KorvanePublication>& publications);

// Whether the icon pulses: exactly when menuBarIcon() is `busy`.
bool pulses(const KorvaneServiceState& service, const QList<KorvaneProfile>& profiles,
            const QList<KorvaneTunnel>& tunnels, const QList<KorvanePublication>& publications);

// The start-up state fields: "service=online profiles_ready=1 … publications_blocked=0".
QString startupStateFields(const QString& serviceWord, const QList<KorvaneProfile>& profiles,
                           const QList<KorvaneTunnel>& tunnels, const QList<KorvanePublication>& publications);

} // namespace KorvaneItemClassification

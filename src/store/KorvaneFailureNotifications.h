#pragma once

#include "KorvaneDesktopNotification.h"
#include "KorvaneNotificationSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

// The rules that turn two successive snapshots into the notifications to post. Pure.
namespace KorvaneFailureNotifications {

// What to post for the change from `previous` to `current`, in posting order: nothing while the
// application is visible or unless the service was online; the lost service when it stopped
// outside a transition of the store's own; otherwise at most one notification per kind for the
// items that began to fail.
QList<KorvaneDesktopNotification> notifications(const KorvaneNotificationSnapshot& previous,
                                                const KorvaneNotificationSnapshot& current, bool appVisible);

// The labels of the items that failed in `current` but not in `previous`, in the order of
// `current`. Items that are new, or were failing already, do not count; with an empty previous
// list nothing counts.
QStringList newLoginNeeded(const QList<KorvaneProfile>& previous, const QList<KorvaneProfile>& current);
QStringList newTunnelFailures(const QList<KorvaneTunnel>& previous, const QList<KorvaneTunnel>& current);
QStringList newPublicationFailures(const QList<KorvanePublication>& previous,
                                   const QList<KorvanePublication>& current);

// The body for a non-empty list of labels: the one item's sentence, or the count's.
QString loginNeededBody(const QStringList& labels);
QString tunnelFailureBody(const QStringList& labels);
QString publicationFailureBody(const QStringList& labels);

// Whether an item counts as failing for notifications.
bool needsLogin(const KorvaneProfile& profile);
bool tunnelFailed(const KorvaneTunnel& tunnel);
bool publicationFailed(const KorvanePublication& publication);

} // namespace KorvaneFailureNotifications

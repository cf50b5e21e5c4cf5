/*
 * Compares two successive snapshots and builds the desktop notifications for what went wrong
 * between them. notifications() first looks at the service: a loss yields one notice, and items
 * are compared only when it was online in both snapshots. Each item kind then goes through
 * newlyFailing() with its own failure test, and the labels that come back become a body text. No
 * state is kept here, so the caller must pass the snapshot it last compared as `previous`, or a
 * failure is reported twice or missed.
 */
#include "KorvaneFailureNotifications.h"

#include "KorvaneText.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace KorvaneFailureNotifications {

namespace {

// An item's label: its display name trimmed, or its name when that leaves nothing; written as a
// name is drawn, since the notification server lays the text out on its own.
QString title(const QString& displayName, const QString& name)
{
    // A display name of three spaces with the name "work" gives "work"; " Office " gives "Office".
    const QString trimmed = KorvaneText::trimmed(displayName);
    return KorvaneText::shownName(trimmed.isEmpty() ? name : trimmed);
}

// Reports the change from working to failing, not the failure itself. If a worked and b failed
// before, and now a, b and a new c all fail, the result holds a alone. An item missing from
// `current` yields nothing.
template <typename Item, typename IsFailing>
QStringList newlyFailing(const QList<Item>& previous, const QList<Item>& current, IsFailing isFailing)
{
    // Keyed by name; a later item of the same name overwrites an earlier one.
    QHash<QString, bool> wasFailing;
    for (const Item& item : previous)
        wasFailing.insert(item.name, isFailing(item));
    QStringList labels;
    // Without earlier items each current one would count as new, so the loop below could add
    // nothing.
    if (wasFailing.isEmpty())
        return labels;
    for (const Item& item : current) {
        // An item that was not there before counts as failing before: new items never notify.
        const bool before = wasFailing.value(item.name, true);
        if (!before && isFailing(item))
            labels.append(title(item.displayName, item.name));
    }
    return labels;
}

// Both suffixes start with their own space, since they are joined directly to the label or number:
// two tunnel labels give "2 tunnels stopped with an error." Callers skip empty lists, so a count
// of 0 is not shown.
QString countOrSentence(const QStringList& labels, const QString& oneSuffix, const QString& manySuffix)
{
    if (labels.size() == 1)
        return labels.constFirst() + oneSuffix;
    return QString::number(labels.size()) + manySuffix;
}

bool isAnyBusy(const KorvaneNotificationSnapshot& previous, const KorvaneNotificationSnapshot& current)
{
    return previous.isBusy || current.isBusy;
}

} // namespace

// Narrower than KorvaneItemClassification::profileFailing(), which also takes in `issue`. A
// profile going from `issue` to `needsLogin` therefore counts as newly failing here.
bool needsLogin(const KorvaneProfile& profile)
{
    return profile.status.condition() == KorvaneProfileCondition::needsLogin;
}

// A disabled tunnel counts as working whatever its state, so enabling one that still carries an
// error makes it newly failing.
bool tunnelFailed(const KorvaneTunnel& tunnel)
{
    return !tunnel.disabled && (tunnel.state == "error"_L1 || !KorvaneText::trimmed(tunnel.lastError).isEmpty());
}

// A blocked publication is not failing even with a last error; going from "blocked" to "error" is
// thus a new failure.
bool publicationFailed(const KorvanePublication& publication)
{
    return !publication.disabled && publication.state != "blocked"_L1
        && (publication.state == "error"_L1 || !KorvaneText::trimmed(publication.lastError).isEmpty());
}

QStringList newLoginNeeded(const QList<KorvaneProfile>& previous, const QList<KorvaneProfile>& current)
{
    return newlyFailing(previous, current, needsLogin);
}

QStringList newTunnelFailures(const QList<KorvaneTunnel>& previous, const QList<KorvaneTunnel>& current)
{
    return newlyFailing(previous, current, tunnelFailed);
}

QStringList newPublicationFailures(const QList<KorvanePublication>& previous, const QList<KorvanePublication>& current)
{
    return newlyFailing(previous, current, publicationFailed);
}

QString loginNeededBody(const QStringList& labels)
{
    return countOrSentence(labels, u" is not connected: Tailscale needs an interactive login."_s,
                           u" profiles need an interactive login."_s);
}

QString tunnelFailureBody(const QStringList& labels)
{
    return countOrSentence(labels, u" stopped with an error, so its local port is no longer forwarding."_s,
                           u" tunnels stopped with an error."_s);
}

QString publicationFailureBody(const QStringList& labels)
{
    return countOrSentence(labels, u" stopped with an error and is no longer reachable from its tailnet."_s,
                           u" publications stopped with an error."_s);
}

QList<KorvaneDesktopNotification> notifications(const KorvaneNotificationSnapshot& previous,
                                                const KorvaneNotificationSnapshot& current, bool appVisible)
{
    using Kind = KorvaneDesktopNotification::Kind;
    // Requiring an online `previous` makes a loss notify once: the next offline snapshot is
    // compared with an offline one. It also keeps quiet the first snapshot after the service
    // returns.
    if (appVisible || !previous.service.isOnline())
        return {};

    switch (current.service.kind()) {
    case KorvaneServiceState::Kind::offline:
    case KorvaneServiceState::Kind::error:
        // A busy flag in either snapshot is enough, because the service may drop in the last busy
        // snapshot or in the first one after it.
        if (isAnyBusy(previous, current))
            return {};
        return {KorvaneDesktopNotification{
            Kind::serviceLost, u"Korvane stopped routing"_s,
            u"The Korvane service is no longer answering. Profiles, tunnels, and the local proxies are down."_s,
            std::nullopt}};
    case KorvaneServiceState::Kind::starting:
        return {};
    case KorvaneServiceState::Kind::online:
        break;
    }
    // Item changes are held back under the same rule. They are not made up for later if the caller
    // moves its baseline on, since the items then already count as failing.
    if (isAnyBusy(previous, current))
        return {};

    QList<KorvaneDesktopNotification> result;
    // The three kinds are tested independently, so one change can produce up to three
    // notifications, logins first.
    if (const QStringList labels = newLoginNeeded(previous.profiles, current.profiles); !labels.isEmpty())
        result.append({Kind::profileLogin, u"Korvane needs you to sign in"_s, loginNeededBody(labels),
                       KorvaneSettingsSelection::profiles()});
    if (const QStringList labels = newTunnelFailures(previous.tunnels, current.tunnels); !labels.isEmpty())
        result.append({Kind::tunnelFailure, u"A Korvane tunnel failed"_s, tunnelFailureBody(labels),
                       KorvaneSettingsSelection::tunnels()});
    if (const QStringList labels = newPublicationFailures(previous.publications, current.publications);
        !labels.isEmpty())
        result.append({Kind::publicationFailure, u"A Korvane publication stopped"_s, publicationFailureBody(labels),
                       KorvaneSettingsSelection::publications()});
    return result;
}

} // namespace KorvaneFailureNotifications

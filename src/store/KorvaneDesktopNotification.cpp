/*
 * Maps notification kinds to their text identifiers and back; rawValue() holds the one table, and
 * kindFromRawValue() searches it by trying each entry of allKinds().
 */
#include "KorvaneDesktopNotification.h"

using namespace Qt::StringLiterals;

QString KorvaneDesktopNotification::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::serviceLost:
        return u"service-lost"_s;
    case Kind::profileLogin:
        return u"profile-login"_s;
    case Kind::tunnelFailure:
        return u"tunnel-error"_s;
    case Kind::publicationFailure:
        break;
    }
    return u"publication-error"_s;
}

std::optional<KorvaneDesktopNotification::Kind> KorvaneDesktopNotification::kindFromRawValue(const QString& raw)
{
    for (const Kind kind : allKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

const QList<KorvaneDesktopNotification::Kind>& KorvaneDesktopNotification::allKinds()
{
    // A kind left out of this list would still have a raw value, but kindFromRawValue() would
    // return nothing for it.
    static const QList<Kind> kinds = {Kind::serviceLost, Kind::profileLogin, Kind::tunnelFailure,
                                      Kind::publicationFailure};
    return kinds;
}

#pragma once

#include "KorvaneSettingsSelection.h"

#include <QList>
#include <QString>

#include <optional>

// One desktop notification to post: what failed, its title and text, and the settings page that
// clicking it opens.
struct KorvaneDesktopNotification {
    // The raw value of each kind is the notification's identifier.
    enum class Kind { serviceLost, profileLogin, tunnelFailure, publicationFailure };

    Kind kind = Kind::serviceLost;
    QString title;
    QString body;
    std::optional<KorvaneSettingsSelection> section;

    bool operator==(const KorvaneDesktopNotification&) const = default;

    // "service-lost", "profile-login", "tunnel-error" or "publication-error".
    static QString rawValue(Kind kind);
    // The kind whose raw value is exactly `raw`; nothing for any other text.
    static std::optional<Kind> kindFromRawValue(const QString& raw);
    // Every kind, in declaration order.
    static const QList<Kind>& allKinds();
};

#pragma once

#include "KorvaneJsonFwd.h"

#include <QString>

// Whether a tailscaled daemon is available to the local service, and the program name or path
// the service uses for it. The service answers GET "/api/environment" with this object.
struct KorvaneEnvironment {
    bool tailscaledAvailable = false;
    QString tailscaledBin;

    bool operator==(const KorvaneEnvironment&) const = default;

    // Both "TailscaledAvailable" and "TailscaledBin" are required; other members are ignored.
    static KorvaneDecoded<KorvaneEnvironment> fromJson(const KorvaneJson& json, const QString& where = QStringLiteral("environment"));
};

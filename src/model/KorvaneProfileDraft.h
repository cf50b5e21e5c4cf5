#pragma once

#include <QString>

// The editable form of one profile. This header holds the naming rules that every draft and the
// profile views share.
class KorvaneProfileDraft {
public:
    // The two-label DNS domain under which Tailscale names the machines of every tailnet.
    static inline const QString magicDNSSuffix = QStringLiteral("ts.net");

    // 1 to 63 of a-z, 0-9, "_" and "-", starting with a lower-case letter or a digit.
    // The one name rule for profiles, tunnels and publications; callers trim first.
    static bool isValidProfileName(const QString& name);

    // Empty, or at most 63 of A-Z, a-z, 0-9 and "-", not starting or ending with "-".
    static bool isValidHostname(const QString& host);
};

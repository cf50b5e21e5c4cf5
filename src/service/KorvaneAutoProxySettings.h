#pragma once

#include <QString>

// What one network service's automatic-proxy query reports.
struct KorvaneAutoProxySettings {
    QString url; // empty when none is set
    bool enabled = false;

    bool operator==(const KorvaneAutoProxySettings&) const = default;
};

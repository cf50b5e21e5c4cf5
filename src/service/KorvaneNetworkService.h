#pragma once

#include <QString>

#include <optional>

// One entry of the system's network service order.
struct KorvaneNetworkService {
    QString name;                  // as the system tool prints it
    std::optional<QString> device; // its interface; absent when the tool names none
    bool disabled = false;

    bool operator==(const KorvaneNetworkService&) const = default;
};

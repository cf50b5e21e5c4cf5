#pragma once

#include <QString>

#include <expected>

// Whether the application starts when the user logs in, as the system keeps it.
class KorvaneLoginItemControlling {
public:
    virtual ~KorvaneLoginItemControlling() = default;

    // True when the application is set to start at login.
    virtual bool isEnabled() = 0;
    // Set it to start at login; on failure a sentence the user can read.
    virtual std::expected<void, QString> registerItem() = 0;
    // Stop it starting at login; on failure a sentence the user can read.
    virtual std::expected<void, QString> unregisterItem() = 0;
};

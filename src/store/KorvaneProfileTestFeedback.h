#pragma once

#include <QString>

// The verdict the profile editor's health bar shows for a connection test or a login.
struct KorvaneProfileTestFeedback {
    enum class Kind { progress, success, warning, failure };

    QString profileName;
    Kind kind = Kind::progress;
    QString title;
    QString message;

    bool operator==(const KorvaneProfileTestFeedback&) const = default;
};

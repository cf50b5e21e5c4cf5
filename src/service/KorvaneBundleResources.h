#pragma once

#include <QString>

#include <optional>

// The folder that holds the application's own executables: the service `korvane` ships next to
// the application executable.
struct KorvaneBundleResources {
    // Absent when the application has no such folder (no application object yet).
    std::optional<QString> folder;

    // The folder of the running application executable.
    static KorvaneBundleResources ofApplication();

    // The path of an item in the folder; absent when there is no folder.
    std::optional<QString> pathOf(const QString& name) const;

    bool operator==(const KorvaneBundleResources&) const = default;
};

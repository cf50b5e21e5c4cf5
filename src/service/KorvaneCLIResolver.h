#pragma once

#include "KorvaneBundleResources.h"
#include "KorvaneCommand.h"

#include <QStringList>

#include <optional>

// Finds the service executable once at start-up.
class KorvaneCLIResolver {
public:
    // The first qualifying candidate among the bundle's "korvane" and the system-wide
    // "/usr/local/bin/korvane"; absent when none qualifies.
    static std::optional<KorvaneCommand> resolve(const KorvaneBundleResources& bundle);

    // The places looked at, in order.
    static QStringList candidatePaths(const KorvaneBundleResources& bundle);

    // The first of the paths that is an absolute path to an executable regular file that is
    // neither group- nor other-writable. A symbolic link is judged by the file it points at,
    // but the command keeps the path as given.
    static std::optional<KorvaneCommand> firstQualifying(const QStringList& candidates);

    static bool qualifies(const QString& path);
};

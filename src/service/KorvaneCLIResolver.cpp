/*
 * Picks the service executable from an ordered list in which the bundle comes before the
 * system-wide place. resolve builds the list, firstQualifying stops at the first path that passes,
 * and qualifies tests that path against the file system.
 */
#include "KorvaneCLIResolver.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString systemWideCandidate = QStringLiteral("/usr/local/bin/korvane");
const QString executableName = QStringLiteral("korvane");
} // namespace

std::optional<KorvaneCommand> KorvaneCLIResolver::resolve(const KorvaneBundleResources& bundle)
{
    return firstQualifying(candidatePaths(bundle));
}

QStringList KorvaneCLIResolver::candidatePaths(const KorvaneBundleResources& bundle)
{
    QStringList candidates;
    if (const auto inBundle = bundle.pathOf(executableName))
        candidates.append(*inBundle);
    candidates.append(systemWideCandidate);
    return candidates;
}

std::optional<KorvaneCommand> KorvaneCLIResolver::firstQualifying(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        if (qualifies(path))
            return KorvaneCommand{QUrl::fromLocalFile(path), {}};
    }
    return std::nullopt;
}

bool KorvaneCLIResolver::qualifies(const QString& path)
{
    // A relative path would change its meaning with the working directory.
    if (!path.startsWith(u'/'))
        return false;
    const QByteArray native = QFile::encodeName(path);
    // stat() and access() both follow symbolic links, so a link is judged by its target (the
    // link's own mode bits say nothing on Linux).
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    // Folders must be ruled out here, because their execute bit means search permission and would
    // pass the access test below.
    if (!S_ISREG(info.st_mode))
        return false;
    if (::access(native.constData(), X_OK) != 0)
        return false;
    // Mode 0755 passes; 0775 fails because of its group write bit.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/*
 * Compares the link at the configured path with the tool in the bundle, and creates or replaces
 * that link through a privileged runner. Both currentState and install begin with bundledCLIPath,
 * so without a bundled tool neither looks at the link. Installing runs the folder command, if
 * needed, before the link command, and resultOf turns the first one that doesn't succeed into the
 * caller's error. No outcome is stored: a later currentState reads the file system again.
 */
#include "KorvaneCLICommandLineInstaller.h"

#include "KorvanePkexecRunner.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>

#include <unistd.h>

namespace {

const QString toolName = QStringLiteral("korvane");

// The destination of a symbolic link exactly as stored; absent when the path is not a
// symbolic link or cannot be read.
std::optional<QString> linkDestination(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(native.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        // readlink adds no terminator and doesn't report a cut. A length equal to the buffer size
        // is therefore ambiguous, and only a shorter one proves that the whole destination was
        // read.
        if (length < buffer.size())
            return QFile::decodeName(buffer.first(length));
        buffer.resize(buffer.size() * 2); // may have been cut short: read again, larger
    }
}

KorvaneCLICommandLineInstaller::InstallResult resultOf(const KorvanePrivilegedResult& result)
{
    using InstallError = KorvaneCLICommandLineInstaller::InstallError;
    switch (result.kind) {
    case KorvanePrivilegedResult::Kind::succeeded:
        return {};
    case KorvanePrivilegedResult::Kind::cancelled:
        return std::unexpected(InstallError::authorizationCancelled());
    case KorvanePrivilegedResult::Kind::failed:
        break;
    }
    return std::unexpected(InstallError::shellFailed(result.message));
}

} // namespace

QString KorvaneCLICommandLineInstaller::InstallError::description() const
{
    switch (kind) {
    case Kind::shellFailed:
        return message.isEmpty() ? QStringLiteral("The command-line tool could not be installed.") : message;
    case Kind::bundledCLIMissing:
        return QStringLiteral("The command-line tool is not bundled with this build of Korvane.");
    case Kind::authorizationCancelled:
        return QStringLiteral("Installation was cancelled.");
    }
    return {};
}

KorvaneCLICommandLineInstaller::KorvaneCLICommandLineInstaller(KorvaneBundleResources bundle,
                                                               std::shared_ptr<KorvanePrivilegedRunning> runner,
                                                               QString linkPath)
    : m_bundle(std::move(bundle))
    , m_runner(runner ? std::move(runner) : std::make_shared<KorvanePkexecRunner>())
    , m_linkPath(std::move(linkPath))
{
}

std::optional<QString> KorvaneCLICommandLineInstaller::bundledCLIPath() const
{
    const auto path = m_bundle.pathOf(toolName);
    // The existence test follows symbolic links, so a dangling link in the bundle counts as no
    // tool.
    if (!path || !QFileInfo::exists(*path))
        return std::nullopt;
    return path;
}

QString KorvaneCLICommandLineInstaller::linkFolder() const
{
    return QFileInfo(m_linkPath).path();
}

QString KorvaneCLICommandLineInstaller::resolvedDestination(const QString& destination) const
{
    if (destination.startsWith(u'/'))
        return destination;
    // Joined as it stands: "../opt/korvane" stays "/usr/local/bin/../opt/korvane".
    const QString folder = linkFolder();
    // A link directly under the root has the folder "/", which already ends in a slash:
    // "opt/korvane" then becomes "/opt/korvane", not "//opt/korvane".
    return folder.endsWith(u'/') ? folder + destination : folder + u'/' + destination;
}

KorvaneCLICommandLineInstaller::InstallState KorvaneCLICommandLineInstaller::currentState() const
{
    const auto tool = bundledCLIPath();
    if (!tool)
        return InstallState::unavailable();
    // The link is read before the existence test below, which follows links: a dangling link would
    // otherwise be reported as notInstalled although something occupies the place.
    if (const auto destination = linkDestination(m_linkPath)) {
        const QString absolute = resolvedDestination(*destination);
        // The comparison is textual. A destination that reaches the same file by another spelling,
        // such as through ".." or a second link, counts as installedElsewhere.
        return absolute == *tool ? InstallState::installed() : InstallState::installedElsewhere(absolute);
    }
    if (QFileInfo::exists(m_linkPath))
        return InstallState::installedElsewhere(m_linkPath);
    return InstallState::notInstalled();
}

QCoro::Task<KorvaneCLICommandLineInstaller::InstallResult> KorvaneCLICommandLineInstaller::install()
{
    const auto tool = bundledCLIPath();
    if (!tool)
        co_return std::unexpected(InstallError::bundledCLIMissing());

    // Everything the awaits below need is copied, so the installer may go away meanwhile.
    const std::shared_ptr<KorvanePrivilegedRunning> runner = m_runner;
    const QString folder = linkFolder();
    const QString link = m_linkPath;
    const QString target = *tool;

    if (!QFileInfo::exists(folder)) {
        // "--" ends the options, so a path that begins with a dash is still taken as a path.
        const QStringList makeFolder {QStringLiteral("-p"), QStringLiteral("--"), folder};
        const KorvanePrivilegedResult made = co_await runner->run(makeFolderProgram, makeFolder);
        // Without the folder the link command could not succeed, so a cancelled or failed first
        // step ends the installation here, with its own error.
        if (made.kind != KorvanePrivilegedResult::Kind::succeeded)
            co_return resultOf(made);
    }
    // -f replaces a link or file already there; -T makes the link path always the link itself,
    // never a folder to put the link into (an existing folder there is an error instead).
    const QStringList makeLink {QStringLiteral("-sfT"), QStringLiteral("--"), target, link};
    // This is a separate privileged run: if it is cancelled or fails, a folder created above stays
    // in place.
    const KorvanePrivilegedResult linked = co_await runner->run(linkProgram, makeLink);
    co_return resultOf(linked);
}

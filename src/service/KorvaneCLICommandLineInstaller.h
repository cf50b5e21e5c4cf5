#pragma once

#include "KorvaneBundleResources.h"
#include "KorvanePrivilegedRunning.h"

#include <QCoroTask>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

// Offers the service executable in the bundle as the command-line tool: a symbolic link at
// /usr/local/bin/korvane that points into the bundle, created with administrator rights.
class KorvaneCLICommandLineInstaller {
public:
    struct InstallState {
        enum class Kind {
            installedElsewhere, // something else is at the link's place; `path` says what
            unavailable,        // this build carries no tool
            notInstalled,       // nothing is at the link's place
            installed,          // the link points at the tool in the bundle
        };

        Kind kind = Kind::notInstalled;
        QString path; // for `installedElsewhere` only

        static InstallState installedElsewhere(QString path) { return {Kind::installedElsewhere, std::move(path)}; }
        static InstallState unavailable() { return {Kind::unavailable, {}}; }
        static InstallState notInstalled() { return {Kind::notInstalled, {}}; }
        static InstallState installed() { return {Kind::installed, {}}; }

        bool operator==(const InstallState&) const = default;
    };

    struct InstallError {
        enum class Kind { shellFailed, bundledCLIMissing, authorizationCancelled };

        Kind kind = Kind::shellFailed;
        QString message; // for `shellFailed` only

        static InstallError shellFailed(QString message) { return {Kind::shellFailed, std::move(message)}; }
        static InstallError bundledCLIMissing() { return {Kind::bundledCLIMissing, {}}; }
        static InstallError authorizationCancelled() { return {Kind::authorizationCancelled, {}}; }

        QString description() const;
        bool operator==(const InstallError&) const = default;
    };

    using InstallResult = std::expected<void, InstallError>;

    static inline const QString defaultLinkPath = QStringLiteral("/usr/local/bin/korvane");

    explicit KorvaneCLICommandLineInstaller(KorvaneBundleResources bundle,
                                            std::shared_ptr<KorvanePrivilegedRunning> runner = nullptr,
                                            QString linkPath = defaultLinkPath);

    // The tool in the bundle, when something is there.
    std::optional<QString> bundledCLIPath() const;

    // Read afresh from the file system on every call.
    InstallState currentState() const;

    // Links the tool into place, replacing whatever link or file is there, after the user has
    // granted administrator rights; creates the link's folder first when it is missing.
    QCoro::Task<InstallResult> install();

    QString linkPath() const { return m_linkPath; }
    QString linkFolder() const;

    // The programs install runs, each with a fixed argument list.
    static inline const QString makeFolderProgram = QStringLiteral("/bin/mkdir");
    static inline const QString linkProgram = QStringLiteral("/bin/ln");

private:
    QString resolvedDestination(const QString& destination) const;

    KorvaneBundleResources m_bundle;
    std::shared_ptr<KorvanePrivilegedRunning> m_runner;
    QString m_linkPath;
};

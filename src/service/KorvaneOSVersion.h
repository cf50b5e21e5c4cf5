#pragma once

#include <QString>

// The running system's name and version as the feedback request reports it: the name, a blank,
// and the major, minor and patch numbers joined by "." with the patch always present
// ("Debian GNU/Linux 12.0.0", "Ubuntu 22.4.0").
struct KorvaneOSVersion {
    QString name;
    int major = 0;
    int minor = 0;
    int patch = 0;

    bool operator==(const KorvaneOSVersion&) const = default;

    QString text() const;

    // The system this process runs on: the distribution's name and version from os-release, or,
    // where the distribution gives no version number, the kernel's name and version.
    static KorvaneOSVersion current();

    // The same rule on given facts: the text of an os-release file, and the kernel's type and
    // version as QSysInfo reports them ("linux", "6.1.0-18-amd64").
    static KorvaneOSVersion fromFacts(const QString& osRelease, const QString& kernelType, const QString& kernelVersion);
};

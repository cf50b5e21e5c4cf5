#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The identity of the running build: version, build number, build id, source commit, build date
// and release channel. Read from the build's information dictionary (the facts CMake compiles in,
// see KorvaneBundleInfo) and brought into one canonical form, with fixed fallbacks so that no
// field is ever empty: a missing version reads "dev", every other missing or malformed fact
// reads "unknown".
struct KorvaneAppVersion {
    QString version = QStringLiteral("dev");
    QString buildNumber = QStringLiteral("unknown");
    QString buildID = QStringLiteral("unknown");
    QString buildCommit = QStringLiteral("unknown");
    QString buildDate = QStringLiteral("unknown");
    QString buildChannel = QStringLiteral("unknown");

    // Reads the identity from an information dictionary (text keys, values of any type). Never
    // fails: a value that is missing, not a text, blank or malformed takes its fallback.
    static KorvaneAppVersion fromInfoDictionary(const QVariantMap& infoDictionary);
    // The identity of this build, from the facts compiled into it.
    static KorvaneAppVersion current();

    bool operator==(const KorvaneAppVersion&) const = default;

    // The text rules behind the fields. Lengths count user-perceived characters.

    // A text value trimmed at both ends; values that are not texts and blank texts give nothing.
    static std::optional<QString> nonEmptyString(const QVariant& value);
    // As nonEmptyString; a result longer than maximumLength gives nothing (it is never cut).
    static std::optional<QString> boundedString(const QVariant& value, qsizetype maximumLength);
    // 7 to 64 hexadecimal digits, lower-cased, optionally followed by "-dirty"; else "unknown".
    static QString canonicalCommit(const QVariant& value);
    // Exactly 12 hexadecimal digits, lower-cased, optionally followed by "-dirty"; else nothing.
    static std::optional<QString> canonicalBuildID(const QVariant& value);
};

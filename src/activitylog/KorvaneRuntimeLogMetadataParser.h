#pragma once

#include "KorvaneRuntimeLogMetadata.h"

#include <QString>

// Reads logfmt-style key=value fields out of a log line.
//
// A key counts only at the start of the line or right after white space, is matched
// case-sensitively and must be followed directly by "=". The value is the text between double
// quotes when it is quoted (no escapes; it may be empty), else the text up to the next white space.
// The first occurrence wins. Each key is looked for on its own over the whole line.
namespace KorvaneRuntimeLogMetadataParser {

KorvaneRuntimeLogMetadata parse(const QString& line);

// The value of one key; nothing when the key is not in the line.
std::optional<QString> field(const QString& key, const QString& line);
// A decimal signed 64-bit integer: an optional sign and ASCII digits, nothing else.
std::optional<qint64> intField(const QString& key, const QString& line);
// "true" or "false" in any letter case; anything else gives nothing.
std::optional<bool> boolField(const QString& key, const QString& line);

} // namespace KorvaneRuntimeLogMetadataParser

#pragma once

#include <QString>

// Masks what a log line must not keep: control tokens and machine ids, Tailscale login links and
// secret URL query values; and renames the legacy field "redaction_version=". Redacting a text
// twice gives the same text as redacting it once.
namespace KorvaneRuntimeLogRedactor {

QString redact(const QString& text);

} // namespace KorvaneRuntimeLogRedactor

#pragma once

#include "KorvaneAppVersion.h"
#include "KorvaneRuntimeLogEntry.h"

#include <QList>
#include <QString>
#include <QTimeZone>

// The plain-text support log: a header with the build identity, then one line per entry with its
// time, its correlation and outcome fields, its profile alias (or "System") and its redacted,
// anonymised message. Meant to be pasted into a private support ticket.
namespace KorvaneRuntimeLogTextExporter {

// The support text for the entries, in their order, with times written in the time zone.
// No entries give the empty text, without header.
QString supportText(const QList<KorvaneRuntimeLogEntry>& entries, const KorvaneAppVersion& appVersion,
                    const QTimeZone& timeZone);

// "2025-01-02T04:04:05.678+01:00"; "Z" in place of a zero offset.
QString internetDateTime(const QDateTime& time, const QTimeZone& timeZone);

} // namespace KorvaneRuntimeLogTextExporter

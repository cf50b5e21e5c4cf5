#pragma once

#include "KorvaneDraftError.h"

#include <QSet>
#include <QString>
#include <QUrl>

// Checks for every listener, target, port and local URL the user types. Each returns the
// normalised value or one KorvaneDraftError whose message is the caller's label followed by a
// fixed text.
namespace KorvaneLoopback {

struct Endpoint {
    QString host;
    int port = 0;
    bool operator==(const Endpoint&) const = default;
};

// "127.0.0.1", "localhost" and "::1" (lower case, no brackets).
const QSet<QString>& allowedHosts();
// "http" and "https".
const QSet<QString>& allowedURLSchemes();

// A port 1-65535, or 0-65535 when allowsZero. The text is trimmed first.
KorvaneValidated<int> port(const QString& text, const QString& label, bool allowsZero = false);

// Splits "host:port" or "[host]:port" without trimming; the host keeps its case.
KorvaneValidated<Endpoint> endpoint(const QString& text, const QString& label);

// A loopback "host:port", lower-cased, with ::1 written as "[::1]" and the port in plain decimal.
KorvaneValidated<QString> normalizedAddress(const QString& text, const QString& label);

// An http or https URL whose host, as written, is a loopback host. The URL is returned as parsed.
KorvaneValidated<QUrl> validatedURL(const QString& text, const QString& label);

} // namespace KorvaneLoopback

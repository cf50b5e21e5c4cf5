#pragma once

#include "KorvaneJsonFwd.h"

#include <QString>
#include <QStringList>

#include <optional>

// The route diagnostic for one target (GET /api/reports/path): which profile owns it and by
// which rule, and what a DNS lookup, ping, HTTP probe and network check through that profile
// found. The report and its DNS, HTTP and network-check parts are read tolerantly; the node
// status, self node and ping must be complete. Any error fails the whole report.

// The profile's own node in its tailnet. Every key is required.
struct KorvanePathSelfNode {
    QString hostName;
    QString dnsName;
    QStringList tailscaleIPs;
    bool online = false;

    bool operator==(const KorvanePathSelfNode&) const = default;

    static KorvaneDecoded<KorvanePathSelfNode> fromJson(const KorvaneJson& json, const QString& where);
};

// The owning profile node's state. "ok" and "backend_state" are required; "self" may be absent.
struct KorvanePathProfileStatus {
    bool ok = false;
    QString backendState;
    std::optional<KorvanePathSelfNode> selfNode;

    bool operator==(const KorvanePathProfileStatus&) const = default;

    static KorvaneDecoded<KorvanePathProfileStatus> fromJson(const KorvaneJson& json, const QString& where);
};

// The lookup of the host through the profile.
struct KorvaneDNSReport {
    bool ok = false;
    QString profile;
    QString host;
    QString network;
    QStringList addresses;
    QString error;

    bool operator==(const KorvaneDNSReport&) const = default;

    // "work tcp -> 10.0.0.5, 10.0.0.6", else the error, else "OK" or "n/a".
    QString diagnosticSummary() const;

    static KorvaneDecoded<KorvaneDNSReport> fromJson(const KorvaneJson& json, const QString& where);
};

// A ping of the target through the profile's tailnet. Every key is required.
struct KorvanePingReport {
    bool ok = false;
    QString target;
    bool direct = false;    // the path was direct
    bool derp = false;      // the path went through a DERP relay
    bool peerRelay = false; // the path went through a peer relay
    QString error;
    QString commandDuration; // already formatted by the service

    bool operator==(const KorvanePingReport&) const = default;

    // "OK, direct path, 12ms", "OK via DERP relay, …", the error, or "Failed".
    QString diagnosticSummary() const;

    static KorvaneDecoded<KorvanePingReport> fromJson(const KorvaneJson& json, const QString& where);
};

// An HTTP request to the target through the profile.
struct KorvaneHTTPReport {
    bool ok = false;
    QString url;
    QString method;
    QString status;
    qint64 statusCode = 0;
    QString contentType;
    qint64 totalMS = 0;
    qint64 timeToHeadersMS = 0;
    qint64 timeToFirstBodyByteMS = 0;
    qint64 bytesRead = 0;
    QString error;

    bool operator==(const KorvaneHTTPReport&) const = default;

    // "GET 200 OK in 125 ms - text/html", else the error or "Failed".
    QString diagnosticSummary() const;

    static KorvaneDecoded<KorvaneHTTPReport> fromJson(const KorvaneJson& json, const QString& where);
};

// The node's network check.
struct KorvaneNetcheckReport {
    bool ok = false;
    QString error;

    bool operator==(const KorvaneNetcheckReport&) const = default;

    static KorvaneDecoded<KorvaneNetcheckReport> fromJson(const KorvaneJson& json, const QString& where);
};

struct KorvanePathReport {
    QString profile;
    QString profileBackend;
    QString target;
    QString host;
    QString ruleSuffix;
    QString routeType; // "suffix", "ip_route", or whatever the service sent
    QString ipRoute;
    // Set once when the report is read: a profile owns the target through a suffix or IP route.
    bool routeMatched = false;
    QString profileSocket;
    QString profileHTTPProxy;
    QString profileSOCKS5Proxy;
    qint64 profileUDPPort = 0;
    QString routerHTTPProxy;
    std::optional<KorvanePathProfileStatus> status;
    std::optional<KorvaneDNSReport> dns;
    std::optional<KorvanePingReport> ping;
    std::optional<KorvaneHTTPReport> http;
    std::optional<KorvaneNetcheckReport> netcheck;
    QStringList recommendations;
    QString summary;

    bool operator==(const KorvanePathReport&) const = default;

    // A profile owns the target and is connected: the route matched, and the profile's node
    // status, when the report has one, is ok. A matched route through a profile that is down
    // (it needs a login, or is still starting) goes nowhere.
    bool routeUsable() const { return routeMatched && (!status || status->ok); }
    // The route matched, but the report says the owning profile is not connected.
    bool profileDown() const { return routeMatched && status && !status->ok; }

    // The one-line verdict for the whole report.
    QString summaryFallback() const;
    // The plain text the user copies: one "Label: value" line per known fact.
    QString copyText() const;

    static KorvaneDecoded<KorvanePathReport> fromJson(const KorvaneJson& json,
                                                      const QString& where = QStringLiteral("route report"));
};

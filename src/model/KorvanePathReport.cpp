/*
 * Turns the JSON of a route report into records, one fromJson per type. Each wraps the JSON in a
 * KorvaneJsonReader, fills a local record key by key and leaves the outcome to finish, which
 * yields the record or an error; no read is checked on the spot. KorvanePathReport is the root and
 * asks its reader for the nested parts by type. Its last steps derive values from fields already
 * read, so the order of those lines matters.
 */
#include "KorvanePathReport.h"

#include "KorvaneJson.h"

using namespace Qt::StringLiterals;

KorvaneDecoded<KorvanePathSelfNode> KorvanePathSelfNode::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvanePathSelfNode node;
    node.hostName = in.requiredString("host_name");
    node.dnsName = in.requiredString("dns_name");
    node.tailscaleIPs = in.requiredStringList("tailscale_ips");
    node.online = in.requiredBoolean("online");
    return in.finish(std::move(node));
}

KorvaneDecoded<KorvanePathProfileStatus> KorvanePathProfileStatus::fromJson(const KorvaneJson& json,
                                                                            const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvanePathProfileStatus status;
    status.ok = in.requiredBoolean("ok");
    status.backendState = in.requiredString("backend_state");
    status.selfNode = in.optionalRecord<KorvanePathSelfNode>("self");
    return in.finish(std::move(status));
}

KorvaneDecoded<KorvaneDNSReport> KorvaneDNSReport::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneDNSReport dns;
    dns.ok = in.boolean("ok");
    dns.profile = in.string("profile");
    dns.host = in.string("host");
    dns.network = in.string("network");
    dns.addresses = in.stringList("addresses");
    dns.error = in.string("error");
    return in.finish(std::move(dns));
}

KorvaneDecoded<KorvanePingReport> KorvanePingReport::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvanePingReport ping;
    ping.ok = in.requiredBoolean("ok");
    ping.target = in.requiredString("target");
    // The three path flags are read independently and no combination is refused here. When several
    // are set, diagnosticSummary names the first in the order direct, DERP, peer relay.
    ping.direct = in.requiredBoolean("direct");
    ping.derp = in.requiredBoolean("derp");
    ping.peerRelay = in.requiredBoolean("peer_relay");
    ping.error = in.requiredString("error");
    ping.commandDuration = in.requiredString("command_duration");
    return in.finish(std::move(ping));
}

KorvaneDecoded<KorvaneHTTPReport> KorvaneHTTPReport::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneHTTPReport http;
    http.ok = in.boolean("ok");
    http.url = in.string("url");
    http.method = in.string("method");
    http.status = in.string("status");
    // The numbers fall back to 0, so a missing time looks the same as a measured 0; for total_ms,
    // diagnosticSummary then leaves out the " in … ms" part.
    http.statusCode = in.integer<qint64>("status_code", 0);
    http.contentType = in.string("content_type");
    http.totalMS = in.integer<qint64>("total_ms", 0);
    http.timeToHeadersMS = in.integer<qint64>("time_to_headers_ms", 0);
    http.timeToFirstBodyByteMS = in.integer<qint64>("time_to_first_body_byte_ms", 0);
    http.bytesRead = in.integer<qint64>("bytes_read", 0);
    http.error = in.string("error");
    return in.finish(std::move(http));
}

KorvaneDecoded<KorvaneNetcheckReport> KorvaneNetcheckReport::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneNetcheckReport netcheck;
    netcheck.ok = in.boolean("ok");
    netcheck.error = in.string("error");
    return in.finish(std::move(netcheck));
}

KorvaneDecoded<KorvanePathReport> KorvanePathReport::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvanePathReport report;
    report.profile = in.string("profile");
    report.profileBackend = in.string("profile_backend");
    report.target = in.string("target");
    report.host = in.string("host");
    report.ruleSuffix = in.string("rule_suffix");
    // The fallback depends on ruleSuffix, which must be read first. With a suffix and no
    // route_type the type becomes "suffix"; with only an ip_route it stays empty, and copyText
    // labels a matched route "Matched".
    report.routeType = in.string("route_type", report.ruleSuffix.isEmpty() ? QString() : u"suffix"_s);
    report.ipRoute = in.string("ip_route");
    report.profileSocket = in.string("profile_socket");
    report.profileHTTPProxy = in.string("profile_http_proxy");
    report.profileSOCKS5Proxy = in.string("profile_socks5_proxy");
    report.profileUDPPort = in.integer<qint64>("profile_udp_port", 0);
    report.routerHTTPProxy = in.string("router_http_proxy");
    // A report without a status keeps this empty, which routeUsable accepts; only a status whose
    // ok is false makes profileDown true.
    report.status = in.optionalRecord<KorvanePathProfileStatus>("status");
    report.dns = in.optionalRecord<KorvaneDNSReport>("dns");
    report.ping = in.optionalRecord<KorvanePingReport>("ping");
    report.http = in.optionalRecord<KorvaneHTTPReport>("http");
    report.netcheck = in.optionalRecord<KorvaneNetcheckReport>("netcheck");
    // Worked out here, not taken from the JSON, and only after the four fields it uses. Profile
    // "work" with route_type "ip_route" matches even when ipRoute is empty, but "work" with
    // route_type "suffix" and no suffix or IP route does not.
    report.routeMatched = !report.profile.isEmpty()
        && (!report.ruleSuffix.isEmpty() || !report.ipRoute.isEmpty() || report.routeType == u"ip_route");
    report.recommendations = in.stringList("recommendations");
    // The first recommendation stands in for a missing summary, so the list is read before it.
    // value(0) gives an empty string for an empty list, where at(0) would be out of range;
    // summaryFallback replaces an empty summary of an unmatched route with its own sentence.
    report.summary = in.string("summary", report.recommendations.value(0));
    return in.finish(std::move(report));
}

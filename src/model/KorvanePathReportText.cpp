// The texts of a route report: one line per part, the verdict, and the copied text. Every
// literal here is part of what users see and paste, spaces and punctuation included.

#include "KorvanePathReport.h"

#include "KorvaneText.h"

using namespace Qt::StringLiterals;

namespace {

QString orElse(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

QString routeLabel(const KorvanePathReport& report)
{
    if (report.routeType == u"ip_route")
        return u"Explicit IP route"_s;
    if (report.routeType == u"suffix")
        return u"DNS suffix"_s;
    if (report.routeMatched)
        return u"Matched"_s;
    return u"n/a"_s;
}

} // namespace

QString KorvaneDNSReport::diagnosticSummary() const
{
    if (!addresses.isEmpty())
        return orElse(profile, u"profile"_s) + u' ' + orElse(network, u"tcp"_s) + u" -> "_s + addresses.join(u", "_s);
    if (!error.isEmpty())
        return error;
    return ok ? u"OK"_s : u"n/a"_s;
}

QString KorvaneHTTPReport::diagnosticSummary() const
{
    if (!ok)
        return orElse(error, u"Failed"_s);
    QString text = orElse(method, u"GET"_s) + u' ' + orElse(status, u"OK"_s);
    if (totalMS >= 1)
        text += u" in "_s + QString::number(totalMS) + u" ms"_s;
    if (!contentType.isEmpty())
        text += u" - "_s + contentType;
    return text;
}

QString KorvanePingReport::diagnosticSummary() const
{
    if (!ok)
        return orElse(error, u"Failed"_s);
    // The first path flag that is set names the path; the duration follows even when empty.
    if (direct)
        return u"OK, direct path, "_s + commandDuration;
    if (derp)
        return u"OK via DERP relay, "_s + commandDuration;
    if (peerRelay)
        return u"OK via peer relay, "_s + commandDuration;
    return commandDuration.isEmpty() ? u"OK"_s : u"OK, "_s + commandDuration;
}

QString KorvanePathReport::summaryFallback() const
{
    // Drawn on the screen: the profile's name as every view draws a name.
    if (routeMatched)
        return u"Korvane selected "_s + KorvaneText::shownName(profile) + u" without cross-profile fallback."_s;
    return orElse(summary, u"Korvane denied this target."_s);
}

QString KorvanePathReport::copyText() const
{
    QStringList lines;
    lines << u"Target: "_s + target;
    lines << u"Host: "_s + host;
    lines << u"Profile: "_s + orElse(profile, u"n/a"_s);
    if (!profileBackend.isEmpty())
        lines << u"Backend: "_s + profileBackend;
    lines << u"Route: "_s + routeLabel(*this);
    lines << u"Suffix: "_s + orElse(ruleSuffix, u"n/a"_s);
    if (!ipRoute.isEmpty())
        lines << u"IP route: "_s + ipRoute;
    if (dns)
        lines << u"DNS: "_s + dns->diagnosticSummary();
    if (http)
        lines << u"HTTP: "_s + http->diagnosticSummary();
    if (ping)
        lines << u"Ping: "_s + ping->diagnosticSummary();
    if (netcheck)
        lines << u"Netcheck: "_s + (netcheck->ok ? u"OK"_s : orElse(netcheck->error, u"Unavailable"_s));
    if (!recommendations.isEmpty())
        lines << u"Recommendations: "_s + recommendations.join(u' ');
    return lines.join(u'\n');
}

/*
 * Checks typed addresses in layers: normalizedAddress trims the text, endpoint splits it and hands
 * the port part to port, and the host is then compared with allowedHosts. validatedURL takes
 * another path: QUrl judges syntax and scheme, while writtenHost takes the host from the raw text
 * for the same comparison. The first fault ends a check and its error is passed up unchanged, so
 * the label enters the message once. Hosts are compared by lower-cased spelling, and no name is
 * looked up.
 */
#include "KorvaneLoopback.h"

#include "KorvaneText.h"

namespace KorvaneLoopback {

namespace {

KorvaneDraftError labelled(const QString& label, QStringView text)
{
    return KorvaneDraftError{label + text.toString()};
}

// The host of a URL exactly as the user wrote it (brackets of an IPv6 literal removed), or
// nothing when the URL has no authority. QUrl itself would canonicalise hosts such as "127.1"
// into "127.0.0.1", and only the three listed spellings count as loopback here.
std::optional<QString> writtenHost(const QString& url)
{
    const qsizetype colon = url.indexOf(u':');
    if (colon < 0 || url.mid(colon + 1, 2) != u"//")
        return std::nullopt;
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
        ++end;
    QString authority = url.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        return authority.mid(1, close - 1);
    }
    const qsizetype portColon = authority.indexOf(u':');
    return portColon < 0 ? authority : authority.left(portColon);
}

} // namespace

const QSet<QString>& allowedHosts()
{
    static const QSet<QString> hosts{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                     QStringLiteral("::1")};
    return hosts;
}

const QSet<QString>& allowedURLSchemes()
{
    static const QSet<QString> schemes{QStringLiteral("http"), QStringLiteral("https")};
    return schemes;
}

KorvaneValidated<int> port(const QString& text, const QString& label, bool allowsZero)
{
    const QString value = KorvaneText::trimmed(text);
    const std::optional<qint64> number = KorvaneText::parseInteger(value);
    if (!number)
        return std::unexpected(labelled(label, u" must be a number."));
    const qint64 lowest = allowsZero ? 0 : 1;
    // The range is checked while the number is still 64 bits wide, so the cast to int below cannot
    // change it.
    if (*number < lowest || *number > 65535)
        return std::unexpected(labelled(
            label, QStringLiteral(" must be between %1 and 65535.").arg(lowest)));
    return static_cast<int>(*number);
}

KorvaneValidated<Endpoint> endpoint(const QString& text, const QString& label)
{
    QString host;
    QString portText;
    // An IPv6 literal has colons of its own, so the brackets mark where it ends: in "[::1]:8080"
    // the bracket closes at 4 and the port text starts at 6.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || close + 1 >= text.size() || text[close + 1] != u':')
            return std::unexpected(labelled(label, u" must use host:port."));
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else {
        // Splitting at the last colon means an unbracketed "::1:8080" still gives host "::1" and
        // port 8080.
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon < 0)
            return std::unexpected(labelled(label, u" must use host:port."));
        host = text.left(colon);
        if (host.isEmpty())
            return std::unexpected(labelled(label, u" host is required."));
        portText = text.mid(colon + 1);
    }
    const auto parsedPort = port(portText, label);
    if (!parsedPort)
        return std::unexpected(parsedPort.error());
    return Endpoint{host, *parsedPort};
}

KorvaneValidated<QString> normalizedAddress(const QString& text, const QString& label)
{
    const auto split = endpoint(KorvaneText::trimmed(text), label);
    if (!split)
        return std::unexpected(split.error());
    const QString host = split->host.toLower();
    if (!allowedHosts().contains(host))
        return std::unexpected(labelled(label, u" must be bound to loopback."));
    // The brackets that endpoint removed go back on, so the result can be split again in the same
    // way.
    if (host == u"::1")
        return QStringLiteral("[::1]:%1").arg(split->port);
    return QStringLiteral("%1:%2").arg(host).arg(split->port);
}

KorvaneValidated<QUrl> validatedURL(const QString& text, const QString& label)
{
    const QString value = KorvaneText::trimmed(text);
    const QUrl url(value, QUrl::StrictMode);
    if (value.isEmpty() || !url.isValid())
        return std::unexpected(labelled(label, u" is not a valid URL."));
    if (url.scheme().isEmpty() || !allowedURLSchemes().contains(url.scheme().toLower()))
        return std::unexpected(labelled(label, u" must use an http or https URL."));
    const std::optional<QString> host = writtenHost(value);
    if (!host || host->isEmpty() || !allowedHosts().contains(host->toLower()))
        return std::unexpected(labelled(label, u" must point at a loopback host."));
    return url;
}

} // namespace KorvaneLoopback

/*
 * Converts listener addresses between text and HostPort, and compares them by loopback host and
 * port. Brackets exist only in the text form: parseHostPort() strips them and formatHostPort()
 * puts them back whenever the host contains a colon.
 */
#include "StandinAddress.h"

#include "StandinText.h"

namespace standin {

std::optional<HostPort> parseHostPort(std::string_view text, bool allowZeroPort)
{
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        // The port must follow the bracket directly. For "[::1]:80" close is 4, so the host is the
        // three characters from 1 and the port starts at 6.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return std::nullopt; // an IPv6 address needs its brackets
    }
    if (host.empty() || port.size() > 5)
        return std::nullopt;
    const auto number = parseDecimal(port, allowZeroPort ? 0 : 1, 65535);
    if (!number)
        return std::nullopt;
    return HostPort{std::string(host), static_cast<int>(*number)};
}

bool isLoopbackHost(std::string_view host)
{
    const std::string lower = toLower(host);
    return lower == "127.0.0.1" || lower == "localhost" || lower == "::1";
}

std::string formatHostPort(const HostPort& address)
{
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

bool sameLoopbackListener(const HostPort& a, const HostPort& b)
{
    return a.port == b.port && isLoopbackHost(a.host) && isLoopbackHost(b.host);
}

} // namespace standin

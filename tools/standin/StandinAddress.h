#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace standin {

struct HostPort {
    std::string host; // without brackets
    int port = 0;
};

// Splits "host:port" or "[ipv6]:port". The host must not be empty and the port must be plain
// decimal in 1-65535 (0-65535 when allowZeroPort).
std::optional<HostPort> parseHostPort(std::string_view text, bool allowZeroPort = false);

// 127.0.0.1, localhost (any case) and ::1.
bool isLoopbackHost(std::string_view host);

// "host:port", with an IPv6 host in brackets.
std::string formatHostPort(const HostPort& address);

// Two loopback listeners on the same port are the same listener, whatever the host spelling.
bool sameLoopbackListener(const HostPort& a, const HostPort& b);

} // namespace standin

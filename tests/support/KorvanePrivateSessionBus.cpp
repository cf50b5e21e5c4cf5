#include "KorvanePrivateSessionBus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* marker = "KORVANE_TEST_PRIVATE_SESSION_BUS";
}

void korvaneRunOnPrivateSessionBus(int argc, char** argv)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* inside = std::getenv(marker);
    if (inside && address && std::string(inside) == address)
        return;

    // The re-run knows it is inside by finding its own bus address under the marker; the
    // marker itself is set by a small shell step after dbus-run-session has set the address.
    const std::string config = std::string("--config-file=") + KORVANE_PRIVATE_BUS_CONFIG;
    std::vector<const char*> args{"dbus-run-session", config.c_str(), "--", "/bin/sh", "-c",
                                  "KORVANE_TEST_PRIVATE_SESSION_BUS=\"$DBUS_SESSION_BUS_ADDRESS\" exec \"$@\"",
                                  "sh"};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp(args[0], const_cast<char* const*>(args.data()));
    std::fprintf(stderr, "cannot start dbus-run-session: %s\n", std::strerror(errno));
    std::exit(1);
}

#include "KorvanePrivateNetwork.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* marker = "KORVANE_TEST_PRIVATE_NETWORK";

bool privateNetworkWrite(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

bool privateNetworkLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

} // namespace

void korvaneUsePrivateNetwork()
{
    if (std::getenv(marker))
        return;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "no network of its own for this test (%s): it shares the machine's loopback addresses\n",
                     std::strerror(errno));
        return;
    }
    // The same user and group inside, so files, sockets' owners and processes read as before.
    const bool mapped = privateNetworkWrite("/proc/self/setgroups", "deny")
        && privateNetworkWrite("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1")
        && privateNetworkWrite("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1");
    if (!mapped || !privateNetworkLoopbackUp()) {
        std::fprintf(stderr, "the test's own network could not be set up: %s\n", std::strerror(errno));
        std::exit(1);
    }
    ::setenv(marker, "1", 1);
}

bool korvaneInPrivateNetwork()
{
    return std::getenv(marker) != nullptr;
}

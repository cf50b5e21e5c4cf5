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
#include <sys/wait.h>
#include <unistd.h>

namespace {

// "1" in a network of the test's own; "shared" where the test fell back to the machine's.
constexpr const char* marker = "KORVANE_TEST_PRIVATE_NETWORK";
// Test hook: "namespace" or "loopback" makes that step fail as a system that refuses it would.
constexpr const char* refuseHook = "KORVANE_TEST_REFUSE_PRIVATE_NETWORK";

enum class PrivateNetworkStep : int { made, noNamespace, noLoopback };

bool privateNetworkRefused(const char* step)
{
    const char* refused = std::getenv(refuseHook);
    if (refused == nullptr || std::strcmp(refused, step) != 0)
        return false;
    errno = EPERM;
    return true;
}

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
    if (privateNetworkRefused("loopback"))
        return false;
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
    const int error = errno;
    ::close(fd);
    errno = error;
    return up;
}

// Moves the calling process into a new user and network namespace, mapped to the same user and
// group, with loopback up. A failure after the move leaves the process where it cannot come back
// from, so only a process of its own for the purpose makes it.
PrivateNetworkStep privateNetworkMake(uid_t uid, gid_t gid)
{
    if (privateNetworkRefused("namespace") || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return PrivateNetworkStep::noNamespace;
    // The same user and group inside, so files, sockets' owners and processes read as before.
    const bool mapped = privateNetworkWrite("/proc/self/setgroups", "deny")
        && privateNetworkWrite("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1")
        && privateNetworkWrite("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1");
    return mapped && privateNetworkLoopbackUp() ? PrivateNetworkStep::made : PrivateNetworkStep::noLoopback;
}

struct PrivateNetworkResult {
    PrivateNetworkStep step = PrivateNetworkStep::noNamespace;
    int error = 0;
};

// Joins the namespaces of `maker`: the user namespace first, whose rights to join its network
// come with it. A process that joined the user namespace but not the network stays on the
// machine's network, as the same user.
bool privateNetworkJoin(pid_t maker, int* error)
{
    const std::string base = "/proc/" + std::to_string(maker) + "/ns/";
    const int user = ::open((base + "user").c_str(), O_RDONLY | O_CLOEXEC);
    const int net = ::open((base + "net").c_str(), O_RDONLY | O_CLOEXEC);
    const bool joined = user >= 0 && net >= 0 && ::setns(user, CLONE_NEWUSER) == 0 && ::setns(net, CLONE_NEWNET) == 0;
    *error = errno;
    if (user >= 0)
        ::close(user);
    if (net >= 0)
        ::close(net);
    return joined;
}

// The network is made in a child, which waits until this process has joined it or given up on
// it: a network whose loopback cannot be brought up leaves this process on the machine's network.
PrivateNetworkResult privateNetworkMakeAndJoin()
{
    int report[2];
    int release[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {PrivateNetworkStep::noNamespace, errno};
    if (::pipe2(release, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return {PrivateNetworkStep::noNamespace, error};
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t maker = ::fork();
    if (maker == 0) {
        ::close(report[0]);
        ::close(release[1]);
        PrivateNetworkResult made;
        made.step = privateNetworkMake(uid, gid);
        made.error = made.step == PrivateNetworkStep::made ? 0 : errno;
        if (::write(report[1], &made, sizeof made) != sizeof made)
            ::_exit(1);
        // Until the parent has joined or given up: its end closes either way.
        char ignored;
        while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    PrivateNetworkResult result{PrivateNetworkStep::noNamespace, errno};
    ::close(report[1]);
    ::close(release[0]);
    if (maker > 0) {
        ssize_t got;
        while ((got = ::read(report[0], &result, sizeof result)) < 0 && errno == EINTR) {
        }
        if (got != sizeof result)
            result = {PrivateNetworkStep::noNamespace, got < 0 ? errno : EIO};
        else if (result.step == PrivateNetworkStep::made && !privateNetworkJoin(maker, &result.error))
            result.step = PrivateNetworkStep::noNamespace;
    }
    ::close(report[0]);
    ::close(release[1]);
    if (maker > 0) {
        while (::waitpid(maker, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return result;
}

} // namespace

void korvaneUsePrivateNetwork()
{
    if (std::getenv(marker))
        return;
    const PrivateNetworkResult result = privateNetworkMakeAndJoin();
    if (result.step == PrivateNetworkStep::made) {
        ::setenv(marker, "1", 1);
        return;
    }
    std::fprintf(stderr,
                 "no network of its own for this test (%s: %s): it shares the machine's loopback addresses and "
                 "relies on the lock on its port\n",
                 result.step == PrivateNetworkStep::noLoopback ? "its loopback could not be brought up" : "no namespace",
                 std::strerror(result.error));
    ::setenv(marker, "shared", 1);
}

bool korvaneInPrivateNetwork()
{
    const char* value = std::getenv(marker);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

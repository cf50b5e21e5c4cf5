/*
 * Keeps small private files in folders that belong to the current user. Callers find a base folder
 * with dataHome() or configHome() and prepare a folder below it; writePrivateFile() creates no
 * folders itself, so the folder has to exist before the first write. Writing goes through an open
 * folder descriptor and a temporary file that is renamed at the end. Each descriptor is owned by a
 * Descriptor, so the exceptions thrown on failure leave none open.
 */
#include "StandinFiles.h"

#include "StandinText.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace standin {

namespace {

[[noreturn]] void failWith(const std::string& what, const std::string& path, int error)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // getpwuid_r puts the strings of `entry` into this buffer, so pw_dir is valid only while the
    // buffer lives; returning a std::string copies it in time.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    throw std::runtime_error("cannot find the home folder: HOME is not set");
}

std::string absoluteEnvironmentPath(const char* variable, const std::string& fallback)
{
    const char* value = std::getenv(variable);
    // Relative values are invalid for these variables and are ignored.
    if (value && value[0] == '/')
        return value;
    return homeFolder() + fallback;
}

// An owned file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void makeParents(const std::string& folder)
{
    // Each missing component is created with mode 700; existing ones are left as they are.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        // For "/a/b/c" this creates "/a" and then "/a/b". The last component has no slash after
        // it, so it is left to the caller.
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            failWith("cannot create the folder", part, errno);
    }
}

int openFolder(const std::string& folder)
{
    // O_NOFOLLOW refuses a symbolic link only at the last component; links among the parents are
    // still followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw std::runtime_error("refusing to use " + folder + ": it is a symbolic link or not a folder");
        failWith("cannot open the folder", folder, errno);
    }
    return fd;
}

} // namespace

std::string dataHome()
{
    return absoluteEnvironmentPath("XDG_DATA_HOME", "/.local/share");
}

std::string configHome()
{
    return absoluteEnvironmentPath("XDG_CONFIG_HOME", "/.config");
}

void preparePrivateFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        throw std::runtime_error("the folder " + folder + " is not an absolute path");
    // Trailing slashes must go before the folder is opened: with "/a/link/" the system would
    // resolve the link in spite of O_NOFOLLOW. A lone "/" stays as it is.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    makeParents(path);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        failWith("cannot create the folder", path, errno);
    // Owner and mode are read and changed through one descriptor, so both concern the same folder
    // even if the path is renamed or replaced meanwhile.
    const Descriptor fd(openFolder(path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        failWith("cannot inspect the folder", path, errno);
    if (info.st_uid != ::getuid())
        throw std::runtime_error("refusing to use " + path + ": it belongs to another user");
    // The mask covers the set-user-ID, set-group-ID and sticky bits too, so a folder with mode
    // 1700 is also brought back to 0700.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        failWith("cannot make the folder private:", path, errno);
}

void writePrivateFile(const std::string& folder, const std::string& name, std::string_view content)
{
    const std::string path = folder + "/" + name;
    const Descriptor dir(openFolder(folder));
    // The temporary file lies in the target folder because rename works only within one file
    // system. O_EXCL below makes a name that already exists an error instead of reusing that file.
    const std::string temporary = "." + name + "." + randomHex(6);
    {
        const Descriptor file(::openat(dir.get(), temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            failWith("cannot write", path, errno);
        std::size_t written = 0;
        // The umask can take bits away from the mode given to openat, so the mode is set again
        // explicitly.
        bool ok = ::fchmod(file.get(), 0600) == 0;
        while (ok && written < content.size()) {
            const ssize_t n = ::write(file.get(), content.data() + written, content.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            // A write may take only part of the content; the loop goes on from `written`. A result
            // of 0 counts as a failure, which keeps the loop from spinning.
            ok = n > 0;
            if (ok)
                written += static_cast<std::size_t>(n);
        }
        // The content is forced to disk before the rename, so that a crash does not leave the
        // final name pointing at an incomplete file.
        ok = ok && ::fsync(file.get()) == 0;
        if (!ok) {
            // unlinkat can change errno, so the error to report is saved first.
            const int error = errno;
            ::unlinkat(dir.get(), temporary.c_str(), 0);
            failWith("cannot write", path, error);
        }
    }
    // rename replaces a symbolic link at the final name instead of writing through it.
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        failWith("cannot replace", path, error);
    }
}

std::optional<std::string> readPrivateFile(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        // A missing folder gives ENOENT as well and so also reads as "no file". An existing empty
        // file gives an empty string instead.
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            throw std::runtime_error("refusing to read " + path + ": it is a symbolic link");
        failWith("cannot read", path, errno);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failWith("cannot read", path, errno);
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

} // namespace standin

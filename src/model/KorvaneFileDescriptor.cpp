#include "KorvaneFileDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

int korvaneMakePrivateFolders(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return 0;
    if (info.exists() || info.isSymLink())
        return ENOTDIR;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath()) {
        if (const int error = korvaneMakePrivateFolders(parent))
            return error;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

void KorvaneFileDescriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int KorvaneFileDescriptor::writeAll(QByteArrayView bytes) const
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
}

int KorvaneFileDescriptor::readAll(QByteArray& into, qsizetype limit) const
{
    char buffer[64 * 1024];
    qsizetype read = 0;
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count == 0)
            return 0;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        read += static_cast<qsizetype>(count);
        if (limit >= 0 && read > limit)
            return EFBIG;
        into.append(buffer, static_cast<qsizetype>(count));
    }
}

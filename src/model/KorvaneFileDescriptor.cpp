/*
 * Releases the owned descriptor and moves whole buffers through it, looping because one system
 * call may transfer only part of the data.
 */
#include "KorvaneFileDescriptor.h"

#include <cerrno>

#include <unistd.h>

void KorvaneFileDescriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Stops a second reset() or the destructor from closing a number the system may have reused.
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
        // Without this, a write making no progress would loop forever.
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
        // Checked before appending, so the chunk crossing the limit is dropped while earlier
        // chunks stay in `into`.
        if (limit >= 0 && read > limit)
            return EFBIG;
        into.append(buffer, static_cast<qsizetype>(count));
    }
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

// An open POSIX file descriptor that closes itself. Our private files are opened with the
// descriptor calls (O_NOFOLLOW, openat) so that a link planted in their place is never followed;
// this keeps those call sites free of manual close() bookkeeping.
class KorvaneFileDescriptor {
public:
    KorvaneFileDescriptor() = default;
    explicit KorvaneFileDescriptor(int fd) : m_fd(fd) { }
    ~KorvaneFileDescriptor() { reset(); }

    KorvaneFileDescriptor(KorvaneFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    KorvaneFileDescriptor& operator=(KorvaneFileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    KorvaneFileDescriptor(const KorvaneFileDescriptor&) = delete;
    KorvaneFileDescriptor& operator=(const KorvaneFileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes the descriptor. A failure to close is of no consequence for what we keep: every
    // write that matters has been checked (and synced where it must be) before.
    void reset();

    // Writes every byte, retrying interrupted writes. Gives 0, or the errno of the failure.
    int writeAll(QByteArrayView bytes) const;
    // Reads to the end of the file into `into` (appending), retrying interrupted reads.
    // Gives 0, or the errno of the failure. With a `limit` (0 or more), a file that holds more
    // bytes than that is not read to its end and gives EFBIG.
    int readAll(QByteArray& into, qsizetype limit = -1) const;

private:
    int m_fd = -1;
};

/*
 * Small POSIX helpers for whole-span I/O and descriptor ownership. writeAll and readAt loop until
 * the span is done and retry on EINTR, and UniqueFd closes its descriptor when it is destroyed, so
 * early returns and exceptions still close it.
 */
#include "platform/files.h"

#include <QDir>

#include <cerrno>
#include <unistd.h>

QString bareFilePath(const QString& name) {
    return QDir::current().absoluteFilePath(name);
}

bool writeAll(int fd, QByteArrayView bytes) {
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write moves on past only the bytes that went out: 10 bytes with n = 6 leaves 4
        // for the next write.
        p += n;
        left -= n;
    }
    return true;
}

bool readAt(int fd, qint64 offset, qsizetype size, QByteArray& out) {
    out.resize(size);
    qsizetype got = 0;
    bool ok = true;
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, static_cast<size_t>(size - got),
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // n == 0 is end of file, so what was read so far stands and the call succeeds; n < 0
            // is a read error.
            ok = n == 0;
            break;
        }
        got += n;
    }
    // Shrinks out to the bytes actually read: asking for 100 bytes 40 bytes before the end gives
    // 40.
    out.resize(got);
    return ok;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool UniqueFd::close() {
    // release() runs first, so the destructor never closes the same descriptor again.
    return ::close(release()) == 0;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

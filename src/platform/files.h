#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>

// Bare file names ("archive.ini", "Msg.wav", ...) resolve against the current directory.
QString bareFilePath(const QString& name);

// Writes all of bytes to fd, carrying on after short writes and interruptions; false on error
// (errno tells which).
bool writeAll(int fd, QByteArrayView bytes);

// Reads up to `size` bytes at `offset` into `out`, carrying on after short reads and
// interruptions; `out` holds what was read (less at the end of the file). False on a read
// error.
bool readAt(int fd, qint64 offset, qsizetype size, QByteArray& out);

// Owns a file descriptor and closes it when it goes.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes it now; whether the close succeeded (a delayed write error shows here).
    bool close();
    // Closes the one held, if any, and holds `fd` instead.
    void reset(int fd = -1);

private:
    int fd_;
};

#include "windows/archive_lines.h"

#include "platform/cp1251.h"
#include "platform/files.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

Piece pieceAt(QByteArrayView window, qint64 windowStart, qint64 size, qint64 pos,
              qint64 pieceBytes) {
    const qint64 k = pieceBytes;
    const qint64 windowEnd = windowStart + window.size();
    const auto byte = [&](qint64 at) { return window[at - windowStart]; };
    // Whether a line starts at q.
    const auto lineStartsAt = [&](qint64 q) {
        if (q == 0)
            return true;
        const char before = byte(q - 1);
        if (before == '\n')
            return true;
        return before == '\r' && (q == size || byte(q) != '\n');
    };

    pos = std::clamp<qint64>(pos, 0, size);
    if (pos == size) {
        if (size == 0 || lineStartsAt(size))
            return {size, size, -1};
        pos = size - 1;
    }
    // The start of pos's line, unless it lies before the window.
    qint64 lineStart = -1;
    for (qint64 q = pos; q >= windowStart; --q) {
        if (q == 0 || (q > windowStart && lineStartsAt(q))) {
            lineStart = q;
            break;
        }
        if (q == windowStart)
            break;
    }
    // Where its content ends (a line break or the end of the text), unless beyond the window.
    qint64 contentEnd = -1;
    for (qint64 i = lineStart >= 0 ? lineStart : windowStart; i < windowEnd; ++i) {
        if (isBreak(byte(i))) {
            contentEnd = i;
            break;
        }
    }
    if (contentEnd < 0 && windowEnd == size)
        contentEnd = size;
    qint64 lineNext = -1;
    if (contentEnd >= 0 && contentEnd < size)
        lineNext =
            contentEnd +
            (byte(contentEnd) == '\r' && contentEnd + 1 < size && byte(contentEnd + 1) == '\n' ? 2
                                                                                               : 1);

    // A long line is cut near each multiple m of k at least k past its start: after the last
    // space in the quarter piece before m, else at m.
    const auto cutNear = [&](qint64 m) -> qint64 {
        if (m <= 0 || m % k != 0 || (lineStart >= 0 && m < lineStart + k) ||
            (contentEnd >= 0 && m >= contentEnd))
            return -1;
        const qint64 from = std::max(m - k / 4, lineStart >= 0 ? lineStart : windowStart);
        for (qint64 i = m - 1; i >= from; --i)
            if (byte(i) == ' ')
                return i + 1;
        return m;
    };
    const qint64 m0 = pos / k * k;
    qint64 start = lineStart;
    for (qint64 m = m0 - k; m <= m0 + k; m += k)
        if (const qint64 cut = cutNear(m); cut >= 0 && cut <= pos)
            start = std::max(start, cut);
    qint64 end = contentEnd;
    for (qint64 m = (start / k + 1) * k; m <= start + 3 * k; m += k) {
        if (const qint64 cut = cutNear(m); cut > start) {
            if (end < 0 || cut < end)
                end = cut;
            break;
        }
    }
    return {start, end, end == contentEnd ? lineNext : end};
}

ArchiveSource::ArchiveSource(QString path) : path_(std::move(path)) {
    reopen();
}

ArchiveSource::~ArchiveSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

void ArchiveSource::setPath(QString path) {
    path_ = std::move(path);
    reopen();
}

void ArchiveSource::reopen() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = path_.isEmpty() ? -1 : ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    refresh();
}

void ArchiveSource::refresh() {
    // A file missing so far may have been created by the first entry.
    if (fd_ < 0 && !path_.isEmpty())
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    size_ = fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

QByteArray ArchiveSource::read(qint64 offset, qint64 count) const {
    offset = std::clamp<qint64>(offset, 0, size_);
    count = std::clamp<qint64>(count, 0, size_ - offset);
    QByteArray out;
    // What could be read; a read error shows as a shorter text.
    (void)readAt(fd_, offset, count, out);
    return out;
}

Piece ArchiveSource::pieceAt(qint64 pos) const {
    pos = std::clamp<qint64>(pos, 0, size_);
    const qint64 from = std::max<qint64>(0, pos - pieceReach());
    const QByteArray window = read(from, pos + pieceReach() - from);
    // A short read (a damaged disk) is shown as the end of the text.
    return ::pieceAt(window, from, std::min(size_, from + window.size()), pos);
}

QString shownText(QByteArrayView bytes) {
    QString text = fromCp1251(bytes);
    text.replace(QChar(u'\0'), QChar(kNulPlaceholder));
    return text;
}

QString plainText(QByteArrayView bytes) {
    QString out = shownText(bytes);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

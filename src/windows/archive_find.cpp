/*
 * Searches a file for text case-insensitively in code page 1251, on a worker thread. The text is
 * encoded in that page and folded through a 256-entry lower-case table. Each chunk of the file is
 * folded the same way and searched forwards or backwards with Boyer-Moore-Horspool, wrapping once
 * around the starting offset. ArchiveFinder runs one search at a time: start() cancels and joins
 * the previous search, which bumps search_. Results arrive through a queued finished() signal that
 * a search number gone stale suppresses.
 */
#include "windows/archive_find.h"

#include "platform/cp1251.h"
#include "platform/files.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace {

// Built once on first use. Each byte maps to its lower-case form when that form is one character
// that survives a round trip through the page; every other byte maps to itself.
const std::array<unsigned char, 256>& foldTable() {
    static const auto table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString lower = fromCp1251(QByteArrayView(&byte, 1)).toLower();
            const QByteArray back = toCp1251(lower);
            // Only letters whose lower case is in the page as well.
            const bool inPage = lower.size() == 1 && back.size() == 1 && fromCp1251(back) == lower;
            t[b] = static_cast<unsigned char>(inPage ? back[0] : byte);
        }
        return t;
    }();
    return table;
}

// Each read covers at most 4194304 bytes.
constexpr qint64 kChunk = qint64(4) << 20;

// The first or last match lying wholly within [lo, hi) of the file, read a chunk at a time.
qint64 matchWithin(int fd, qint64 lo, qint64 hi, QByteArrayView needle, FindDirection direction,
                   const std::atomic<bool>& cancelled) {
    const qint64 n = needle.size();
    QByteArray chunk;
    const auto& fold = foldTable();
    const bool older = direction == FindDirection::Older;
    // Older searches walk down from hi, newer ones up from lo.
    qint64 from = older ? hi : lo;
    // A range shorter than the needle, or a cancellation between chunks, returns -1.
    while (hi - lo >= n && !cancelled) {
        // For example, an older step from 10 MiB with lo at 0 reads the bytes from 6 MiB up to 10
        // MiB.
        const qint64 start = older ? std::max(lo, from - kChunk) : from;
        const qint64 end = older ? from : std::min(hi, from + kChunk);
        // A failed or short read ends the search with no match.
        if (end - start < n || !readAt(fd, start, end - start, chunk) ||
            chunk.size() != end - start)
            return -1;
        for (char& c : chunk)
            c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
        // In an older search, starting from the chunk's end finds the chunk's last match.
        const qint64 at = findIn(chunk, needle, older ? chunk.size() : 0, direction);
        if (at >= 0)
            return start + at;
        // Reaching the edge of the range without a match ends the search.
        if (older ? start == lo : end == hi)
            return -1;
        // Chunks overlap by all but one byte of the needle, so no match falls between them.
        from = older ? start + n - 1 : end - n + 1;
    }
    return -1;
}

} // namespace

// Folds one byte; the needle and the haystack must both go through this table for matches to line
// up.
unsigned char foldCp1251(unsigned char byte) {
    return foldTable()[byte];
}

// The needle passed to findIn or findInFile must already be folded this way.
QByteArray foldedCp1251(QByteArrayView bytes) {
    QByteArray out(bytes.size(), Qt::Uninitialized);
    std::transform(bytes.begin(), bytes.end(), out.begin(), [](char c) {
        return static_cast<char>(foldCp1251(static_cast<unsigned char>(c)));
    });
    return out;
}

// Offsets are positions in folded. An empty needle or one longer than the buffer gives -1. Newer
// finds the first match that starts at or after from.
qint64 findIn(QByteArrayView folded, QByteArrayView needle, qint64 from, FindDirection direction) {
    const qint64 n = needle.size();
    if (n == 0 || folded.size() < n)
        return -1;
    if (direction == FindDirection::Newer) {
        from = std::max<qint64>(from, 0);
        if (from > folded.size() - n)
            return -1;
        const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
        const auto it = std::search(folded.begin() + from, folded.end(), searcher);
        return it == folded.end() ? -1 : it - folded.begin();
    }
    // The last start before `from`: search backwards through the bytes that can hold it.
    const qint64 hi = std::min<qint64>(folded.size(), from - 1 + n);
    if (hi < n)
        return -1;
    // The haystack and the needle are both reversed, so the first reverse hit is the last forward
    // match.
    const auto rbegin = std::make_reverse_iterator(folded.begin() + hi);
    const auto rend = std::make_reverse_iterator(folded.begin());
    const std::boyer_moore_horspool_searcher searcher(std::make_reverse_iterator(needle.end()),
                                                      std::make_reverse_iterator(needle.begin()));
    const auto it = std::search(rbegin, rend, searcher);
    if (it == rend)
        return -1;
    // it.base() is one past the match's last byte in forward terms, so subtracting n gives the
    // match's start.
    return (it.base() - folded.begin()) - n;
}

FindResult findInFile(const QString& path, qint64 size, QByteArrayView foldedNeedle, qint64 from,
                      FindDirection direction, const std::atomic<bool>& cancelled) {
    // A failed open returns a default FindResult.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const qint64 n = foldedNeedle.size();
    // Clamping to the range 0 to size keeps both ranges below within the file.
    from = std::clamp<qint64>(from, 0, size);
    FindResult result;
    if (direction == FindDirection::Older) {
        // First searches matches that start before from, then wraps to the range from from to the
        // end of the file.
        result.offset =
            matchWithin(fd, 0, std::min(size, from - 1 + n), foldedNeedle, direction, cancelled);
        if (result.offset < 0) {
            result.wrapped = true;
            result.offset = matchWithin(fd, from, size, foldedNeedle, direction, cancelled);
        }
    } else {
        result.offset = matchWithin(fd, from, size, foldedNeedle, direction, cancelled);
        if (result.offset < 0) {
            result.wrapped = true;
            // A newer search that finds nothing after from wraps to matches that start before it.
            result.offset = matchWithin(fd, 0, std::min(size, from - 1 + n), foldedNeedle,
                                        direction, cancelled);
        }
    }
    ::close(fd);
    // wrapped is reported only together with a found match.
    if (result.offset < 0)
        result.wrapped = false;
    return result;
}

ArchiveFinder::ArchiveFinder(QObject* parent) : QObject(parent) {}

// Joins the worker before the members it uses are destroyed.
ArchiveFinder::~ArchiveFinder() {
    cancel();
}

// Sets the shared flag and waits for the thread. Bumping search_ makes any result already queued
// from that thread be ignored.
void ArchiveFinder::cancel() {
    if (cancelled_)
        *cancelled_ = true;
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    ++search_;
}

void ArchiveFinder::start(const QString& path, qint64 size, const QString& text, qint64 from,
                          FindDirection direction) {
    cancel();
    const QByteArray bytes = toCp1251(text);
    // A character the page has not got matches nothing ('?' stands for it).
    const qint64 length = bytes.size();
    // Empty text, or text that does not survive a round trip through the page, finishes at once
    // with -1. The signal is still queued, so it never arrives inside start(). length is the
    // encoded byte count.
    if (bytes.isEmpty() || fromCp1251(bytes) != text) {
        QMetaObject::invokeMethod(
            this, [this, length] { Q_EMIT finished(-1, length, false); }, Qt::QueuedConnection);
        return;
    }
    // Each search gets a new flag. The thread holds its own copy of the pointer, so the flag lives
    // as long as the thread needs it.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    running_ = true;
    const quint64 search = search_;
    // The needle is folded here and moved into the thread along with copies of the other
    // arguments.
    worker_ = std::thread([this, path, size, needle = foldedCp1251(bytes), from, direction,
                           cancelled = cancelled_, search] {
        const FindResult result = findInFile(path, size, needle, from, direction, *cancelled);
        // A cancelled search emits nothing.
        if (*cancelled)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, result, search, length = needle.size()] {
                // Compares against the number captured at start, which cancel() has since bumped
                // if another search began.
                if (search != search_)
                    return; // a newer search replaced it
                running_ = false;
                Q_EMIT finished(result.offset, length, result.wrapped);
            },
            Qt::QueuedConnection);
    });
}

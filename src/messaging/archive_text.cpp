/*
 * Builds archive entries and the bytes that append them, makes every line break CR LF, and turns
 * archive bytes into display text. LineBreakNormaliser works chunk by chunk. A CR at a chunk's end
 * is held in pendingCr_ until the next chunk or finish() decides it, so feed() calls must come in
 * file order and end with finish(). look() runs the same scan without output and only sets
 * changed(). viewText decodes CP1251 and makes each break one LF, and readingViewText also splits
 * lines longer than kViewLineLimit.
 */
#include "messaging/archive_text.h"

#include "platform/cp1251.h"

#include <utility>

QByteArray archiveEntry(QByteArrayView time, QByteArrayView sender, QByteArrayView text) {
    QByteArray entry;
    // The reserve is exact: ">> ", the space, CR LF, ten blanks of indentation and the closing CR
    // LF CR LF. For example, time "12:00", sender "Ann" and text "hi" give 3+5+1+3+2+10+2+4 = 30
    // bytes.
    entry.reserve(3 + time.size() + 1 + sender.size() + 2 + 10 + text.size() + 4);
    entry.append(">> ").append(time).append(' ').append(sender).append("\r\n");
    entry.append(10, ' ').append(text).append("\r\n\r\n");
    return entry;
}

QByteArray cutAtNul(QByteArrayView text) {
    const qsizetype nul = text.indexOf('\0');
    return (nul < 0 ? text : text.first(nul)).toByteArray();
}

namespace {

// The first CR or LF at or after `from`, or the size.
qsizetype nextBreak(QByteArrayView text, qsizetype from) {
    const char* begin = text.data();
    const char* p = begin + from;
    const char* end = begin + text.size();
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p - begin;
}

} // namespace

void LineBreakNormaliser::feed(QByteArrayView chunk, QByteArray* out) {
    qsizetype i = 0;
    const qsizetype n = chunk.size();
    while (i < n) {
        if (pendingCr_) {
            pendingCr_ = false;
            if (out)
                out->append("\r\n");
            // A CR followed by LF was already CR LF, so the LF is consumed and changed_ is left as
            // it was.
            if (chunk[i] == '\n') {
                ++i;
                continue;
            }
            changed_ = true; // a CR of its own
        }
        const qsizetype at = nextBreak(chunk, i);
        if (out)
            out->append(chunk.sliced(i, at - i));
        if (at == n)
            break;
        if (chunk[at] == '\r') {
            pendingCr_ = true;
        } else {
            if (out)
                out->append("\r\n");
            changed_ = true;
        }
        i = at + 1;
    }
}

void LineBreakNormaliser::feed(QByteArrayView chunk, QByteArray& out) {
    feed(chunk, &out);
}

void LineBreakNormaliser::look(QByteArrayView chunk) {
    feed(chunk, nullptr);
}

void LineBreakNormaliser::finish(QByteArray& out) {
    // A CR at the very end of the input had no LF after it, so it counts as a change.
    if (std::exchange(pendingCr_, false)) {
        out.append("\r\n");
        changed_ = true;
    }
}

QByteArray normaliseLineBreaks(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    LineBreakNormaliser normaliser;
    normaliser.feed(text, out);
    normaliser.finish(out);
    return out;
}

QByteArray appendedBytes(QByteArrayView tail, QByteArrayView entry) {
    QByteArray added;
    // An entry always starts a line. After a tail that ends mid-line a CR LF goes first; otherwise
    // one follows the entry. Everything from the first NUL on is dropped, that CR LF included.
    if (tail.isEmpty() || tail.back() == '\r' || tail.back() == '\n')
        added.append(entry).append("\r\n");
    else
        added.append("\r\n").append(entry);
    return cutAtNul(added);
}

QString viewText(QByteArrayView text) {
    QString out = fromCp1251(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString readingViewText(QByteArrayView text) {
    const QString lines = viewText(text);
    QString out;
    out.reserve(lines.size() + lines.size() / kViewLineLimit);
    qsizetype start = 0;
    const qsizetype n = lines.size();
    // The loop runs while start <= n, so empty text yields one empty line and a final LF is kept
    // as an empty last line.
    while (start <= n) {
        qsizetype end = lines.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = n;
        qsizetype pos = start;
        while (end - pos > kViewLineLimit) {
            // Only this piece is searched, so a line costs its length, not its square.
            const QStringView piece = QStringView(lines).sliced(pos, kViewLineLimit);
            const qsizetype space = piece.lastIndexOf(QLatin1Char(' '));
            // The space stays at the end of its piece; one near the piece's start (an entry's
            // indentation) would leave a piece of nothing but blanks.
            const qsizetype cut = pos + (space >= kViewLineLimit / 2 ? space + 1 : kViewLineLimit);
            out.append(QStringView(lines).sliced(pos, cut - pos)).append(QLatin1Char('\n'));
            pos = cut;
        }
        out.append(QStringView(lines).sliced(pos, end - pos));
        if (end < n)
            out.append(QLatin1Char('\n'));
        start = end + 1;
    }
    return out;
}

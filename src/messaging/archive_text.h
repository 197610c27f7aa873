#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The archive is one code page 1251 text with CR LF breaks; received entries are appended to
// its end. These are its text rules, kept small and pure: the file is the archive, the window
// only shows it.

// One entry: ">> " time " " sender CR LF, ten spaces, the text as received, CR LF CR LF.
QByteArray archiveEntry(QByteArrayView time, QByteArrayView sender, QByteArrayView text);

// The text up to its first NUL (the whole text when it holds none).
QByteArray cutAtNul(QByteArrayView text);

// Turns every CR not followed by LF and every LF not preceded by CR into CR LF, a piece at a
// time, so a file of any size goes through a small buffer.
class LineBreakNormaliser {
public:
    // Appends the normalised form of `chunk` to `out`. A CR at the chunk's end waits for the
    // next chunk to tell whether an LF follows.
    void feed(QByteArrayView chunk, QByteArray& out);
    // As feed, only telling whether anything would change.
    void look(QByteArrayView chunk);
    // The end of the text: a CR still waiting is a line break of its own.
    void finish(QByteArray& out);
    // Whether the output differs from the input so far.
    bool changed() const { return changed_; }

private:
    void feed(QByteArrayView chunk, QByteArray* out);

    bool pendingCr_ = false;
    bool changed_ = false;
};

// The whole text through a LineBreakNormaliser.
QByteArray normaliseLineBreaks(QByteArrayView text);

// The bytes the append rule adds for `entry` to an archive that ends with `tail` (its last
// bytes, or "" for an empty archive): the entry and CR LF when the archive is empty or ends
// with a line break, else CR LF and the entry; cut at a NUL either way. Any line break counts
// (CR or LF), since loading makes each one CR LF.
QByteArray appendedBytes(QByteArrayView tail, QByteArrayView entry);

// How a byte text is shown in a plain-text view: every CR LF, CR or LF one line break.
QString viewText(QByteArrayView text);

// Lines longer than this are shown in a read-only view in pieces of at most this length: the
// view's word wrap takes time that grows with the square of a line's length, so a single
// 1 MiB line would freeze the window for minutes.
inline constexpr qsizetype kViewLineLimit = 1000;

// As viewText, for read-only views: a longer line is broken after the last space in the second
// half of each piece of kViewLineLimit characters, or at the limit where that half has none.
// The bytes themselves are not changed; only their view.
QString readingViewText(QByteArrayView text);

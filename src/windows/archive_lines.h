#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The archive is shown straight from its file, a screenful at a time, so nothing in the view
// grows with the archive. A line of the file (ended by CR LF, CR or LF) is shown as one or
// more pieces: lines longer than a piece are cut, after a space where one is near, so that no
// layout ever handles more than 2 * kPieceBytes bytes. Where a piece starts is decided from
// the bytes around it alone, so any offset of the file can be shown without reading what
// comes before it.

inline constexpr qint64 kPieceBytes = 2048;

// One piece: its bytes [start, end) (line breaks excluded) and where the next piece starts,
// -1 after the last. A file that is empty or ends with a line break ends with an empty piece.
struct Piece {
    qint64 start = 0;
    qint64 end = 0;
    qint64 next = -1;
    bool operator==(const Piece&) const = default;
};

// How many bytes around an offset pieceAt needs to see, on either side.
inline constexpr qint64 pieceReach(qint64 pieceBytes = kPieceBytes) {
    return 3 * pieceBytes + 2;
}

// The piece that holds byte `pos` of a text of `size` bytes (pos == size: the last piece).
// `window` holds the text's bytes from offset `windowStart`, at least pieceReach() bytes on
// either side of pos where the text has them.
Piece pieceAt(QByteArrayView window, qint64 windowStart, qint64 size, qint64 pos,
              qint64 pieceBytes = kPieceBytes);

// Reads the archive file by offset. It keeps the file open, so appends show at once; after
// the file is replaced it is opened again (reopen()).
class ArchiveSource {
public:
    explicit ArchiveSource(QString path = {});
    ~ArchiveSource();
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    // Reads another file from now on.
    void setPath(QString path);
    // Opens the file again (it may have been replaced) and takes its size.
    void reopen();
    // Takes the size anew after the file grew.
    void refresh();
    qint64 size() const { return size_; }
    // Bytes [offset, offset + count) within the size taken last; fewer where it cannot read.
    QByteArray read(qint64 offset, qint64 count) const;
    // The piece that holds `pos`.
    Piece pieceAt(qint64 pos) const;

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};

// The bytes as the view shows them: each byte one character through the code page, a NUL as
// a visible placeholder; line breaks are left to the caller.
QString shownText(QByteArrayView bytes);
// The placeholder for a NUL.
inline constexpr char16_t kNulPlaceholder = u'\u2400';

// The bytes as text for copying or reading aloud: every CR LF, CR or LF one "\n", a NUL its
// placeholder.
QString plainText(QByteArrayView bytes);

#pragma once

#include "windows/archive_lines.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <map>
#include <memory>

class QTextLayout;

// A read-only view of the archive file that lays out only what is on screen: the scroll
// position is a byte offset of the file, so opening, scrolling and appending cost the same
// for any size of archive. Long lines wrap; text can be selected with the mouse (Shift+click
// extends it across screens) or the keyboard and copied. A NUL shows as a placeholder.
class ArchiveView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ArchiveView(QWidget* parent = nullptr);
    ~ArchiveView() override;

    // Shows the file at `path` from its end.
    void setFile(const QString& path);
    // The file grew at its end: a reader at the end follows it. A hidden view lays nothing
    // out for it until it is shown or asked where it stands.
    void fileGrew();
    // The file was replaced: open it again, keeping the place where it still exists.
    void fileReplaced();

    bool isReadOnly() const { return true; }
    qint64 size() const { return source_.size(); }
    // The file's bytes [from, to) as text (line breaks "\n", NUL placeholders).
    QString text(qint64 from, qint64 to) const;
    // The file's bytes [from, to).
    QByteArray rawBytes(qint64 from, qint64 to) const { return source_.read(from, to - from); }
    QString toPlainText() const { return text(0, size()); }
    // The text of the rows on screen, one row a line.
    QString visibleText() const;

    // Selection in byte offsets: from `anchor` to `position`.
    void setSelection(qint64 anchor, qint64 position);
    qint64 selectionStart() const { return std::min(anchor_, position_); }
    qint64 selectionEnd() const { return std::max(anchor_, position_); }
    qint64 cursorPosition() const { return position_; }
    bool hasSelection() const { return anchor_ != position_; }
    QString selectedText() const;
    void copy() const;
    void selectAll();

    // The offset of the first byte shown, and of the byte after the last one shown.
    qint64 topOffset() const;
    qint64 bottomOffset() const;
    bool isAtEnd() const;
    void scrollToStart();
    void scrollToEnd();
    // Scrolls so that `offset` is on screen, a third of the way down where it was not.
    void showOffset(qint64 offset);
    // Scrolls by whole rows, down for positive counts.
    void scrollRows(int rows);
    // The byte offset under a point of the viewport.
    qint64 offsetAt(QPoint point) const;
    // Where the character at `offset` is drawn in the viewport; empty when off screen.
    QRect characterRect(qint64 offset) const;
    // The bounds of the piece (shown line) that holds `offset`.
    Piece pieceAt(qint64 offset) const { return source_.pieceAt(offset); }

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // A place on screen: the row `row` of the piece starting at `piece`.
    struct Place {
        qint64 piece = 0;
        int row = 0;
        auto operator<=>(const Place&) const = default;
    };
    struct Laid {
        Piece piece;
        std::unique_ptr<QTextLayout> layout;
        int rows = 1;
    };

    const Laid& laid(qint64 pieceStart) const;
    // The same, for a piece already found.
    const Laid& laid(const Piece& piece) const;
    // The piece before the one starting at `start` (> 0), from the layouts kept where it is
    // there: finding it in the file reads a few KiB around it.
    Piece pieceBefore(qint64 start) const;
    void forgetLayouts();
    int rowHeight() const;
    int rowsOnScreen() const;
    int textWidth() const;
    Place endPlace() const;
    void setTop(Place place);
    void refreshEnd();
    // Catches up with growth seen while hidden. Only brings what is cached up to date, so the
    // const queries call it too.
    void settle();
    void settle() const { const_cast<ArchiveView*>(this)->settle(); }
    void syncScrollBar();
    void barValueChanged(int value);
    void barAction(int action);
    void moveSelectionTo(qint64 position, bool extend);
    void dragScroll();

    ArchiveSource source_;
    Place top_;
    Place end_;
    bool followEnd_ = true;
    bool endStale_ = false;
    qint64 anchor_ = 0;
    qint64 position_ = 0;
    qint64 unit_ = 1;
    int expectedBarValue_ = -1;
    bool syncing_ = false;
    int wheelRemainder_ = 0;
    QTimer dragTimer_;
    int dragDirection_ = 0;
    QPoint lastDragPoint_;
    mutable std::map<qint64, Laid> layouts_;
};

/*
 * Shows the archive file in a scroll area a screenful at a time: pieces from ArchiveSource are
 * laid out with QTextLayout and cached by their start offset. The screen's top is a Place (a piece
 * start and a row within its layout), and end_ is the top that shows the last rows of the file.
 * Scroll bar values are byte offsets divided by unit_, so files past the int range still fit the
 * bar. Growth noticed while hidden only marks the end stale; settle(), called first by each query
 * and by painting, recomputes it. The selection is a pair of byte offsets (anchor_, position_),
 * copied through plainText up to kCopyLimit and reported to accessibility tools.
 */
#include "windows/archive_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

// Pixels left of the text; the text width leaves this much on both sides.
constexpr int kMargin = 4;
// Layouts kept beyond the screen's, so scrolling back and forth lays nothing out again.
constexpr std::size_t kKeptLayouts = 256;
// More than this is never copied at once (the clipboard holds it as UTF-16 and more).
constexpr qint64 kCopyLimit = qint64(64) << 20;

} // namespace

ArchiveView::ArchiveView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Actions (steps, pages, jumps to either end) are turned into row scrolling in barAction; a
    // value change that no action explains, such as a drag, is read as an offset in
    // barValueChanged.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ArchiveView::barValueChanged);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &ArchiveView::barAction);
    // While a drag holds the pointer above or below the viewport, each tick scrolls one row.
    dragTimer_.setInterval(50);
    connect(&dragTimer_, &QTimer::timeout, this, &ArchiveView::dragScroll);
}

ArchiveView::~ArchiveView() = default;

void ArchiveView::setFile(const QString& path) {
    source_.setPath(path);
    // The caret starts at the end of the new file; fileReplaced clamps it again after reopening.
    anchor_ = position_ = source_.size();
    fileReplaced();
    scrollToEnd();
}

void ArchiveView::fileGrew() {
    const qint64 before = source_.size();
    source_.refresh();
    if (QAccessible::isActive() && source_.size() > before) {
        // Accessibility offsets are int, so the insert position is capped at INT_MAX; the text is
        // the newly appended bytes as shown.
        QAccessibleTextInsertEvent event(this, static_cast<int>(std::min<qint64>(before, INT_MAX)),
                                         shownText(source_.read(before, source_.size() - before)));
        QAccessible::updateAccessibility(&event);
    }
    // Only the last piece can have changed.
    if (!layouts_.empty())
        layouts_.erase(std::prev(layouts_.end()));
    // A hidden view does no layout now: endStale_ makes the next settle() (on show, paint or any
    // query) recompute the end.
    if (!isVisible()) {
        endStale_ = true;
        return;
    }
    refreshEnd();
}

// Lets every query see growth that arrived while the view was hidden.
void ArchiveView::settle() {
    if (endStale_)
        refreshEnd();
}

void ArchiveView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    settle();
}

qint64 ArchiveView::topOffset() const {
    settle();
    return top_.piece;
}

void ArchiveView::fileReplaced() {
    source_.reopen();
    forgetLayouts();
    anchor_ = std::min(anchor_, source_.size());
    position_ = std::min(position_, source_.size());
    // The old row may not exist in the new file, so the top keeps its byte offset, moved back to
    // the start of the piece that now holds it, row 0.
    top_ = {source_.pieceAt(top_.piece).start, 0};
    refreshEnd();
    Q_EMIT selectionChanged();
}

void ArchiveView::forgetLayouts() {
    layouts_.clear();
}

int ArchiveView::rowHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

int ArchiveView::rowsOnScreen() const {
    return std::max(1, viewport()->height() / rowHeight());
}

int ArchiveView::textWidth() const {
    return std::max(16, viewport()->width() - 2 * kMargin);
}

// On a miss the piece is computed from the file; if pieceStart is not a piece start, the piece
// holding it is returned and cached under its real start.
const ArchiveView::Laid& ArchiveView::laid(qint64 pieceStart) const {
    if (const auto it = layouts_.find(pieceStart); it != layouts_.end())
        return it->second;
    return laid(source_.pieceAt(pieceStart));
}

// Needs start > 0. A cached neighbour whose next equals start spares a file read; otherwise the
// piece holding byte start - 1 is computed.
Piece ArchiveView::pieceBefore(qint64 start) const {
    // Pieces follow each other without gaps: the one before ends where this one starts.
    if (auto it = layouts_.lower_bound(start); it != layouts_.begin()) {
        --it;
        if (it->second.piece.next == start)
            return it->second.piece;
    }
    return source_.pieceAt(start - 1);
}

const ArchiveView::Laid& ArchiveView::laid(const Piece& piece) const {
    const qint64 pieceStart = piece.start;
    if (const auto it = layouts_.find(pieceStart); it != layouts_.end())
        return it->second;
    // The cache holds at most kKeptLayouts; the entry evicted is the lowest or the highest start,
    // whichever is farther from the top of the screen.
    if (layouts_.size() >= kKeptLayouts) {
        // Keep those nearest the top of the screen.
        const auto far = std::abs(layouts_.begin()->first - top_.piece) >
                                 std::abs(std::prev(layouts_.end())->first - top_.piece)
                             ? layouts_.begin()
                             : std::prev(layouts_.end());
        layouts_.erase(far);
    }
    Laid l;
    l.piece = piece;
    const QByteArray bytes = source_.read(l.piece.start, l.piece.end - l.piece.start);
    const QString text = shownText(bytes);
    l.layout = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    // Wrapping at word boundaries, or anywhere when a word is wider than the view, turns one piece
    // into several rows.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l.layout->setTextOption(option);
    QList<QTextLayout::FormatRange> marks;
    // Each NUL placeholder is drawn in the palette's placeholder colour so it stands out from real
    // text.
    for (qsizetype i = text.indexOf(QChar(kNulPlaceholder)); i >= 0;
         i = text.indexOf(QChar(kNulPlaceholder), i + 1)) {
        QTextLayout::FormatRange mark;
        mark.start = static_cast<int>(i);
        mark.length = 1;
        mark.format.setForeground(palette().color(QPalette::PlaceholderText));
        marks.append(mark);
    }
    l.layout->setFormats(marks);
    const int height = rowHeight();
    l.layout->beginLayout();
    int rows = 0;
    // Every row takes the full text width and sits at a multiple of the fixed row height, so
    // scrolling by rows matches what is drawn.
    for (QTextLine line = l.layout->createLine(); line.isValid(); line = l.layout->createLine()) {
        line.setLineWidth(textWidth());
        line.setPosition(QPointF(0, rows * height));
        ++rows;
    }
    l.layout->endLayout();
    // An empty piece still takes one row.
    l.rows = std::max(1, rows);
    return layouts_.emplace(pieceStart, std::move(l)).first->second;
}

// Walks back from the last piece, taking rows until the screen is full. With 10 rows on screen, a
// last piece of 3 rows and one of 12 rows before it, 7 rows are still needed and the result is row
// 5 of the 12-row piece. If the whole file has fewer rows than the screen, the end is the start.
ArchiveView::Place ArchiveView::endPlace() const {
    int need = rowsOnScreen();
    Piece piece = source_.pieceAt(source_.size());
    for (;;) {
        const int rows = laid(piece).rows;
        if (rows >= need)
            return {piece.start, rows - need};
        need -= rows;
        if (piece.start == 0)
            return {0, 0};
        piece = pieceBefore(piece.start);
    }
}

void ArchiveView::refreshEnd() {
    endStale_ = false;
    end_ = endPlace();
    // Keeps bar values below INT_MAX / 2: a 3,000,000,000-byte file gives 3,000,000,000 /
    // 1,073,741,823 + 1 = 3, so offsets map to values up to 1,000,000,000; a file under
    // 1,073,741,823 bytes gives 1.
    unit_ = std::max<qint64>(1, source_.size() / (INT_MAX / 2) + 1);
    // A view following the end stays there as the file grows; a top past a new end (after a
    // shrink, resize or font change) is pulled back to it.
    if (followEnd_ || top_ > end_)
        top_ = end_;
    followEnd_ = top_ == end_;
    syncScrollBar();
    viewport()->update();
}

void ArchiveView::setTop(Place place) {
    top_ = std::min(place, end_);
    followEnd_ = top_ == end_;
    syncScrollBar();
    viewport()->update();
}

void ArchiveView::syncScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // The maximum is one value past the end piece's offset, so only the exact end place shows it;
    // other tops are capped just below. When everything fits on one screen the range is 0.
    const int maximum = end_ == Place{} ? 0 : static_cast<int>(end_.piece / unit_) + 1;
    const int value =
        top_ == end_ ? maximum : std::min(static_cast<int>(top_.piece / unit_), maximum - 1);
    // Keeps barValueChanged from treating these updates as the user's moves.
    syncing_ = true;
    bar->setRange(0, maximum);
    // A page is the bytes currently on screen, in bar units.
    bar->setPageStep(static_cast<int>(std::max<qint64>(1, (bottomOffset() - top_.piece) / unit_)));
    bar->setSingleStep(1);
    bar->setValue(value);
    syncing_ = false;
}

// Actions arrive before the slider applies its own step. The view scrolls by rows itself, then
// puts the slider where that left the bar, so the slider does not also add its step; the value is
// remembered so a change to it is not taken as a jump.
void ArchiveView::barAction(int action) {
    settle();
    expectedBarValue_ = -1;
    const int rows = rowsOnScreen();
    int by = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        by = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        by = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        by = std::max(1, rows - 1);
        break;
    case QAbstractSlider::SliderPageStepSub:
        by = -std::max(1, rows - 1);
        break;
    case QAbstractSlider::SliderToMinimum:
        scrollToStart();
        break;
    case QAbstractSlider::SliderToMaximum:
        scrollToEnd();
        break;
    default:
        // Dragging the slider ends up in barValueChanged.
        return; // a drag: the value says where
    }
    if (by != 0)
        scrollRows(by);
    expectedBarValue_ = verticalScrollBar()->value();
    verticalScrollBar()->setSliderPosition(expectedBarValue_);
}

void ArchiveView::barValueChanged(int value) {
    settle();
    if (syncing_ || std::exchange(expectedBarValue_, -1) == value)
        return;
    // The maximum means the end place; other values become offsets: with unit_ 3, value 100 shows
    // the piece holding byte 300 from its first row.
    if (value >= verticalScrollBar()->maximum())
        setTop(end_);
    else
        setTop({source_.pieceAt(qint64(value) * unit_).start, 0});
}

// Forward, rows past a piece's last row continue at the next piece, stopping at end_; backward, a
// step past row 0 goes to the previous piece with its row count as a row just past its last, and
// the loop takes the rest from there. From row 1 of a piece, -3 gives row 3 of a 5-row piece
// before it.
void ArchiveView::scrollRows(int rows) {
    settle();
    Place place = top_;
    while (rows > 0) {
        const Laid& l = laid(place.piece);
        if (place.row + rows < l.rows) {
            place.row += rows;
            break;
        }
        if (l.piece.next < 0 || place >= end_) {
            place = end_;
            break;
        }
        rows -= l.rows - place.row;
        place = {l.piece.next, 0};
    }
    while (rows < 0) {
        if (place.row + rows >= 0) {
            place.row += rows;
            break;
        }
        rows += place.row;
        // Offset 0 is the first piece, so going back ends at its first row.
        if (place.piece == 0) {
            place.row = 0;
            break;
        }
        const qint64 before = source_.pieceAt(place.piece - 1).start;
        place = {before, laid(before).rows};
    }
    setTop(place);
}

void ArchiveView::scrollToStart() {
    settle();
    setTop({});
}

void ArchiveView::scrollToEnd() {
    settle();
    setTop(end_);
}

bool ArchiveView::isAtEnd() const {
    settle();
    return top_ == end_;
}

// An offset already fully on screen moves nothing; otherwise its row goes to the top and the view
// scrolls back a third of a screen (10 rows of 30), leaving the offset about a third of the way
// down.
void ArchiveView::showOffset(qint64 offset) {
    settle();
    const QRect shown = characterRect(offset);
    if (shown.isValid() && shown.bottom() <= viewport()->height())
        return;
    const Laid& l = laid(source_.pieceAt(offset).start);
    const int index = static_cast<int>(
        std::clamp<qint64>(offset - l.piece.start, 0, l.piece.end - l.piece.start));
    const QTextLine line = l.layout->lineForTextPosition(index);
    // Set directly: the following scrollRows goes through setTop, which clamps to the end.
    top_ = {l.piece.start, line.isValid() ? line.lineNumber() : 0};
    followEnd_ = false;
    scrollRows(-rowsOnScreen() / 3);
}

// Counts rows piece by piece from the top until the screen is full; the result is where the next
// piece starts, or the file size after the last piece. It gives the bar's page step.
qint64 ArchiveView::bottomOffset() const {
    settle();
    int left = rowsOnScreen() - (laid(top_.piece).rows - top_.row);
    Piece piece = laid(top_.piece).piece;
    while (left > 0 && piece.next >= 0) {
        piece = laid(piece.next).piece;
        left -= laid(piece.start).rows;
    }
    return piece.next >= 0 ? piece.next : source_.size();
}

void ArchiveView::paintEvent(QPaintEvent*) {
    settle();
    QPainter painter(viewport());
    const int height = rowHeight();
    const qint64 selFrom = selectionStart();
    const qint64 selTo = selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    qint64 start = top_.piece;
    // The top piece may start above the viewport by the rows scrolled past in it.
    int y = -top_.row * height;
    while (y < viewport()->height()) {
        const Laid& l = laid(start);
        QList<QTextLayout::FormatRange> selections;
        // The selection is clipped to this piece's bytes; each byte is one character of the
        // layout, so byte differences are text indexes.
        if (selTo > selFrom && selFrom <= l.piece.end && selTo > l.piece.start) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(std::max<qint64>(0, selFrom - l.piece.start));
            range.length =
                static_cast<int>(std::min(selTo, l.piece.end) - l.piece.start - range.start);
            range.format = selected;
            if (range.length > 0)
                selections.append(range);
        }
        l.layout->draw(&painter, QPointF(kMargin, y), selections);
        // An offset at a cut, where a piece ends and the next starts with no break between, gets
        // its caret at the next piece's start, so only one caret is drawn.
        if (hasFocus() && !hasSelection() && position_ >= l.piece.start &&
            position_ <= l.piece.end && (position_ < l.piece.end || l.piece.next != l.piece.end))
            l.layout->drawCursor(&painter, QPointF(kMargin, y),
                                 static_cast<int>(position_ - l.piece.start));
        y += l.rows * height;
        if (l.piece.next < 0)
            break;
        start = l.piece.next;
    }
}

// The rows on screen as shown text, one string per row, with rows of one wrapped piece also
// separated by newlines.
QString ArchiveView::visibleText() const {
    settle();
    QStringList rows;
    int left = rowsOnScreen();
    Place place = top_;
    while (left > 0) {
        const Laid& l = laid(place.piece);
        for (int r = place.row; r < l.rows && left > 0; ++r, --left) {
            const QTextLine line = l.layout->lineAt(r);
            rows.append(l.layout->text().mid(line.textStart(), line.textLength()));
        }
        if (l.piece.next < 0)
            break;
        place = {l.piece.next, 0};
    }
    return rows.join(QLatin1Char('\n'));
}

qint64 ArchiveView::offsetAt(QPoint point) const {
    settle();
    const int height = rowHeight();
    // A point above the viewport counts as the top row.
    int row = std::max(0, point.y()) / height + top_.row;
    qint64 start = top_.piece;
    for (;;) {
        const Laid& l = laid(start);
        if (row < l.rows) {
            const QTextLine line = l.layout->lineAt(row);
            int index = line.xToCursor(point.x() - kMargin);
            // A wrapped row's end is the next row's start: stay on this row.
            if (row + 1 < l.rows && index >= line.textStart() + line.textLength())
                index = line.textStart() + line.textLength() - 1;
            return l.piece.start + std::max(0, index);
        }
        // Below the last piece the offset is the end of the file.
        if (l.piece.next < 0)
            return source_.size();
        row -= l.rows;
        start = l.piece.next;
    }
}

// The character's box on screen, or an invalid rect when the offset is not on screen or its row is
// above the viewport. An offset at a cut belongs to the earlier piece. The width is at least 1
// pixel.
QRect ArchiveView::characterRect(qint64 offset) const {
    settle();
    const int height = rowHeight();
    qint64 start = top_.piece;
    int y = -top_.row * height;
    while (y < viewport()->height()) {
        const Laid& l = laid(start);
        if (offset >= l.piece.start && offset <= l.piece.end) {
            const int index = static_cast<int>(offset - l.piece.start);
            const QTextLine line = l.layout->lineForTextPosition(index);
            if (!line.isValid())
                return {};
            const int x = static_cast<int>(line.cursorToX(index));
            const int next = static_cast<int>(line.cursorToX(index + 1));
            const int top = y + line.lineNumber() * height;
            if (top < 0)
                return {};
            return {kMargin + x, top, std::max(1, next - x), height};
        }
        y += l.rows * height;
        if (l.piece.next < 0)
            break;
        start = l.piece.next;
    }
    return {};
}

QString ArchiveView::text(qint64 from, qint64 to) const {
    return plainText(source_.read(from, to - from));
}

void ArchiveView::setSelection(qint64 anchor, qint64 position) {
    // Offsets are clamped to the file; accessibility events take them as int.
    anchor_ = std::clamp<qint64>(anchor, 0, source_.size());
    position_ = std::clamp<qint64>(position, 0, source_.size());
    viewport()->update();
    Q_EMIT selectionChanged();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, static_cast<int>(selectionStart()),
                                            static_cast<int>(selectionEnd()));
        event.setCursorPosition(static_cast<int>(position_));
        QAccessible::updateAccessibility(&event);
    }
}

QString ArchiveView::selectedText() const {
    // Copies at most kCopyLimit bytes from the start of the selection.
    return text(selectionStart(), std::min(selectionEnd(), selectionStart() + kCopyLimit));
}

void ArchiveView::copy() const {
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void ArchiveView::selectAll() {
    setSelection(0, source_.size());
}

void ArchiveView::moveSelectionTo(qint64 position, bool extend) {
    // Extending keeps the anchor; moving collapses the selection to the new position.
    setSelection(extend ? anchor_ : position, position);
    showOffset(position);
}

// Layouts depend on the width, so all are laid out again.
void ArchiveView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    forgetLayouts();
    // The top row of a piece may now be another: keep the piece.
    top_.row = 0;
    refreshEnd();
}

void ArchiveView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Layouts hold the font and the placeholder colour, so both changes need them laid out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        forgetLayouts();
        refreshEnd();
    }
}

void ArchiveView::wheelEvent(QWheelEvent* event) {
    // A notch is 120 units; smaller deltas from fine-grained wheels add up in the remainder. With
    // 3 lines per notch, a delta of 40 is one row and leaves 0; a delta of 20 waits for more.
    // Wheel up gives positive rows, which scroll back.
    wheelRemainder_ += event->angleDelta().y();
    const int lines = QApplication::wheelScrollLines();
    const int rows = wheelRemainder_ * lines / 120;
    if (rows != 0) {
        wheelRemainder_ -= rows * 120 / lines;
        scrollRows(-rows);
    }
    event->accept();
}

void ArchiveView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const qint64 at = offsetAt(event->position().toPoint());
    // Shift keeps the anchor and extends to the click.
    setSelection(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
}

void ArchiveView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    lastDragPoint_ = event->position().toPoint();
    const int y = lastDragPoint_.y();
    // -1 above the viewport, 1 below it, 0 inside; the timer then stops itself in dragScroll.
    dragDirection_ = y < 0 ? -1 : (y >= viewport()->height() ? 1 : 0);
    if (dragDirection_ != 0 && !dragTimer_.isActive())
        dragTimer_.start();
    setSelection(anchor_, offsetAt(lastDragPoint_));
}

void ArchiveView::dragScroll() {
    // The drag ends once the pointer is back inside or the button is up, even if no release event
    // came.
    if (dragDirection_ == 0 || !(QApplication::mouseButtons() & Qt::LeftButton)) {
        dragTimer_.stop();
        return;
    }
    scrollRows(dragDirection_);
    setSelection(anchor_, offsetAt(lastDragPoint_));
}

void ArchiveView::mouseReleaseEvent(QMouseEvent*) {
    dragTimer_.stop();
    dragDirection_ = 0;
    // Where the platform has a selection clipboard, a selection within kCopyLimit goes there on
    // release.
    if (hasSelection() && QApplication::clipboard()->supportsSelection() &&
        selectionEnd() - selectionStart() <= kCopyLimit)
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void ArchiveView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const qint64 at = offsetAt(event->position().toPoint());
    // Shown text has one character per byte, so text indexes are byte offsets from the piece
    // start; the word is the run of letters and digits around the click within its piece.
    const Piece piece = source_.pieceAt(at);
    const QString text = shownText(source_.read(piece.start, piece.end - piece.start));
    qsizetype from = at - piece.start;
    qsizetype to = from;
    while (from > 0 && text[from - 1].isLetterOrNumber())
        --from;
    while (to < text.size() && text[to].isLetterOrNumber())
        ++to;
    setSelection(piece.start + from, piece.start + to);
}

void ArchiveView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        setSelection(0, 0);
        scrollToStart();
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        setSelection(source_.size(), source_.size());
        scrollToEnd();
    } else if (event == QKeySequence::SelectStartOfDocument) {
        moveSelectionTo(0, true);
    } else if (event == QKeySequence::SelectEndOfDocument) {
        moveSelectionTo(source_.size(), true);
    } else if (event == QKeySequence::MoveToNextPage) {
        scrollRows(std::max(1, rowsOnScreen() - 1));
    } else if (event == QKeySequence::MoveToPreviousPage) {
        scrollRows(-std::max(1, rowsOnScreen() - 1));
    } else if (event == QKeySequence::MoveToNextLine) {
        scrollRows(1);
    } else if (event == QKeySequence::MoveToPreviousLine) {
        scrollRows(-1);
    } else if (event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar) {
        // At a piece end the caret goes to the next piece's start, past any line break bytes; at
        // the end of the last piece it stays.
        const Piece piece = source_.pieceAt(position_);
        const qint64 next =
            position_ < piece.end ? position_ + 1 : (piece.next >= 0 ? piece.next : position_);
        moveSelectionTo(next, event == QKeySequence::SelectNextChar);
    } else if (event == QKeySequence::MoveToPreviousChar ||
               event == QKeySequence::SelectPreviousChar) {
        const Piece piece = source_.pieceAt(position_);
        // At a piece start the caret goes to the previous piece's end, before its line break.
        const qint64 before = position_ > piece.start ? position_ - 1
                              : piece.start > 0       ? source_.pieceAt(piece.start - 1).end
                                                      : 0;
        moveSelectionTo(before, event == QKeySequence::SelectPreviousChar);
    } else if (event == QKeySequence::SelectNextLine || event == QKeySequence::SelectEndOfLine) {
        const Piece piece = source_.pieceAt(position_);
        // A "line" here is a piece: next line goes to the next piece's start, end of line to this
        // piece's end; the last piece has only its end.
        moveSelectionTo(event == QKeySequence::SelectEndOfLine || piece.next < 0 ? piece.end
                                                                                 : piece.next,
                        true);
    } else if (event == QKeySequence::SelectPreviousLine ||
               event == QKeySequence::SelectStartOfLine) {
        const Piece piece = source_.pieceAt(position_);
        // Inside a piece both go to its start; already at a start, previous line goes to the start
        // of the piece before.
        const qint64 to =
            event == QKeySequence::SelectStartOfLine || position_ > piece.start || piece.start == 0
                ? piece.start
                : source_.pieceAt(piece.start - 1).start;
        moveSelectionTo(to, true);
    } else {
        // Other keys go to the scroll area and are not accepted here.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ArchiveView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The shortcuts are only shown in the menu; keyPressEvent handles the keys themselves.
    QAction* copyAction = menu.addAction(QStringLiteral("Копировать"), this, &ArchiveView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("Выделить всё"), this, &ArchiveView::selectAll)
        ->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
    event->accept();
}

bool ArchiveView::viewportEvent(QEvent* event) {
    // The context menu is the view's own, not the window's system menu.
    if (event->type() == QEvent::ContextMenu) {
        contextMenuEvent(static_cast<QContextMenuEvent*>(event));
        // Returning true keeps the scroll area from handling the event again.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

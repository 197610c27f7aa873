/*
 * Exposes an ArchiveView to Qt accessibility as a read-only, multi-line text object whose
 * character offsets are the file's byte offsets. Every query goes straight to the view, and each
 * 64-bit offset coming back is squeezed into int by clamp. Line, sentence, paragraph and word
 * queries work inside the one shown line (piece) that holds the offset, and the before and after
 * queries are built from textAtOffset. installArchiveViewAccessibility registers the factory that
 * creates this interface, and its static initializer makes repeated calls register it only once.
 */
#include "windows/archive_view_accessible.h"

#include "windows/archive_view.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <climits>

namespace {

// Offsets are the file's byte offsets (one character each); a file beyond INT_MAX bytes is
// read up to there.
class ArchiveViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ArchiveViewAccessible(ArchiveView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // widget() is the view handed to the constructor, so this static_cast always holds.
    ArchiveView* view() const { return static_cast<ArchiveView*>(widget()); }

    // Only the text interface is served here; any other interface type is answered by the widget
    // base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Starts from the widget's own state and marks the text read-only, multi-line and selectable.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // There is at most one selection: index 0 while the view has one, otherwise both ends come
    // back as 0.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && view()->hasSelection()) {
            *start = clamp(view()->selectionStart());
            *end = clamp(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection onto the cursor, so the caret stays where it was.
    void removeSelection(int) override {
        view()->setSelection(view()->cursorPosition(), view()->cursorPosition());
    }
    // The index is ignored because only one selection exists; start becomes the anchor and end the
    // cursor.
    void setSelection(int, int start, int end) override { view()->setSelection(start, end); }
    int cursorPosition() const override { return clamp(view()->cursorPosition()); }
    // An equal anchor and position leave a caret and no selection.
    void setCursorPosition(int position) override { view()->setSelection(position, position); }

    using QAccessibleWidget::text;

    // The bytes themselves, line breaks included, so offsets stay byte offsets.
    QString text(int start, int end) const override {
        // Start is clamped into [0, count], a negative end means the end of the text, and to is
        // never below from; with count 100, start 10 and end 4 give an empty range.
        const qint64 from = std::clamp<qint64>(start, 0, characterCount());
        const qint64 to =
            std::clamp<qint64>(end < 0 ? characterCount() : end, from, characterCount());
        return shownText(view()->rawBytes(from, to));
    }

    // An empty text, or an offset outside [0, count], reports -1 for both ends. An offset equal to
    // count moves back to the last character, so a caret at the end still reports a unit.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        const int count = characterCount();
        *start = *end = -1;
        if (offset < 0 || offset > count || count == 0)
            return {};
        if (offset == count)
            offset = count - 1;
        if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = count;
            return text(0, count);
        }
        if (type == QAccessible::CharBoundary) {
            *start = offset;
            *end = offset + 1;
            return text(offset, offset + 1);
        }
        // Lines, sentences and paragraphs are read a shown line at a time.
        const Piece piece = view()->pieceAt(offset);
        // The last piece has a negative next, and then its end is the end of the text.
        qint64 from = piece.start;
        qint64 to = piece.next >= 0 ? piece.next : count;
        // Example: the piece "ab cd" starts at 100 and offset is 104. at is 4 and is not a
        // boundary, so wordStart is the previous boundary 3 and wordEnd the next boundary 5, which
        // yields 103 to 105, "cd". A -1 from the finder falls back to the line's own edges.
        if (type == QAccessible::WordBoundary) {
            const QString line = text(clamp(from), clamp(to));
            QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
            words.setPosition(static_cast<int>(offset - from));
            const qsizetype at = offset - from;
            qsizetype wordStart = words.isAtBoundary() ? at : words.toPreviousBoundary();
            // toPreviousBoundary moved the finder, so it is put back on the offset before looking
            // forward.
            words.setPosition(at);
            qsizetype wordEnd = words.toNextBoundary();
            if (wordStart < 0)
                wordStart = 0;
            if (wordEnd < 0)
                wordEnd = line.size();
            to = from + wordEnd;
            from += wordStart;
        }
        *start = clamp(from);
        *end = clamp(to);
        return text(*start, *end);
    }
    // Finds the unit at offset, then the unit holding the character just before its start; there
    // is none when that unit starts at 0 or the offset was refused (-1).
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        int s = 0;
        int e = 0;
        textAtOffset(offset, type, &s, &e);
        if (s <= 0) {
            *start = *end = -1;
            return {};
        }
        return textAtOffset(s - 1, type, start, end);
    }
    // Returns the unit that begins where the current one ends; there is none when the current one
    // reaches the end or the offset was refused.
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        int s = 0;
        int e = 0;
        textAtOffset(offset, type, &s, &e);
        if (e < 0 || e >= characterCount()) {
            *start = *end = -1;
            return {};
        }
        return textAtOffset(e, type, start, end);
    }

    // A file longer than INT_MAX bytes reports INT_MAX characters.
    int characterCount() const override { return clamp(view()->size()); }
    // The view gives viewport coordinates, which are moved to screen coordinates; an invalid
    // rectangle (off screen) becomes an empty one.
    QRect characterRect(int offset) const override {
        const QRect r = view()->characterRect(offset);
        if (!r.isValid())
            return {};
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return clamp(view()->offsetAt(view()->viewport()->mapFromGlobal(point)));
    }
    // Only the start is used: showOffset puts it on screen.
    void scrollToSubstring(int start, int) override { view()->showOffset(start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset + 1;
        return {};
    }

private:
    // Negative values become 0 and values past INT_MAX become INT_MAX.
    static int clamp(qint64 value) {
        return static_cast<int>(std::clamp<qint64>(value, 0, INT_MAX));
    }
};

// Answers only for widgets of class ArchiveView; returning nullptr lets Qt try the other installed
// factories.
QAccessibleInterface* archiveViewFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ArchiveView") && object && object->isWidgetType())
        return new ArchiveViewAccessible(static_cast<ArchiveView*>(object));
    return nullptr;
}

} // namespace

void installArchiveViewAccessibility() {
    // A function-local static is initialized only once, so the factory is installed on the first
    // call alone.
    static const bool installed = [] {
        QAccessible::installFactory(archiveViewFactory);
        return true;
    }();
    (void)installed;
}

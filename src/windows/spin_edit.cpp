/*
 * Implements a digits-only spin field whose only state, besides its bounds, is the line edit's
 * text; Value parses that text on every call. validate lets any run of digits stand, and
 * keyPressEvent refuses Enter and other printable keys before the base class sees them.
 * focusOutEvent is the only place an out-of-range number typed by the user is pulled back.
 * setValue and stepBy write clamped text and report the new value to accessibility.
 */
#include "windows/spin_edit.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <optional>

namespace {

bool allDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The number a text of digits stands for, saturated far beyond any bound; none when empty or
// not all digits.
std::optional<qint64> number(const QString& text) {
    if (text.isEmpty() || !allDigits(text))
        return std::nullopt;
    qint64 n = 0;
    for (QChar c : text) {
        n = n * 10 + (c.unicode() - '0');
        // The early return keeps very long texts from overflowing qint64: as soon as a prefix
        // passes ten to the twelfth, that prefix is the result.
        if (n > 1'000'000'000'000LL)
            return n;
    }
    return n;
}

} // namespace

TSpinEdit::TSpinEdit(int minimum, int maximum, QWidget* parent)
    : QAbstractSpinBox(parent), min_(minimum), max_(maximum) {
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    setAccelerated(false);
    lineEdit()->setText(QString::number(minimum));
}

int TSpinEdit::Value() const {
    const std::optional<qint64> n = number(text());
    if (!n)
        return min_;
    // A number too large for int is capped, e.g. the text "5000000000" gives 2147483647.
    return static_cast<int>(std::min<qint64>(*n, std::numeric_limits<int>::max()));
}

void TSpinEdit::setValue(int value) {
    lineEdit()->setText(QString::number(std::clamp(value, min_, max_)));
    QAccessibleValueChangeEvent changed(this, Value());
    QAccessible::updateAccessibility(&changed);
}

void TSpinEdit::stepBy(int steps) {
    // The sum is formed in qint64, so a value near the int limit plus a step cannot overflow
    // before it is clamped.
    setValue(static_cast<int>(std::clamp<qint64>(qint64(Value()) + steps, min_, max_)));
    selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (Value() < max_)
        enabled |= StepUpEnabled;
    if (Value() > min_)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State TSpinEdit::validate(QString& input, int&) const {
    // Whatever digits are typed stay as typed, in or out of bounds, empty included.
    return allDigits(input) ? QValidator::Acceptable : QValidator::Invalid;
}

// It does nothing, so the base class never rewrites an empty or out-of-range text.
void TSpinEdit::fixup(QString&) const {}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const QString typed = event->text();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
    if (enter || (printable && !allDigits(typed) &&
                  !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))) {
        event->accept();
        Q_EMIT refused();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    // An empty text gives no number and stays empty; with bounds 1 to 99, "0" becomes "1" and
    // "250" becomes "99".
    if (const std::optional<qint64> n = number(text()); n && (*n < min_ || *n > max_))
        setValue(*n < min_ ? min_ : max_);
    QAbstractSpinBox::focusOutEvent(event);
}

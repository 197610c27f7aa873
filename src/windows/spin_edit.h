#pragma once

#include <QAbstractSpinBox>

// A whole-number field with arrows that keeps the text the user typed: only digits go in
// (anything else printable, and Enter, is refused with refused()); its value is the number
// shown, an empty or unreadable text counting as the minimum; leaving the field pulls a number
// outside the bounds to the nearer bound and leaves an empty text empty; the arrows stop at the
// bounds.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    // Read by assistive technology as the spin box's value and range.
    Q_PROPERTY(int value READ Value WRITE setValue)
    Q_PROPERTY(int minimum READ MinValue CONSTANT)
    Q_PROPERTY(int maximum READ MaxValue CONSTANT)
public:
    TSpinEdit(int minimum, int maximum, QWidget* parent);

    int Value() const;
    void setValue(int value);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

Q_SIGNALS:
    // A key the field does not take; the window beeps.
    void refused();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int min_;
    int max_;
};

// A spin box over whole numbers that lets any typed number through.
//
// Unlike QSpinBox it does not refuse out-of-range numbers while the user
// types: every edit reports a change, and the page decides what to do with
// the number. Text that is not a whole number reads as the minimum. Writing
// a value clamps it and reports a change only when the shown text changes.
#pragma once

#include <QAbstractSpinBox>
#include <QColor>

class WholeNumberSpinBox : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit WholeNumberSpinBox(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    // The typed number, in range or not; the minimum for anything else.
    int value() const;
    void setValue(int value);

    // Replaces the text as one edit by the user would (a paste, say).
    void setText(const QString& text);

    void setMaxLength(int length);
    // A refused number is shown in red (a red readable on the palette).
    void setRefused(bool refused);
    bool isRefused() const { return refused_; }
    QColor textColor() const;

    // The line edit inside, for what reads its text.
    QLineEdit* editor() const { return lineEdit(); }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    int clamp(long long v) const;

    void applyTextColour();

    int minimum_ = 0;
    int maximum_ = 99;
    bool refused_ = false;
};

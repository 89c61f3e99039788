#include "widgets/wholenumberspinbox.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

WholeNumberSpinBox::WholeNumberSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setAccelerated(true);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        // The arrows' enabled state follows the number.
        update();
        emit changed();
    });
}

void WholeNumberSpinBox::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
}

int WholeNumberSpinBox::value() const
{
    const QString t = text();
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    // toInt() takes blanks around the digits; a whole number here has none.
    if (!ok || t.isEmpty() || t.front().isSpace() || t.back().isSpace())
        return minimum_;
    return v;
}

int WholeNumberSpinBox::clamp(long long v) const
{
    return static_cast<int>(std::clamp<long long>(v, minimum_, maximum_));
}

void WholeNumberSpinBox::setValue(int v)
{
    const QString shown = QString::number(clamp(v));
    if (shown != text())
        lineEdit()->setText(shown);
}

void WholeNumberSpinBox::setText(const QString& text)
{
    lineEdit()->setText(text);
}

void WholeNumberSpinBox::setMaxLength(int length)
{
    lineEdit()->setMaxLength(length);
}

void WholeNumberSpinBox::setTextColor(const QColor& color)
{
    QPalette p = lineEdit()->palette();
    p.setColor(QPalette::Text, color.isValid() ? color : palette().color(QPalette::Text));
    lineEdit()->setPalette(p);
}

QColor WholeNumberSpinBox::textColor() const
{
    return lineEdit()->palette().color(QPalette::Text);
}

void WholeNumberSpinBox::stepBy(int steps)
{
    long long next = static_cast<long long>(value()) + steps;
    if (wrapping()) {
        if (next > maximum_)
            next = minimum_;
        else if (next < minimum_)
            next = maximum_;
    }
    setValue(clamp(next));
    selectAll();
}

QAbstractSpinBox::StepEnabled WholeNumberSpinBox::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (wrapping())
        return StepUpEnabled | StepDownEnabled;
    const int v = value();
    StepEnabled e = StepNone;
    if (v < maximum_)
        e |= StepUpEnabled;
    if (v > minimum_)
        e |= StepDownEnabled;
    return e;
}

QValidator::State WholeNumberSpinBox::validate(QString& input, int& /*pos*/) const
{
    // Digits with an optional sign, nothing else: letters and blanks never
    // get in, while any number does, in range or not.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]*$"));
    return wholeNumber.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

void WholeNumberSpinBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // Leaving the box puts what it reads back into range and into view,
    // so an empty or out-of-range box never stays behind.
    const int v = value();
    if (QString::number(clamp(v)) != text())
        lineEdit()->setText(QString::number(clamp(v)));
}

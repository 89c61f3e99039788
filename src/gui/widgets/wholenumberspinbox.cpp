#include "gui/widgets/wholenumberspinbox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/model/controls.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/colours.h"

WholeNumberSpinBox::WholeNumberSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setAccelerated(true);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        // The arrows' enabled state follows the number.
        update();
        announceValueChange(this, value());
        emit changed();
    });
}

void WholeNumberSpinBox::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
}

namespace {

std::optional<int> wholeNumber(const QString& text)
{
    return vennaro::parseWholeNumber(text.toStdString());
}

}  // namespace

int WholeNumberSpinBox::value() const
{
    return wholeNumber(text()).value_or(minimum_);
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

void WholeNumberSpinBox::setRefused(bool refused)
{
    if (refused == refused_)
        return;
    refused_ = refused;
    applyTextColour();
}

void WholeNumberSpinBox::applyTextColour()
{
    lineEdit()->setPalette(colours::withRefusedText(lineEdit()->palette(), palette(), refused_));
}

void WholeNumberSpinBox::changeEvent(QEvent* event)
{
    QAbstractSpinBox::changeEvent(event);
    // A new palette (a dark desktop, say) brings its own readable red.
    if (event->type() == QEvent::PaletteChange)
        applyTextColour();
}

bool WholeNumberSpinBox::event(QEvent* event)
{
    // Ctrl+C with nothing selected is the page's (it copies the report),
    // not the editor's.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) &&
        !lineEdit()->hasSelectedText()) {
        event->ignore();
        return true;
    }
    return QAbstractSpinBox::event(event);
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
    // A number stays as the user typed it, in range or not: the page has
    // already decided about it (a warning box taking the focus must not
    // slip a clamped value in first). Only text that is no number at all
    // ("", "-") is tidied to what it read as, the minimum.
    if (!wholeNumber(text()))
        lineEdit()->setText(QString::number(minimum_));
}

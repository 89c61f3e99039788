/*
 * Shows a refused number in a warning colour derived from the widget's own palette, so the colour
 * is worked out again when that palette changes.
 */
#include "gui/widgets/sizespinbox.h"

#include <QEvent>
#include <QLineEdit>

#include "gui/widgets/colours.h"

SizeSpinBox::SizeSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {}

void SizeSpinBox::setRefused(bool refused, const QString& why)
{
    const QString description = refused ? why : QString();
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
    // The description is renewed before this return, since the reason can change while the number
    // stays refused.
    if (refused == refused_)
        return;
    refused_ = refused;
    lineEdit()->setPalette(colours::withRefusedText(lineEdit()->palette(), palette(), refused_));
}

QColor SizeSpinBox::textColor() const
{
    return lineEdit()->palette().color(QPalette::Text);
}

void SizeSpinBox::changeEvent(QEvent* event)
{
    QDoubleSpinBox::changeEvent(event);
    // A new palette (a dark desktop, say) brings its own readable red.
    if (event->type() == QEvent::PaletteChange)
        lineEdit()->setPalette(colours::withRefusedText(lineEdit()->palette(), palette(), refused_));
}

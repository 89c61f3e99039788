#include "app/look.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

void applyLook(QApplication& app)
{
    // One style everywhere, so the fixed layout looks the same on every desktop.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // A compact sans that fits the fixed boxes.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    app.setFont(font);

    app.setStyleSheet(QStringLiteral(
        // Group captions sit in the frame line, so the fixed layout has room inside.
        "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 7px;"
        " padding: 0 2px; }"));
}

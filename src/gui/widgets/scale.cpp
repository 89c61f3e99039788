#include "gui/widgets/scale.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace scale {

namespace {

double current = 1.0;
QFont layoutFont_;
bool haveLayoutFont = false;

// The size the layout is drawn for: the usual 9 pt desktop font.
constexpr double kLayoutPoints = 9.0;

QSize scaledSize(const QSize& s)
{
    const auto one = [](int v) {
        return v >= QWIDGETSIZE_MAX ? v : px(v);
    };
    return {one(s.width()), one(s.height())};
}

// The width a caption needs; 0 for widgets that fit their text themselves.
int textWidth(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->wordWrap() && l->inherits("QLabel") &&
                                                          !l->inherits("ResultLabel") && l->textFormat() != Qt::RichText)
        return l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->margin();
    if (qobject_cast<const QRadioButton*>(w) || qobject_cast<const QCheckBox*>(w))
        return w->sizeHint().width();
    return 0;
}

}  // namespace

double factor()
{
    return current;
}

void setFactor(double f)
{
    current = std::max(1.0, f);
}

int px(int pixels)
{
    return static_cast<int>(std::lround(pixels * current));
}

double forDesktopFont(const QFont& desktopFont, double logicalDpi)
{
    double points = desktopFont.pointSizeF();
    if (points <= 0 && desktopFont.pixelSize() > 0)
        points = desktopFont.pixelSize() * 72.0 / (logicalDpi > 0 ? logicalDpi : 96.0);
    if (points <= kLayoutPoints)
        return 1.0;
    // In steps of 1/8, so that pixel positions stay regular.
    return std::ceil(points / kLayoutPoints * 8) / 8;
}

void scaleChildren(QWidget* root)
{
    if (current == 1.0)
        return;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow())
            continue;
        // Fixed sizes first, or they would hold the new geometry back.
        const QSize min = w->minimumSize(), max = w->maximumSize();
        if (max != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
            w->setMaximumSize(scaledSize(max));
        if (!min.isEmpty())
            w->setMinimumSize(scaledSize(min));
        const QRect g = w->geometry();
        w->setGeometry(px(g.x()), px(g.y()), px(g.width()), px(g.height()));
        // Fonts do not grow quite in proportion: a caption a pixel too wide
        // for its scaled room gets that pixel rather than being cut.
        const int needed = textWidth(w);
        if (needed > w->width())
            w->resize(needed, w->height());
    }
}

}  // namespace scale

namespace scale {

void setLayoutFont(const QFont& font)
{
    layoutFont_ = font;
    haveLayoutFont = true;
}

QFont layoutFont()
{
    return haveLayoutFont ? layoutFont_ : QApplication::font();
}

}  // namespace scale

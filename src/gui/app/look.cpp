#include "gui/app/look.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QStyleOptionGroupBox>

#include <algorithm>

#include "gui/widgets/colours.h"
#include "gui/widgets/scale.h"

namespace {

// Fusion, with group captions sitting in the frame line rather than above
// it, so the fixed layout keeps its room inside the boxes.
class VennaroStyle : public QProxyStyle {
public:
    VennaroStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const int textHeight = box->fontMetrics.height();
        const QRect r = box->rect;
        switch (sub) {
        case SC_GroupBoxFrame:
            return r.adjusted(0, textHeight / 2, 0, 0);
        case SC_GroupBoxLabel:
            return QRect(r.left() + 7, r.top(), box->fontMetrics.horizontalAdvance(box->text) + 4, textHeight);
        case SC_GroupBoxContents:
            return r.adjusted(1, textHeight, -1, -1);
        default:
            return QRect();
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        // The controls' own parts grow with a larger desktop font.
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
        case PM_ScrollBarExtent:
        case PM_ScrollBarSliderMin:
        case PM_SmallIconSize:
        case PM_ButtonIconSize:
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return scale::px(base);
        default:
            return base;
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool indicator = element == PE_IndicatorRadioButton || element == PE_IndicatorCheckBox;
        if (!indicator || !(option->state & State_Enabled))
            return;
        // Fusion outlines radio buttons and check boxes in a shade of the
        // window barely apart from it on a dark desktop (1.2:1); a line a
        // mark can be seen by (3:1, a little more for what smoothing takes
        // off a circle) is drawn over it, in the highlight where Fusion
        // shows the keyboard focus.
        const QColor window = option->palette.color(QPalette::Window);
        const bool focus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        const QColor line = colours::readable(focus ? option->palette.color(QPalette::Highlight) : window.darker(150),
                                              window, colours::kMark * 1.15);
        painter->save();
        painter->setBrush(Qt::NoBrush);
        if (element == PE_IndicatorCheckBox) {
            painter->setPen(line);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        } else {
            // A little more than a pixel, so the smoothed circle reaches
            // its colour where it is steepest.
            const double width = 1.25 * scale::factor();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(line, width));
            const QRectF r(option->rect);
            const double radius = (std::min(r.width(), r.height()) - width) / 2;
            painter->drawEllipse(r.center(), radius, radius);
        }
        painter->restore();
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (control == CC_ScrollBar) {
            // Fusion shows no focus on a scroll bar; the bitrate bar takes keys, so it must.
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            if (option->state & State_HasFocus) {
                QStyleOptionFocusRect focus;
                focus.QStyleOption::operator=(*option);
                focus.state |= State_KeyboardFocusChange;
                focus.rect = option->rect.adjusted(1, 1, -1, -1);
                proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
            return;
        }
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || !box) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipRegion(QRegion(box->rect).subtracted(label));
        painter->setPen(box->palette.color(QPalette::Mid));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->restore();
        proxy()->drawItemText(painter, label.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, box->palette,
                              box->state & State_Enabled, box->text, QPalette::WindowText);
    }
};

}  // namespace

void applyLook(QApplication& app)
{
    // A desktop font larger than the layout's scales the whole window.
    const QScreen* screen = QGuiApplication::primaryScreen();
    scale::setFactor(scale::forDesktopFont(app.font(), screen ? screen->logicalDotsPerInch() : 96.0));

    // One style everywhere, so the fixed layout looks the same on every desktop.
    app.setStyle(new VennaroStyle);

    // A compact sans that fits the fixed boxes. A wider stand-in is drawn a
    // pixel smaller, so no caption is cut.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    const QString family = QFontInfo(font).family();
    if (family != QLatin1String("Liberation Sans") && family != QLatin1String("Arial"))
        font.setPixelSize(10);
    // Captions are measured in this font; everything is drawn at the window's scale.
    scale::setLayoutFont(font);
    font.setPixelSize(scale::px(font.pixelSize()));
    app.setFont(font);
}

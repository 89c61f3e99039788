/*
 * Shows an application's tool tips in a balloon window of its own. While active, the filter on
 * qApp takes a ToolTip event, has showAt() measure, place and mask the window, and remembers the
 * widget the hint belongs to. Painting and masking both build on outline(), which depends on the
 * body size showAt() stored. Leaving that widget, a click, a key, the wheel, a deactivated window
 * or the timer closes the balloon, and the next hint then gets a new one.
 */
#include "gui/widgets/balloonhints.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimerEvent>

namespace {

constexpr int kArrowHeight = 12;
constexpr int kArrowInset = 14;     // the arrow's tip sits this far in from the left
constexpr qreal kCornerRadius = 9;  // a rounded corner of 18 across
constexpr int kShadow = 4;
constexpr int kPadding = 8;
constexpr int kShowMilliseconds = 10000;

}  // namespace

Balloon::Balloon(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setObjectName("Balloon");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // close() thus also deletes the balloon, which is why its holder keeps a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
}

QPainterPath Balloon::outline(const QPointF& offset) const
{
    QPainterPath body;
    // The half pixel centres the 1-pixel pen on whole pixels: a 100x40 body is outlined from (0.5,
    // 12.5) to (99.5, 51.5).
    body.addRoundedRect(QRectF(offset + QPointF(0.5, kArrowHeight + 0.5), QSizeF(body_) - QSizeF(1, 1)), kCornerRadius,
                        kCornerRadius);
    QPainterPath arrow;
    arrow.moveTo(offset + QPointF(kArrowInset, 0.5));
    // The base lies one pixel inside the body, so united() merges the two without a line between
    // them.
    arrow.lineTo(offset + QPointF(kArrowInset + 14, kArrowHeight + 1.5));
    arrow.lineTo(offset + QPointF(kArrowInset + 2, kArrowHeight + 1.5));
    arrow.closeSubpath();
    return body.united(arrow);
}

void Balloon::showAt(const QPoint& tip, const QString& text)
{
    text_ = text;
    const QFontMetrics fm(font());
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    // Two lines, the wider 100 pixels, at a spacing of 15 give a body of 116x46 and a window of
    // 120x62.
    body_ = QSize(width + 2 * kPadding, static_cast<int>(lines.size()) * fm.lineSpacing() + 2 * kPadding);
    const QSize whole(body_.width() + kShadow, body_.height() + kArrowHeight + kShadow);
    resize(whole);

    // Down and to the right of the mouse, kept on the screen.
    QPoint topLeft = tip - QPoint(kArrowInset, 0);
    if (const QScreen* screen = QGuiApplication::screenAt(tip)) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps clamp's upper bound from falling below its lower one: a balloon
        // wider than the screen starts at the left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - whole.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - whole.height())));
    }
    move(topLeft);

    // Without a compositor a window cannot be see-through: cut it to shape.
    QPainterPath shape = outline({0, 0}).united(outline({kShadow, kShadow}));
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    show();
    raise();
    update();
}

void Balloon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow goes first, so the body leaves only its right and lower edges showing.
    p.fillPath(outline({kShadow, kShadow}), QColor(128, 128, 128));
    const QPainterPath shape = outline({0, 0});
    p.fillPath(shape, palette().color(QPalette::ToolTipBase));
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(shape);
    p.setPen(palette().color(QPalette::ToolTipText));
    p.drawText(QRect(QPoint(kPadding, kArrowHeight + kPadding), body_ - QSize(2 * kPadding, 2 * kPadding)),
               Qt::AlignLeft | Qt::AlignTop, text_);
}

BalloonHints::BalloonHints(QObject* parent) : QObject(parent) {}

BalloonHints::~BalloonHints()
{
    // setActive() leaves a showing balloon alone, and that has no parent to delete it, so hide()
    // must follow.
    setActive(false);
    hide();
}

void BalloonHints::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void BalloonHints::hide()
{
    expiry_.stop();
    if (balloon_)
        balloon_->close();
    // Deletion comes later, so the pointer is dropped now to keep the next hint from reusing a
    // closed balloon.
    balloon_ = nullptr;
    owner_ = nullptr;
}

void BalloonHints::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == expiry_.timerId())
        hide();
}

bool BalloonHints::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->toolTip().isEmpty())
            break;
        const auto* help = static_cast<QHelpEvent*>(event);
        if (!balloon_)
            balloon_ = new Balloon;
        // Set before showAt(), which measures the text in this font.
        balloon_->setFont(QApplication::font("QTipLabel"));
        balloon_->showAt(help->globalPos() + QPoint(2, 16), widget->toolTip());
        owner_ = widget;
        // Restarts the full ten seconds for each new hint.
        expiry_.start(kShowMilliseconds, this);
        return true;
    }
    case QEvent::Leave:
        if (watched == owner_)
            hide();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
        // The event still goes on to its widget; only a shown hint is swallowed.
        if (balloon_)
            hide();
        break;
    default:
        break;
    }
    return false;
}

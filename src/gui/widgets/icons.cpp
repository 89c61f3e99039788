/*
 * Paints the program's pictures from vector shapes instead of loading image files. icon() hands
 * out one shared QIcon per Kind, backed by an engine that maps the 32x32 grid onto the rectangle
 * asked for and lets draw() choose the shapes. Within a picture the order of calls matters: later
 * shapes cover earlier ones, and the pen and brush stay as set until they are changed.
 */
#include "gui/widgets/icons.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "gui/widgets/colours.h"

namespace icons {

namespace {

// Every picture is drawn on a 32x32 grid and scaled by the painter.
void draw(Kind kind, QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 48);
    // Pen widths are in grid units too and scale with the picture: 1.2 becomes 2.4 pixels at
    // 64x64.
    QPen outline(ink, 1.2);
    p.setPen(outline);

    // There is no default, so a Kind without a case of its own would paint nothing.
    switch (kind) {
    case Kind::Codec: {
        p.setBrush(QColor(52, 52, 60));
        p.drawRoundedRect(QRectF(3, 6, 26, 20), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(235, 235, 225));
        // Five holes 3 wide start at x = 5, 10, 15, 20 and 25; both rows stay 2 units off the
        // strip's long edges.
        for (int i = 0; i < 5; ++i) {
            p.drawRect(QRectF(5 + i * 5, 8, 3, 2.5));
            p.drawRect(QRectF(5 + i * 5, 21.5, 3, 2.5));
        }
        // Gradient points are grid positions, not relative to a shape, so both frames get the same
        // shading from y = 12 to 20.
        QLinearGradient sky(0, 12, 0, 20);
        sky.setColorAt(0, QColor(120, 190, 240));
        sky.setColorAt(1, QColor(40, 120, 200));
        p.setBrush(sky);
        p.drawRect(QRectF(6, 12, 9, 8));
        p.drawRect(QRectF(17, 12, 9, 8));
        break;
    }
    case Kind::Encode: {
        // A disc at the back right, a strip of film in front, an arrow between.
        QConicalGradient shine(21, 19, 30);
        shine.setColorAt(0.0, QColor(220, 220, 235));
        shine.setColorAt(0.3, QColor(200, 240, 250));
        shine.setColorAt(0.65, QColor(250, 240, 200));
        // The same colour as at 0.0, so no seam shows where the sweep closes.
        shine.setColorAt(1.0, QColor(220, 220, 235));
        p.setBrush(shine);
        p.setPen(QPen(QColor(110, 110, 130), 1));
        p.drawEllipse(QPointF(21, 19), 10, 10);
        p.setBrush(QColor(245, 245, 250));
        p.drawEllipse(QPointF(21, 19), 3, 3);
        // Brings back the dark outline after the disc's grey one.
        p.setPen(outline);
        p.setBrush(QColor(52, 52, 60));
        p.drawRoundedRect(QRectF(1, 3, 17, 12), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(235, 235, 225));
        // Holes at x = 2.5 to 14.5 leave 1.5 units free at each end of the strip.
        for (int i = 0; i < 4; ++i) {
            p.drawRect(QRectF(2.5 + i * 4, 4.2, 2, 1.8));
            p.drawRect(QRectF(2.5 + i * 4, 12, 2, 1.8));
        }
        p.setBrush(QColor(60, 140, 220));
        p.drawRect(QRectF(3, 7, 13, 4));
        p.setPen(QPen(colours::kTeal, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without this the open curve would be filled as if it were closed.
        p.setBrush(Qt::NoBrush);
        QPainterPath arrow;
        arrow.moveTo(7, 18);
        arrow.quadTo(7, 26, 13, 26);
        p.drawPath(arrow);
        // Both strokes of the arrowhead meet at (13.5, 26), just past the curve's end.
        p.drawLine(QPointF(10.5, 23), QPointF(13.5, 26));
        p.drawLine(QPointF(10.5, 29), QPointF(13.5, 26));
        break;
    }
    case Kind::Clock: {
        QRadialGradient face(16, 14, 14);
        face.setColorAt(0, Qt::white);
        face.setColorAt(1, QColor(215, 225, 235));
        p.setBrush(face);
        p.setPen(QPen(QColor(40, 90, 150), 2.2));
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.setPen(QPen(ink, 1));
        for (int i = 0; i < 12; ++i) {
            // The angle runs clockwise from twelve, as x takes the sine and y, which grows
            // downward, subtracts the cosine. For i = 3 the tick goes from (26, 16) to (27.5, 16).
            const double a = i * M_PI / 6;
            p.drawLine(QPointF(16 + 10 * std::sin(a), 16 - 10 * std::cos(a)),
                       QPointF(16 + 11.5 * std::sin(a), 16 - 11.5 * std::cos(a)));
        }
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(16, 8));
        // The hour hand, about 6.7 units long against the minute hand's 8, points just short of
        // four.
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
        p.setPen(QPen(QColor(200, 40, 40), 1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(10, 24));
        break;
    }
    case Kind::Disc: {
        QConicalGradient shine(16, 16, 30);
        shine.setColorAt(0.0, QColor(220, 220, 235));
        shine.setColorAt(0.15, QColor(250, 210, 240));
        shine.setColorAt(0.3, QColor(200, 240, 250));
        shine.setColorAt(0.5, QColor(235, 235, 245));
        shine.setColorAt(0.65, QColor(250, 240, 200));
        shine.setColorAt(0.8, QColor(210, 230, 250));
        shine.setColorAt(1.0, QColor(220, 220, 235));
        p.setBrush(shine);
        p.setPen(QPen(QColor(110, 110, 130), 1));
        p.drawEllipse(QPointF(16, 16), 14, 14);
        p.setBrush(QColor(245, 245, 250));
        p.drawEllipse(QPointF(16, 16), 5, 5);
        // The inner ring is only a line, so the light hub stays visible through it.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 2, 2);
        break;
    }
    case Kind::Speaker: {
        QPainterPath body;
        body.moveTo(4, 12);
        body.lineTo(10, 12);
        body.lineTo(17, 5);
        body.lineTo(17, 27);
        body.lineTo(10, 20);
        body.lineTo(4, 20);
        body.closeSubpath();
        QLinearGradient metal(0, 5, 0, 27);
        metal.setColorAt(0, QColor(120, 130, 150));
        metal.setColorAt(1, QColor(50, 55, 70));
        p.setBrush(metal);
        p.drawPath(body);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(40, 120, 200), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts sixteenths of a degree, counterclockwise from three o'clock. From -50
        // over 100 degrees the wave opens evenly to the right, level with the middle of the
        // speaker at y = 16.
        p.drawArc(QRectF(14, 10, 8, 12), -50 * 16, 100 * 16);
        p.drawArc(QRectF(14, 6, 14, 20), -50 * 16, 100 * 16);
        break;
    }
    case Kind::Frames: {
        // Counts down so that the front frame is painted last: i = 2 sits at (11, 12), i = 0 at
        // (3, 4) on top.
        for (int i = 2; i >= 0; --i) {
            const QRectF r(3 + i * 4, 4 + i * 4, 20, 15);
            p.setBrush(i == 0 ? QColor(250, 250, 245) : QColor(200, 205, 215));
            p.setPen(QPen(ink, 1.1));
            p.drawRect(r);
            if (i == 0) {
                p.setBrush(QColor(80, 160, 80));
                p.setPen(Qt::NoPen);
                QPainterPath hill;
                // A QRectF's right() and bottom() are its true edges, here 23 and 19, without the
                // one-pixel difference QRect has.
                hill.moveTo(r.left() + 1, r.bottom());
                hill.lineTo(r.left() + 8, r.top() + 6);
                hill.lineTo(r.left() + 13, r.top() + 10);
                hill.lineTo(r.right() - 1, r.top() + 5);
                hill.lineTo(r.right(), r.bottom());
                hill.closeSubpath();
                p.drawPath(hill);
                p.setBrush(QColor(240, 190, 40));
                p.drawEllipse(QPointF(r.right() - 4, r.top() + 4), 2, 2);
            }
        }
        break;
    }
    case Kind::Info: {
        // The centre lies up and to the left of the ball's own (16, 16), which makes the light
        // seem to fall from there. Beyond the radius of 16 the last colour simply continues, at
        // the lower right edge.
        QRadialGradient ball(13, 11, 16);
        ball.setColorAt(0, QColor(120, 180, 250));
        ball.setColorAt(1, QColor(20, 80, 170));
        p.setBrush(ball);
        p.setPen(QPen(QColor(20, 60, 130), 1));
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
        p.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1, 1);
        break;
    }
    case Kind::Gauge: {
        p.setBrush(QColor(245, 245, 240));
        p.setPen(QPen(ink, 1.4));
        QPainterPath dial;
        dial.moveTo(3, 24);
        // The box is centred on (16, 24), so the arc begins exactly at the path's start (3, 24)
        // and, the sweep being negative, runs clockwise over the top to (29, 24). Closing the path
        // draws the flat base.
        dial.arcTo(QRectF(3, 6, 26, 36), 180, -180);
        dial.closeSubpath();
        p.drawPath(dial);
        p.setPen(QPen(colours::kTeal, 3, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // The bands share the dial's centre, 3 units inside its rim. Teal covers 100 to 170
        // degrees on the left, red 10 to 50 on the right; flat caps end them exactly there and
        // keep the gap clear.
        p.drawArc(QRectF(6, 9, 20, 30), 100 * 16, 70 * 16);
        p.setPen(QPen(QColor(200, 60, 40), 3, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(QRectF(6, 9, 20, 30), 10 * 16, 40 * 16);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 24), QPointF(22, 13));
        p.setBrush(ink);
        p.drawEllipse(QPointF(16, 24), 2, 2);
        break;
    }
    case Kind::App: {
        // The program's own icon: a disc with the bitrate dial on it.
        QRadialGradient disc(QPointF(16, 16), 14.5);
        // The gradient's radius equals the disc's 14.5, so the last colour falls on the rim.
        disc.setColorAt(0, QColor(244, 244, 250));
        disc.setColorAt(0.55, QColor(215, 230, 247));
        disc.setColorAt(0.8, QColor(243, 217, 239));
        disc.setColorAt(1, QColor(207, 211, 230));
        p.setPen(QPen(QColor(110, 110, 130), 0.8));
        p.setBrush(disc);
        p.drawEllipse(QPointF(16, 16), 14.5, 14.5);
        QPainterPath dial;
        dial.moveTo(5, 23);
        // Built like the gauge's dial, but round: centre (16, 23), radius 11, with the bands at
        // radius 8 and the same angles.
        dial.arcTo(QRectF(5, 12, 22, 22), 180, -180);
        dial.closeSubpath();
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(245, 247, 249));
        p.drawPath(dial);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colours::kTeal, 2, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(QRectF(8, 15, 16, 16), 100 * 16, 70 * 16);
        p.setPen(QPen(QColor(200, 60, 40), 2, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(QRectF(8, 15, 16, 16), 10 * 16, 40 * 16);
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 22), QPointF(21.5, 15.5));
        p.setBrush(ink);
        p.drawEllipse(QPointF(16, 22), 1.5, 1.5);
        break;
    }
    case Kind::Drive: {
        QLinearGradient metal(0, 9, 0, 25);
        metal.setColorAt(0, QColor(215, 220, 228));
        metal.setColorAt(1, QColor(150, 158, 170));
        p.setBrush(metal);
        p.drawRoundedRect(QRectF(3, 9, 26, 15), 2, 2);
        p.setBrush(QColor(70, 75, 85));
        p.drawRect(QRectF(6, 19, 14, 2));
        // The light gets no outline, unlike the case and the slot.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 200, 60));
        p.drawEllipse(QPointF(24.5, 20), 1.6, 1.6);
        break;
    }
    case Kind::Document: {
        QPainterPath page;
        page.moveTo(7, 3);
        page.lineTo(20, 3);
        // The cut corner; the fold drawn below fills the triangle inside it.
        page.lineTo(26, 9);
        page.lineTo(26, 29);
        page.lineTo(7, 29);
        page.closeSubpath();
        p.setBrush(QColor(252, 252, 248));
        p.drawPath(page);
        p.setBrush(QColor(220, 220, 210));
        QPainterPath fold;
        fold.moveTo(20, 3);
        fold.lineTo(20, 9);
        fold.lineTo(26, 9);
        fold.closeSubpath();
        p.drawPath(fold);
        p.setPen(QPen(QColor(90, 110, 150), 1.2));
        // Lines at y = 13, 16, 19, 22 and 25; the last stops at x = 17 like the end of a
        // paragraph.
        for (int y = 13; y <= 25; y += 3)
            p.drawLine(QPointF(10, y), QPointF(y == 25 ? 17 : 23, y));
        break;
    }
    case Kind::Folder: {
        p.setBrush(QColor(230, 180, 60));
        QPainterPath back;
        back.moveTo(3, 8);
        back.lineTo(12, 8);
        back.lineTo(14, 11);
        back.lineTo(29, 11);
        back.lineTo(29, 26);
        back.lineTo(3, 26);
        back.closeSubpath();
        p.drawPath(back);
        p.setBrush(QColor(250, 210, 100));
        // The front shares the back's sides and bottom, so only the tab and the strip above y = 14
        // remain of the back.
        p.drawRect(QRectF(3, 14, 26, 12));
        break;
    }
    }
}

// Keeps only the Kind and redraws the shapes for each size, so a large picture is as sharp as a
// small one.
class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(Kind kind) : kind_(kind) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // draw() changes pen, brush and render hints, and the painter belongs to the caller, so
        // its state is put back afterwards.
        painter->save();
        painter->translate(rect.topLeft());
        // Comes after translate() so the offset itself is not scaled. In a 48x48 rect at (10, 0)
        // the scale is 1.5 and grid point (16, 16) lands on (34, 24). A rect that is not square
        // stretches the picture.
        painter->scale(rect.width() / 32.0, rect.height() / 32.0);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        draw(kind_, *painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap's contents are undefined; clearing it also keeps the area around the shapes
        // see-through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // The copy belongs to the caller, as QIconEngine expects.
    QIconEngine* clone() const override { return new PaintedIconEngine(kind_); }

private:
    Kind kind_;
};

}  // namespace

QIcon icon(Kind kind)
{
    // QIcon keeps the pixmaps it has drawn, so one icon per picture serves every use.
    static QHash<int, QIcon> made;
    auto it = made.find(static_cast<int>(kind));
    // Made on first request. The QIcon owns the engine, and the hash keeps the icon until the
    // program ends.
    if (it == made.end())
        it = made.insert(static_cast<int>(kind), QIcon(new PaintedIconEngine(kind)));
    // Returned by value, which is cheap because QIcon copies share their data.
    return *it;
}

}  // namespace icons

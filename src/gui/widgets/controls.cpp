#include "gui/widgets/controls.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>

#include "gui/widgets/accessibility.h"
#include "gui/widgets/colours.h"
#include "gui/widgets/scale.h"

void setHint(QWidget* widget, const QString& hint)
{
    QString shown = hint.section(QLatin1Char('|'), 0, 0);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    widget->setToolTip(shown);
}

Memo::Memo(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);  // not a tab stop
}

void Memo::setLines(const QStringList& lines)
{
    if (lines == lines_)
        return;
    // Joined for a screen reader only when one listens: this runs on every keystroke.
    const QString before = QAccessible::isActive() ? toPlainText() : QString();
    lines_ = lines;
    update();
    if (QAccessible::isActive())
        announceTextChange(this, before, toPlainText());
}

QRect Memo::textArea() const
{
    return contentsRect().adjusted(2, 2, -2, -2);
}

namespace {

// The font's size in pixels, whether it was given in pixels or points.
int pixelSizeOf(const QFont& f)
{
    return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
}

// `f`, a pixel at a time smaller until `text` fits `width` (8 pixels at least).
QFont fittingFont(QFont f, const QString& text, int width)
{
    for (int size = pixelSizeOf(f); size > 8 && QFontMetrics(f).horizontalAdvance(text) > width; --size)
        f.setPixelSize(size - 1);
    return f;
}

}  // namespace

QFont Memo::lineFont(int index) const
{
    // Most lines fit: no new font to measure with.
    if (fontMetrics().horizontalAdvance(lines_.value(index)) <= textArea().width())
        return font();
    return fittingFont(font(), lines_.value(index), textArea().width());
}

void Memo::setNote(bool note)
{
    note_ = note;
    update();
}

QColor Memo::textColour() const
{
    // Drawn on the window's colour, so in the window's text colour.
    return note_ ? colours::note(palette()) : palette().color(QPalette::WindowText);
}

void Memo::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(textColour());
    p.setFont(font());
    const QRect area = textArea();
    const int step = fontMetrics().lineSpacing();
    int y = area.top();
    // Measuring a line costs as much as drawing it: only lines that changed
    // since the last paint are measured again.
    const QFontMetrics fm = fontMetrics();
    fits_.resize(lines_.size());
    measured_.resize(lines_.size());
    bool ownFont = true;
    for (int i = 0; i < lines_.size(); ++i) {
        if (measured_[i] != lines_[i] || measuredWidth_ != area.width()) {
            measured_[i] = lines_[i];
            // Glyph by glyph (cached, no shaping) first; only a line near
            // the edge is measured as a whole.
            int rough = 0;
            for (const QChar c : lines_[i])
                rough += fm.horizontalAdvance(c);
            fits_[i] = rough + 4 < area.width() || fm.horizontalAdvance(lines_[i]) <= area.width();
        }
        // A long figure is drawn smaller rather than cut at the edge.
        if (!fits_[i])
            p.setFont(fittingFont(font(), lines_[i], area.width()));
        else if (!ownFont)
            p.setFont(font());
        ownFont = fits_[i];
        p.drawText(QRect(area.left(), y, area.width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   lines_[i]);
        y += step;
    }
    measuredWidth_ = area.width();
}

void Memo::copy() const
{
    QGuiApplication::clipboard()->setText(copySource_ ? copySource_() : toPlainText());
}

void Memo::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(tr("&Copy"), this, &Memo::copy)->setEnabled(!lines_.isEmpty());
    menu.exec(event->globalPos());
}

void Memo::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy))
        copy();
    else
        QFrame::keyPressEvent(event);
}

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (rect().contains(event->position().toPoint()))
        emit activated();
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        emit activated();
    else
        QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(colours::link(palette()));
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (!hasFocus())
        return;
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = QRect(QPoint(0, 0), QSize(std::min(width(), fontMetrics().horizontalAdvance(text()) + 4), height()));
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QFrame(parent), text_(text)
{
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);  // announced as a changed name
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect r = contentsRect();
    // A text a little too long is drawn a little smaller; only what still
    // does not fit at 8 pixels loses its middle.
    const QFont f = fittingFont(font(), text_, r.width());
    p.setFont(f);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(text_, Qt::ElideMiddle, r.width()));
}

#include <QGroupBox>
#include <QLabel>

#include "gui/widgets/icons.h"

QGroupBox* makeGroup(QWidget* page, const QString& objectName, const QString& title, const QRect& geometry,
                     icons::Kind picture, const QPoint& picturePos)
{
    auto* group = new QGroupBox(title, page);
    group->setObjectName(objectName);
    group->setGeometry(geometry);
    auto* image = new Picture(picture, group);
    image->setObjectName(objectName + QLatin1String("Image"));
    image->setGeometry(QRect(picturePos, QSize(32, 32)));
    return group;
}

Picture::Picture(icons::Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}

void Picture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    icons::icon(kind_).paint(&p, rect());
}

QFont resultFont(int pixelSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(scale::px(pixelSize));
    f.setBold(true);
    return f;
}

ResultLabel::ResultLabel(const QString& purpose, int pixelSize, QWidget* parent)
    : QLabel(parent), purpose_(purpose), baseFont_(resultFont(pixelSize)), baseMetrics_(baseFont_)
{
    setFont(baseFont_);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(purpose);
}

void ResultLabel::setFigure(const QString& text, bool refused)
{
    QFont f = baseFont_;
    // Long figures (a minute of film on 4 GB) still show whole. Most fit at
    // the full size, which a glyph-by-glyph sum tells without shaping.
    int rough = 0;
    for (const QChar c : text)
        rough += baseMetrics_.horizontalAdvance(c);
    if (rough + 4 >= width() - 4)
        while (f.pixelSize() > 10 && QFontMetrics(f).horizontalAdvance(text) > width() - 4)
            f.setPixelSize(f.pixelSize() - 1);
    if (f.pixelSize() != font().pixelSize())
        setFont(f);
    if (refused != refused_) {
        refused_ = refused;
        update();
    }
    if (text == this->text())
        return;
    setText(text);
    // The name carries the figure, so a screen reader hears each new one.
    setAccessibleName(text.isEmpty() ? purpose_ : purpose_ + QStringLiteral(": ") + text);
}

QColor ResultLabel::figureColour() const
{
    return refused_ ? colours::refusedFigure(palette()) : colours::resultFigure(palette());
}

void ResultLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(figureColour());
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

void ResultLabel::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(tr("&Copy"), this,
                   [this] { QGuiApplication::clipboard()->setText(copySource_ ? copySource_() : text()); })
        ->setEnabled(!text().isEmpty());
    menu.exec(event->globalPos());
}

void showWholeRows(QListWidget* list)
{
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideMiddle);
    list->ensurePolished();
    // A row as this list draws one, measured on a list of its own.
    QListWidget probe;
    probe.setFont(list->font());
    probe.addItem(QStringLiteral("Xg"));
    const int row = std::max(1, probe.sizeHintForRow(0));
    const int frame = 2 * list->frameWidth();
    const int rows = std::max(1, (list->height() - frame) / row);
    list->resize(list->width(), frame + rows * row);
}

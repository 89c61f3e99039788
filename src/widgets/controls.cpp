/*
 * Builds small widgets and fonts for the pages. Memo and ElidedLabel compare a new text with the
 * one they hold and do nothing when it is the same, so callers may set it as often as they like.
 * ElidedLabel keeps the full text and fits it to its width at each paint. The objects makeGroup
 * creates belong to their parents, which delete them.
 */
#include "widgets/controls.h"

#include <QPainter>

void setHint(QWidget* widget, const QString& hint)
{
    QString shown = hint.section(QLatin1Char('|'), 0, 0);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    widget->setToolTip(shown);
}

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    setPalette(p);
    document()->setDocumentMargin(2);
}

void Memo::setLines(const QStringList& lines)
{
    const QString text = lines.join(QLatin1Char('\n'));
    // setPlainText() drops the selection and moves the cursor to the start, so an unchanged text
    // is left alone.
    if (text != toPlainText())
        setPlainText(text);
}

QStringList Memo::lines() const
{
    // An empty memo gives a list with one empty string, not an empty list.
    return toPlainText().split(QLatin1Char('\n'));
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
    setAccessibleName(text);
    // sizeHint() depends on the text, so a layout has to ask for it again.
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
    QFont f = font();
    // pixelSize() is -1 for a font set in points; QFontInfo then tells the pixels in use.
    const int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    // From 11 pixels the widths at 11, 10 and 9 are tried, and 8 is taken without a test. A font
    // of 8 pixels or fewer keeps its size.
    for (int size = pixels; size > 8 && QFontMetrics(f).horizontalAdvance(text_) > r.width(); --size)
        f.setPixelSize(size - 1);
    p.setFont(f);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(text_, Qt::ElideMiddle, r.width()));
}

#include <QGroupBox>
#include <QLabel>

#include "widgets/icons.h"

QGroupBox* makeGroup(QWidget* page, const QString& objectName, const QString& title, const QRect& geometry,
                     icons::Kind picture, const QPoint& picturePos)
{
    auto* group = new QGroupBox(title, page);
    group->setObjectName(objectName);
    group->setGeometry(geometry);
    auto* image = new QLabel(group);
    image->setObjectName(objectName + QLatin1String("Image"));
    image->setPixmap(icons::pixmap(picture, 32, page->devicePixelRatioF()));
    image->setGeometry(QRect(picturePos, QSize(32, 32)));
    return group;
}

QFont resultFont(int pixelSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setBold(true);
    return f;
}

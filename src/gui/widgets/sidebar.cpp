/*
 * Draws and runs a vertical bar of captioned sections, one of them open and showing its picture
 * buttons. The bar holds the state: the index of the open section, and for each section the index
 * of its selected item; the buttons carry copies as active and checked flags. A click or a step
 * changes the indexes first, then refreshFonts copies them to the buttons, relayout follows where
 * the open section may have changed, and itemChange comes last, so that a listener calling
 * selectedTag reads the new tag. A section has to be added before its items, because addItem takes
 * the index that addSection returned.
 */
#include "gui/widgets/sidebar.h"

#include <QPainter>

#include <algorithm>

#include "gui/widgets/colours.h"
#include "gui/widgets/scale.h"

namespace {

// In the layout's pixels; the window's scale multiplies them.
constexpr int kCaptionHeight = 20;
constexpr int kItemHeight = 54;  // 32x32 picture, a caption line and a little air
constexpr int kSpacing = 4;
constexpr int kTopSpacing = 8;
constexpr int kPicture = 32;

}  // namespace

SideBarButton::SideBarButton(Kind kind, const QString& text, QWidget* parent) : QAbstractButton(parent), kind_(kind)
{
    setText(text);
    setAccessibleName(text);
    // A screen reader hears which item is the current page: it is checked.
    setCheckable(kind == ItemButton);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void SideBarButton::setActive(bool active)
{
    // refreshFonts calls this on every button after each change; leaving early spares the
    // unchanged ones a new font and a repaint.
    if (active_ == active)
        return;
    active_ = active;
    QFont f = font();
    f.setBold(active);
    setFont(f);
    update();
}

// QAbstractButton would flip the checked state on a click. With this left empty the state follows
// active_ through syncChecked, and clicking the current item cannot uncheck it.
void SideBarButton::nextCheckState()
{
    // Only the bar decides which item is current.
}

// setChecked emits toggled, which runs the handler made in addItem. That handler returns at once
// when the new state equals active_, so active_ must be set before this is called.
void SideBarButton::syncChecked()
{
    if (isCheckable() && isChecked() != active_)
        setChecked(active_);
}

QSize SideBarButton::sizeHint() const
{
    // At a scale of 1.25 an item asks for 101 x 68 pixels: 81 gives 101.25 and 54 gives 67.5, each
    // rounded by px().
    return {scale::px(81), scale::px(kind_ == SectionCaption ? kCaptionHeight : kItemHeight)};
}

void SideBarButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void SideBarButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void SideBarButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const colours::SideBar c = colours::sideBar(pal);
    const bool hot = underMouse();
    QFont f = font();
    f.setUnderline(hot);
    p.setFont(f);

    if (kind_ == SectionCaption) {
        // A flat caption bar across the side bar.
        p.fillRect(rect(), pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(0, 0, width() - 1, 0);
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.setPen(hot ? c.sectionHover : c.section);
        p.drawText(rect(), Qt::AlignCenter, text());
    } else {
        const int side = scale::px(kPicture);
        const QRect picture((width() - side) / 2, scale::px(2), side, side);
        if (isDown() || isActive()) {
            // A sunken frame marks the chosen item.
            const QRect frame = picture.adjusted(-scale::px(3), -scale::px(2), scale::px(3), scale::px(2));
            p.setPen(pal.color(QPalette::Shadow));
            p.drawLine(frame.topLeft(), frame.topRight());
            p.drawLine(frame.topLeft(), frame.bottomLeft());
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(frame.bottomLeft(), frame.bottomRight());
            p.drawLine(frame.topRight(), frame.bottomRight());
        }
        icon().paint(&p, picture);
        p.setPen(hot ? c.hover : c.caption);
        // QRect::bottom() is the last row inside the rectangle. At scale 1 the picture covers rows
        // 2 to 33, so the caption starts at 36 and its height of 54 - 33 - 3 = 18 ends exactly at
        // the button's lower edge.
        const QRect caption(0, picture.bottom() + scale::px(3), width(), height() - picture.bottom() - scale::px(3));
        p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop, text());
    }

    if (hasFocus()) {
        // A solid frame in the highlight colour: the style's tinted frame
        // all but vanishes on the grey bar.
        const int line = std::max(2, scale::px(2));
        const QColor mark = kind_ == SectionCaption ? c.sectionFocus : c.focus;
        const QRect r = rect().adjusted(1, 1, -1, -1);
        p.fillRect(r.left(), r.top(), r.width(), line, mark);
        // The + 1 is needed because bottom() and right() are inclusive: a 2 pixel line ending at
        // row 52 starts at 51.
        p.fillRect(r.left(), r.bottom() - line + 1, r.width(), line, mark);
        p.fillRect(r.left(), r.top(), line, r.height(), mark);
        p.fillRect(r.right() - line + 1, r.top(), line, r.height(), mark);
    }
}

SideBar::SideBar(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    setAccessibleName(tr("Pages"));
}

int SideBar::addSection(const QString& caption, const QString& objectName)
{
    auto* header = new SideBarButton(SideBarButton::SectionCaption, caption, this);
    header->setObjectName(objectName);
    const int index = static_cast<int>(sections_.size());
    // The captured index stays right because sections are only ever appended; removing or
    // reordering them would send clicks to the wrong section.
    connect(header, &QAbstractButton::clicked, this, [this, index] { activateSection(index); });
    sections_.append({header, {}, -1});
    if (activeSection_ < 0)
        activeSection_ = index;
    refreshFonts();
    relayout();
    return index;
}

void SideBar::addItem(int section, const QString& caption, const QIcon& image, int tag, const QString& objectName)
{
    auto* button = new SideBarButton(SideBarButton::ItemButton, caption, this);
    button->setObjectName(objectName);
    button->setIcon(image);
    auto& items = sections_[section].items;
    const int index = static_cast<int>(items.size());
    connect(button, &QAbstractButton::clicked, this, [this, section, index] { selectItem(section, index); });
    // A screen reader toggles a checkable item rather than clicking it.
    connect(button, &QAbstractButton::toggled, this, [this, button, section, index](bool checked) {
        // Changes made by syncChecked end here, which keeps refreshFonts from calling back into
        // selectItem.
        if (checked == button->isActive())
            return;
        // selectItem ignores items outside the open section, so the section has to be opened
        // first.
        if (checked && section != activeSection_)
            activateSection(section);
        if (checked)
            selectItem(section, index);
        // Unchecking the current item from outside ends up here and is undone: it is still active,
        // so it is checked again.
        button->syncChecked();
    });
    items.append({button, tag});
    if (sections_[section].selected < 0)
        sections_[section].selected = index;
    refreshFonts();
    relayout();
}

int SideBar::selectedTag() const
{
    if (activeSection_ < 0)
        return -1;
    const Section& s = sections_[activeSection_];
    return s.selected < 0 ? -1 : s.items[s.selected].tag;
}

void SideBar::activateSection(int section)
{
    if (section < 0 || section >= sections_.size())
        return;
    activeSection_ = section;
    // Opening a section selects its first enabled item at once.
    Section& s = sections_[section];
    // If every item is disabled this stays -1, and selectedTag then returns -1. Activating the
    // section that is already open also goes back to its first enabled item.
    s.selected = -1;
    for (int i = 0; i < s.items.size(); ++i) {
        if (s.items[i].button->isEnabled()) {
            s.selected = i;
            break;
        }
    }
    refreshFonts();
    relayout();
    emit itemChange();
}

void SideBar::selectItem(int section, int item)
{
    if (section != activeSection_ || item < 0 || item >= sections_[section].items.size())
        return;
    sections_[section].selected = item;
    // No relayout here: positions depend on which section is open, not on the item selected in it.
    refreshFonts();
    emit itemChange();
}

void SideBar::refreshFonts()
{
    for (int s = 0; s < sections_.size(); ++s) {
        const bool active = s == activeSection_;
        sections_[s].header->setActive(active);
        for (int i = 0; i < sections_[s].items.size(); ++i) {
            SideBarButton* item = sections_[s].items[i].button;
            // The active flag goes first, as syncChecked copies it into the checked state.
            item->setActive(active && i == sections_[s].selected);
            item->syncChecked();
        }
    }
}

void SideBar::step(int delta)
{
    // Every item in bar order, across the sections.
    QList<QPair<int, int>> order;
    int current = -1;
    for (int s = 0; s < sections_.size(); ++s)
        for (int i = 0; i < sections_[s].items.size(); ++i) {
            if (s == activeSection_ && i == sections_[s].selected)
                current = static_cast<int>(order.size());
            if (sections_[s].items[i].button->isEnabled())
                order.append({s, i});
        }
    if (order.isEmpty())
        return;
    const int count = static_cast<int>(order.size());
    // In C++ the remainder of a negative number is negative or zero, hence the added count. With 5
    // items, -1 from position 0 gives -1, then 4, the last one; +1 from position 4 gives 0. With
    // nothing selected, the first enabled item is taken whatever delta is.
    const int next = current < 0 ? 0 : ((current + delta) % count + count) % count;
    const auto [section, item] = order[next];
    // The item's section opens as a click on it would, with that item chosen.
    activeSection_ = section;
    // Set directly, since activateSection would choose the section's first enabled item instead
    // and emit itemChange a second time.
    sections_[section].selected = item;
    refreshFonts();
    relayout();
    emit itemChange();
}

// For example, at scale 1 with a height of 400 and the first of three sections open, the captions
// lie at 0, 360 and 380, and the items start at 28 and 86.
void SideBar::relayout()
{
    // Captions up to the active section stack at the top, the rest at the
    // bottom; the active section's items fill the space between.
    const int caption = scale::px(kCaptionHeight), itemHeight = scale::px(kItemHeight);
    int top = 0;
    for (int s = 0; s <= activeSection_ && s < sections_.size(); ++s) {
        sections_[s].header->setGeometry(0, top, width(), caption);
        top += caption;
    }
    int bottom = height();
    for (int s = static_cast<int>(sections_.size()) - 1; s > activeSection_; --s) {
        bottom -= caption;
        sections_[s].header->setGeometry(0, bottom, width(), caption);
    }
    int y = top + scale::px(kTopSpacing);
    for (int s = 0; s < sections_.size(); ++s) {
        for (const Item& item : sections_[s].items) {
            const bool shown = s == activeSection_;
            item.button->setVisible(shown);
            if (shown) {
                item.button->setGeometry(0, y, width(), itemHeight);
                y += itemHeight + scale::px(kSpacing);
            }
        }
    }
}

void SideBar::resizeEvent(QResizeEvent*)
{
    relayout();
}

void SideBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), colours::sideBar(palette()).background);
    p.setPen(palette().color(QPalette::Shadow));
    // A one pixel outline is drawn one pixel beyond the rectangle's size, so without the -1 the
    // right and bottom edges would fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

/*
 * Describes the program's widgets to Qt's accessibility layer and sends it news of their changes.
 * installAccessibleInterfaces() registers factory(), which Qt calls with a class name when a
 * widget's interface is first wanted; it picks one of the classes here or returns null, and Qt
 * then looks further. The classes build on QAccessibleWidget and read the live widget on every
 * call, keeping no text of their own. Those with text, a value or editing hand out these extra
 * interfaces through interface_cast(). News goes the other way, through the announce functions,
 * which send an event only while QAccessible::isActive() holds.
 */
#include "gui/widgets/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "gui/widgets/controls.h"
#include "gui/widgets/sidebar.h"
#include "gui/widgets/wholenumberspinbox.h"

namespace {

// A read-only text made of the widget's current text, for the widgets that
// draw their text themselves: a screen reader reads it line by line.
class ReadOnlyText : public QAccessibleTextInterface {
public:
    // Asked anew on every call, so offsets count in the text as it is now. An offset a client kept
    // from before a change may point to another character.
    virtual QString wholeText() const = 0;
    virtual const QWidget* textWidget() const = 0;

    // There is no caret and nothing can be selected: the queries answer with an empty selection at
    // 0, and the setters do nothing.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // The end is exclusive, as Qt's text interface has it: 2 to 5 gives the three characters 2, 3
    // and 4. mid() takes a length, hence the subtraction.
    QString text(int start, int end) const override { return wholeText().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(wholeText().size()); }
    QRect characterRect(int offset) const override
    {
        // Lines of the widget's font from its top left: near enough for a magnifier.
        const QString all = wholeText();
        const QFontMetrics fm(textWidget()->font());
        const int line = static_cast<int>(all.left(offset).count(QLatin1Char('\n')));
        const auto lineStart = all.lastIndexOf(QLatin1Char('\n'), offset - 1) + 1;
        const int x = fm.horizontalAdvance(all.mid(lineStart, offset - lineStart));
        const QPoint topLeft = textWidget()->mapToGlobal(QPoint(2 + x, 2 + line * fm.lineSpacing()));
        return {topLeft, QSize(fm.horizontalAdvance(all.mid(offset, 1)), fm.height())};
    }
    // -1 says that no character was found at the point; places are not turned back into offsets
    // here.
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // One run without formatting that spans the whole text, so a client going from run to run
    // reaches the end in one step.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

// The program's window: a frame, named by its title.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
};

// Labels that draw their text themselves.
class StaticTextAccessible : public QAccessibleWidget {
public:
    explicit StaticTextAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
};

// Decorations: a picture beside a group's caption, a bevel line. Unnamed,
// so that they do not repeat the group's caption.
class DecorationAccessible : public QAccessibleWidget {
public:
    DecorationAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QString text(QAccessible::Text t) const override
    {
        // Only the name is blanked; the description and the other texts still come from the
        // widget.
        return t == QAccessible::Name ? QString() : QAccessibleWidget::text(t);
    }
};

// A label that brings news (a finished encode): a notification, which a
// screen reader speaks when it shows, named by its text.
class NotificationAccessible : public QAccessibleWidget {
public:
    explicit NotificationAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}
};

// The side bar: a group of page buttons.
class SideBarAccessible : public QAccessibleWidget {
public:
    explicit SideBarAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
};

// A memo's report as text: QAccessibleWidget answers for the widget, ReadOnlyText for the
// characters, and both the value and the characters come from toPlainText().
class MemoAccessible : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit MemoAccessible(Memo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    QString wholeText() const override { return static_cast<const Memo*>(widget())->toPlainText(); }
    const QWidget* textWidget() const override { return widget(); }

    QAccessible::State state() const override
    {
        // Starts from the base's flags, so that focus and the like are kept. The role of editable
        // text would promise typing; readOnly takes that back.
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? wholeText() : QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The result is a void pointer, so `this` must first become the very interface asked for.
        // With several base classes each lies at its own address in the object, and a bare `this`
        // would be read as the wrong one.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
};

// A whole-number box: its number with the range, its text, and the steps.
// The text is its editor's, which the box keeps out of the tree (Qt gives
// the editor of a spin box no interface of its own).
class SpinBoxAccessible : public QAccessibleWidget,
                          public QAccessibleValueInterface,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit SpinBoxAccessible(WholeNumberSpinBox* box) : QAccessibleWidget(box, QAccessible::SpinBox) {}

    // The cast holds because the constructor takes nothing but a WholeNumberSpinBox.
    WholeNumberSpinBox* box() const { return static_cast<WholeNumberSpinBox*>(widget()); }
    QLineEdit* edit() const { return box()->editor(); }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? box()->text() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = box()->isEnabled();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // A client reaches the number, the text and the editing only through this call, so an
        // interface added to the class needs its case here too.
        switch (t) {
        case QAccessible::ValueInterface:
            return static_cast<QAccessibleValueInterface*>(this);
        case QAccessible::TextInterface:
            return static_cast<QAccessibleTextInterface*>(this);
        case QAccessible::EditableTextInterface:
            return static_cast<QAccessibleEditableTextInterface*>(this);
        default:
            return QAccessibleWidget::interface_cast(t);
        }
    }

    // Value.
    QVariant currentValue() const override { return box()->value(); }
    void setCurrentValue(const QVariant& value) override { box()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return box()->maximum(); }
    QVariant minimumValue() const override { return box()->minimum(); }
    // The same step that the increase and decrease actions take below.
    QVariant minimumStepSize() const override { return 1; }

    // Text.
    void selection(int, int* start, int* end) const override
    {
        *start = static_cast<int>(edit()->selectionStart());
        *end = *start < 0 ? -1 : *start + static_cast<int>(edit()->selectedText().size());
    }
    // A line edit has at most one selection, so the selection index is ignored and adding one
    // replaces the current one. With none, selection() gives -1 for both ends, as QLineEdit
    // reports -1 for its start.
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { edit()->deselect(); }
    // QLineEdit wants a start and a length: 2 to 5 becomes start 2, length 3.
    void setSelection(int, int start, int end) override { edit()->setSelection(start, end - start); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override { return edit()->text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QFontMetrics fm(edit()->font());
        const int x = fm.horizontalAdvance(edit()->text().left(offset));
        return {edit()->mapToGlobal(QPoint(x, 0)),
                QSize(fm.horizontalAdvance(edit()->text().mid(offset, 1)), edit()->height())};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The point comes in screen coordinates, the editor counts from its own corner.
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Editing goes through the box like typing does.
    void deleteText(int start, int end) override { box()->setText(edit()->text().remove(start, end - start)); }
    // text() returns a copy, so the insertion changes only that copy and the box gets the finished
    // text in one call.
    void insertText(int offset, const QString& text) override { box()->setText(edit()->text().insert(offset, text)); }
    void replaceText(int start, int end, const QString& text) override
    {
        // Done in one step, not as a deletion and an insertion, so the box is never given the text
        // between the two: "1234" with 1 to 3 replaced by "9" is set as "194".
        box()->setText(edit()->text().replace(start, end - start, text));
    }

    QStringList actionNames() const override
    {
        // Each name added here needs its branch in doAction(); the base's names are kept and go
        // back to the base there.
        return QAccessibleWidget::actionNames()
               << QAccessibleActionInterface::increaseAction() << QAccessibleActionInterface::decreaseAction();
    }
    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::increaseAction())
            box()->stepBy(1);
        else if (name == QAccessibleActionInterface::decreaseAction())
            box()->stepBy(-1);
        else
            QAccessibleWidget::doAction(name);
    }
};

// A drop-down list: named by its purpose, its chosen entry as its value.
class ListAccessible : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit ListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
    QString wholeText() const override { return list()->currentText(); }
    const QWidget* textWidget() const override { return widget(); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        // A list without an accessible name is called by its chosen entry, and name and value are
        // then the same. To be named by its purpose it must have been given one.
        if (t == QAccessible::Name && list()->accessibleName().isEmpty())
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = list()->view() && list()->view()->isVisible();
        // Kept the opposite of expanded, so that exactly one of the two flags is set at any time.
        s.collapsed = !s.expanded;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << QAccessibleActionInterface::showMenuAction();
    }
    void doAction(const QString& name) override
    {
        // A press opens the list as well, for clients that send the common action instead of the
        // menu one.
        if (name == QAccessibleActionInterface::showMenuAction() || name == QAccessibleActionInterface::pressAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }
};

// A link that can be followed without a mouse. Its name is the label's text unless an accessible
// name was set.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const LinkLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << QAccessibleActionInterface::pressAction();
    }
    void doAction(const QString& name) override
    {
        // Emits the label's own signal, so a press from a screen reader runs whatever is connected
        // to it.
        if (name == QAccessibleActionInterface::pressAction())
            emit static_cast<LinkLabel*>(widget())->activated();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks with the object's own class name first, then with those of its base classes, so a test
// also matches subclasses and the casts below fit the name just compared. Qt takes over the
// interface returned and keeps it for the widget's life; properties and frame shapes read here
// must therefore be set before the first request.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (className == QLatin1String("TForm1"))
        return new WindowAccessible(w);
    if (className == QLatin1String("WholeNumberSpinBox"))
        return new SpinBoxAccessible(static_cast<WholeNumberSpinBox*>(w));
    if (className == QLatin1String("QComboBox"))
        return new ListAccessible(static_cast<QComboBox*>(w));
    if (className == QLatin1String("Memo"))
        return new MemoAccessible(static_cast<Memo*>(w));
    if (className == QLatin1String("ElidedLabel"))
        return new StaticTextAccessible(w);
    if (className == QLatin1String("LinkLabel"))
        return new LinkAccessible(static_cast<LinkLabel*>(w));
    if (className == QLatin1String("SideBar"))
        return new SideBarAccessible(w);
    // A label marked as only space (the About page has one). Not every
    // empty label: the interface is made once, and most get a text later.
    if (className == QLatin1String("QLabel") && w->property(kNotification).toBool())
        return new NotificationAccessible(w);
    // Tested after the notification mark, so a label with both properties is a notification.
    if (className == QLatin1String("QLabel") && w->property(kOnlySpace).toBool())
        return new DecorationAccessible(w, QAccessible::StaticText);
    if (className == QLatin1String("Picture"))
        return new DecorationAccessible(w, QAccessible::Graphic);
    // Only a frame drawn as a horizontal line is a separator; any other QFrame falls through to
    // null and gets Qt's usual interface.
    if (className == QLatin1String("QFrame") && static_cast<QFrame*>(w)->frameShape() == QFrame::HLine)
        return new DecorationAccessible(w, QAccessible::Separator);
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces()
{
    // A static local is initialised once, so further calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void announceTextChange(QWidget* widget, const QString& before, const QString& after)
{
    if (!QAccessible::isActive())
        return;
    // Position 0 with the whole old and new text reports a full replacement, not the part that
    // differs. The event lives on the stack and is gone after the call below.
    QAccessibleTextUpdateEvent event(widget, 0, before, after);
    QAccessible::updateAccessibility(&event);
}

void announceValueChange(QWidget* widget, const QVariant& value)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

// Only sets the property that factory() reads. A label whose interface already exists keeps its
// old role, so mark it before accessibility first asks for it.
void markAsNotification(QWidget* label)
{
    label->setProperty(kNotification, true);
}

void announceNotification(QWidget* label)
{
    if (!QAccessible::isActive())
        return;
    // Shown anew: what a screen reader listens for from a notification.
    QAccessibleEvent event(label, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

void announceListChanges(QWidget* root)
{
    // Finds the lists that exist now, at any depth; one added later stays silent. Call it once for
    // a root, after its widgets are built, since a second call would connect again and announce
    // each change twice. With the list as context, the connection ends when the list is deleted.
    for (QComboBox* list : root->findChildren<QComboBox*>()) {
        QObject::connect(list, &QComboBox::currentTextChanged, list,
                         [list](const QString& text) { announceValueChange(list, text); });
    }
}

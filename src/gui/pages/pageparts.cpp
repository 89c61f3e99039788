/*
 * Builds the controls that pages share and keeps them in step with the core's control state. The
 * make functions create widgets at fixed positions, owned by their parent, with names, hints and
 * starting values. After that, the show functions copy state into the widgets, with signals
 * blocked around changes of value, so that a refresh is not taken for user input. ActionRunner
 * closes the circle: it runs user actions one after another and refreshes once when they are all
 * done.
 */
#include "gui/pages/pageparts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QSignalBlocker>

#include "core/facts.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/scale.h"
#include "gui/widgets/wholenumberspinbox.h"

namespace pageparts {

namespace {

// QString::number() ignores the locale, so 4096 is written without a thousands separator.
QString n(int v)
{
    return QString::number(v);
}

QString codec3Hint()
{
    return QStringLiteral("Selects DivX ;-) v3.x low-motion\r\ncodec. It assumes that 1kbit\r\nvideo data equals to "
                          "1024 bits.");
}

QString codec4Hint()
{
    return QStringLiteral("Selects DivX 4.x compatible\r\ncodec. It assumes that 1kbit\r\nvideo data equals to "
                          "1000 bits.");
}

}  // namespace

QString audioListHint()
{
    return QStringLiteral("Choose the correct preset value\r\nfor the audio bitrate of\r\nyour movie. Higher bitrates "
                          "give\r\nhigher audio quality, but less space\r\nfor the video data.");
}

QString audioCodecHint()
{
    return QStringLiteral("Select the audio codec or\r\nfile for your movie. Currently\r\nsupported are MP3, WMA "
                          "v1/2\r\nand AC3 codecs.");
}

QString audioBitrateHint()
{
    return QStringLiteral(
        "Enter custom bitrate value.\r\nVery useful if you are using VBR\r\n(variable bitrate), so you "
        "can enter\r\nsome average value here.");
}

QString minutesHint()
{
    using namespace vennaro;
    // The limits come from the core's constants, so the text follows them. %2 stands twice, and
    // arg() fills both places.
    return QStringLiteral("Select movie length in minutes.\r\nPlease enter value between \r\n%1 and %2 minutes.|Enter "
                          "value between 0 and %2")
        .arg(n(kMinutesMin), n(kMinutesMax));
}

QString secondsHint()
{
    using namespace vennaro;
    return QStringLiteral(
               "Additional precise setting of \r\nseconds. Please enter value between \r\n%1 and %2 seconds.")
        .arg(n(kSecondsMin), n(kSecondsMax));
}

QString customSizeHint()
{
    using namespace vennaro;
    // The range really is 1-4096; the hint used to say 2048.
    return QStringLiteral("Custom movie size setting.\r\nPlease enter value between \r\n%1 and %2 megabytes.")
        .arg(n(kCustomSizeMin), n(kCustomSizeMax));
}

QString qs(std::string_view text)
{
    // A string_view need not end in a null byte, so its length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string decimalSeparator()
{
    // Follows the application's default locale, for example a comma for German, and is returned as
    // UTF-8.
    return QLocale().decimalPoint().toStdString();
}

QLabel* placeLabel(QWidget* parent, const QString& text, int x, int y)
{
    auto* l = new QLabel(text, parent);
    // Sized in the layout's font; the window's scale multiplies it later.
    const QSize size = QFontMetrics(scale::layoutFont()).size(Qt::TextSingleLine, text);
    // No layout manages these labels, so each must be given a size that fits its text.
    l->setGeometry(x, y, size.width(), size.height());
    return l;
}

// Range and wrapping are set only here; the later show() refreshes the text, the enabled state and
// the refused mark. An empty hint leaves the box without one.
WholeNumberSpinBox* makeSpinBox(QWidget* parent, const QString& objectName, const vennaro::SpinControl& control,
                                const QRect& geometry, const QString& accessibleName, const QString& hint)
{
    auto* box = new WholeNumberSpinBox(parent);
    box->setObjectName(objectName);
    box->setRange(control.minimum(), control.maximum());
    box->setWrapping(control.wraps());
    box->setText(qs(control.text()));
    box->setEnabled(control.enabled);
    box->setGeometry(geometry);
    box->setAccessibleName(accessibleName);
    if (!hint.isEmpty())
        setHint(box, hint);
    return box;
}

// Both buttons have the group as parent, which is what makes them exclude each other. Neither is
// checked here; that is left to show(). Positions inside are relative to the group.
CodecGroup makeCodecGroup(QWidget* page, const QString& groupName, const QString& smileyName, const QString& divx3Name,
                          const QString& divx4Name)
{
    CodecGroup g{};
    g.group = makeGroup(page, groupName, QObject::tr("DivX Codec Version"), {8, 1, 217, 56}, icons::Kind::Codec);
    g.smiley = new QLabel(QStringLiteral(";-)"), g.group);
    g.smiley->setObjectName(smileyName);
    QFont smiley = resultFont(27);
    smiley.setBold(false);
    g.smiley->setFont(smiley);
    g.smiley->setGeometry(46, 14, 40, 36);
    g.divx3 = new QRadioButton(QObject::tr("DivX 3.xx"), g.group);
    g.divx3->setObjectName(divx3Name);
    g.divx3->setGeometry(104, 16, 104, 17);
    setHint(g.divx3, codec3Hint());
    g.divx4 = new QRadioButton(QObject::tr("DivX 4.xx"), g.group);
    g.divx4->setObjectName(divx4Name);
    g.divx4->setGeometry(104, 34, 104, 17);
    setHint(g.divx4, codec4Hint());
    return g;
}

LengthGroup makeLengthGroup(QWidget* page, const QString& groupName, const QString& minutesName,
                            const QString& secondsName, const vennaro::SpinControl& minutes,
                            const vennaro::SpinControl& seconds)
{
    LengthGroup g{};
    g.group = makeGroup(page, groupName, QObject::tr("Movie Length"), {8, 56, 217, 57}, icons::Kind::Clock);
    // Each label starts four pixels after its box: minutes end at 48 + 54 = 102 with the label at
    // 106, seconds at 142 + 44 = 186 with the label at 190.
    g.minutes = makeSpinBox(g.group, minutesName, minutes, {48, 24, 54, 21}, QObject::tr("Minutes"), minutesHint());
    placeLabel(g.group, QObject::tr("min &"), 106, 27);
    g.seconds = makeSpinBox(g.group, secondsName, seconds, {142, 24, 44, 21}, QObject::tr("Seconds"), secondsHint());
    placeLabel(g.group, QObject::tr("sec"), 190, 27);
    return g;
}

// Switching a pair toggles both buttons, one off and one on; only the one going on calls its
// handler, so a switch is handled once. The connection ends when either the button or context is
// destroyed. Since toggled() also follows setChecked() from code, show() has to block signals.
void onChecked(QRadioButton* button, QObject* context, std::function<void()> handler)
{
    QObject::connect(button, &QRadioButton::toggled, context, [handler = std::move(handler)](bool on) {
        if (on)
            handler();
    });
}

void show(WholeNumberSpinBox* box, const vennaro::SpinControl& control)
{
    // What a spin box holds is what was typed into it: digits and signs.
    const QLatin1StringView text(control.text().data(), static_cast<qsizetype>(control.text().size()));
    // Written only when different, so a refresh after a keystroke does not disturb the text being
    // typed.
    if (box->text() != text) {
        const QSignalBlocker quiet(box);
        box->setText(text);
    }
    if (box->isEnabled() != control.enabled)
        box->setEnabled(control.enabled);
    box->setRefused(control.refused);
}

// shownItems is the caller's record of the list last put into this box, one for each box. The
// items are rebuilt only when changed() finds a difference from it, so an open or scrolled list is
// otherwise left alone.
void show(QComboBox* box, const vennaro::ListControl& control, std::vector<std::string>& shownItems)
{
    // Held for the whole function, because clearing, filling and selecting can each send an index
    // change.
    const QSignalBlocker quiet(box);
    if (changed(shownItems, control.items)) {
        box->clear();
        for (const auto& item : control.items)
            box->addItem(qs(item));
    }
    // Comes after the refill, since clear() and addItem() move the current index themselves.
    if (box->currentIndex() != control.index)
        box->setCurrentIndex(control.index);
    if (box->isEnabled() != control.enabled)
        box->setEnabled(control.enabled);
}

void show(QAbstractButton* button, const vennaro::Toggle& toggle)
{
    if (button->isChecked() != toggle.checked) {
        const QSignalBlocker quiet(button);
        button->setChecked(toggle.checked);
    }
    if (button->isEnabled() != toggle.enabled)
        button->setEnabled(toggle.enabled);
    // Asks whether the button would show if its parent did. isVisible() is false for everything on
    // a hidden page, so a button due to be hidden would be passed over there and appear along with
    // the page.
    if (button->isVisibleTo(button->parentWidget()) != toggle.visible)
        button->setVisible(toggle.visible);
}

// Sets both buttons as one change, including the case where neither is checked. Only the checked
// states are used; enabled and visible are left to the single-button show().
void show(QRadioButton* a, QRadioButton* b, const vennaro::Toggle& ta, const vennaro::Toggle& tb)
{
    if (a->isChecked() == ta.checked && b->isChecked() == tb.checked)
        return;
    const QSignalBlocker quietA(a), quietB(b);
    // An exclusive pair will not uncheck its checked button by itself.
    a->setAutoExclusive(false);
    // Both must be released: while exclusive, setChecked(false) on the checked button is ignored,
    // and checking one would uncheck the other.
    b->setAutoExclusive(false);
    a->setChecked(ta.checked);
    b->setChecked(tb.checked);
    a->setAutoExclusive(true);
    b->setAutoExclusive(true);
}

// An action that sets off another, directly or through a signal, does not nest: the inner one is
// queued and runs after the outer has returned, in order of arrival. Each action therefore starts
// with the previous one complete.
void ActionRunner::operator()(std::function<void()> action)
{
    if (busy_) {
        pending_.push_back(std::move(action));
        return;
    }
    busy_ = true;
    action();
    while (!pending_.empty()) {
        // Taken out of the queue before it runs, since it may add to pending_ and so move the
        // elements in memory.
        auto next = std::move(pending_.front());
        pending_.erase(pending_.begin());
        next();
    }
    // One refresh covers the whole chain: an action that queues two more still leads to a single
    // show_(), made when the state has settled.
    show_();
    busy_ = false;
}

}  // namespace pageparts

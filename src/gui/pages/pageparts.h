// What the Bitrate and Disk Space pages have in common: their twin groups,
// the hints of their controls, and showing a model's controls on widgets.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/controls.h"

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QObject;
class QRect;
class QRadioButton;
class QWidget;
class WholeNumberSpinBox;

namespace pageparts {

// The controls' hints; the ranges they name come from the facts.
QString audioListHint();
QString audioCodecHint();
QString audioBitrateHint();
QString minutesHint();
QString secondsHint();
QString customSizeHint();

QString qs(std::string_view text);

// The user's decimal separator, for the figures in the reports.
std::string decimalSeparator();

template <class Texts> QStringList toLines(const Texts& texts)
{
    QStringList lines;
    for (const auto& t : texts)
        lines << QString::fromStdString(t);
    return lines;
}

QLabel* placeLabel(QWidget* parent, const QString& text, int x, int y);

// A whole-number spin box at its place, showing `control`, with a name for
// screen readers and a hint.
WholeNumberSpinBox* makeSpinBox(QWidget* parent, const QString& objectName, const vennaro::SpinControl& control,
                                const QRect& geometry, const QString& accessibleName, const QString& hint = {});

// "DivX Codec Version": the smiley and the two codec buttons.
struct CodecGroup {
    QGroupBox* group;
    QLabel* smiley;
    QRadioButton* divx3;
    QRadioButton* divx4;
};
CodecGroup makeCodecGroup(QWidget* page, const QString& groupName, const QString& smileyName, const QString& divx3Name,
                          const QString& divx4Name);

// "Movie Length": the minutes and seconds boxes.
struct LengthGroup {
    QGroupBox* group;
    WholeNumberSpinBox* minutes;
    WholeNumberSpinBox* seconds;
};
LengthGroup makeLengthGroup(QWidget* page, const QString& groupName, const QString& minutesName,
                            const QString& secondsName, const vennaro::SpinControl& minutes,
                            const vennaro::SpinControl& seconds);

// Runs `handler` whenever the user checks `button`, never when it is unchecked.
void onChecked(QRadioButton* button, QObject* context, std::function<void()> handler);

// What a page last gave a widget: only a change reaches the widget (the
// page shows its model after every keystroke).
template <class T> bool changed(T& last, const T& now)
{
    if (last == now)
        return false;
    last = now;
    return true;
}

// Showing a model's controls: only what differs is touched, and nothing
// shown runs a handler. A list remembers the entries it was given.
void show(WholeNumberSpinBox* box, const vennaro::SpinControl& control);
void show(QComboBox* box, const vennaro::ListControl& control, std::vector<std::string>& shownItems);
void show(QAbstractButton* button, const vennaro::Toggle& toggle);
// A radio pair, which may also have neither checked.
void show(QRadioButton* a, QRadioButton* b, const vennaro::Toggle& ta, const vennaro::Toggle& tb);

// Runs a model action, then shows the page. An action that arrives while
// another waits on a question (a modal box) runs after it.
class ActionRunner {
public:
    explicit ActionRunner(std::function<void()> show) : show_(std::move(show)) {}
    void operator()(std::function<void()> action);

private:
    std::function<void()> show_;
    std::vector<std::function<void()>> pending_;
    bool busy_ = false;
};

}  // namespace pageparts

// The program's colours. Its own (a teal figure, a silver note,
// red for a refused number, a blue link, white captions on a grey side bar)
// are kept wherever they are readable on the palette in use; where one is
// not, the same hue is made lighter or darker until its text reaches the
// WCAG 2.1 AA contrast: 4.5:1, and 3:1 for the large result figures.
#pragma once

#include <QColor>
#include <QPalette>

namespace colours {

inline constexpr QColor kTeal{0, 128, 128};  // the figures, and the dial in the pictures

inline constexpr double kNormalText = 4.5;
inline constexpr double kLargeText = 3.0;
// What marks a control or its state without being text: a focus mark, the
// outline of a radio button or check box (WCAG 2.1 AA, non-text contrast).
inline constexpr double kMark = 3.0;
// Small smoothed captions on a coloured bar, and a field's grey hint, in
// their nominal colours: smoothing takes some contrast off the letters.
inline constexpr double kSmallCaption = 7.0;
inline constexpr double kHintText = 5.5;

double relativeLuminance(const QColor& c);
double contrastRatio(const QColor& a, const QColor& b);

// `text`, or its hue made lighter or darker (whichever the background
// leaves room for) just enough to reach `ratio` on `background`.
QColor readable(const QColor& text, const QColor& background, double ratio);

QColor resultFigure(const QPalette& p);   // teal, on the window
QColor refusedFigure(const QPalette& p);  // red, on the window
QColor refusedText(const QPalette& p);    // red, in a text box
QColor note(const QPalette& p);           // silver, on the window
QColor link(const QPalette& p);           // the link colour, on the window

// A field's palette `editor` with its text red when `refused`, else in the
// text colour of `own` (the box's palette). A disabled field stays greyed.
QPalette withRefusedText(QPalette editor, const QPalette& own, bool refused);

struct SideBar {
    QColor background;  // the shadow grey
    QColor caption;     // item captions (the window colour)
    QColor hover;       // a caption under the mouse
    QColor section;     // section captions, on their button-face bar
    QColor sectionHover;
    QColor focus;         // the keyboard focus mark around an item
    QColor sectionFocus;  // the same around a section caption
};
SideBar sideBar(const QPalette& p);

}  // namespace colours

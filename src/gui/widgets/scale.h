// The window's scale: 1 for the desktop font the layout is drawn for, more
// when the desktop's font is larger. Every position, size and font of the
// fixed layout is multiplied by it, as a HiDPI scale would.
#pragma once

class QFont;
class QWidget;

namespace scale {

double factor();
void setFactor(double factor);

// `pixels` at the window's scale.
int px(int pixels);

// How much larger than the layout's (a 9 pt desktop font) the desktop's
// font is; 1 when it is not larger.
double forDesktopFont(const QFont& desktopFont, double logicalDpi);

// The font the layout is drawn for (the application's, before it is
// scaled): captions are sized in it, then scaled with everything else.
void setLayoutFont(const QFont& font);
QFont layoutFont();

// Scales positions and sizes of everything under `root` (not `root` itself)
// from the layout's pixels to the window's scale. Fonts are made at the
// window's scale already (the application font, and px() for the rest).
void scaleChildren(QWidget* root);

}  // namespace scale

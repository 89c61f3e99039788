// The program's look: style, fonts and hint balloons.
#pragma once

class QApplication;

void applyLook(QApplication& app);

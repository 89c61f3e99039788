// What the Encode page's files share: paths between Qt and the core, and
// labels that show long texts and paths whole to screen readers.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>
#include <string>

#include "core/encode/encodemodel.h"
#include "gui/pages/pageparts.h"

class QComboBox;
class QLabel;

namespace encodelabels {

inline constexpr int kProgressSteps = 1000;
inline constexpr int kTypingPauseMillis = 400;

QString fromPath(const std::string& path);
std::string toPath(const QString& path);
std::optional<std::string> tool(const char* name);
// A film as it is now, by its path, size and time of change: another
// file, or this one changed, has another key.
QString filmKey(const QString& path);
// A figure stays with its unit and a dash with what it follows, so a line
// breaks at a space between words: never "— 2" / "passes".
QString keptTogether(QString text);
// A tooltip that wraps within the screen, also inside a long path.
QString wrappingTip(const QString& text);
bool fitsIn(const QLabel* label);
// Shows `text` in the label's box. When it would not fit, the lines after
// the first go, oldest first (an error keeps its headline and last words),
// then the end is elided. The whole text stays in the tooltip, for screen
// readers (with `purpose` before it) and for copying.
void showWhole(QLabel* label, const QString& text, const QString& purpose = {});
// A path as people read it: the home folder as "~".
QString homeRelative(const QString& path);
// "Saved as ~/a/long/folder/name.mkv": cut in the middle of the path, so the
// file's own name stays in sight. Screen readers, the tooltip and the
// clipboard get the whole path.
void showPath(QLabel* label, const QString& lead, const QString& path, const QString& rest = {});
QString wholeText(const QLabel* label);
QColor toneColour(const QPalette& p, vennaro::encode::Tone tone);
QString codecTitle(vennaro::encode::VideoCodec codec);
// An entry of a list that can be seen but not chosen.
void setItemEnabled(QComboBox* box, int index, bool enabled);

}  // namespace encodelabels

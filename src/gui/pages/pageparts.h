// What the Bitrate and Disk Space pages have in common: their twin groups,
// the hints of their twin controls and the check of the film's length.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/audio/audio.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QObject;
class QRect;
class QRadioButton;
class QWidget;
class Prompts;
class WholeNumberSpinBox;

namespace pageparts {

extern const char* const kAudioListHint;
extern const char* const kAudioCodecHint;
extern const char* const kAudioBitrateHint;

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

// Fills an emptied list with a codec's preset bitrates and selects its default entry.
void loadPresetList(QComboBox* box, vennaro::AudioKind kind);

// A whole-number spin box at its place, with its range, start value, name
// for screen readers and hint.
WholeNumberSpinBox* makeSpinBox(QWidget* parent, const QString& objectName, int minimum, int maximum, int value,
                                const QRect& geometry, const QString& accessibleName, const char* hint = nullptr);

// "DivX Codec Version": the smiley and the two codec buttons.
struct CodecGroup {
    QGroupBox* group;
    QLabel* smiley;
    QRadioButton* divx3;
    QRadioButton* divx4;
};
CodecGroup makeCodecGroup(QWidget* page, const QString& groupName, const QString& smileyName, const QString& divx3Name,
                          const QString& divx4Name);

// "Movie Length": minutes 1-400 (90 at start) and seconds 0-59.
struct LengthGroup {
    QGroupBox* group;
    WholeNumberSpinBox* minutes;
    WholeNumberSpinBox* seconds;
};
LengthGroup makeLengthGroup(QWidget* page, const QString& groupName, const QString& minutesName,
                            const QString& secondsName);

// Runs `handler` whenever `button` becomes checked, by a click or from code,
// never when it is unchecked.
void onChecked(QRadioButton* button, QObject* context, std::function<void()> handler);

// Takes the custom audio bitrate typed in `box` into `rate` (bytes per second)
// when it lies in the box's range, and shows it normally; a refused number
// turns red and leaves `rate` as it was.
void takeCustomBitrate(WholeNumberSpinBox* box, std::int32_t& rate);

// Accepts the boxes' minutes and seconds, or warns and writes the last
// accepted value back; the write runs the box's own handler at once.
void checkDuration(WholeNumberSpinBox* minutes, WholeNumberSpinBox* seconds, std::int32_t& acceptedMinutes,
                   std::int32_t& acceptedSeconds, std::uint32_t& totalSeconds, Prompts& prompts, QWidget* parent);

}  // namespace pageparts

#include "gui/pages/pageparts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>

#include "core/bitrate/bitratecalc.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/scale.h"
#include "gui/widgets/wholenumberspinbox.h"

namespace pageparts {

namespace {

const char* const kCodec3Hint =
    "Selects DivX ;-) v3.x low-motion\r\ncodec. It assumes that 1kbit\r\nvideo data equals to 1024 bits.";
const char* const kCodec4Hint =
    "Selects DivX 4.x compatible\r\ncodec. It assumes that 1kbit\r\nvideo data equals to 1000 bits.";
const char* const kMinutesHint = "Select movie length in minutes.\r\nPlease enter value between \r\n1 and 400 "
                                 "minutes.|Enter value between 0 and 400";
const char* const kSecondsHint =
    "Additional precise setting of \r\nseconds. Please enter value between \r\n0 and 59 seconds.";

}  // namespace

const char* const kAudioListHint = "Choose the correct preset value\r\nfor the audio bitrate of\r\nyour movie. Higher "
                                   "bitrates give\r\nhigher audio quality, but less space\r\nfor the video data.";
const char* const kAudioCodecHint = "Select the audio codec or\r\nfile for your movie. Currently\r\nsupported are "
                                    "MP3, WMA v1/2\r\nand AC3 codecs.";
const char* const kAudioBitrateHint = "Enter custom bitrate value.\r\nVery useful if you are using VBR\r\n(variable "
                                      "bitrate), so you can enter\r\nsome average value here.";

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string decimalSeparator()
{
    return QLocale().decimalPoint().toStdString();
}

void loadPresetList(QComboBox* box, vennaro::AudioKind kind)
{
    const vennaro::PresetList list = vennaro::presetList(kind);
    for (auto entry : list.entries)
        box->addItem(qs(entry));
    box->setCurrentIndex(list.defaultIndex);
}

QLabel* placeLabel(QWidget* parent, const QString& text, int x, int y)
{
    auto* l = new QLabel(text, parent);
    // Sized in the layout's font; the window's scale multiplies it later.
    const QSize size = QFontMetrics(scale::layoutFont()).size(Qt::TextSingleLine, text);
    l->setGeometry(x, y, size.width(), size.height());
    return l;
}

WholeNumberSpinBox* makeSpinBox(QWidget* parent, const QString& objectName, int minimum, int maximum, int value,
                                const QRect& geometry, const QString& accessibleName, const char* hint)
{
    auto* box = new WholeNumberSpinBox(parent);
    box->setObjectName(objectName);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setGeometry(geometry);
    box->setAccessibleName(accessibleName);
    if (hint)
        setHint(box, hint);
    return box;
}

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
    setHint(g.divx3, kCodec3Hint);
    g.divx4 = new QRadioButton(QObject::tr("DivX 4.xx"), g.group);
    g.divx4->setObjectName(divx4Name);
    g.divx4->setGeometry(104, 34, 104, 17);
    setHint(g.divx4, kCodec4Hint);
    return g;
}

LengthGroup makeLengthGroup(QWidget* page, const QString& groupName, const QString& minutesName,
                            const QString& secondsName)
{
    LengthGroup g{};
    g.group = makeGroup(page, groupName, QObject::tr("Movie Length"), {8, 56, 217, 57}, icons::Kind::Clock);
    g.minutes = makeSpinBox(g.group, minutesName, vennaro::kMinutesMin, vennaro::kMinutesMax, 90, {48, 24, 54, 21},
                            QObject::tr("Minutes"), kMinutesHint);
    placeLabel(g.group, QObject::tr("min &"), 106, 27);
    g.seconds = makeSpinBox(g.group, secondsName, vennaro::kSecondsMin, vennaro::kSecondsMax, 0, {142, 24, 44, 21},
                            QObject::tr("Seconds"), kSecondsHint);
    placeLabel(g.group, QObject::tr("sec"), 190, 27);
    return g;
}

void onChecked(QRadioButton* button, QObject* context, std::function<void()> handler)
{
    QObject::connect(button, &QRadioButton::toggled, context, [handler = std::move(handler)](bool on) {
        if (on)
            handler();
    });
}

void takeCustomBitrate(WholeNumberSpinBox* box, std::int32_t& rate)
{
    const int v = box->value();
    if (v >= box->minimum() && v <= box->maximum()) {
        rate = vennaro::customAudioByteRate(v);
        box->setRefused(false);
    } else {
        box->setRefused(true);
    }
}

void checkDuration(WholeNumberSpinBox* minutes, WholeNumberSpinBox* seconds, std::int32_t& acceptedMinutes,
                   std::int32_t& acceptedSeconds, std::uint32_t& totalSeconds, Prompts& prompts, QWidget* parent)
{
    const int m = minutes->value();
    if (m < vennaro::kMinutesMin || m > vennaro::kMinutesMax) {
        prompts.warning(parent, qs(vennaro::kMinutesRangeMessage));
        minutes->setValue(acceptedMinutes);
    } else {
        acceptedMinutes = m;
    }

    // The last accepted seconds go back, not the whole duration clamped to 59.
    const int s = seconds->value();
    if (s < vennaro::kSecondsMin || s > vennaro::kSecondsMax) {
        prompts.warning(parent, qs(vennaro::kSecondsRangeMessage));
        seconds->setValue(acceptedSeconds);
    } else {
        acceptedSeconds = s;
        totalSeconds = static_cast<std::uint32_t>(s + acceptedMinutes * 60);
    }
}

}  // namespace pageparts

#include "gui/pages/encodelabels.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardItemModel>

#include <cstdlib>

#include "core/encode/probe.h"
#include "core/encode/progress.h"
#include "core/encode/workspace.h"
#include "gui/widgets/colours.h"

using namespace vennaro::encode;

namespace encodelabels {

QString fromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string toPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::optional<std::string> tool(const char* name)
{
    return findOnPath(name, std::getenv("PATH"));
}

QString filmKey(const QString& path)
{
    const QFileInfo file(path);
    return file.absoluteFilePath() + QLatin1Char('\n') + QString::number(file.size()) + QLatin1Char('\n') +
           QString::number(file.lastModified().toMSecsSinceEpoch());
}

// A figure stays with its unit and a dash with what it follows, so a line
// breaks at a space between words: never "— 2" / "passes".
QString keptTogether(QString text)
{
    static const QRegularExpression figure(QStringLiteral("(\\d) (?=\\S)"));
    text.replace(figure, QStringLiteral("\\1\u00a0"));
    text.replace(QStringLiteral(" \u2014"), QStringLiteral("\u00a0\u2014"));
    return text;
}

// A tooltip that wraps within the screen, also inside a long path.
QString wrappingTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre-wrap'>") + html + QStringLiteral("</p>");
}

bool fitsIn(const QLabel* label)
{
    return label->heightForWidth(label->width()) <= label->height();
}

// Shows `text` in the label's box. When it would not fit, the lines after
// the first go, oldest first (an error keeps its headline and last words),
// then the end is elided. The whole text stays in the tooltip, for screen
// readers (with `purpose` before it) and for copying.
void showWhole(QLabel* label, const QString& text, const QString& purpose)
{
    label->setProperty("wholeText", text);
    label->setAccessibleName(purpose.isEmpty() ? text : purpose + text);
    label->setText(keptTogether(text));
    QStringList lines = keptTogether(text).split(QLatin1Char('\n'));
    while (!fitsIn(label) && lines.size() > 2) {
        lines.removeAt(1);
        label->setText(lines.join(QLatin1Char('\n')));
    }
    const QFontMetrics m(label->font());
    const int rows = std::max(1, label->height() / std::max(1, m.lineSpacing()));
    for (int budget = label->width() * rows; !fitsIn(label) && budget > 0; budget -= label->width() / 4)
        label->setText(m.elidedText(lines.join(QLatin1Char(' ')), Qt::ElideRight, budget));
    label->setToolTip(label->text() == keptTogether(text) ? QString() : wrappingTip(text));
}

// A path as people read it: the home folder as "~".
QString homeRelative(const QString& path)
{
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// "Saved as ~/a/long/folder/name.mkv": cut in the middle of the path, so the
// file's own name stays in sight. Screen readers, the tooltip and the
// clipboard get the whole path.
void showPath(QLabel* label, const QString& lead, const QString& path, const QString& rest)
{
    const QString tail = rest.isEmpty() ? QString() : QLatin1Char('\n') + rest;
    const QString whole = lead + path + tail;
    const QString shortPath = homeRelative(path);
    showWhole(label, lead + shortPath + tail);
    label->setProperty("wholeText", whole);
    label->setAccessibleName(whole);
    label->setToolTip(shortPath == path && label->toolTip().isEmpty() ? QString() : wrappingTip(whole));
    if (fitsIn(label) && label->text() == keptTogether(lead + shortPath + tail))
        return;
    const QFontMetrics m(label->font());
    // The path on one line, shortened in its middle, and as many of the
    // lines after it (what was left out, files beside it) as there is room for.
    QStringList after = rest.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString onePath =
        lead + m.elidedText(shortPath, Qt::ElideMiddle,
                            label->width() - m.horizontalAdvance(lead) - m.averageCharWidth() * 2);
    for (; !after.isEmpty(); after.removeLast()) {
        label->setText(keptTogether(onePath + QLatin1Char('\n') + after.join(QLatin1Char('\n'))));
        if (fitsIn(label)) {
            label->setToolTip(wrappingTip(whole));
            return;
        }
    }
    const int rows = std::max(1, label->height() / std::max(1, m.lineSpacing()));
    for (int budget = label->width() * rows - m.horizontalAdvance(lead); budget > 0; budget -= label->width() / 4) {
        // Path characters break nowhere: room for whole rows, less what a wrap may waste.
        label->setText(lead + m.elidedText(shortPath, Qt::ElideMiddle, budget - m.averageCharWidth() * 2 * rows));
        if (fitsIn(label))
            break;
    }
    label->setToolTip(wrappingTip(whole));
}

QString wholeText(const QLabel* label)
{
    return label->property("wholeText").toString();
}

QColor toneColour(const QPalette& p, Tone tone)
{
    const QColor background = p.color(QPalette::Window);
    if (tone == Tone::Plain)
        return p.color(QPalette::WindowText);
    return colours::readable(tone == Tone::Good ? colours::kTeal : QColor(Qt::red), background, colours::kNormalText);
}

QString codecTitle(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::X264:
        return QStringLiteral("H.264");
    case VideoCodec::X265:
        return QStringLiteral("H.265");
    case VideoCodec::Vp9:
        return QStringLiteral("VP9");
    case VideoCodec::Av1:
        return QStringLiteral("AV1");
    case VideoCodec::Divx4:
        return QStringLiteral("DivX 4");
    case VideoCodec::Divx3:
        return QStringLiteral("DivX 3");
    }
    return {};
}

// An entry of a list that can be seen but not chosen.
void setItemEnabled(QComboBox* box, int index, bool enabled)
{
    if (auto* m = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* item = m->item(index))
            item->setEnabled(enabled);
}

}  // namespace encodelabels

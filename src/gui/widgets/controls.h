// Small pieces shared by the pages: hints, memos, labels that elide.
#pragma once

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QStringList>

#include <functional>

class QListWidget;

// Sizes `list` to whole rows of its font, keeping its top and width: it
// loses the part of a row its height would cut. Lines too long for it are
// shortened in the middle (their start and end say the most; the whole
// line is in its tooltip) rather than scrolled, as a scroll bar would cut
// a row again.
void showWholeRows(QListWidget* list);

// A hint may hold a second part after "|"; only the first one shows.
// "\r\n" marks its line breaks.
void setHint(QWidget* widget, const QString& hint);

// A read-only, flat box of text lines. It is refreshed on every keystroke,
// so it draws its lines itself instead of running a text editor; its
// context menu (and Ctrl+C) copies them.
class Memo : public QFrame {
    Q_OBJECT

public:
    explicit Memo(QWidget* parent = nullptr);
    void setLines(const QStringList& lines);
    // A note is drawn in a quieter (silver) colour.
    void setNote(bool note);
    QColor textColour() const;
    // What "Copy" puts on the clipboard: the memo's lines unless given.
    void setCopySource(std::function<QString()> source) { copySource_ = std::move(source); }
    QStringList lines() const { return lines_; }
    QString toPlainText() const { return lines_.join(QLatin1Char('\n')); }
    // Where the lines are drawn, and the font line `index` is drawn in: the
    // memo's own, or smaller when the line would not fit otherwise.
    QRect textArea() const;
    QFont lineFont(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void copy() const;

    QStringList lines_;
    // Whether each line fits, as last measured for the line in measured_.
    QStringList measured_;
    QList<bool> fits_;
    int measuredWidth_ = -1;
    bool note_ = false;
    std::function<QString()> copySource_;
};

// A label that is a link: the pointing hand, Return or Space, a click, and
// for screen readers the link role, all end in `activated`.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A label that keeps its whole text and shows it in the room it has:
// slightly smaller when needed, and with an ellipsis as the last resort.
class ElidedLabel : public QFrame {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class QGroupBox;
class QLabel;
namespace icons {
enum class Kind;
}

// One of the program's pictures, drawn only when it comes on screen.
class Picture : public QWidget {
    Q_OBJECT

public:
    Picture(icons::Kind kind, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    icons::Kind kind_;
};

// A group box at a fixed place with its 32x32 picture at the left.
QGroupBox* makeGroup(QWidget* page, const QString& objectName, const QString& title, const QRect& geometry,
                     icons::Kind picture, const QPoint& picturePos = QPoint(8, 18));

// The font of the big result figures, `pixelSize` in the layout's pixels.
QFont resultFont(int pixelSize);

// A big result figure: teal, or red when no figure can work; drawn smaller
// when it would not fit. A screen reader hears it with its purpose:
// "Calculated bitrate: 690 kbps".
class ResultLabel : public QLabel {
    Q_OBJECT

public:
    ResultLabel(const QString& purpose, int pixelSize, QWidget* parent = nullptr);
    void setFigure(const QString& text, bool refused = false);
    bool isRefused() const { return refused_; }
    QColor figureColour() const;
    // What "Copy" in its menu puts on the clipboard.
    void setCopySource(std::function<QString()> source) { copySource_ = std::move(source); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString purpose_;
    QFont baseFont_;  // the figure's size, at the window's scale
    QFontMetrics baseMetrics_;
    bool refused_ = false;
    std::function<QString()> copySource_;
};

// Small pieces shared by the pages: hints, memos, labels that elide.
#pragma once

#include <QFrame>
#include <QStringList>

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

// The font of the big result figures.
QFont resultFont(int pixelSize);

// Shows a result label's text at `pixelSize`, or smaller when it would not fit.
void fitResultText(QLabel* label, const QString& text, int pixelSize);

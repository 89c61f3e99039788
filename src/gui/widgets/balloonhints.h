// Hints drawn as rounded balloons with an arrow and a shadow, opening down
// and to the right of the mouse. While active they replace the plain tool
// tips of every widget in the application.
#pragma once

#include <QBasicTimer>
#include <QPointer>
#include <QWidget>

class Balloon : public QWidget {
    Q_OBJECT

public:
    explicit Balloon(QWidget* parent = nullptr);

    // Shows `text` (lines split at "\n") with the arrow's tip at `tip`.
    void showAt(const QPoint& tip, const QString& text);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath outline(const QPointF& offset) const;

    QString text_;
    QSize body_;
};

class BalloonHints : public QObject {
    Q_OBJECT

public:
    explicit BalloonHints(QObject* parent = nullptr);
    ~BalloonHints() override;

    void setActive(bool active);
    bool isActive() const { return active_; }
    // The balloon on screen, if any.
    Balloon* balloon() const { return balloon_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void hide();

    bool active_ = false;
    QPointer<Balloon> balloon_;
    QPointer<QWidget> owner_;
    QBasicTimer expiry_;
};

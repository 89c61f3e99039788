// A size with two decimals, which can be marked, as a whole-number box is,
// when the number it holds cannot work.
#pragma once

#include <QColor>
#include <QDoubleSpinBox>

class SizeSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit SizeSpinBox(QWidget* parent = nullptr);

    // Red text (a red readable on the palette); a screen reader hears `why`
    // as the field's description.
    void setRefused(bool refused, const QString& why = {});
    bool isRefused() const { return refused_; }
    QColor textColor() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    bool refused_ = false;
};

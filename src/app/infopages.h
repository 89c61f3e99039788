// The two pages of the "Info" section: the help text and what the program supports.
#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

class ReadmePage : public QWidget {
    Q_OBJECT

  public:
    explicit ReadmePage(QWidget* parent = nullptr);
    QPlainTextEdit* ElFlatMemo1;
};

class AboutPage : public QWidget {
    Q_OBJECT

  public:
    explicit AboutPage(QWidget* parent = nullptr);
    QLabel* LinkLabel;

    // The maker's page when the build names one, otherwise the README.
    static QUrl homepage();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

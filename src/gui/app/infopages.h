// The two pages of the "Info" section: the help text and what the program supports.
#pragma once

#include <QUrl>
#include <QWidget>

class LinkLabel;
class QPlainTextEdit;

// Both pages build their contents when first shown: most runs never open them.
class ReadmePage : public QWidget {
    Q_OBJECT

public:
    explicit ReadmePage(QWidget* parent = nullptr);
    QPlainTextEdit* ElFlatMemo1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
};

class AboutPage : public QWidget {
    Q_OBJECT

public:
    explicit AboutPage(QWidget* parent = nullptr);
    ::LinkLabel* LinkLabel = nullptr;

    // The maker's page when the build names one, otherwise the README.
    static QUrl homepage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
};

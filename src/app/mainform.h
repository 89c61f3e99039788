// The main window: a side bar choosing which page of the notebook shows.
#pragma once

#include <QString>
#include <QWidget>

#include "app/sharedflags.h"

class QStackedWidget;
class BalloonHints;
class BitratePage;
class DiskSpacePage;
class Prompts;
class SideBar;

inline constexpr const char* AppVersion = "2.0";

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // programDir: the folder the settings file sits beside (the program's own).
    TForm1(Prompts& prompts, const QString& programDir, QWidget* parent = nullptr);

    void FormCreate();
    // False when the settings could not be written: the window stays open.
    bool FormClose();
    void sbrMainItemChange();
    void Notebook1PageChanged();

    void LoadSettings(const QString& path);
    bool SaveSettings(const QString& path);

    QString settingsPath() const { return settingsPath_; }

    SharedFlags flags;
    BalloonHints* FormHints1;
    SideBar* sbrMain;
    QStackedWidget* Notebook1;
    BitratePage* bitratePage;
    DiskSpacePage* diskSpacePage;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Prompts& prompts_;
    QString settingsPath_;
    bool centred_ = false;
};

// The main window: a side bar choosing which page of the notebook shows.
#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>

#include "core/calculators.h"
#include "core/settings/location.h"
#include "core/version.h"
#include "gui/app/windowasker.h"

class QAction;
class QStackedWidget;
class BalloonHints;
class BitratePage;
class DiskSpacePage;
class EncodePage;
class Prompts;
class SideBar;

inline constexpr const char* AppVersion = vennaro::kVersion;

// The notebook's pages, by their index (a side-bar item's tag); two stay empty.
enum PageIndex : int {
    BitratePageIndex = 0,
    DiskSpacePageIndex = 1,
    EncodePageIndex = 2,
    ReadmePageIndex = 4,
    AboutPageIndex = 5,
    PageCount = 6
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // programDir: the program's own folder, which decides where the settings live.
    TForm1(Prompts& prompts, const std::filesystem::path& programDir, QWidget* parent = nullptr);

    void FormCreate();
    // False when the settings could not be written: the window stays open.
    bool FormClose();
    // Stops a running encode at once, leaving nothing behind: for the
    // desktop ending the program.
    void stopWork();
    void sbrMainItemChange();
    void Notebook1PageChanged();

    void LoadSettings(const std::filesystem::path& path);
    // Saves into `path`; a file that exists there but cannot be read is
    // never written over. `startingPoint`, when `path` does not exist yet,
    // is the file whose other content the new one starts from.
    bool SaveSettings(const std::filesystem::path& path, const std::filesystem::path& startingPoint = {});

    const vennaro::SettingsLocation& settingsLocation() const { return settings_; }

    // The shown calculator page's result and report, in the lines
    // vennaro-calc prints; empty on the Info pages.
    QString pageReport() const;

    // Both pages' behaviour, and the flags they share.
    vennaro::Calculators& calculators() { return calculators_; }
    const vennaro::Calculators& calculators() const { return calculators_; }

    BalloonHints* FormHints1;
    SideBar* sbrMain;
    QStackedWidget* Notebook1;
    BitratePage* bitratePage;
    DiskSpacePage* diskSpacePage;
    EncodePage* encodePage;
    // Ctrl+C, and "Copy" in the menu of every result and report.
    QAction* CopyAction;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addKeyboardShortcuts();
    std::string bitrateTarget() const;

    Prompts& prompts_;
    WindowAsker asker_;
    vennaro::Calculators calculators_;
    vennaro::SettingsLocation settings_;
    bool centred_ = false;
};

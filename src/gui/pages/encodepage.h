// The Encode page: a film, a target and a container in; a file at or under
// the target out. The encode logic is the core's, the same vennaro-calc
// runs; the page only chooses, runs the steps and shows what comes back.
#pragma once

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/encode/choices.h"
#include "core/encode/probe.h"
#include "core/encode/targets.h"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class EncodeRunner;
class Prompts;
class SourceProbe;

namespace vennaro {
class ProfileFile;
}

class EncodePage : public QWidget {
    Q_OBJECT

public:
    explicit EncodePage(Prompts& prompts, QWidget* parent = nullptr);
    ~EncodePage() override;

    // The remembered choices and the user's own targets.
    void load(const vennaro::ProfileFile& profile);
    void save(vennaro::ProfileFile& profile) const;

    // Runs each time the page comes on screen: until a target is chosen or
    // remembered, it follows the Bitrate page's (in MB of 1,048,576 bytes).
    void PageEntered(std::int32_t bitrateTargetMB);

    bool encoding() const;
    // Stops a running encode and waits for it: nothing is left behind.
    void stopEncode();

    // The facts and the result, as text for the clipboard.
    QStringList reportLines() const;
    // The target the page would encode to now; 0 when there is none.
    std::uint64_t targetBytes() const;

    void SourceEditChange();
    void SourceButtonClick();
    void chooseSource(const QString& path);
    void TargetChange();
    void ContainerComboBoxChange();
    void AudioModeComboBoxChange();
    void StartButtonClick();
    void CancelButtonClick();

    QGroupBox* SourceGroup = nullptr;
    QLineEdit* SourceEdit = nullptr;
    QPushButton* SourceButton = nullptr;
    QLabel* SourceFacts = nullptr;
    QGroupBox* TargetGroup = nullptr;
    QRadioButton* MediumRadioButton = nullptr;
    QComboBox* TargetComboBox = nullptr;
    QRadioButton* CustomTargetRadioButton = nullptr;
    QDoubleSpinBox* TargetSizeEdit = nullptr;
    QComboBox* TargetUnitComboBox = nullptr;
    QGroupBox* OutputGroup = nullptr;
    QComboBox* ContainerComboBox = nullptr;
    QComboBox* AudioModeComboBox = nullptr;
    QSpinBox* AudioKbpsEdit = nullptr;
    QGroupBox* EncodeGroup = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QProgressBar* EncodeProgressBar = nullptr;
    QLabel* ProgressLabel = nullptr;
    QLabel* OutputLabel = nullptr;
    QGroupBox* ResultGroup = nullptr;
    QLabel* EncodeResultLabel = nullptr;
    QLabel* BitsPerPixelLabel = nullptr;
    // The controls are made when the page first shows (or is entered):
    // the window's start does not wait for a page it may never open.

signals:
    void encodingChanged(bool running);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Tone { Plain, Good, Bad };

    bool built() const;
    void build();
    void showChoices();
    void buildControls();
    void connectHandlers();
    void fillTargets(const vennaro::encode::UserTargets& user);
    void showTarget(const std::string& text);
    std::string targetText() const;
    vennaro::Container container() const;
    void setContainer(vennaro::Container container);
    void probed(const QString& file, const std::optional<vennaro::encode::ProbeInfo>& info, const QString& problem);
    void encodeFinished();
    void showProgress(double fraction, const QString& text);
    void setResult(const QString& text, const QString& hint, Tone tone);
    void setFacts(const QString& text, Tone tone);
    void updateStates();
    void paintTones();
    QString sourcePath() const;

    Prompts& prompts_;
    EncodeRunner* runner_;
    SourceProbe* probe_;
    QTimer* typingTimer_;
    std::vector<vennaro::encode::NamedTarget> targets_;
    std::optional<vennaro::encode::ProbeInfo> info_;
    QString probedPath_;                     // the file info_ (or the problem shown) is about
    QString probing_;                        // the file being probed
    QString outputPath_;                     // of the running or last encode
    vennaro::encode::EncodeChoices loaded_;  // as read from the settings file
    vennaro::encode::UserTargets user_;
    std::string outputFolder_;   // remembered: where the last file was saved,
    std::string sourceFolder_;   // and where the last film came from
    bool targetChosen_ = false;  // by the user, or remembered
    Tone factsTone_ = Tone::Plain;
    Tone resultTone_ = Tone::Plain;
    Tone outputTone_ = Tone::Plain;
};

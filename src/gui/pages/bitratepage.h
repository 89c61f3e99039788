// The Bitrate page: what constant video bitrate fills the target size.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

#include "gui/app/sharedflags.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QToolButton;
class ElidedLabel;
class Memo;
class Prompts;
class ResultLabel;
class WholeNumberSpinBox;

class BitratePage : public QWidget {
    Q_OBJECT

public:
    BitratePage(SharedFlags& flags, Prompts& prompts, QWidget* parent = nullptr);

    // The result and the report, in the lines vennaro-calc prints, and the
    // widgets that show them.
    QStringList reportLines() const;
    QList<QWidget*> reportWidgets() const;

    // Handlers; each is also what the control's change runs.
    void CalcIt();
    void SetLabels();
    void MinutesEditChange() { CalcIt(); }
    void SecondsEditChange() { CalcIt(); }
    void PresetsComboBoxChange() { CalcIt(); }
    void CustomMBEditChange();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void RoundValuesCheckBoxClick();
    void AudioCodecComboBoxChange();
    void AudioComboBoxChange();
    void AudioBitrateEditChange();
    void RadioButton5Click();
    void RadioButton6Click();
    void AC3ButtonClick();

    // Shows the shared codec flag on this page's buttons.
    void showCodecFlag();

    // The open-file dialog's remembered state.
    struct OpenDialogState {
        QString filter = QStringLiteral("AC-3 Dolby Digital (*.ac3)|*.ac3|MPEG Layer-3 (*.mp3)|*.mp3|All Files|*.*");
        int filterIndex = 1;
        QString fileName;  // full path of the last chosen file, empty until one is chosen
    };

    // State of the page; the names are the ones the settings and tests use.
    std::int32_t Minutes1 = 0;
    std::int32_t Seconds1 = 0;  // last accepted seconds, restored on a bad value
    std::uint32_t TotalSeconds1 = 0;
    bool CustomSize = false;
    std::int32_t TargetMB = 0;
    std::int32_t AudioRate1 = 0;
    std::uint64_t AudioBytes1 = 0;
    std::uint64_t VideoBytes1 = 0;
    bool RoundValues = false;
    double FrameRate = 0;
    std::uint64_t AudioFileSize = 0;
    QString LastDir;
    OpenDialogState OpenDialog1;

    // Controls.
    QGroupBox* GroupBox6;
    QLabel* Label2;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QGroupBox* GroupBox1;
    WholeNumberSpinBox* MinutesEdit;
    WholeNumberSpinBox* SecondsEdit;
    QGroupBox* GroupBox2;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QComboBox* PresetsComboBox;
    WholeNumberSpinBox* CustomMBEdit;
    QGroupBox* GroupBox3;
    ElidedLabel* BitrateLabel;
    QRadioButton* RadioButton5;
    QRadioButton* RadioButton6;
    QComboBox* AudioComboBox;
    WholeNumberSpinBox* AudioBitrateEdit;
    QLabel* AudioCodecLabel;
    QComboBox* AudioCodecComboBox;
    QToolButton* AC3Button;
    ElidedLabel* AC3Label;
    QGroupBox* GroupBox7;
    QComboBox* FrameComboBox;
    QGroupBox* GroupBox5;
    QLabel* TimeLabel;
    QLabel* AudioSizeLabel;
    QLabel* VideoSizeLabel;
    Memo* InfoMemo;
    QGroupBox* GroupBox4;
    ResultLabel* KbpsLabel;
    QCheckBox* RoundValuesCheckBox;
    QCheckBox* SaveSettingsCheck;

private:
    void buildControls();
    void connectHandlers();
    // The file-choice steps up to the recalculation; false when cancelled.
    bool chooseAudioFile(const QString& filter, bool again);
    void finishFileChoice();

    SharedFlags& flags_;
    Prompts& prompts_;
};

// The Bitrate page: what constant video bitrate fills the target size. It
// shows the Bitrate model and hands it every user action.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

#include "core/bitrate/bitratemodel.h"
#include "gui/pages/pageparts.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QToolButton;
class ElidedLabel;
class Memo;
class ResultLabel;
class WholeNumberSpinBox;

class BitratePage : public QWidget {
    Q_OBJECT

public:
    explicit BitratePage(vennaro::BitrateModel& model, QWidget* parent = nullptr);

    const vennaro::BitrateModel& model() const { return model_; }

    // The result and the report, in the lines vennaro-calc prints, and the
    // widgets that show them.
    QStringList reportLines() const;
    QList<QWidget*> reportWidgets() const;

    // Shows the model as it is now.
    void showModel();
    // The page comes on screen.
    void PageEntered();

    // Handlers: what each control's change runs.
    void MinutesEditChange();
    void SecondsEditChange();
    void CustomMBEditChange();
    void AudioBitrateEditChange();
    void PresetsComboBoxChange();
    void FrameComboBoxChange();
    void AudioCodecComboBoxChange();
    void AudioComboBoxChange();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void RadioButton6Click();
    void RoundValuesCheckBoxClick();
    void SaveSettingsCheckClick();
    void AC3ButtonClick();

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

    vennaro::BitrateModel& model_;
    pageparts::ActionRunner run_;
    // What the widgets were last given.
    struct {
        std::vector<std::string> presets, frames, codecs, entries;
        vennaro::Caption ac3Label{{}, {}, false}, bitrateLabel{{}, {}, false};
        vennaro::BitrateModel::Report report;
        bool first = true;
    } shown_;
};

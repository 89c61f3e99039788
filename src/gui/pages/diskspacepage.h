// The Disk Space page: how much room a film takes at a video bitrate. It
// shows the Disk Space model and hands it every user action.
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "core/diskspace/diskspacemodel.h"
#include "gui/pages/pageparts.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QScrollBar;
class Memo;
class ResultLabel;
class WholeNumberSpinBox;

class DiskSpacePage : public QWidget {
    Q_OBJECT

public:
    explicit DiskSpacePage(vennaro::DiskSpaceModel& model, QWidget* parent = nullptr);

    const vennaro::DiskSpaceModel& model() const { return model_; }

    QStringList reportLines() const;
    QList<QWidget*> reportWidgets() const;

    void showModel();
    // Runs each time the page comes on screen.
    void PageEntered();

    void MinutesEdit2Change();
    void SecondsEdit2Change();
    void vbSpinChange();
    void vbScrollBarScroll();  // then the bar's change handler, in the model
    void AudioBitrateEdit2Change();
    void AudioCodecComboBox2Change();
    void AudioComboBox2Change();
    void RadioButton7Click();
    void RadioButton8Click();
    void RadioButton9Click();
    void RadioButton10Click();
    void kbRadioButtonClick();
    void mbRadioButtonClick();

    QGroupBox* GroupBox8;
    QLabel* Label6;
    QRadioButton* RadioButton7;
    QRadioButton* RadioButton8;
    QGroupBox* GroupBox9;
    WholeNumberSpinBox* MinutesEdit2;
    WholeNumberSpinBox* SecondsEdit2;
    QGroupBox* GroupBox10;
    WholeNumberSpinBox* vbSpin;
    QScrollBar* vbScrollBar;
    QGroupBox* GroupBox11;
    QLabel* Label7;
    QRadioButton* RadioButton9;
    QRadioButton* RadioButton10;
    QComboBox* AudioComboBox2;
    WholeNumberSpinBox* AudioBitrateEdit2;
    QLabel* Label8;
    QComboBox* AudioCodecComboBox2;
    QGroupBox* GroupBox12;
    Memo* InfoMemo2;
    Memo* InfoMemo3;
    QGroupBox* GroupBox13;
    ResultLabel* DiskSpaceLabel;
    QRadioButton* kbRadioButton;
    QRadioButton* mbRadioButton;
    Memo* ElFlatMemo2;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void connectHandlers();

    vennaro::DiskSpaceModel& model_;
    pageparts::ActionRunner run_;
    // What the widgets were last given.
    struct {
        std::vector<std::string> codecs, entries;
        vennaro::DiskSpaceModel::Report report;
        bool first = true;
    } shown_;
};

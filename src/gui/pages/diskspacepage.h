// The Disk Space page: how much room a film takes at a video bitrate.
#pragma once

#include <QAbstractSlider>
#include <QWidget>

#include <cstdint>

#include "gui/app/sharedflags.h"
#include "core/diskspace/diskspacecalc.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QScrollBar;
class Memo;
class Prompts;
class ResultLabel;
class WholeNumberSpinBox;

class DiskSpacePage : public QWidget {
    Q_OBJECT

public:
    DiskSpacePage(SharedFlags& flags, Prompts& prompts, QWidget* parent = nullptr);

    // The result and the report, in the lines vennaro-calc prints, and the
    // widgets that show them.
    QStringList reportLines() const;
    QList<QWidget*> reportWidgets() const;

    void CalcDiskSpace();
    void SetLabels2();
    void MinutesEdit2Change() { CalcDiskSpace(); }
    void SecondsEdit2Change() { CalcDiskSpace(); }
    void RadioButton7Click();
    void RadioButton8Click();
    void kbRadioButtonClick();
    void mbRadioButtonClick();
    void vbSpinChange();
    void vbScrollBarScroll(QAbstractSlider::SliderAction action, int& position);
    void vbScrollBarChange();
    void AudioCodecComboBox2Change();
    void AudioComboBox2Change();
    void AudioBitrateEdit2Change();
    void RadioButton9Click();
    void RadioButton10Click();

    // Runs each time the page comes on screen.
    void PageEntered();

    // A scroll bar position set from code runs no handler.
    void setScrollPosition(int position);

    std::int32_t Minutes2 = 0;
    std::int32_t Seconds2 = 0;  // last accepted seconds, restored on a bad value
    std::uint32_t TotalSeconds2 = 0;
    std::int32_t AudioRate2 = 0;
    bool ShowKB = false;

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

private:
    void buildControls();
    void connectHandlers();
    bool onScreen() const;

    SharedFlags& flags_;
    Prompts& prompts_;
    vennaro::DiskSpace space_;  // what the label and memos show: audio bytes, projected size
};

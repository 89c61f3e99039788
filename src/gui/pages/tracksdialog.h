// The Encode page's "Tracks…": a check box row for every audio and
// subtitle track of the film, what each takes, and what the video gets
// with the ticked ones. The rows are the core's track list; OK hands the
// choice they make back to the page.
#pragma once

#include <QDialog>

#include "core/encode/encodemodel.h"

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

class TracksDialog : public QDialog {
    Q_OBJECT

public:
    // A copy of the page's model: ticking a row shows its forecast here only.
    TracksDialog(const vennaro::encode::EncodeModel& model, QWidget* parent);

    // What the ticked rows choose, each kind on its own.
    vennaro::encode::TrackChoice audioChoice() const;
    vennaro::encode::TrackChoice subtitleChoice() const;

    QLabel* IntroLabel = nullptr;
    QListWidget* TrackList = nullptr;
    QLabel* MoreLabel = nullptr;
    QLabel* ForecastLabel = nullptr;
    QDialogButtonBox* Buttons = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void addRows();
    void ticked(QListWidgetItem* item);
    void showForecast();
    void paintRows();
    std::vector<int> tickedStreams(vennaro::encode::TrackKind kind) const;

    vennaro::encode::EncodeModel model_;
    vennaro::encode::TrackList list_;
};

// The Encode page: a film, a target and an output in; a file at or under
// the target out. A thin view over the core's encode model, the one
// vennaro-calc encode uses: the page reads its controls into the model,
// runs the model's job and shows what comes back.
#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/encode/encodemodel.h"
#include "gui/widgets/sizespinbox.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTemporaryDir;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class EncodeRunner;
class PictureSampler;
class Prompts;
class SourceProbe;

namespace vennaro {
class ProfileFile;
namespace encode {
struct ProgressState;
}
}  // namespace vennaro

class EncodePage : public QWidget {
    Q_OBJECT

public:
    explicit EncodePage(Prompts& prompts, QWidget* parent = nullptr);
    ~EncodePage() override;

    // The remembered choices and the user's own targets.
    void load(const vennaro::ProfileFile& profile);
    void save(vennaro::ProfileFile& profile) const;

    // Runs each time the page comes on screen: until a target is chosen or
    // remembered, it follows the Bitrate page's, as that page writes it
    // ("2x700MB", or a custom "1400MiB").
    void PageEntered(const std::string& bitrateTarget);

    // From Start (the save dialog included) to the end of the encode.
    bool encoding() const;
    // Stops a running encode and waits for it: nothing is left behind.
    void stopEncode();

    // The facts and the result, as text for the clipboard.
    QStringList reportLines() const;
    // The target the page would encode to now; 0 when there is none.
    std::uint64_t targetBytes() const;
    const vennaro::encode::EncodeModel& model() const { return model_; }

    // Several films share the target: added to the list (the one chosen
    // before first), each at most once.
    void addFilms(const QStringList& paths);
    void removeFilm(int row);
    QStringList films() const { return films_; }

    void SourceEditChange();
    void SourceButtonClick();
    void chooseSource(const QString& path);
    void TargetChange();
    void ContainerComboBoxChange();
    void VideoCodecComboBoxChange();
    void HeightComboBoxChange();
    void AudioModeComboBoxChange();
    void AudioKbpsEditChange();
    // Opens the Tracks dialog; OK keeps the ticked tracks.
    void TracksButtonClick();
    void StartButtonClick();
    void CancelButtonClick();

    QGroupBox* SourceGroup = nullptr;
    QLineEdit* SourceEdit = nullptr;
    QPushButton* SourceButton = nullptr;
    QLabel* SourceFacts = nullptr;
    QLabel* TracksLabel = nullptr;    // what the track choice keeps of the film
    QListWidget* FilmList = nullptr;  // in place of the facts, for several films
    QGroupBox* TargetGroup = nullptr;
    QRadioButton* MediumRadioButton = nullptr;
    QComboBox* TargetComboBox = nullptr;
    QRadioButton* CustomTargetRadioButton = nullptr;
    SizeSpinBox* TargetSizeEdit = nullptr;
    QComboBox* TargetUnitComboBox = nullptr;
    QGroupBox* OutputGroup = nullptr;
    QComboBox* ContainerComboBox = nullptr;
    QComboBox* VideoCodecComboBox = nullptr;
    QComboBox* HeightComboBox = nullptr;
    QComboBox* AudioModeComboBox = nullptr;
    QSpinBox* AudioKbpsEdit = nullptr;
    QPushButton* TracksButton = nullptr;
    QGroupBox* EncodeGroup = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QProgressBar* EncodeProgressBar = nullptr;
    QLabel* ProgressLabel = nullptr;
    QLabel* OutputLabel = nullptr;
    // What the encode will do to the picture; where OutputLabel stands
    // until there is a file to name.
    QLabel* PictureLabel = nullptr;
    QPushButton* ShowInFolderButton = nullptr;
    QPushButton* CopyPathButton = nullptr;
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
    bool built() const;
    void build();
    void buildControls();
    void connectHandlers();
    void showChoices();
    void showTargets();
    void showOutputChoices();
    void showFilm();
    void showForecast();
    void showTracks();
    void showResult();
    void probed(const QString& file, const std::optional<vennaro::encode::ProbeInfo>& info, const QString& problem);
    void lookAtPicture();
    void pictureSampled(const QString& file, const vennaro::encode::PictureSamples& samples);
    void showPicture();
    void placePicture();
    void askWhereToSave();
    void encodeFinished();
    void showProgress(const vennaro::encode::ProgressState& state);
    void updateStates();
    void placeProgress(bool running);
    void paintTones();
    QString sourcePath() const;
    void showFilmList();
    void startSet(const vennaro::encode::Tools& tools);
    void answerSet();
    void finishSet();

    Prompts& prompts_;
    vennaro::encode::EncodeModel model_;
    EncodeRunner* runner_;
    SourceProbe* probe_;
    PictureSampler* sampler_;
    // What sampling found of each film this session, by its path, size
    // and time of change; and which of them the model holds.
    QHash<QString, vennaro::encode::PictureSamples> pictures_;
    QString samplingKey_;
    QString sampledKey_;
    QTimer* typingTimer_;
    QTimer* startTimer_;  // the save dialog opens after a double click's second click
    QString probedPath_;  // the file the facts are about
    QString probing_;     // the file being probed
    QString outputPath_;  // of the running or last encode
    bool starting_ = false;
    bool roomyProgress_ = false;               // the progress lines have the running encode's extra row
    QStringList films_;                        // two or more: a set
    bool setShown_ = false;                    // the list shows the last set's lines
    QStringList madeFiles_;                    // what the last encode made, for the file manager
    QString madeFolder_;                       // a set's folder
    std::unique_ptr<QTemporaryDir> setStats_;  // the films' measures, while the set runs
    QString setFolder_;
};

/*
 * Builds the page on which films are chosen, fitted to a target size and encoded, and keeps its
 * widgets in step with model_. A user's change goes through a handler to the model, and the show
 * functions then read the model back into the widgets, with signals blocked where filling them
 * would look like a choice. The probe, the sampler and the runner report back through signals
 * connected here. The widgets exist only after build(), which the first showing or PageEntered()
 * brings about, so functions that may run earlier test built(). updateStates() settles what can be
 * used, from encoding(), the model and the film list.
 */
#include "gui/pages/encodepage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdlib>

#include "core/encode/folder.h"
#include "core/encode/job.h"
#include "core/encode/recipe.h"
#include "core/encode/setjob.h"
#include "core/encode/workspace.h"
#include "core/facts.h"
#include "core/settings/profile.h"
#include "gui/pages/encodelabels.h"
#include "gui/pages/encoderunner.h"
#include "gui/pages/pageparts.h"
#include "gui/pages/tracksdialog.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/colours.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/scale.h"

using namespace vennaro::encode;
using pageparts::placeLabel;
using pageparts::qs;
using vennaro::Container;
using namespace encodelabels;

// Makes only the workers and the timers, as children that Qt deletes with the page. The controls
// wait for build(), so a page that is not opened costs little.
EncodePage::EncodePage(Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts), runner_(new EncodeRunner(this)), probe_(new SourceProbe(this)),
      sampler_(new PictureSampler(this)), typingTimer_(new QTimer(this)), startTimer_(new QTimer(this))
{
    // Each edit restarts the timer, so it fires once, 400 ms after the last one: keys at 0 and 300
    // ms give a single look at the path at 700 ms.
    typingTimer_->setSingleShot(true);
    typingTimer_->setInterval(kTypingPauseMillis);
    startTimer_->setSingleShot(true);
    setAcceptDrops(true);
}

bool EncodePage::built() const
{
    // One button stands for all the controls, since buildControls() makes them in one go.
    return StartButton != nullptr;
}

// Makes the page's contents once; later calls return at the test. Both showEvent() and
// PageEntered() call it, as either may come first.
void EncodePage::build()
{
    if (built())
        return;
    // The handlers are connected after the controls are made. Setting a range there can move a
    // spin box's value, from 0 to 0.01 for the custom size, and that must not reach the model as a
    // user's choice.
    buildControls();
    connectHandlers();
    showChoices();
    // The window scaled what it had when it was built; this came later.
    scale::scaleChildren(this);
    showWholeRows(FilmList);
    // Made after the page was shown, so they show only when told.
    for (QWidget* group : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        group->show();
    // showChoices() covers neither the film's facts nor the result, so both are filled here, with
    // their accessible names for the empty state.
    showFilm();
    showResult();
}

void EncodePage::showEvent(QShowEvent* event)
{
    // Built before the event is passed on, so the controls are there when the page first appears.
    build();
    QWidget::showEvent(event);
}

EncodePage::~EncodePage()
{
    // The runner stops its encode as it goes; nobody listens any more.
    runner_->blockSignals(true);
    // These are children, which QWidget's destructor deletes after this body, when the page's own
    // members are gone already. A signal sent at that point would still reach a handler that uses
    // them.
    probe_->blockSignals(true);
    sampler_->blockSignals(true);
}

// Places every control by hand in unscaled units, relative to its group. build() scales them all
// afterwards, so positions set here must not be scaled already.
void EncodePage::buildControls()
{
    SourceGroup = makeGroup(this, "SourceGroup", tr("Source"), {8, 0, 217, 118}, icons::Kind::Folder);
    SourceEdit = new QLineEdit(SourceGroup);
    SourceEdit->setObjectName("SourceEdit");
    SourceEdit->setGeometry(48, 20, 135, 21);
    SourceEdit->setAccessibleName(tr("Film to encode"));
    SourceEdit->setPlaceholderText(tr("a video file"));
    // A file dropped on the field is a file chosen, as on the rest of the page.
    SourceEdit->setAcceptDrops(false);
    setHint(SourceEdit, tr("The film to encode: type or paste its path, drop it on the page, or choose it with ... "
                           "(several films share the target)"));
    SourceButton = new QPushButton(QStringLiteral("..."), SourceGroup);
    SourceButton->setObjectName("SourceButton");
    SourceButton->setGeometry(187, 20, 22, 21);
    SourceButton->setAccessibleName(tr("Choose the film"));
    setHint(SourceButton, tr("Choose the film to encode, or several to share the target"));
    SourceFacts = new QLabel(SourceGroup);
    SourceFacts->setObjectName("SourceFacts");
    SourceFacts->setGeometry(8, 48, 201, 52);
    SourceFacts->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SourceFacts->setWordWrap(true);
    // Plain text, because with Qt's automatic format a text from a film that looks like markup
    // would be drawn as rich text.
    SourceFacts->setTextFormat(Qt::PlainText);
    SourceFacts->setAccessibleDescription(tr("What the film holds"));
    // Below the facts: which of the film's tracks the encode keeps.
    TracksLabel = new QLabel(SourceGroup);
    TracksLabel->setObjectName("TracksLabel");
    TracksLabel->setGeometry(8, 100, 201, 14);
    TracksLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TracksLabel->setTextFormat(Qt::PlainText);
    FilmList = new QListWidget(SourceGroup);
    FilmList->setObjectName("FilmList");
    // The list takes the place of the facts and the tracks line: it spans 48 to 112, they span 48
    // to 100 and 100 to 114. showFilmList() and showTracks() see to it that they do not show
    // together.
    FilmList->setGeometry(8, 48, 201, 64);
    FilmList->setAccessibleName(tr("Films"));
    FilmList->setAccessibleDescription(tr("The films that share the target; Delete takes the chosen one out"));
    setHint(FilmList, tr("The films that share the target, by what each needs. Delete takes the chosen one out; "
                         "... or dropping files adds more"));
    // Hidden explicitly, so showing the group in build() does not bring it up; showFilmList()
    // shows it from two films on.
    FilmList->hide();

    TargetGroup = makeGroup(this, "TargetGroup", tr("Target Size"), {8, 118, 217, 94}, icons::Kind::Disc);
    MediumRadioButton = new QRadioButton(tr("Medium:"), TargetGroup);
    MediumRadioButton->setObjectName("MediumRadioButton");
    MediumRadioButton->setGeometry(48, 16, 76, 17);
    CustomTargetRadioButton = new QRadioButton(tr("Custom"), TargetGroup);
    CustomTargetRadioButton->setObjectName("CustomTargetRadioButton");
    CustomTargetRadioButton->setGeometry(128, 16, 80, 17);
    TargetComboBox = new QComboBox(TargetGroup);
    TargetComboBox->setObjectName("TargetComboBox");
    TargetComboBox->setGeometry(48, 38, 161, 21);
    TargetComboBox->setAccessibleName(tr("Target medium"));
    TargetSizeEdit = new SizeSpinBox(TargetGroup);
    TargetSizeEdit->setObjectName("TargetSizeEdit");
    TargetSizeEdit->setGeometry(48, 64, 93, 21);
    // The handlers hand this value to the model in hundredths, so the smallest entry, 0.01,
    // arrives as 1 and not as 0.
    TargetSizeEdit->setRange(0.01, 999999.99);
    TargetSizeEdit->setDecimals(2);
    TargetSizeEdit->setAccessibleName(tr("Custom target size"));
    TargetSizeEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TargetUnitComboBox = new QComboBox(TargetGroup);
    TargetUnitComboBox->setObjectName("TargetUnitComboBox");
    TargetUnitComboBox->setGeometry(145, 64, 64, 21);
    TargetUnitComboBox->setAccessibleName(tr("Custom target unit"));
    // The entry's text is what the model gets as the unit and what showTargets() looks up again,
    // so the names are added untranslated.
    for (const SizeUnit& u : sizeUnits())
        TargetUnitComboBox->addItem(qs(u.name));
    setHint(TargetUnitComboBox, tr("kB, MB, GB count in thousands; KiB, MiB, GiB in 1024s"));

    OutputGroup = makeGroup(this, "OutputGroup", tr("Output"), {8, 212, 217, 125}, icons::Kind::Codec);
    ContainerComboBox = new QComboBox(OutputGroup);
    ContainerComboBox->setObjectName("ContainerComboBox");
    ContainerComboBox->setGeometry(48, 18, 161, 21);
    ContainerComboBox->setAccessibleName(tr("Container"));
    setHint(ContainerComboBox, tr("The kind of file: MKV and MP4 hold H.264, H.265, VP9 or AV1 with AAC; AVI holds "
                                  "DivX with MP3, for older players"));
    // Each entry carries its enum value as data. The handler casts that back and
    // showOutputChoices() searches for it, so neither depends on the order or the wording of the
    // entries.
    for (Container c : {Container::Mkv, Container::Mp4, Container::Avi})
        ContainerComboBox->addItem(qs(containerTitle(c)), static_cast<int>(c));
    VideoCodecComboBox = new QComboBox(OutputGroup);
    VideoCodecComboBox->setObjectName("VideoCodecComboBox");
    VideoCodecComboBox->setGeometry(48, 44, 78, 21);
    VideoCodecComboBox->setAccessibleName(tr("Video codec"));
    setHint(VideoCodecComboBox, tr("The video codec: the container's own first"));
    HeightComboBox = new QComboBox(OutputGroup);
    HeightComboBox->setObjectName("HeightComboBox");
    HeightComboBox->setGeometry(130, 44, 79, 21);
    HeightComboBox->setAccessibleName(tr("Picture height"));
    setHint(HeightComboBox, tr("Fewer lines leave more bits for each pixel; the picture keeps its shape"));
    auto* audioLabel = placeLabel(OutputGroup, tr("Audio:"), 8, 74);
    audioLabel->setObjectName("AudioModeLabel");
    AudioModeComboBox = new QComboBox(OutputGroup);
    AudioModeComboBox->setObjectName("AudioModeComboBox");
    AudioModeComboBox->setGeometry(48, 70, 161, 21);
    AudioModeComboBox->setAccessibleName(tr("Audio"));
    AudioModeComboBox->addItem(tr("Re-encode"), static_cast<int>(AudioMode::Encode));
    AudioModeComboBox->addItem(tr("Copy as it is"), static_cast<int>(AudioMode::Copy));
    AudioModeComboBox->addItem(tr("None"), static_cast<int>(AudioMode::None));
    audioLabel->setBuddy(AudioModeComboBox);
    AudioKbpsEdit = new QSpinBox(OutputGroup);
    AudioKbpsEdit->setObjectName("AudioKbpsEdit");
    AudioKbpsEdit->setGeometry(48, 96, 56, 21);
    // The upper end is only a start: showOutputChoices() sets it to what the model allows for the
    // current choices.
    AudioKbpsEdit->setRange(vennaro::kEncodeAudioKbpsMin, vennaro::kEncodeAudioKbpsMaxAac);
    AudioKbpsEdit->setAccessibleName(tr("Audio bitrate in kbps"));
    AudioKbpsEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeLabel(OutputGroup, tr("kbps"), 108, 99)->setObjectName("AudioKbpsUnit");
    TracksButton = new QPushButton(tr("&Tracks…"), OutputGroup);
    TracksButton->setObjectName("tracksButton");
    TracksButton->setGeometry(136, 96, 73, 21);
    TracksButton->setAccessibleName(tr("Tracks"));
    TracksButton->setAutoDefault(true);

    EncodeGroup = makeGroup(this, "EncodeGroup", tr("Encode"), {232, 0, 225, 209}, icons::Kind::Encode);
    StartButton = new QPushButton(tr("&Start"), EncodeGroup);
    StartButton->setObjectName("StartButton");
    StartButton->setGeometry(48, 22, 80, 25);
    setHint(StartButton, tr("Choose where to save the film, then encode it to fit the target"));
    CancelButton = new QPushButton(tr("Cancel"), EncodeGroup);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(136, 22, 80, 25);
    setHint(CancelButton, tr("Stop the encode; no file is left behind"));
    // Return presses a focused button, as Space does.
    StartButton->setAutoDefault(true);
    CancelButton->setAutoDefault(true);
    EncodeProgressBar = new QProgressBar(EncodeGroup);
    EncodeProgressBar->setObjectName("EncodeProgressBar");
    EncodeProgressBar->setGeometry(8, 58, 209, 20);
    // With 1000 steps the bar moves by tenths of a percent, which a long encode needs to be seen
    // moving.
    EncodeProgressBar->setRange(0, kProgressSteps);
    EncodeProgressBar->setValue(0);
    EncodeProgressBar->setAccessibleName(tr("Encode progress, all passes"));
    // The lines below say the same, with the pass and the time left.
    EncodeProgressBar->setTextVisible(false);
    ProgressLabel = new QLabel(EncodeGroup);
    ProgressLabel->setObjectName("ProgressLabel");
    ProgressLabel->setGeometry(8, 82, 209, 48);
    ProgressLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressLabel->setWordWrap(true);
    ProgressLabel->setTextFormat(Qt::PlainText);
    OutputLabel = new QLabel(EncodeGroup);
    OutputLabel->setObjectName("OutputLabel");
    OutputLabel->setGeometry(8, 134, 209, 44);
    OutputLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    OutputLabel->setWordWrap(true);
    OutputLabel->setTextFormat(Qt::PlainText);
    // Below the forecast it belongs to; down to the buttons, which show only with a file.
    PictureLabel = new QLabel(EncodeGroup);
    PictureLabel->setObjectName("PictureLabel");
    PictureLabel->setGeometry(8, 134, 209, 66);
    PictureLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PictureLabel->setWordWrap(true);
    PictureLabel->setTextFormat(Qt::PlainText);
    // Once a file is made: where it is, in the file manager, and its path to paste elsewhere.
    ShowInFolderButton = new QPushButton(tr("Show in &folder"), EncodeGroup);
    ShowInFolderButton->setObjectName("ShowInFolderButton");
    ShowInFolderButton->setGeometry(8, 180, 103, 23);
    ShowInFolderButton->setToolTip(tr("Opens the folder in the file manager, the file chosen"));
    // An explicit hide() outlasts the showing of the group in build(). From then on showResult()
    // decides, by whether there are made files.
    ShowInFolderButton->hide();
    CopyPathButton = new QPushButton(tr("Co&py path"), EncodeGroup);
    CopyPathButton->setObjectName("CopyPathButton");
    CopyPathButton->setGeometry(114, 180, 103, 23);
    CopyPathButton->setToolTip(tr("Copies where the encode was saved"));
    CopyPathButton->hide();

    ResultGroup = makeGroup(this, "ResultGroup", tr("Result"), {232, 208, 225, 129}, icons::Kind::Drive);
    EncodeResultLabel = new QLabel(ResultGroup);
    EncodeResultLabel->setObjectName("EncodeResultLabel");
    EncodeResultLabel->setGeometry(48, 18, 169, 52);
    EncodeResultLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    EncodeResultLabel->setWordWrap(true);
    EncodeResultLabel->setTextFormat(Qt::PlainText);
    QFont bold = EncodeResultLabel->font();
    bold.setBold(true);
    EncodeResultLabel->setFont(bold);
    // A finished encode is told as a notification, wherever the focus is.
    markAsNotification(EncodeResultLabel);
    BitsPerPixelLabel = new QLabel(ResultGroup);
    BitsPerPixelLabel->setObjectName("BitsPerPixelLabel");
    BitsPerPixelLabel->setGeometry(8, 72, 209, 51);
    BitsPerPixelLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    BitsPerPixelLabel->setWordWrap(true);
    BitsPerPixelLabel->setTextFormat(Qt::PlainText);

    // The Tab key follows this array, each control chained to the one before it. Leaving a control
    // out, or adding one at the wrong place, changes the keyboard's path through the page. The
    // film list and the labels are not part of the chain.
    QWidget* order[] = {SourceEdit,         SourceButton,   MediumRadioButton,  CustomTargetRadioButton,
                        TargetComboBox,     TargetSizeEdit, TargetUnitComboBox, ContainerComboBox,
                        VideoCodecComboBox, HeightComboBox, AudioModeComboBox,  AudioKbpsEdit,
                        TracksButton,       StartButton,    CancelButton,       ShowInFolderButton,
                        CopyPathButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Runs once, from build(); a second run would connect every handler twice.
void EncodePage::connectHandlers()
{
    // textEdited comes only from the user's own editing. Texts set by chooseSource() or
    // showFilmList(), such as "3 films", therefore start no timer and are not taken for a path.
    connect(SourceEdit, &QLineEdit::textEdited, this, [this] { typingTimer_->start(); });
    // Return or leaving the field does not wait for the pause. SourceEditChange() stops the timer
    // itself, and a path it already knows ends there.
    connect(SourceEdit, &QLineEdit::editingFinished, this, &EncodePage::SourceEditChange);
    connect(typingTimer_, &QTimer::timeout, this, &EncodePage::SourceEditChange);
    connect(SourceButton, &QPushButton::clicked, this, &EncodePage::SourceButtonClick);
    // The shortcuts work only while the list itself has the focus, so Delete and Backspace in the
    // path field still edit the text.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* remove = new QShortcut(key, FilmList, nullptr, nullptr, Qt::WidgetShortcut);
        connect(remove, &QShortcut::activated, this, [this] { removeFilm(FilmList->currentRow()); });
    }
    pageparts::onChecked(MediumRadioButton, this, [this] {
        // A heading's data is -1, and an empty box has none; both become 0, the first target, so
        // that the cast to an unsigned index cannot give a huge number.
        model_.chooseMedium(static_cast<std::size_t>(std::max(0, TargetComboBox->currentData().toInt())));
        TargetChange();
    });
    pageparts::onChecked(CustomTargetRadioButton, this, [this] {
        // Rounded, not cut: 0.29 * 100 comes out just under 29 in floating point, and a plain cast
        // would hand the model 28.
        model_.chooseCustomSize(static_cast<std::uint64_t>(std::llround(TargetSizeEdit->value() * 100)),
                                TargetUnitComboBox->currentText().toStdString());
        TargetChange();
    });
    // activated is sent for a user's choice only, not when showTargets() refills the box.
    connect(TargetComboBox, &QComboBox::activated, this, [this] {
        if (TargetComboBox->currentData().toInt() < 0)
            return;  // a heading
        model_.chooseMedium(static_cast<std::size_t>(TargetComboBox->currentData().toInt()));
        TargetChange();
    });
    // Shared by the size and the unit: a change of either sends both, as the model takes them
    // together. Unlike activated, valueChanged also comes from setValue() in code, which is why
    // showTargets() blocks it.
    const auto custom = [this] {
        model_.chooseCustomSize(static_cast<std::uint64_t>(std::llround(TargetSizeEdit->value() * 100)),
                                TargetUnitComboBox->currentText().toStdString());
        TargetChange();
    };
    connect(TargetSizeEdit, &QDoubleSpinBox::valueChanged, this, custom);
    connect(TargetUnitComboBox, &QComboBox::activated, this, custom);
    connect(ContainerComboBox, &QComboBox::activated, this, &EncodePage::ContainerComboBoxChange);
    connect(VideoCodecComboBox, &QComboBox::activated, this, &EncodePage::VideoCodecComboBoxChange);
    connect(HeightComboBox, &QComboBox::activated, this, &EncodePage::HeightComboBoxChange);
    connect(AudioModeComboBox, &QComboBox::activated, this, &EncodePage::AudioModeComboBoxChange);
    connect(AudioKbpsEdit, &QSpinBox::valueChanged, this, &EncodePage::AudioKbpsEditChange);
    connect(StartButton, &QPushButton::clicked, this, &EncodePage::StartButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &EncodePage::CancelButtonClick);
    connect(ShowInFolderButton, &QPushButton::clicked, this, [this] {
        if (!prompts_.showInFolder(this, madeFiles_))
            prompts_.warning(this, tr("No file manager could be opened."));
    });
    connect(CopyPathButton, &QPushButton::clicked, this, [this] {
        // One film: its file (or its parts); a set: the folder they are in.
        QGuiApplication::clipboard()->setText(madeFolder_.isEmpty() ? madeFiles_.join(QLatin1Char('\n'))
                                                                    : QDir::toNativeSeparators(madeFolder_));
    });
    connect(TracksButton, &QPushButton::clicked, this, &EncodePage::TracksButtonClick);
    // The timer, the probe, the sampler and the runner answer later, when the film or the choices
    // may have changed. The handlers for the probe and the sampler therefore first compare the
    // file they are given with the current one.
    connect(startTimer_, &QTimer::timeout, this, &EncodePage::askWhereToSave);
    connect(probe_, &SourceProbe::probed, this, &EncodePage::probed);
    connect(sampler_, &PictureSampler::sampled, this, &EncodePage::pictureSampled);
    connect(runner_, &EncodeRunner::progress, this, &EncodePage::showProgress);
    connect(runner_, &EncodeRunner::waiting, this, &EncodePage::answerSet);
    connect(runner_, &EncodeRunner::finished, this, &EncodePage::encodeFinished);
}

// May run before the controls exist. Then only the model is filled, and build() shows it later.
void EncodePage::load(const vennaro::ProfileFile& profile)
{
    model_.setUserTargets(userTargets(profile));
    model_.load(loadEncodeChoices(profile));
    if (built()) {
        // Comes before showChoices(), because showPicture() leaves its line empty unless the
        // sampler is already running when samples are needed.
        lookAtPicture();
        showChoices();
    }
}

// Writes what the model holds, not what the widgets show, so it also works for a page that was not
// built.
void EncodePage::save(vennaro::ProfileFile& profile) const
{
    saveEncodeChoices(profile, model_.choicesToSave());
}

// ---- showing the model -------------------------------------------------------

void EncodePage::showChoices()
{
    // The order counts at the end: updateStates() enables the target fields by the radio buttons
    // that showTargets() has just set.
    showTargets();
    showOutputChoices();
    showForecast();
    showPicture();
    updateStates();
}

// Fills the target box anew from the model: the user's own targets with any left-out lines first,
// then the other groups under their headings. At the end the current target, size and unit are set
// again.
void EncodePage::showTargets()
{
    // Without the blockers, setting the size below would run the custom-size handler and turn a
    // chosen medium into a custom target.
    const QSignalBlocker a(MediumRadioButton), b(CustomTargetRadioButton), c(TargetSizeEdit), d(TargetUnitComboBox),
        e(TargetComboBox);
    TargetComboBox->clear();
    using Group = vennaro::encode::TargetGroup;
    // Each group under a heading a screen reader announces as one; an
    // entry's data is its place in the model's list.
    const auto heading = [this](const QString& title) {
        // The data -1 marks a row that is no target; the handlers test for it.
        TargetComboBox->addItem(title, -1);
        const int at = TargetComboBox->count() - 1;
        setItemEnabled(TargetComboBox, at, false);
        if (auto* m = qobject_cast<QStandardItemModel*>(TargetComboBox->model())) {
            QStandardItem* item = m->item(at);
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            // Plain text, not greyed: a heading is read, only not chosen.
            item->setForeground(palette().color(QPalette::Text));
            item->setData(tr("group heading"), Qt::AccessibleDescriptionRole);
        }
    };
    // Holds the group of the entry before, and nothing until the first entry has been seen.
    std::optional<Group> group;
    const auto& targets = model_.targets();
    // Left-out lines alone are reason enough for the heading, so that they do not stand in the box
    // without one.
    const bool own =
        std::any_of(targets.begin(), targets.end(), [](const TargetEntry& t) { return t.group == Group::Own; }) ||
        !model_.targetProblems().empty();
    if (own)
        heading(qs(targetGroupTitle(Group::Own)));
    QStringList problems;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const TargetEntry& t = targets[i];
        // A new group starts here. The user's own entries are passed over, as their heading is
        // there already, and so they have to come first in the model's list. With one own target,
        // one left-out line and two discs of one group, the rows are: own heading, target,
        // left-out line, disc heading, disc, disc. The inner test holds only at the first group
        // after the own ones, so the left-out lines appear once.
        if (t.group != Group::Own && group != t.group) {
            // Lines of [Targets] that were left out are named where the user looks for them.
            if (!group || *group == Group::Own)
                for (const std::string& p : model_.targetProblems()) {
                    problems << tr("[Targets] %1 (left out)").arg(qs(p));
                    TargetComboBox->addItem(problems.back(), -1);
                    const int at = TargetComboBox->count() - 1;
                    setItemEnabled(TargetComboBox, at, false);
                    // Readable, though it cannot be chosen.
                    if (auto* m = qobject_cast<QStandardItemModel*>(TargetComboBox->model()))
                        m->item(at)->setForeground(
                            colours::readable(palette().color(QPalette::Text), palette().color(QPalette::Base), 4.5));
                }
            heading(qs(targetGroupTitle(t.group)));
        }
        group = t.group;
        TargetComboBox->addItem(qs(t.label), static_cast<int>(i));
        TargetComboBox->setItemData(TargetComboBox->count() - 1, qs(t.note), Qt::ToolTipRole);
        TargetComboBox->setItemData(TargetComboBox->count() - 1, qs(t.label), Qt::AccessibleTextRole);
    }
    QString hint = tr("Named media, and your own from the settings file's [Targets] section");
    if (!problems.isEmpty())
        hint += QLatin1Char('\n') + problems.join(QLatin1Char('\n'));
    setHint(TargetComboBox, hint);
    TargetComboBox->setAccessibleDescription(problems.join(QLatin1Char('\n')));

    // Headings shift the rows against the model's list: below one heading, target 0 stands in row
    // 1. The entry is therefore found by its data and not by its index.
    TargetComboBox->setCurrentIndex(TargetComboBox->findData(static_cast<int>(model_.mediumIndex())));
    TargetUnitComboBox->setCurrentText(qs(model_.customUnit()));
    // The model counts in hundredths, so 470000 shows as 4700.00.
    TargetSizeEdit->setValue(static_cast<double>(model_.customHundredths()) / 100);
    (model_.customTarget() ? CustomTargetRadioButton : MediumRadioButton)->setChecked(true);
}

void EncodePage::showOutputChoices()
{
    // Blocked because a lower maximum can change the bitrate's value by itself, which would reach
    // the model as a choice of the user.
    const QSignalBlocker a(ContainerComboBox), b(VideoCodecComboBox), c(HeightComboBox), d(AudioModeComboBox),
        e(AudioKbpsEdit);
    ContainerComboBox->setCurrentIndex(ContainerComboBox->findData(static_cast<int>(model_.container())));
    VideoCodecComboBox->clear();
    // The codecs offered depend on the model's other choices, so the box is emptied and filled
    // each time before the current one is looked up.
    for (VideoCodec codec : model_.videoCodecs())
        VideoCodecComboBox->addItem(codecTitle(codec), static_cast<int>(codec));
    VideoCodecComboBox->setCurrentIndex(VideoCodecComboBox->findData(static_cast<int>(model_.videoCodec())));
    HeightComboBox->clear();
    // "Original" carries 0 as its data, and HeightComboBoxChange() turns 0 back into no height.
    for (const std::optional<int>& h : model_.heights())
        HeightComboBox->addItem(h ? tr("%1 lines").arg(*h) : tr("Original"), h.value_or(0));
    int height = HeightComboBox->findData(model_.height().value_or(0));
    // findData() gives -1 for a height that is not in the list. This relies on heights() holding
    // an entry without a value: otherwise "Original", searched for as 0, would end here with no
    // number to read.
    if (height < 0) {
        // A remembered height the film is too small for: offered, as chosen.
        HeightComboBox->addItem(tr("%1 lines").arg(*model_.height()), *model_.height());
        height = HeightComboBox->count() - 1;
    }
    HeightComboBox->setCurrentIndex(height);
    // Modes that are not offered stay in the list but cannot be chosen, so the user sees that they
    // exist.
    for (int i = 0; i < AudioModeComboBox->count(); ++i)
        setItemEnabled(AudioModeComboBox, i,
                       model_.audioOffered(static_cast<AudioMode>(AudioModeComboBox->itemData(i).toInt())));
    AudioModeComboBox->setCurrentIndex(AudioModeComboBox->findData(static_cast<int>(model_.audio())));
    // The maximum goes before the value: in the other order, a bitrate above the previous maximum
    // would be cut to it.
    AudioKbpsEdit->setMaximum(model_.largestAudioKbps());
    AudioKbpsEdit->setValue(model_.audioKbps());
    AudioKbpsEdit->setToolTip(tr("%1 at %2–%3 kbps")
                                  .arg(qs(audioCodecTitle(model_.container())))
                                  .arg(vennaro::kEncodeAudioKbpsMin)
                                  .arg(model_.largestAudioKbps()));
}

// Shows the film's facts or, as long as there are none and a probe is under way, that it is being
// read. A refused film takes the same way, and the model's tone then marks the text as bad.
void EncodePage::showFilm()
{
    QStringList lines;
    for (const std::string& line : model_.filmFacts())
        lines << qs(line);
    QString text = lines.join(QLatin1Char('\n'));
    if (text.isEmpty() && !probing_.isEmpty())
        text = tr("Reading the film…");
    // showWhole() makes the text the label's accessible name as well, so the name for the empty
    // state has to be set after it.
    showWhole(SourceFacts, text);
    if (text.isEmpty())
        SourceFacts->setAccessibleName(tr("No film chosen"));
    // Someone typing a path hears what is wrong with it.
    SourceEdit->setAccessibleDescription(model_.filmTone() == Tone::Bad ? text : QString());
    // The field is too narrow for most paths; the tooltip shows the text in full, wrapped.
    const QString path = SourceEdit->text();
    SourceEdit->setToolTip(path.isEmpty() ? QString() : wrappingTip(path));
    paintTones();
}

void EncodePage::showForecast()
{
    // While an encode runs, this label shows its progress, which a forecast would overwrite.
    // Before build() there is no label.
    if (!built() || encoding())
        return;
    QString text;
    // A set has no forecast for a single film: what each film needs is measured only after Start.
    // So a target size is all that can be asked for here.
    if (films_.size() >= 2 && model_.targetBytes() > 0)
        text = tr("%1 films share %2 by what each needs: Start measures them and shows the plan.")
                   .arg(films_.size())
                   .arg(qs(sizeTextLike(model_.targetBytes(), model_.targetBytes())));
    else if (films_.size() >= 2)
        text = tr("Choose a target size.");
    else if (SourceEdit->text().trimmed().isEmpty())
        text = tr("Choose a film, a target and press Start.");
    else
        text = qs(model_.forecast(pageparts::decimalSeparator()).text);
    // A typed size the film cannot fit is marked where it was typed.
    const bool tooSmall = films_.size() < 2 && model_.customSizeTooSmall();
    // Called in both cases, since passing false takes away the mark left by an earlier size.
    TargetSizeEdit->setRefused(tooSmall, tooSmall ? tr("Too small: %1").arg(text) : QString());
    showWhole(ProgressLabel, text, tr("Status: "));
    if (text.isEmpty())
        ProgressLabel->setAccessibleName(tr("Status"));
}

void EncodePage::showResult()
{
    const EncodeModel::Result& r = model_.result();
    // Kept before showWhole() replaces it. showResult() runs after every changed choice, and the
    // comparison at the end keeps a result that stands unchanged from being announced again.
    const QString before = wholeText(EncodeResultLabel);
    showWhole(EncodeResultLabel, qs(r.text), tr("Encode result: "));
    if (r.text.empty())
        EncodeResultLabel->setAccessibleName(tr("No encode yet"));
    // The chunks' line comes last and is the one to go when the box is
    // full: the bits per pixel matter more. Screen readers get both.
    const QString hint = qs(r.hint), chunks = qs(r.chunks);
    // If either text is empty, joining them gives just the other; the line break is added only
    // between two real texts.
    const QString both = chunks.isEmpty() || hint.isEmpty() ? hint + chunks : hint + QLatin1Char('\n') + chunks;
    showWhole(BitsPerPixelLabel, both);
    // A label text other than the prepared one means that showWhole() had to cut something. The
    // hint is then shown alone, and the full text is put back as property, name and tooltip. This
    // has to follow the second showWhole(), which sets all three to the hint.
    if (!chunks.isEmpty() && !hint.isEmpty() && BitsPerPixelLabel->text() != keptTogether(both)) {
        showWhole(BitsPerPixelLabel, hint);
        BitsPerPixelLabel->setProperty("wholeText", both);
        BitsPerPixelLabel->setAccessibleName(both);
        BitsPerPixelLabel->setToolTip(wrappingTip(both));
    }
    // An empty line is named for what it will hold, never after its group.
    if (both.isEmpty())
        BitsPerPixelLabel->setAccessibleName(tr("No bits per pixel yet"));
    // During an encode the label tells of the file being written, so the last result's place is
    // left out of it.
    if (!encoding()) {
        const QString where = qs(r.where);
        const QString lead = where.startsWith(tr("Saved in ")) ? tr("Saved in ") : tr("Saved as ");
        if (where.startsWith(lead)) {
            // Only the first line is a path to be shortened in its middle. "Saved as /a/film.mkv"
            // followed by two more lines gives the lead "Saved as ", the path "/a/film.mkv" and
            // the two lines as the rest.
            const QStringList lines = where.mid(lead.size()).split(QLatin1Char('\n'));
            showPath(OutputLabel, lead, lines.front(), lines.mid(1).join(QLatin1Char('\n')));
        } else {
            showWhole(OutputLabel, where);
        }
        if (where.isEmpty())
            OutputLabel->setAccessibleName(tr("No file written yet"));
    }
    // The result gone, its full bar goes with it.
    if (r.text.empty() && !encoding())
        EncodeProgressBar->setValue(0);
    // The result gone, what it made is no longer offered.
    if (r.text.empty() || r.where.empty()) {
        // Cleared before the test below, so the two buttons go together with the result they
        // belong to.
        madeFiles_.clear();
        madeFolder_.clear();
    }
    const bool made = !madeFiles_.isEmpty() && !encoding();
    ShowInFolderButton->setVisible(made);
    CopyPathButton->setVisible(made);
    // Follows the change to OutputLabel, as an empty text there is what makes room for the
    // picture's line.
    placePicture();
    paintTones();
    if (before != qs(r.text) && !r.text.empty())
        announceNotification(EncodeResultLabel);
}

void EncodePage::paintTones()
{
    // Starts from the label's own palette and replaces just the text colour; the colour itself is
    // worked out from the page's palette, so a change of theme is followed.
    const auto paint = [this](QLabel* label, Tone tone) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, toneColour(palette(), tone));
        label->setPalette(p);
    };
    paint(SourceFacts, model_.filmTone());
    paint(EncodeResultLabel, model_.result().tone);
    // Painted although its tone is fixed: once a label has a text colour of its own, a new palette
    // of the page no longer reaches that colour by itself.
    paint(BitsPerPixelLabel, Tone::Plain);
    paint(OutputLabel, encoding() ? Tone::Plain : model_.result().whereTone);
    // The field's hint in the field's own text colour, made readable on its background.
    QPalette field = SourceEdit->palette();
    const QColor base = palette().color(QPalette::Base);
    QColor hint = palette().color(QPalette::Text);
    // Full opacity first, then halfway between text and background in each channel: black on white
    // gives a grey of 0.5. readable() then adjusts that grey to the contrast asked for.
    hint.setAlphaF(1.0);
    hint = QColor::fromRgbF((hint.redF() + base.redF()) / 2, (hint.greenF() + base.greenF()) / 2,
                            (hint.blueF() + base.blueF()) / 2);
    field.setColor(QPalette::PlaceholderText, colours::readable(hint, base, colours::kHintText));
    SourceEdit->setPalette(field);
}

// A running encode's lines take a fourth row (a chunked film's "57 of 130
// chunks made" and its times left are long); "Writing …" moves down into
// the room the buttons below it take only once the file is made.
void EncodePage::placeProgress(bool running)
{
    // The steps below are relative to the present size, so a second call in the same state must
    // not get through: each would add another row.
    if (running == roomyProgress_)
        return;
    roomyProgress_ = running;
    // At normal scale the label grows from 48 to 64 and its lower edge moves from 130 to 146,
    // while the file's line moves from 134 to 150. The gap of 4 stays, and the end of the encode
    // takes both back.
    const int row = scale::px(running ? 16 : -16);
    ProgressLabel->resize(ProgressLabel->width(), ProgressLabel->height() + row);
    OutputLabel->move(OutputLabel->x(), OutputLabel->y() + row);
    // With another height, other lines fit. The label is therefore filled again from its whole
    // text and not from what was left of it on screen.
    const QString text = wholeText(ProgressLabel);
    if (!text.isEmpty())
        showWhole(ProgressLabel, text, tr("Status: "));
}

// Sets what can be used, from the state of the encode, the model and the radio buttons. It changes
// no choice, so it can be called after any change; handlers call it last.
void EncodePage::updateStates()
{
    const bool running = encoding();
    placeProgress(runner_->running());
    placePicture();
    // The film list stays readable while the films are encoded: it shows
    // each film's share and end; nothing can be taken out meanwhile.
    SourceEdit->setEnabled(!running);
    SourceButton->setEnabled(!running);
    SourceFacts->setEnabled(!running);
    TargetGroup->setEnabled(!running);
    OutputGroup->setEnabled(!running);
    // A child's own state counts only inside an enabled group. During an encode these fields stay
    // disabled through TargetGroup, whatever is set here.
    TargetComboBox->setEnabled(MediumRadioButton->isChecked());
    TargetSizeEdit->setEnabled(CustomTargetRadioButton->isChecked());
    TargetUnitComboBox->setEnabled(CustomTargetRadioButton->isChecked());
    // With neither encoding nor copying on offer, only "None" is left and there is nothing to
    // choose.
    AudioModeComboBox->setEnabled(model_.audioOffered(AudioMode::Encode) || model_.audioOffered(AudioMode::Copy));
    AudioKbpsEdit->setEnabled(model_.audio() == AudioMode::Encode);
    showTracks();
    // A set needs no more than a target size, as its films are measured after Start. A single film
    // must have been read, and its forecast must say that it can fit.
    const bool possible =
        films_.size() >= 2 ? model_.targetBytes() > 0 : model_.filmInfo().has_value() && model_.forecast().possible;
    // The focus goes to the button that takes over before the other is
    // disabled, so it never passes through the rest of the window.
    if (running) {
        // Enabled before it is given the focus, because a disabled button cannot take it. The
        // other branch keeps the same order for Start.
        CancelButton->setEnabled(true);
        if (StartButton->hasFocus())
            CancelButton->setFocus();
        StartButton->setEnabled(false);
    } else {
        StartButton->setEnabled(possible);
        // The window's own focus: just after a box it may not be active again yet.
        if (window()->focusWidget() == CancelButton && possible)
            StartButton->setFocus();
        CancelButton->setEnabled(false);
    }
}

// ---- choices ---------------------------------------------------------------------

void EncodePage::TargetChange()
{
    // A changed choice clears the last result (the model decides): the set's lines go with it.
    if (model_.result().text.empty() && setShown_ && !encoding()) {
        // Without this the list would go on showing each film's share from the finished set,
        // though the choices have changed; it goes back to plain file names.
        setShown_ = false;
        showFilmList();
    }
    // Every choice handler ends in these three calls: the forecast follows the new choice, and the
    // result is shown anew because the model may have dropped it.
    showForecast();
    showResult();
    updateStates();
}

void EncodePage::ContainerComboBoxChange()
{
    model_.chooseContainer(static_cast<Container>(ContainerComboBox->currentData().toInt()));
    // The codecs, the audio modes and the highest bitrate may differ in the new container, so all
    // output fields are read back from the model.
    showOutputChoices();
    TargetChange();
}

void EncodePage::VideoCodecComboBoxChange()
{
    model_.chooseVideoCodec(static_cast<VideoCodec>(VideoCodecComboBox->currentData().toInt()));
    TargetChange();
}

void EncodePage::HeightComboBoxChange()
{
    // 0 is the data of "Original" and stands for no height of its own.
    const int lines = HeightComboBox->currentData().toInt();
    model_.chooseHeight(lines > 0 ? std::optional<int>(lines) : std::nullopt);
    TargetChange();
}

void EncodePage::AudioModeComboBoxChange()
{
    model_.chooseAudio(static_cast<AudioMode>(AudioModeComboBox->currentData().toInt()));
    // Read back in case the model changed the other audio values together with the mode.
    showOutputChoices();
    TargetChange();
}

void EncodePage::AudioKbpsEditChange()
{
    // valueChanged comes with each step and each typed digit, so the forecast keeps up while a
    // number is being entered.
    model_.chooseAudioKbps(AudioKbpsEdit->value());
    TargetChange();
}

void EncodePage::showTracks()
{
    // One film's tracks: a set's films each have their own.
    const bool one = films_.size() < 2;
    // Empty for a set, which hides the line, clears its text and gives the button its general
    // hint.
    const QString summary = one ? qs(model_.tracksSummary()) : QString();
    TracksLabel->setVisible(one && !summary.isEmpty());
    showWhole(TracksLabel, summary);
    TracksButton->setEnabled(one && model_.filmInfo().has_value() && !encoding());
    TracksButton->setAccessibleDescription(summary);
    setHint(TracksButton, summary.isEmpty() ? tr("Which audio and subtitle tracks to keep, once a film is read")
                                            : tr("Which audio and subtitle tracks to keep. %1").arg(summary));
}

void EncodePage::TracksButtonClick()
{
    // Tested again here although showTracks() disables the button in these cases, since the dialog
    // depends on a film that has been read.
    if (!model_.filmInfo() || encoding() || films_.size() >= 2)
        return;
    // Over the window, in its middle; the page goes on while it is open.
    auto* dialog = new TracksDialog(model_, window());
    // The dialog deletes itself once it is closed. Qt puts this off to the event loop, so the
    // handler below can still read its choices.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A copy, as the model may move on to another film while the dialog is open; the handler
    // compares the two.
    const std::string film = model_.film();
    connect(dialog, &QDialog::accepted, this, [this, dialog, film] {
        // Another film read meanwhile: its tracks were not the ones ticked.
        if (model_.film() != film || !model_.filmInfo() || encoding())
            return;
        model_.chooseTracks(dialog->audioChoice(), dialog->subtitleChoice());
        TargetChange();
    });
    // open() returns at once and does not wait for an answer; what was ticked arrives only through
    // accepted, and a cancelled dialog changes nothing.
    dialog->open();
}

std::uint64_t EncodePage::targetBytes() const
{
    return model_.targetBytes();
}

// As long as the user has chosen no target here, the page takes over the one handed to it on each
// entry. After a choice of their own, entering leaves it alone.
void EncodePage::PageEntered(const std::string& bitrateTarget)
{
    build();
    if (model_.targetChosen())
        return;
    model_.followBitrateTarget(bitrateTarget);
    // TargetChange() updates the texts and states but not the target fields, so these are filled
    // first.
    showTargets();
    TargetChange();
}

QStringList EncodePage::reportLines() const
{
    QStringList lines;
    // A page that was not built has no labels to read, and nothing to report.
    if (!built())
        return lines;
    // Takes the whole texts, not the shortened ones on screen. During an encode the file's line is
    // skipped, since it does not belong to a finished result.
    for (const QLabel* label : {EncodeResultLabel, BitsPerPixelLabel, OutputLabel})
        if (!wholeText(label).isEmpty() && !(label == OutputLabel && encoding()))
            lines << wholeText(label).split(QLatin1Char('\n'));
    return lines;
}

void EncodePage::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // One address that is not local refuses the whole drag. The test for an empty list is needed
    // because all_of() is true for no elements, which would accept dragged text.
    if (!encoding() && !urls.isEmpty() &&
        std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        event->acceptProposedAction();
}

void EncodePage::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Checked again at the drop, as an encode may have started since the drag entered the page.
    if (encoding() || urls.isEmpty() ||
        !std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        return;
    event->acceptProposedAction();
    // As with the button, one film without a list replaces the current one, and anything else is
    // added to it.
    if (urls.size() == 1 && films_.isEmpty()) {
        chooseSource(urls.front().toLocalFile());
        return;
    }
    QStringList paths;
    for (const QUrl& u : urls)
        paths << u.toLocalFile();
    addFilms(paths);
}

void EncodePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palette can change before the page is built, when there is nothing to paint. The
    // palettes that paintTones() sets belong to child widgets, so they do not bring this event
    // back to the page.
    if (event->type() == QEvent::PaletteChange && built()) {
        paintTones();
        showTargets();  // its headings and left-out lines are coloured for the palette
    }
}

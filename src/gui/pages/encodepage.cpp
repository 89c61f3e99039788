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
#include "gui/pages/encoderunner.h"
#include "gui/pages/pageparts.h"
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

namespace {

constexpr int kProgressSteps = 1000;
constexpr int kTypingPauseMillis = 400;

QString fromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string toPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::optional<std::string> tool(const char* name)
{
    return findOnPath(name, std::getenv("PATH"));
}

// A figure stays with its unit and a dash with what it follows, so a line
// breaks at a space between words: never "— 2" / "passes".
QString keptTogether(QString text)
{
    static const QRegularExpression figure(QStringLiteral("(\\d) (?=\\S)"));
    text.replace(figure, QStringLiteral("\\1\u00a0"));
    text.replace(QStringLiteral(" \u2014"), QStringLiteral("\u00a0\u2014"));
    return text;
}

// A tooltip that wraps within the screen, also inside a long path.
QString wrappingTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre-wrap'>") + html + QStringLiteral("</p>");
}

bool fitsIn(const QLabel* label)
{
    return label->heightForWidth(label->width()) <= label->height();
}

// Shows `text` in the label's box. When it would not fit, the lines after
// the first go, oldest first (an error keeps its headline and last words),
// then the end is elided. The whole text stays in the tooltip, for screen
// readers (with `purpose` before it) and for copying.
void showWhole(QLabel* label, const QString& text, const QString& purpose = {})
{
    label->setProperty("wholeText", text);
    label->setAccessibleName(purpose.isEmpty() ? text : purpose + text);
    label->setText(keptTogether(text));
    QStringList lines = keptTogether(text).split(QLatin1Char('\n'));
    while (!fitsIn(label) && lines.size() > 2) {
        lines.removeAt(1);
        label->setText(lines.join(QLatin1Char('\n')));
    }
    const QFontMetrics m(label->font());
    const int rows = std::max(1, label->height() / std::max(1, m.lineSpacing()));
    for (int budget = label->width() * rows; !fitsIn(label) && budget > 0; budget -= label->width() / 4)
        label->setText(m.elidedText(lines.join(QLatin1Char(' ')), Qt::ElideRight, budget));
    label->setToolTip(label->text() == keptTogether(text) ? QString() : wrappingTip(text));
}

// A path as people read it: the home folder as "~".
QString homeRelative(const QString& path)
{
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// "Saved as ~/a/long/folder/name.mkv": cut in the middle of the path, so the
// file's own name stays in sight. Screen readers, the tooltip and the
// clipboard get the whole path.
void showPath(QLabel* label, const QString& lead, const QString& path, const QString& rest = {})
{
    const QString tail = rest.isEmpty() ? QString() : QLatin1Char('\n') + rest;
    const QString whole = lead + path + tail;
    const QString shortPath = homeRelative(path);
    showWhole(label, lead + shortPath + tail);
    label->setProperty("wholeText", whole);
    label->setAccessibleName(whole);
    label->setToolTip(shortPath == path && label->toolTip().isEmpty() ? QString() : wrappingTip(whole));
    if (fitsIn(label) && label->text() == keptTogether(lead + shortPath + tail))
        return;
    const QFontMetrics m(label->font());
    const int rows = std::max(1, label->height() / std::max(1, m.lineSpacing()));
    for (int budget = label->width() * rows - m.horizontalAdvance(lead); budget > 0; budget -= label->width() / 4) {
        // Path characters break nowhere: room for whole rows, less what a wrap may waste.
        label->setText(lead + m.elidedText(shortPath, Qt::ElideMiddle, budget - m.averageCharWidth() * 2 * rows));
        if (fitsIn(label))
            break;
    }
    label->setToolTip(wrappingTip(whole));
}

QString wholeText(const QLabel* label)
{
    return label->property("wholeText").toString();
}

QColor toneColour(const QPalette& p, Tone tone)
{
    const QColor background = p.color(QPalette::Window);
    if (tone == Tone::Plain)
        return p.color(QPalette::WindowText);
    return colours::readable(tone == Tone::Good ? colours::kTeal : QColor(Qt::red), background, colours::kNormalText);
}

QString codecTitle(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::X264:
        return QStringLiteral("H.264");
    case VideoCodec::X265:
        return QStringLiteral("H.265");
    case VideoCodec::Vp9:
        return QStringLiteral("VP9");
    case VideoCodec::Av1:
        return QStringLiteral("AV1");
    case VideoCodec::Divx4:
        return QStringLiteral("DivX 4");
    case VideoCodec::Divx3:
        return QStringLiteral("DivX 3");
    }
    return {};
}

// An entry of a list that can be seen but not chosen.
void setItemEnabled(QComboBox* box, int index, bool enabled)
{
    if (auto* m = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* item = m->item(index))
            item->setEnabled(enabled);
}

}  // namespace

EncodePage::EncodePage(Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts), runner_(new EncodeRunner(this)), probe_(new SourceProbe(this)),
      typingTimer_(new QTimer(this)), startTimer_(new QTimer(this))
{
    typingTimer_->setSingleShot(true);
    typingTimer_->setInterval(kTypingPauseMillis);
    startTimer_->setSingleShot(true);
    setAcceptDrops(true);
}

bool EncodePage::built() const
{
    return StartButton != nullptr;
}

void EncodePage::build()
{
    if (built())
        return;
    buildControls();
    connectHandlers();
    showChoices();
    // The window scaled what it had when it was built; this came later.
    scale::scaleChildren(this);
    showWholeRows(FilmList);
    // Made after the page was shown, so they show only when told.
    for (QWidget* group : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        group->show();
    showFilm();
    showResult();
}

void EncodePage::showEvent(QShowEvent* event)
{
    build();
    QWidget::showEvent(event);
}

EncodePage::~EncodePage()
{
    // The runner stops its encode as it goes; nobody listens any more.
    runner_->blockSignals(true);
    probe_->blockSignals(true);
}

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
    SourceFacts->setGeometry(8, 52, 201, 60);
    SourceFacts->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SourceFacts->setWordWrap(true);
    SourceFacts->setTextFormat(Qt::PlainText);
    SourceFacts->setAccessibleDescription(tr("What the film holds"));
    FilmList = new QListWidget(SourceGroup);
    FilmList->setObjectName("FilmList");
    FilmList->setGeometry(8, 48, 201, 64);
    FilmList->setAccessibleName(tr("Films"));
    FilmList->setAccessibleDescription(tr("The films that share the target; Delete takes the chosen one out"));
    setHint(FilmList, tr("The films that share the target, by what each needs. Delete takes the chosen one out; "
                         "... or dropping files adds more"));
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
    TargetSizeEdit->setRange(0.01, 999999.99);
    TargetSizeEdit->setDecimals(2);
    TargetSizeEdit->setAccessibleName(tr("Custom target size"));
    TargetSizeEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TargetUnitComboBox = new QComboBox(TargetGroup);
    TargetUnitComboBox->setObjectName("TargetUnitComboBox");
    TargetUnitComboBox->setGeometry(145, 64, 64, 21);
    TargetUnitComboBox->setAccessibleName(tr("Custom target unit"));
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
    AudioKbpsEdit->setGeometry(48, 96, 72, 21);
    AudioKbpsEdit->setRange(vennaro::kEncodeAudioKbpsMin, vennaro::kEncodeAudioKbpsMaxAac);
    AudioKbpsEdit->setAccessibleName(tr("Audio bitrate in kbps"));
    AudioKbpsEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeLabel(OutputGroup, tr("kbps"), 124, 99)->setObjectName("AudioKbpsUnit");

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
    // Once a file is made: where it is, in the file manager, and its path to paste elsewhere.
    ShowInFolderButton = new QPushButton(tr("Show in &folder"), EncodeGroup);
    ShowInFolderButton->setObjectName("ShowInFolderButton");
    ShowInFolderButton->setGeometry(8, 180, 103, 23);
    ShowInFolderButton->setToolTip(tr("Opens the folder in the file manager, the file chosen"));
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

    QWidget* order[] = {SourceEdit,         SourceButton,   MediumRadioButton,  CustomTargetRadioButton,
                        TargetComboBox,     TargetSizeEdit, TargetUnitComboBox, ContainerComboBox,
                        VideoCodecComboBox, HeightComboBox, AudioModeComboBox,  AudioKbpsEdit,
                        StartButton,        CancelButton,   ShowInFolderButton, CopyPathButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void EncodePage::connectHandlers()
{
    connect(SourceEdit, &QLineEdit::textEdited, this, [this] { typingTimer_->start(); });
    connect(SourceEdit, &QLineEdit::editingFinished, this, &EncodePage::SourceEditChange);
    connect(typingTimer_, &QTimer::timeout, this, &EncodePage::SourceEditChange);
    connect(SourceButton, &QPushButton::clicked, this, &EncodePage::SourceButtonClick);
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* remove = new QShortcut(key, FilmList, nullptr, nullptr, Qt::WidgetShortcut);
        connect(remove, &QShortcut::activated, this, [this] { removeFilm(FilmList->currentRow()); });
    }
    pageparts::onChecked(MediumRadioButton, this, [this] {
        model_.chooseMedium(static_cast<std::size_t>(std::max(0, TargetComboBox->currentData().toInt())));
        TargetChange();
    });
    pageparts::onChecked(CustomTargetRadioButton, this, [this] {
        model_.chooseCustomSize(static_cast<std::uint64_t>(std::llround(TargetSizeEdit->value() * 100)),
                                TargetUnitComboBox->currentText().toStdString());
        TargetChange();
    });
    connect(TargetComboBox, &QComboBox::activated, this, [this] {
        if (TargetComboBox->currentData().toInt() < 0)
            return;  // a heading
        model_.chooseMedium(static_cast<std::size_t>(TargetComboBox->currentData().toInt()));
        TargetChange();
    });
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
    connect(startTimer_, &QTimer::timeout, this, &EncodePage::askWhereToSave);
    connect(probe_, &SourceProbe::probed, this, &EncodePage::probed);
    connect(runner_, &EncodeRunner::progress, this, &EncodePage::showProgress);
    connect(runner_, &EncodeRunner::waiting, this, &EncodePage::answerSet);
    connect(runner_, &EncodeRunner::finished, this, &EncodePage::encodeFinished);
}

void EncodePage::load(const vennaro::ProfileFile& profile)
{
    model_.setUserTargets(userTargets(profile));
    model_.load(loadEncodeChoices(profile));
    if (built())
        showChoices();
}

void EncodePage::save(vennaro::ProfileFile& profile) const
{
    saveEncodeChoices(profile, model_.choicesToSave());
}

// ---- showing the model -------------------------------------------------------

void EncodePage::showChoices()
{
    showTargets();
    showOutputChoices();
    showForecast();
    updateStates();
}

void EncodePage::showTargets()
{
    const QSignalBlocker a(MediumRadioButton), b(CustomTargetRadioButton), c(TargetSizeEdit), d(TargetUnitComboBox),
        e(TargetComboBox);
    TargetComboBox->clear();
    using Group = vennaro::encode::TargetGroup;
    // Each group under a heading a screen reader announces as one; an
    // entry's data is its place in the model's list.
    const auto heading = [this](const QString& title) {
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
    std::optional<Group> group;
    const auto& targets = model_.targets();
    const bool own =
        std::any_of(targets.begin(), targets.end(), [](const TargetEntry& t) { return t.group == Group::Own; }) ||
        !model_.targetProblems().empty();
    if (own)
        heading(qs(targetGroupTitle(Group::Own)));
    QStringList problems;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const TargetEntry& t = targets[i];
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

    TargetComboBox->setCurrentIndex(TargetComboBox->findData(static_cast<int>(model_.mediumIndex())));
    TargetUnitComboBox->setCurrentText(qs(model_.customUnit()));
    TargetSizeEdit->setValue(static_cast<double>(model_.customHundredths()) / 100);
    (model_.customTarget() ? CustomTargetRadioButton : MediumRadioButton)->setChecked(true);
}

void EncodePage::showOutputChoices()
{
    const QSignalBlocker a(ContainerComboBox), b(VideoCodecComboBox), c(HeightComboBox), d(AudioModeComboBox),
        e(AudioKbpsEdit);
    ContainerComboBox->setCurrentIndex(ContainerComboBox->findData(static_cast<int>(model_.container())));
    VideoCodecComboBox->clear();
    for (VideoCodec codec : model_.videoCodecs())
        VideoCodecComboBox->addItem(codecTitle(codec), static_cast<int>(codec));
    VideoCodecComboBox->setCurrentIndex(VideoCodecComboBox->findData(static_cast<int>(model_.videoCodec())));
    HeightComboBox->clear();
    for (const std::optional<int>& h : model_.heights())
        HeightComboBox->addItem(h ? tr("%1 lines").arg(*h) : tr("Original"), h.value_or(0));
    int height = HeightComboBox->findData(model_.height().value_or(0));
    if (height < 0) {
        // A remembered height the film is too small for: offered, as chosen.
        HeightComboBox->addItem(tr("%1 lines").arg(*model_.height()), *model_.height());
        height = HeightComboBox->count() - 1;
    }
    HeightComboBox->setCurrentIndex(height);
    for (int i = 0; i < AudioModeComboBox->count(); ++i)
        setItemEnabled(AudioModeComboBox, i,
                       model_.audioOffered(static_cast<AudioMode>(AudioModeComboBox->itemData(i).toInt())));
    AudioModeComboBox->setCurrentIndex(AudioModeComboBox->findData(static_cast<int>(model_.audio())));
    AudioKbpsEdit->setMaximum(model_.largestAudioKbps());
    AudioKbpsEdit->setValue(model_.audioKbps());
    AudioKbpsEdit->setToolTip(tr("%1 at %2–%3 kbps")
                                  .arg(qs(audioCodecTitle(model_.container())))
                                  .arg(vennaro::kEncodeAudioKbpsMin)
                                  .arg(model_.largestAudioKbps()));
}

void EncodePage::showFilm()
{
    QStringList lines;
    for (const std::string& line : model_.filmFacts())
        lines << qs(line);
    QString text = lines.join(QLatin1Char('\n'));
    if (text.isEmpty() && !probing_.isEmpty())
        text = tr("Reading the film…");
    showWhole(SourceFacts, text);
    if (text.isEmpty())
        SourceFacts->setAccessibleName(tr("No film chosen"));
    // Someone typing a path hears what is wrong with it.
    SourceEdit->setAccessibleDescription(model_.filmTone() == Tone::Bad ? text : QString());
    const QString path = SourceEdit->text();
    SourceEdit->setToolTip(path.isEmpty() ? QString() : wrappingTip(path));
    paintTones();
}

void EncodePage::showForecast()
{
    if (!built() || encoding())
        return;
    QString text;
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
    TargetSizeEdit->setRefused(tooSmall, tooSmall ? tr("Too small: %1").arg(text) : QString());
    showWhole(ProgressLabel, text, tr("Status: "));
    if (text.isEmpty())
        ProgressLabel->setAccessibleName(tr("Status"));
}

void EncodePage::showResult()
{
    const EncodeModel::Result& r = model_.result();
    const QString before = wholeText(EncodeResultLabel);
    showWhole(EncodeResultLabel, qs(r.text), tr("Encode result: "));
    if (r.text.empty())
        EncodeResultLabel->setAccessibleName(tr("No encode yet"));
    showWhole(BitsPerPixelLabel, qs(r.hint));
    // An empty line is named for what it will hold, never after its group.
    if (r.hint.empty())
        BitsPerPixelLabel->setAccessibleName(tr("No bits per pixel yet"));
    if (!encoding()) {
        const QString where = qs(r.where);
        const QString lead = where.startsWith(tr("Saved in ")) ? tr("Saved in ") : tr("Saved as ");
        if (where.startsWith(lead)) {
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
        madeFiles_.clear();
        madeFolder_.clear();
    }
    const bool made = !madeFiles_.isEmpty() && !encoding();
    ShowInFolderButton->setVisible(made);
    CopyPathButton->setVisible(made);
    paintTones();
    if (before != qs(r.text) && !r.text.empty())
        announceNotification(EncodeResultLabel);
}

void EncodePage::paintTones()
{
    const auto paint = [this](QLabel* label, Tone tone) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, toneColour(palette(), tone));
        label->setPalette(p);
    };
    paint(SourceFacts, model_.filmTone());
    paint(EncodeResultLabel, model_.result().tone);
    paint(BitsPerPixelLabel, Tone::Plain);
    paint(OutputLabel, encoding() ? Tone::Plain : model_.result().whereTone);
    // The field's hint in the field's own text colour, made readable on its background.
    QPalette field = SourceEdit->palette();
    const QColor base = palette().color(QPalette::Base);
    QColor hint = palette().color(QPalette::Text);
    hint.setAlphaF(1.0);
    hint = QColor::fromRgbF((hint.redF() + base.redF()) / 2, (hint.greenF() + base.greenF()) / 2,
                            (hint.blueF() + base.blueF()) / 2);
    field.setColor(QPalette::PlaceholderText, colours::readable(hint, base, colours::kHintText));
    SourceEdit->setPalette(field);
}

void EncodePage::updateStates()
{
    const bool running = encoding();
    // The film list stays readable while the films are encoded: it shows
    // each film's share and end; nothing can be taken out meanwhile.
    SourceEdit->setEnabled(!running);
    SourceButton->setEnabled(!running);
    SourceFacts->setEnabled(!running);
    TargetGroup->setEnabled(!running);
    OutputGroup->setEnabled(!running);
    TargetComboBox->setEnabled(MediumRadioButton->isChecked());
    TargetSizeEdit->setEnabled(CustomTargetRadioButton->isChecked());
    TargetUnitComboBox->setEnabled(CustomTargetRadioButton->isChecked());
    AudioModeComboBox->setEnabled(model_.audioOffered(AudioMode::Encode) || model_.audioOffered(AudioMode::Copy));
    AudioKbpsEdit->setEnabled(model_.audio() == AudioMode::Encode);
    const bool possible =
        films_.size() >= 2 ? model_.targetBytes() > 0 : model_.filmInfo().has_value() && model_.forecast().possible;
    // The focus goes to the button that takes over before the other is
    // disabled, so it never passes through the rest of the window.
    if (running) {
        CancelButton->setEnabled(true);
        if (StartButton->hasFocus())
            CancelButton->setFocus();
        StartButton->setEnabled(false);
    } else {
        StartButton->setEnabled(possible);
        if (CancelButton->hasFocus() && possible)
            StartButton->setFocus();
        CancelButton->setEnabled(false);
    }
}

// ---- the film ------------------------------------------------------------------

QString EncodePage::sourcePath() const
{
    QString text = SourceEdit->text().trimmed();
    // A pasted file address, or a path from the home folder.
    if (text.startsWith(QLatin1String("file:"))) {
        const QUrl url(text);
        if (url.isLocalFile())
            text = url.toLocalFile();
    } else if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        text = QDir::homePath() + text.mid(1);
    }
    return text;
}

void EncodePage::SourceEditChange()
{
    typingTimer_->stop();
    if (films_.size() >= 2)
        return;  // the line names the list
    const QString path = sourcePath();
    if (path == (probing_.isEmpty() ? probedPath_ : probing_))
        return;
    probedPath_.clear();
    probing_.clear();
    probe_->stop();
    // Another film: what was said of the last one goes.
    model_.setFilm(toPath(path));
    showResult();
    if (path.isEmpty()) {
        showFilm();
        showChoices();
        return;
    }
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) {
        probedPath_ = path;
        model_.filmRefused(file.isDir() ? "That is a folder; choose a video file." : "There is no such file.");
    } else if (const auto ffprobe = tool("ffprobe"); !ffprobe) {
        probedPath_ = path;
        model_.filmRefused(std::string(vennaro::kEncoderMissingMessage) + ".");
    } else {
        probing_ = path;
        probe_->probe(fromPath(*ffprobe), path);
    }
    showFilm();
    showChoices();
}

void EncodePage::probed(const QString& file, const std::optional<ProbeInfo>& info, const QString& problem)
{
    if (file != probing_)
        return;
    probing_.clear();
    probedPath_ = file;
    if (info)
        model_.filmRead(*info, static_cast<std::uint64_t>(QFileInfo(file).size()));
    else
        model_.filmRefused(problem.toStdString());
    showFilm();
    showChoices();
}

void EncodePage::SourceButtonClick()
{
    OpenFileRequest request;
    request.title = tr("Choose the films to encode");
    request.filter = tr("Video files|*.mkv;*.mp4;*.m4v;*.avi;*.mov;*.webm;*.mpg;*.mpeg;*.ts;*.m2ts;*.vob;*.wmv;*.flv;"
                        "*.ogv;*.3gp|All files|*.*");
    const QFileInfo current(sourcePath());
    request.initialDir =
        !sourcePath().isEmpty() && current.dir().exists() ? current.absolutePath() : fromPath(model_.sourceFolder);
    const QStringList paths = prompts_.openFiles(this, request);
    if (paths.size() == 1 && films_.isEmpty())
        chooseSource(paths.front());
    else if (!paths.isEmpty())
        addFilms(paths);
}

void EncodePage::addFilms(const QStringList& paths)
{
    if (encoding())
        return;
    QStringList all = films_;
    if (all.isEmpty() && !sourcePath().isEmpty())
        all << sourcePath();
    const auto same = [](const QString& a, const QString& b) {
        const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
        return ca.isEmpty() || cb.isEmpty() ? QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath()
                                            : ca == cb;
    };
    QStringList twice;
    for (const QString& path : paths) {
        if (std::any_of(all.begin(), all.end(), [&](const QString& f) { return same(f, path); }))
            twice << QDir::toNativeSeparators(path);
        else
            all << path;
    }
    if (!twice.isEmpty())
        prompts_.warning(this, tr("%1 is in the list already.").arg(twice.join(QLatin1String(", "))));
    if (!paths.isEmpty())
        model_.sourceFolder = toPath(QFileInfo(paths.back()).absolutePath());
    if (all.size() < 2) {
        if (!all.isEmpty() && all.front() != sourcePath())
            chooseSource(all.front());
        return;
    }
    films_ = all;
    setShown_ = false;
    // Several films: no one film's sound or picture limits the choices.
    model_.setFilm({});
    showResult();
    showFilmList();
}

void EncodePage::removeFilm(int row)
{
    if (encoding() || row < 0 || row >= films_.size())
        return;
    films_.removeAt(row);
    setShown_ = false;
    model_.clearResult();
    showResult();
    if (films_.size() == 1) {
        const QString last = films_.front();
        films_.clear();
        showFilmList();
        chooseSource(last);
        return;
    }
    showFilmList();
    FilmList->setCurrentRow(std::min(row, static_cast<int>(films_.size()) - 1));
}

void EncodePage::showFilmList()
{
    const bool several = films_.size() >= 2;
    FilmList->setVisible(several);
    SourceFacts->setVisible(!several);
    SourceEdit->setReadOnly(several);
    if (!several) {
        FilmList->clear();
        if (SourceEdit->text().endsWith(tr(" films")))
            SourceEdit->clear();
        showForecast();
        updateStates();
        return;
    }
    SourceEdit->setText(tr("%1 films").arg(films_.size()));
    QStringList lines;
    if (setShown_ && runner_->set() && runner_->set()->films().size() == static_cast<std::size_t>(films_.size())) {
        for (const std::string& line : filmLines(*runner_->set()))
            lines << qs(line);
    } else {
        for (const QString& f : films_)
            lines << QFileInfo(f).fileName();
    }
    const int row = FilmList->currentRow();
    if (FilmList->count() != lines.size()) {
        FilmList->clear();
        FilmList->addItems(lines);
    } else {
        for (int i = 0; i < lines.size(); ++i)
            FilmList->item(i)->setText(lines[i]);
    }
    for (int i = 0; i < FilmList->count(); ++i)
        FilmList->item(i)->setToolTip(wrappingTip(QDir::toNativeSeparators(films_[i]) + QLatin1Char('\n') + lines[i]));
    if (row >= 0 && row < FilmList->count())
        FilmList->setCurrentRow(row);
    showForecast();
    updateStates();
}

void EncodePage::chooseSource(const QString& path)
{
    if (encoding())
        return;
    SourceEdit->setText(QDir::toNativeSeparators(path));
    // The end of a long path is the film's name: that is what shows.
    SourceEdit->setCursorPosition(SourceEdit->text().size());
    model_.sourceFolder = toPath(QFileInfo(path).absolutePath());
    SourceEditChange();
}

// ---- choices ---------------------------------------------------------------------

void EncodePage::TargetChange()
{
    // A changed choice clears the last result (the model decides): the set's lines go with it.
    if (model_.result().text.empty() && setShown_ && !encoding()) {
        setShown_ = false;
        showFilmList();
    }
    showForecast();
    showResult();
    updateStates();
}

void EncodePage::ContainerComboBoxChange()
{
    model_.chooseContainer(static_cast<Container>(ContainerComboBox->currentData().toInt()));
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
    const int lines = HeightComboBox->currentData().toInt();
    model_.chooseHeight(lines > 0 ? std::optional<int>(lines) : std::nullopt);
    TargetChange();
}

void EncodePage::AudioModeComboBoxChange()
{
    model_.chooseAudio(static_cast<AudioMode>(AudioModeComboBox->currentData().toInt()));
    showOutputChoices();
    TargetChange();
}

void EncodePage::AudioKbpsEditChange()
{
    model_.chooseAudioKbps(AudioKbpsEdit->value());
    TargetChange();
}

std::uint64_t EncodePage::targetBytes() const
{
    return model_.targetBytes();
}

void EncodePage::PageEntered(const std::string& bitrateTarget)
{
    build();
    if (model_.targetChosen())
        return;
    model_.followBitrateTarget(bitrateTarget);
    showTargets();
    TargetChange();
}

// ---- encoding --------------------------------------------------------------------

bool EncodePage::encoding() const
{
    return starting_ || runner_->running();
}

void EncodePage::stopEncode()
{
    startTimer_->stop();
    starting_ = false;
    runner_->stopNow();
}

void EncodePage::StartButtonClick()
{
    if (encoding() || (!model_.filmInfo() && films_.size() < 2))
        return;
    // The save dialog opens once a double click's second click has landed
    // here, not in the dialog's list of files.
    starting_ = true;
    updateStates();
    startTimer_->start(QApplication::doubleClickInterval());
}

void EncodePage::askWhereToSave()
{
    const auto finish = [this] {
        starting_ = false;
        updateStates();
    };
    const auto ffmpeg = tool("ffmpeg");
    const auto ffprobe = tool("ffprobe");
    if (!ffmpeg || !ffprobe) {
        model_.filmRefused(std::string(vennaro::kEncoderMissingMessage) + ".");
        showFilm();
        finish();
        return;
    }
    if (films_.size() >= 2) {
        startSet(Tools{*ffmpeg, *ffprobe});
        return;
    }
    Container c = model_.container();
    SaveFileRequest request;
    request.title = tr("Save the encoded film as");
    request.filter = tr("MKV video|*.mkv|MP4 video|*.mp4|AVI video|*.avi");
    request.filterIndex = ContainerComboBox->currentIndex() + 1;
    const QString folder = !model_.outputFolder.empty() && QFileInfo(fromPath(model_.outputFolder)).isDir()
                               ? fromPath(model_.outputFolder)
                               : QFileInfo(probedPath_).absolutePath();
    request.initialPath = QDir(folder).filePath(fromPath(model_.suggestedOutput()));
    QString output = prompts_.saveFile(this, request);
    if (output.isEmpty()) {
        finish();
        return;
    }
    // The name's extension picks the container; a name without one gets the chosen container's.
    if (const auto named = containerForName(toPath(QFileInfo(output).fileName()))) {
        if (*named != c) {
            model_.chooseContainer(*named);
            showOutputChoices();
            showForecast();
        }
    } else {
        output += QLatin1Char('.') + qs(containerName(c));
        // The dialog asked about the name without it.
        if (QFileInfo::exists(output) &&
            !prompts_.question(
                this, tr("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(output)))) {
            finish();
            return;
        }
    }
    model_.outputFolder = toPath(QFileInfo(output).absolutePath());
    // A film on several media is several files beside the name: those that
    // exist are asked about as the dialog asked about the name.
    bool partsExist = false;
    if (model_.target().parts > 1) {
        if (const auto names = partNames(toPath(output), model_.target(), model_.partPattern)) {
            QStringList existing;
            for (const std::string& n : *names)
                if (QFileInfo::exists(fromPath(n)))
                    existing << QDir::toNativeSeparators(fromPath(n));
            if (!existing.isEmpty() && !prompts_.question(this, tr("%1 already exists.\nDo you want to replace it?")
                                                                    .arg(existing.join(QLatin1String(", "))))) {
                finish();
                return;
            }
            partsExist = !existing.isEmpty();
        }
    }
    // The user has agreed to replace whatever is there.
    const bool replace = partsExist || QFileInfo::exists(output) || QFileInfo(output).isSymLink();
    outputPath_ = output;

    model_.clearResult();
    showResult();
    // What is really written: the parts' names, when the film is cut for several media.
    QStringList writing;
    if (model_.target().parts > 1)
        if (const auto names = partNames(toPath(output), model_.target(), model_.partPattern))
            for (const std::string& n : *names)
                writing << QDir::toNativeSeparators(fromPath(n));
    if (writing.isEmpty())
        writing << QDir::toNativeSeparators(output);
    QStringList others;
    for (qsizetype i = 1; i < writing.size(); ++i)
        others << QFileInfo(writing[i]).fileName();
    showPath(OutputLabel, tr("Writing "), writing.front(), others.join(QLatin1Char('\n')));
    EncodeProgressBar->setValue(0);
    // The job starts from what the page already read of the film.
    runner_->start(model_.request(toPath(output), replace), Tools{*ffmpeg, *ffprobe}, model_.filmInfo());
    starting_ = false;
    paintTones();
    updateStates();
    if (encoding())
        emit encodingChanged(true);
}

void EncodePage::CancelButtonClick()
{
    if (starting_) {
        stopEncode();
        updateStates();
        return;
    }
    if (!runner_->running())
        return;
    ProgressLabel->setText(tr("Stopping…"));
    if (CancelButton->hasFocus())
        StartButton->setFocus();
    CancelButton->setEnabled(false);
    runner_->cancel();
}

void EncodePage::showProgress(const ProgressState& state)
{
    // The bar and the "In all" line are the same figure.
    EncodeProgressBar->setValue(static_cast<int>(state.fraction * kProgressSteps));
    if (!CancelButton->isEnabled() || state.outcome != Outcome::Running)
        return;  // stopping, or ended
    QString text = qs(passLine(state)) + QLatin1Char('\n') + qs(wholeLine(state));
    if (state.films > 0)
        text = qs(filmLine(state)) + QLatin1Char('\n') + text;  // the line names the film in work
    showWhole(ProgressLabel, text, tr("Status: "));
}

void EncodePage::startSet(const Tools& tools)
{
    const auto finish = [this] {
        starting_ = false;
        updateStates();
    };
    const QString folder = prompts_.chooseFolder(
        this, tr("Choose the folder for the encoded films"),
        !model_.outputFolder.empty() ? fromPath(model_.outputFolder) : QFileInfo(films_.front()).absolutePath());
    if (folder.isEmpty()) {
        finish();
        return;
    }
    std::vector<std::string> films;
    for (const QString& f : films_)
        films.push_back(toPath(f));
    const auto outputs = setOutputNames(films, toPath(folder), model_.container());
    if (const auto over = outputOverSource(films, outputs)) {
        prompts_.warning(this, tr("%1 would be written over its own film; choose another folder.")
                                   .arg(QDir::toNativeSeparators(fromPath(outputs[*over]))));
        finish();
        return;
    }
    QStringList existing;
    for (const std::string& o : outputs)
        if (QFileInfo::exists(fromPath(o)) || QFileInfo(fromPath(o)).isSymLink())
            existing << QDir::toNativeSeparators(fromPath(o));
    if (!existing.isEmpty() &&
        !prompts_.question(this, tr("%1 already exists.\nDo you want to replace it?").arg(existing.join(", ")))) {
        finish();
        return;
    }
    // Marked as this run's, so a later one clears it should this one be killed.
    setStats_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(qs(runMark()) + QStringLiteral("XXXXXX")));
    if (!setStats_->isValid()) {
        prompts_.error(this, tr("No temporary folder could be made."), setStats_->errorString());
        setStats_.reset();
        finish();
        return;
    }
    // Every film is written through one handle on the folder.
    auto opened = Folder::open(toPath(folder), false, false);
    if (auto* refusal = std::get_if<std::string>(&opened)) {
        prompts_.warning(this, qs(capitalised(*refusal)) + QLatin1Char('.'));
        setStats_.reset();
        finish();
        return;
    }
    model_.outputFolder = toPath(folder);
    setFolder_ = folder;
    SetRequest request;
    request.films = films;
    request.choices = model_.request("", !existing.isEmpty());
    request.target = model_.target();
    request.outputFolder = std::get<std::shared_ptr<const Folder>>(std::move(opened));
    request.statsFolder = toPath(setStats_->path());
    model_.clearResult();
    showResult();
    showPath(OutputLabel, tr("Writing into "), QDir::toNativeSeparators(folder));
    EncodeProgressBar->setValue(0);
    starting_ = false;
    setShown_ = true;
    runner_->startSet(std::move(request), tools);
    showFilmList();
    paintTones();
    updateStates();
    if (encoding())
        emit encodingChanged(true);
}

// What the set asks: a film that cannot be read, and the plan before any
// film is encoded. Answered here, the set goes on at once.
void EncodePage::answerSet()
{
    SetJob* set = runner_->set();
    if (!set)
        return;
    if (set->stage() == SetJob::Stage::Asking) {
        set->answer(prompts_.question(this, qs(set->question()) + tr(".\nLeave it out and encode the other films?")));
    } else if (set->stage() == SetJob::Stage::Planned) {
        showFilmList();
        QStringList lines;
        for (const std::string& line : shareLines(*set))
            lines << qs(line);
        // The user pressed Start and waited for the measuring: Return encodes.
        set->follow(prompts_.confirm(this, tr("The plan: each film's share of %1.\n\n%2\n\nEncode the films so?")
                                               .arg(qs(sizeTextLike(model_.targetBytes(), model_.targetBytes())))
                                               .arg(lines.join(QLatin1Char('\n')))));
    }
    showFilmList();
}

void EncodePage::finishSet()
{
    const SetJob* set = runner_->set();
    if (!set)
        return;
    setStats_.reset();
    EncodeModel::Result r;
    r.text = setResultText(*set);
    r.tone = set->fits() ? Tone::Good : Tone::Bad;
    // Where the films went, when any was made: from what ended, not from the words.
    const auto planned = set->planned();
    madeFiles_.clear();
    madeFolder_.clear();
    for (const SetFilm* f : planned) {
        if (f->outcome != Outcome::Fits)
            continue;
        if (f->report.parts.empty())
            madeFiles_ << QDir::toNativeSeparators(QDir(setFolder_).filePath(fromPath(f->name)));
        for (const PartReport& part : f->report.parts)
            madeFiles_ << QDir::toNativeSeparators(QDir(setFolder_).filePath(fromPath(part.name)));
    }
    if (!madeFiles_.isEmpty()) {
        r.where = "Saved in " + toPath(QDir::toNativeSeparators(setFolder_));
        madeFolder_ = setFolder_;
    }
    model_.setResult(r);
    EncodeProgressBar->setValue(set->fits() ? kProgressSteps : 0);
    showFilmList();
    updateStates();
    showForecast();
    showResult();
    emit encodingChanged(false);
}

void EncodePage::encodeFinished()
{
    if (runner_->set()) {
        finishSet();
        return;
    }
    const Job* job = runner_->job();
    if (!job)
        return;
    const Outcome outcome = job->outcome();
    madeFiles_.clear();
    madeFolder_.clear();
    if (outcome == Outcome::Fits) {
        if (job->report().parts.empty())
            madeFiles_ << QDir::toNativeSeparators(outputPath_);
        for (const PartReport& part : job->report().parts)
            madeFiles_ << QDir::toNativeSeparators(fromPath(part.name));
    }
    model_.encodeEnded(outcome, job->report(), job->message(), toPath(QDir::toNativeSeparators(outputPath_)),
                       pageparts::decimalSeparator());
    EncodeProgressBar->setValue(outcome == Outcome::Fits ? kProgressSteps : 0);
    updateStates();
    showForecast();
    showResult();
    emit encodingChanged(false);
}

QStringList EncodePage::reportLines() const
{
    QStringList lines;
    if (!built())
        return lines;
    for (const QLabel* label : {EncodeResultLabel, BitsPerPixelLabel, OutputLabel})
        if (!wholeText(label).isEmpty() && !(label == OutputLabel && encoding()))
            lines << wholeText(label).split(QLatin1Char('\n'));
    return lines;
}

void EncodePage::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!encoding() && !urls.isEmpty() &&
        std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        event->acceptProposedAction();
}

void EncodePage::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (encoding() || urls.isEmpty() ||
        !std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        return;
    event->acceptProposedAction();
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
    if (event->type() == QEvent::PaletteChange && built()) {
        paintTones();
        showTargets();  // its headings and left-out lines are coloured for the palette
    }
}

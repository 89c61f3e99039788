#include "gui/pages/encodepage.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <cstdlib>

#include "core/encode/job.h"
#include "core/encode/recipe.h"
#include "core/encode/workspace.h"
#include "core/facts.h"
#include "core/format/ascii.h"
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
constexpr double kLargestCustomSize = 999999.99;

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

// Shows `text` in the label's box. When it would not fit, the lines after
// the first go, oldest first (an error keeps its headline and last words),
// then the end is elided. The whole text stays in the tooltip, for screen
// readers (with `purpose` before it) and for copying.
void showWhole(QLabel* label, const QString& text, const QString& purpose = {})
{
    label->setProperty("wholeText", text);
    label->setAccessibleName(purpose.isEmpty() ? text : purpose + text);
    const auto fits = [label] {
        return label->heightForWidth(label->width()) <= label->height();
    };
    label->setText(text);
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!fits() && lines.size() > 2) {
        lines.removeAt(1);
        label->setText(lines.join(QLatin1Char('\n')));
    }
    const QFontMetrics m(label->font());
    const int rows = std::max(1, label->height() / std::max(1, m.lineSpacing()));
    for (int budget = label->width() * rows; !fits() && budget > 0; budget -= label->width() / 4)
        label->setText(m.elidedText(lines.join(QLatin1Char(' ')), Qt::ElideRight, budget));
    label->setToolTip(label->text() == text ? QString() : text);
}

QString wholeText(const QLabel* label)
{
    return label->property("wholeText").toString();
}

QColor toneColour(const QPalette& p, bool good)
{
    const QColor background = p.color(QPalette::Window);
    return colours::readable(good ? colours::kTeal : QColor(Qt::red), background, colours::kNormalText);
}

}  // namespace

EncodePage::EncodePage(Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts), runner_(new EncodeRunner(this)), probe_(new SourceProbe(this)),
      typingTimer_(new QTimer(this))
{
    typingTimer_->setSingleShot(true);
    typingTimer_->setInterval(kTypingPauseMillis);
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
    setFacts({}, Tone::Plain);
    setResult({}, {}, Tone::Plain);
    showChoices();
    // The window scaled what it had when it was built; this came later.
    scale::scaleChildren(this);
    // Made after the page was shown, so they show only when told.
    for (QWidget* group : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        group->show();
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
    setHint(SourceEdit, tr("The film to encode: type or paste its path, drop it on the page, or choose it with ..."));
    SourceButton = new QPushButton(QStringLiteral("..."), SourceGroup);
    SourceButton->setObjectName("SourceButton");
    SourceButton->setGeometry(187, 20, 22, 21);
    SourceButton->setAccessibleName(tr("Choose the film"));
    setHint(SourceButton, tr("Choose the film to encode"));
    SourceFacts = new QLabel(SourceGroup);
    SourceFacts->setObjectName("SourceFacts");
    SourceFacts->setGeometry(8, 52, 201, 60);
    SourceFacts->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SourceFacts->setWordWrap(true);
    SourceFacts->setTextFormat(Qt::PlainText);
    SourceFacts->setAccessibleDescription(tr("What the film holds"));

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
    setHint(TargetComboBox, tr("Named media, and your own from the settings file's [Targets] section"));
    TargetSizeEdit = new QDoubleSpinBox(TargetGroup);
    TargetSizeEdit->setObjectName("TargetSizeEdit");
    TargetSizeEdit->setGeometry(48, 64, 93, 21);
    TargetSizeEdit->setRange(0.01, kLargestCustomSize);
    TargetSizeEdit->setDecimals(2);
    TargetSizeEdit->setValue(700);
    TargetSizeEdit->setAccessibleName(tr("Custom target size"));
    TargetSizeEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TargetUnitComboBox = new QComboBox(TargetGroup);
    TargetUnitComboBox->setObjectName("TargetUnitComboBox");
    TargetUnitComboBox->setGeometry(145, 64, 64, 21);
    TargetUnitComboBox->setAccessibleName(tr("Custom target unit"));
    for (const SizeUnit& u : sizeUnits())
        TargetUnitComboBox->addItem(qs(u.name));
    TargetUnitComboBox->setCurrentText(QStringLiteral("MiB"));
    setHint(TargetUnitComboBox, tr("kB, MB, GB count in thousands; KiB, MiB, GiB in 1024s"));

    OutputGroup = makeGroup(this, "OutputGroup", tr("Output"), {8, 212, 217, 125}, icons::Kind::Codec);
    placeLabel(OutputGroup, tr("Container:"), 48, 18)->setObjectName("ContainerLabel");
    ContainerComboBox = new QComboBox(OutputGroup);
    ContainerComboBox->setObjectName("ContainerComboBox");
    ContainerComboBox->setGeometry(48, 34, 161, 21);
    ContainerComboBox->setAccessibleName(tr("Container"));
    for (Container c : {Container::Mkv, Container::Mp4, Container::Avi})
        ContainerComboBox->addItem(qs(outputTitle(c)), static_cast<int>(c));
    auto* audioLabel = placeLabel(OutputGroup, tr("Audio:"), 8, 66);
    audioLabel->setObjectName("AudioModeLabel");
    AudioModeComboBox = new QComboBox(OutputGroup);
    AudioModeComboBox->setObjectName("AudioModeComboBox");
    AudioModeComboBox->setGeometry(48, 62, 161, 21);
    AudioModeComboBox->setAccessibleName(tr("Audio"));
    AudioModeComboBox->addItem(tr("Re-encode"), static_cast<int>(AudioMode::Encode));
    AudioModeComboBox->addItem(tr("Copy as it is"), static_cast<int>(AudioMode::Copy));
    AudioModeComboBox->addItem(tr("None"), static_cast<int>(AudioMode::None));
    audioLabel->setBuddy(AudioModeComboBox);
    AudioKbpsEdit = new QSpinBox(OutputGroup);
    AudioKbpsEdit->setObjectName("AudioKbpsEdit");
    AudioKbpsEdit->setGeometry(48, 90, 72, 21);
    AudioKbpsEdit->setRange(vennaro::kEncodeAudioKbpsMin, vennaro::kEncodeAudioKbpsMaxAac);
    AudioKbpsEdit->setValue(vennaro::kDefaultEncodeAudioKbps);
    AudioKbpsEdit->setAccessibleName(tr("Audio bitrate in kbps"));
    AudioKbpsEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeLabel(OutputGroup, tr("kbps"), 124, 93)->setObjectName("AudioKbpsUnit");

    EncodeGroup = makeGroup(this, "EncodeGroup", tr("Encode"), {232, 0, 225, 209}, icons::Kind::Encode);
    StartButton = new QPushButton(tr("&Start"), EncodeGroup);
    StartButton->setObjectName("StartButton");
    StartButton->setGeometry(48, 22, 80, 25);
    setHint(StartButton, tr("Choose where to save the film, then encode it to fit the target"));
    CancelButton = new QPushButton(tr("Cancel"), EncodeGroup);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(136, 22, 80, 25);
    setHint(CancelButton, tr("Stop the encode; no file is left behind"));
    EncodeProgressBar = new QProgressBar(EncodeGroup);
    EncodeProgressBar->setObjectName("EncodeProgressBar");
    EncodeProgressBar->setGeometry(8, 58, 209, 20);
    EncodeProgressBar->setRange(0, kProgressSteps);
    EncodeProgressBar->setValue(0);
    EncodeProgressBar->setAccessibleName(tr("Encode progress"));
    // The line below says the same, with the pass and the time left.
    EncodeProgressBar->setTextVisible(false);
    ProgressLabel = new QLabel(EncodeGroup);
    ProgressLabel->setObjectName("ProgressLabel");
    ProgressLabel->setGeometry(8, 82, 209, 34);
    ProgressLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressLabel->setWordWrap(true);
    ProgressLabel->setTextFormat(Qt::PlainText);
    OutputLabel = new QLabel(EncodeGroup);
    OutputLabel->setObjectName("OutputLabel");
    OutputLabel->setGeometry(8, 120, 209, 81);
    OutputLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    OutputLabel->setWordWrap(true);
    OutputLabel->setTextFormat(Qt::PlainText);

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
    BitsPerPixelLabel = new QLabel(ResultGroup);
    BitsPerPixelLabel->setObjectName("BitsPerPixelLabel");
    BitsPerPixelLabel->setGeometry(8, 72, 209, 51);
    BitsPerPixelLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    BitsPerPixelLabel->setWordWrap(true);
    BitsPerPixelLabel->setTextFormat(Qt::PlainText);

    QWidget* order[] = {SourceEdit,        SourceButton,   MediumRadioButton,  CustomTargetRadioButton,
                        TargetComboBox,    TargetSizeEdit, TargetUnitComboBox, ContainerComboBox,
                        AudioModeComboBox, AudioKbpsEdit,  StartButton,        CancelButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void EncodePage::connectHandlers()
{
    connect(SourceEdit, &QLineEdit::textEdited, this, [this] { typingTimer_->start(); });
    connect(SourceEdit, &QLineEdit::editingFinished, this, &EncodePage::SourceEditChange);
    connect(typingTimer_, &QTimer::timeout, this, &EncodePage::SourceEditChange);
    connect(SourceButton, &QPushButton::clicked, this, &EncodePage::SourceButtonClick);
    const auto chosen = [this] {
        targetChosen_ = true;
        TargetChange();
    };
    pageparts::onChecked(MediumRadioButton, this, chosen);
    pageparts::onChecked(CustomTargetRadioButton, this, chosen);
    connect(TargetComboBox, &QComboBox::activated, this, [this, chosen] {
        MediumRadioButton->setChecked(true);
        chosen();
    });
    connect(TargetSizeEdit, &QDoubleSpinBox::valueChanged, this, [this, chosen] {
        CustomTargetRadioButton->setChecked(true);
        chosen();
    });
    connect(TargetUnitComboBox, &QComboBox::activated, this, [this, chosen] {
        CustomTargetRadioButton->setChecked(true);
        chosen();
    });
    connect(ContainerComboBox, &QComboBox::activated, this, &EncodePage::ContainerComboBoxChange);
    connect(AudioModeComboBox, &QComboBox::activated, this, &EncodePage::AudioModeComboBoxChange);
    connect(StartButton, &QPushButton::clicked, this, &EncodePage::StartButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &EncodePage::CancelButtonClick);
    connect(probe_, &SourceProbe::probed, this, &EncodePage::probed);
    connect(runner_, &EncodeRunner::progress, this, &EncodePage::showProgress);
    connect(runner_, &EncodeRunner::finished, this, &EncodePage::encodeFinished);
}

void EncodePage::fillTargets(const UserTargets& user)
{
    targets_ = allTargets(user);
    const QSignalBlocker quiet(TargetComboBox);
    TargetComboBox->clear();
    for (const NamedTarget& t : targets_) {
        TargetComboBox->addItem(QStringLiteral("%1 (%2)").arg(qs(t.name), qs(binarySizeText(t.bytes))));
        TargetComboBox->setItemData(TargetComboBox->count() - 1, qs(t.note), Qt::ToolTipRole);
    }
}

void EncodePage::load(const vennaro::ProfileFile& profile)
{
    user_ = userTargets(profile);
    loaded_ = loadEncodeChoices(profile);
    if (built())
        showChoices();
}

void EncodePage::showChoices()
{
    fillTargets(user_);
    const EncodeChoices& c = loaded_;
    outputFolder_ = c.outputFolder;
    sourceFolder_ = c.sourceFolder;
    targetChosen_ = !c.target.empty();
    showTarget(c.target.empty() ? std::string(builtInTargets().front().name) : c.target);
    setContainer(c.container);
    {
        const QSignalBlocker quiet(AudioModeComboBox);
        AudioModeComboBox->setCurrentIndex(AudioModeComboBox->findData(static_cast<int>(c.audio)));
    }
    const int kbps = c.audioKbps > 0 ? c.audioKbps : vennaro::kDefaultEncodeAudioKbps;
    AudioKbpsEdit->setValue(kbps);  // within the container's range, set just above
    updateStates();
}

void EncodePage::save(vennaro::ProfileFile& profile) const
{
    if (!built()) {
        // Never opened in this run: what was read goes back as it was.
        saveEncodeChoices(profile, loaded_);
        return;
    }
    EncodeChoices c;
    c.outputFolder = outputFolder_;
    c.sourceFolder = sourceFolder_;
    // A target that was never chosen is not remembered, so the Bitrate
    // page's keeps leading the way.
    c.target = targetChosen_ ? targetText() : std::string();
    c.container = container();
    c.audio = static_cast<AudioMode>(AudioModeComboBox->currentData().toInt());
    c.audioKbps = AudioKbpsEdit->value();
    saveEncodeChoices(profile, c);
}

void EncodePage::showTarget(const std::string& text)
{
    const QSignalBlocker a(MediumRadioButton), b(CustomTargetRadioButton), c(TargetSizeEdit), d(TargetUnitComboBox),
        e(TargetComboBox);
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (vennaro::sameIgnoringCase(targets_[i].name, text)) {
            TargetComboBox->setCurrentIndex(static_cast<int>(i));
            MediumRadioButton->setChecked(true);
            return;
        }
    }
    // A size: the number, then the unit it was written in.
    const auto size = splitSize(text);
    bool number = false;
    const double value = size ? qs(size->number).toDouble(&number) : 0;
    const int unit = size ? TargetUnitComboBox->findText(qs(size->unit.name)) : -1;
    if (!number || unit < 0 || value < TargetSizeEdit->minimum() || value > TargetSizeEdit->maximum() ||
        !parseSize(text)) {
        targetChosen_ = false;
        TargetComboBox->setCurrentIndex(0);
        MediumRadioButton->setChecked(true);
        return;
    }
    TargetUnitComboBox->setCurrentIndex(unit);
    TargetSizeEdit->setValue(value);
    CustomTargetRadioButton->setChecked(true);
}

std::string EncodePage::targetText() const
{
    if (MediumRadioButton->isChecked()) {
        const int i = TargetComboBox->currentIndex();
        return i >= 0 && i < static_cast<int>(targets_.size()) ? targets_[static_cast<std::size_t>(i)].name
                                                               : std::string();
    }
    const auto hundredths = static_cast<std::uint64_t>(std::llround(TargetSizeEdit->value() * 100));
    return writtenSize(hundredths, TargetUnitComboBox->currentText().toStdString());
}

std::uint64_t EncodePage::targetBytes() const
{
    if (!built())
        return 0;
    return resolveTarget(targetText(), targets_).value_or(0);
}

Container EncodePage::container() const
{
    return static_cast<Container>(ContainerComboBox->currentData().toInt());
}

void EncodePage::setContainer(Container c)
{
    const QSignalBlocker quiet(ContainerComboBox);
    ContainerComboBox->setCurrentIndex(ContainerComboBox->findData(static_cast<int>(c)));
    ContainerComboBoxChange();
}

void EncodePage::PageEntered(std::int32_t bitrateTargetMB)
{
    build();
    if (targetChosen_ || bitrateTargetMB <= 0)
        return;
    // The Bitrate page's CDs are media of their own here.
    const std::uint64_t bytes = static_cast<std::uint64_t>(bitrateTargetMB) * 1024 * 1024;
    for (const NamedTarget& t : builtInTargets()) {
        if (t.bytes == bytes) {
            showTarget(t.name);
            updateStates();
            return;
        }
    }
    showTarget(std::to_string(bitrateTargetMB) + "MiB");
    updateStates();
}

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
    const QString path = sourcePath();
    if (path == (probing_.isEmpty() ? probedPath_ : probing_))
        return;
    info_.reset();
    probedPath_.clear();
    probing_.clear();
    probe_->stop();
    if (path.isEmpty()) {
        setFacts({}, Tone::Plain);
        updateStates();
        return;
    }
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) {
        probedPath_ = path;
        setFacts(file.isDir() ? tr("That is a folder; choose a video file.") : tr("There is no such file."), Tone::Bad);
        updateStates();
        return;
    }
    const auto ffprobe = tool("ffprobe");
    if (!ffprobe) {
        probedPath_ = path;
        setFacts(tr("Encoding needs ffmpeg and ffprobe, which are not installed (on Debian: apt install ffmpeg)."),
                 Tone::Bad);
        updateStates();
        return;
    }
    probing_ = path;
    setFacts(tr("Reading the film…"), Tone::Plain);
    probe_->probe(fromPath(*ffprobe), path);
    updateStates();
}

void EncodePage::probed(const QString& file, const std::optional<ProbeInfo>& info, const QString& problem)
{
    if (file != probing_)
        return;
    probing_.clear();
    probedPath_ = file;
    info_ = info;
    if (info) {
        QStringList lines;
        for (const std::string& line : sourceFacts(*info, static_cast<std::uint64_t>(QFileInfo(file).size())))
            lines << qs(line);
        setFacts(lines.join(QLatin1Char('\n')), Tone::Plain);
    } else {
        setFacts(problem, Tone::Bad);
    }
    updateStates();
}

void EncodePage::SourceButtonClick()
{
    OpenFileRequest request;
    request.title = tr("Choose the film to encode");
    request.filter = tr("Video files|*.mkv;*.mp4;*.m4v;*.avi;*.mov;*.webm;*.mpg;*.mpeg;*.ts;*.m2ts;*.vob;*.wmv;*.flv;"
                        "*.ogv;*.3gp|All files|*.*");
    const QFileInfo current(sourcePath());
    request.initialDir =
        !sourcePath().isEmpty() && current.dir().exists() ? current.absolutePath() : fromPath(sourceFolder_);
    const QString path = prompts_.openFile(this, request);
    if (!path.isEmpty())
        chooseSource(path);
}

void EncodePage::chooseSource(const QString& path)
{
    if (encoding())
        return;
    SourceEdit->setText(QDir::toNativeSeparators(path));
    sourceFolder_ = toPath(QFileInfo(path).absolutePath());
    SourceEditChange();
}

void EncodePage::TargetChange()
{
    updateStates();
}

void EncodePage::ContainerComboBoxChange()
{
    const Container c = container();
    AudioKbpsEdit->setMaximum(largestAudioKbps(c));
    AudioKbpsEdit->setToolTip(
        tr("%1 at %2–%3 kbps").arg(qs(audioCodecTitle(c))).arg(vennaro::kEncodeAudioKbpsMin).arg(largestAudioKbps(c)));
}

void EncodePage::AudioModeComboBoxChange()
{
    updateStates();
}

bool EncodePage::encoding() const
{
    return runner_->running();
}

void EncodePage::stopEncode()
{
    runner_->stopNow();
}

void EncodePage::StartButtonClick()
{
    if (encoding() || !info_)
        return;
    const auto ffmpeg = tool("ffmpeg");
    const auto ffprobe = tool("ffprobe");
    if (!ffmpeg || !ffprobe) {
        setResult(tr("Encoding needs ffmpeg and ffprobe, which are not installed."),
                  tr("On Debian: apt install ffmpeg"), Tone::Bad);
        return;
    }
    const std::uint64_t target = targetBytes();
    if (target == 0)
        return;

    Container c = container();
    SaveFileRequest request;
    request.title = tr("Save the encoded film as");
    request.filter = tr("MKV video|*.mkv|MP4 video|*.mp4|AVI video|*.avi");
    request.filterIndex = ContainerComboBox->currentIndex() + 1;
    const QString folder = !outputFolder_.empty() && QFileInfo(fromPath(outputFolder_)).isDir()
                               ? fromPath(outputFolder_)
                               : QFileInfo(probedPath_).absolutePath();
    const std::string name = suggestedOutputName(toPath(QFileInfo(probedPath_).fileName()), targetText(), c);
    request.initialPath = QDir(folder).filePath(fromPath(name));
    QString output = prompts_.saveFile(this, request);
    if (output.isEmpty())
        return;
    // The name's extension picks the container; a name without one gets the chosen container's.
    if (const auto named = containerForName(toPath(QFileInfo(output).fileName()))) {
        c = *named;
        setContainer(c);  // which also limits the audio bitrate to the container's
    } else {
        output += QLatin1Char('.') + qs(containerName(c));
        // The dialog asked about the name without it.
        if (QFileInfo::exists(output) &&
            !prompts_.question(
                this, tr("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(output))))
            return;
    }
    outputFolder_ = toPath(QFileInfo(output).absolutePath());

    Request job;
    job.source = toPath(probedPath_);
    job.output = toPath(output);
    job.targetBytes = target;
    job.container = c;
    job.video = defaultVideoCodec(c);
    job.audio = static_cast<AudioMode>(AudioModeComboBox->currentData().toInt());
    job.audioKbps = AudioKbpsEdit->value();
    // The user has agreed to replace whatever is there.
    job.replace = QFileInfo::exists(output) || QFileInfo(output).isSymLink();
    outputPath_ = output;

    setResult({}, {}, Tone::Plain);
    showWhole(OutputLabel, tr("Writing %1").arg(QDir::toNativeSeparators(output)));
    outputTone_ = Tone::Plain;
    paintTones();
    EncodeProgressBar->setValue(0);
    runner_->start(std::move(job), Tools{*ffmpeg, *ffprobe});
    updateStates();
    if (encoding()) {
        CancelButton->setFocus();
        emit encodingChanged(true);
    }
}

void EncodePage::CancelButtonClick()
{
    if (!encoding())
        return;
    ProgressLabel->setText(tr("Stopping…"));
    CancelButton->setEnabled(false);
    runner_->cancel();
}

void EncodePage::showProgress(double fraction, const QString& text)
{
    EncodeProgressBar->setValue(static_cast<int>(fraction * kProgressSteps));
    if (!CancelButton->isEnabled())
        return;  // stopping
    ProgressLabel->setText(text);
}

void EncodePage::encodeFinished()
{
    const Job* job = runner_->job();
    if (!job)
        return;
    const Outcome outcome = job->outcome();
    const Report& r = job->report();
    const QString result = qs(resultText(outcome, r));
    QString hint;
    if (outcome == Outcome::Fits || (outcome == Outcome::DoesNotFit && r.passes > 0))
        hint = qs(bitsPerPixelText(r, pageparts::decimalSeparator()));
    setResult(result, hint, outcome == Outcome::Fits ? Tone::Good : Tone::Bad);
    EncodeProgressBar->setValue(outcome == Outcome::Fits ? kProgressSteps : 0);
    ProgressLabel->clear();
    QString why = outcome == Outcome::Fits        ? tr("Saved as %1").arg(QDir::toNativeSeparators(outputPath_))
                  : outcome == Outcome::Cancelled ? QString()
                                                  : qs(job->message());
    // A sentence starts with a capital; a program's name keeps its own spelling.
    if (!why.isEmpty() && !why.startsWith(QLatin1String("ff")))
        why[0] = why[0].toUpper();
    showWhole(OutputLabel, why);
    outputTone_ = outcome == Outcome::Fits ? Tone::Plain : Tone::Bad;
    paintTones();
    updateStates();
    emit encodingChanged(false);
    if (StartButton->isEnabled())
        StartButton->setFocus();
}

void EncodePage::setFacts(const QString& text, Tone tone)
{
    showWhole(SourceFacts, text);
    if (text.isEmpty())
        SourceFacts->setAccessibleName(tr("No film chosen"));
    factsTone_ = tone;
    paintTones();
}

void EncodePage::setResult(const QString& text, const QString& hint, Tone tone)
{
    const QString before = wholeText(EncodeResultLabel);
    showWhole(EncodeResultLabel, text, tr("Encode result: "));
    if (text.isEmpty())
        EncodeResultLabel->setAccessibleName(tr("No encode yet"));
    showWhole(BitsPerPixelLabel, hint);
    resultTone_ = tone;
    paintTones();
    if (before != text)
        announceTextChange(EncodeResultLabel, before, text);
}

void EncodePage::paintTones()
{
    const auto paint = [this](QLabel* label, Tone tone) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, tone == Tone::Plain ? palette().color(QPalette::WindowText)
                                                             : toneColour(palette(), tone == Tone::Good));
        label->setPalette(p);
    };
    paint(SourceFacts, factsTone_);
    paint(EncodeResultLabel, resultTone_);
    paint(BitsPerPixelLabel, Tone::Plain);
    paint(OutputLabel, outputTone_);
}

void EncodePage::updateStates()
{
    const bool running = encoding();
    SourceGroup->setEnabled(!running);
    TargetGroup->setEnabled(!running);
    OutputGroup->setEnabled(!running);
    TargetComboBox->setEnabled(MediumRadioButton->isChecked());
    TargetSizeEdit->setEnabled(CustomTargetRadioButton->isChecked());
    TargetUnitComboBox->setEnabled(CustomTargetRadioButton->isChecked());
    AudioKbpsEdit->setEnabled(AudioModeComboBox->currentData().toInt() == static_cast<int>(AudioMode::Encode));
    StartButton->setEnabled(!running && info_.has_value() && targetBytes() > 0);
    CancelButton->setEnabled(running);
    if (!running)
        ProgressLabel->setText(SourceEdit->text().trimmed().isEmpty() ? tr("Choose a film, a target and press Start.")
                                                                      : QString());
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
    if (!encoding() && urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void EncodePage::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (encoding() || urls.size() != 1 || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    chooseSource(urls.front().toLocalFile());
}

void EncodePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && built())
        paintTones();
}

/*
 * Builds the fixed-size main window and moves control between its side bar, its stacked pages and
 * the settings. A side-bar choice only sets the notebook's index; the notebook's own change signal
 * then tells the page now showing that it was entered. The constructor creates and scales every
 * widget before it loads the settings, because loading fills the pages. Closing settles a running
 * encode first and saves afterwards, and either step can keep the window open.
 */
#include "gui/app/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>

#include "core/settings/location.h"
#include "gui/app/infopages.h"
#include "gui/pages/bitratepage.h"
#include "gui/pages/diskspacepage.h"
#include "gui/pages/encodepage.h"
#include "gui/pages/pageparts.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/balloonhints.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/scale.h"
#include "gui/widgets/sidebar.h"
#include "gui/widgets/wholenumberspinbox.h"

TForm1::TForm1(Prompts& prompts, const std::filesystem::path& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      prompts_(prompts), asker_(prompts, this), calculators_(asker_, pageparts::decimalSeparator())
{
    installAccessibleInterfaces();
    setObjectName("Form1");
    // Positions and sizes from here on are in unscaled layout pixels; the scaling step near the
    // end enlarges them together.
    setFixedSize(540, 347);
    // Drawn here: looking it up in the icon theme costs the start-up time.
    // The desktop takes the installed icon from the menu entry.
    setWindowIcon(icons::icon(icons::Kind::App));

    FormHints1 = new BalloonHints(this);
    FormHints1->setActive(true);

    sbrMain = new SideBar(this);
    sbrMain->setObjectName("sbrMain");
    sbrMain->setGeometry(0, 0, 81, 347);
    const int calculate = sbrMain->addSection(tr("Calculate"), "CalculateSection");
    sbrMain->addItem(calculate, tr("Bitrate"), icons::icon(icons::Kind::Gauge), BitratePageIndex, "BitrateItem");
    sbrMain->addItem(calculate, tr("Disk Space"), icons::icon(icons::Kind::Drive), DiskSpacePageIndex, "DiskSpaceItem");
    sbrMain->addItem(calculate, tr("Encode"), icons::icon(icons::Kind::Encode), EncodePageIndex, "EncodeItem");
    const int info = sbrMain->addSection(tr("Info"), "InfoSection");
    sbrMain->addItem(info, tr("Readme"), icons::icon(icons::Kind::Document), ReadmePageIndex, "ReadmeItem");
    sbrMain->addItem(info, tr("About"), icons::icon(icons::Kind::Info), AboutPageIndex, "AboutItem");

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName("Notebook1");
    Notebook1->setGeometry(80, 0, 460, 347);
    bitratePage = new BitratePage(calculators_.bitrate);
    diskSpacePage = new DiskSpacePage(calculators_.disk);
    encodePage = new EncodePage(prompts_);
    // Starts as null pointers, so the loop below can tell which indexes have no page.
    QWidget* pages[PageCount] = {};
    QString pageNames[PageCount];
    pages[BitratePageIndex] = bitratePage;
    pageNames[BitratePageIndex] = tr("Bitrate");
    pages[DiskSpacePageIndex] = diskSpacePage;
    pageNames[DiskSpacePageIndex] = tr("Disk Space");
    pages[EncodePageIndex] = encodePage;
    pageNames[EncodePageIndex] = tr("Encode");
    pages[ReadmePageIndex] = new ReadmePage;
    pageNames[ReadmePageIndex] = tr("Readme");
    pages[AboutPageIndex] = new AboutPage;
    pageNames[AboutPageIndex] = tr("About");
    // A notebook index is simply the order of adding, so a gap needs a placeholder: without an
    // empty widget at 3, Readme would land on 3 instead of 4 and the side-bar tags would open the
    // wrong pages.
    for (int i = 0; i < PageCount; ++i) {
        if (!pages[i])
            pages[i] = new QWidget;
        pages[i]->setObjectName(QString::number(i));
        pages[i]->setAccessibleName(pageNames[i]);
        Notebook1->addWidget(pages[i]);
    }
    Notebook1->setCurrentIndex(BitratePageIndex);

    // Connected only after the pages are in: adding the first one already emits currentChanged,
    // which would enter a page before the settings are loaded.
    connect(sbrMain, &SideBar::itemChange, this, &TForm1::sbrMainItemChange);
    connect(Notebook1, &QStackedWidget::currentChanged, this, &TForm1::Notebook1PageChanged);
    addKeyboardShortcuts();
    announceListChanges(this);

    // A larger desktop font scales the whole window, before the first figure.
    scale::scaleChildren(this);
    setFixedSize(scale::px(540), scale::px(347));

    // Must be set before FormCreate, which loads from settings_.read.
    settings_ = vennaro::settingsLocation(programDir);
    FormCreate();
}

void TForm1::addKeyboardShortcuts()
{
    // Closing as the close button does, settings saved.
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    // The next and previous side-bar item, as a click on it would open it.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this), &QShortcut::activated, this,
            [this] { sbrMain->step(1); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this), &QShortcut::activated, this,
            [this] { sbrMain->step(-1); });

    CopyAction = new QAction(tr("&Copy"), this);
    CopyAction->setShortcut(QKeySequence::Copy);
    CopyAction->setShortcutContext(Qt::WindowShortcut);
    addAction(CopyAction);
    // An empty report leaves the clipboard's present content alone.
    connect(CopyAction, &QAction::triggered, this, [this] {
        const QString report = pageReport();
        if (!report.isEmpty())
            QGuiApplication::clipboard()->setText(report);
    });
    for (QWidget* w : bitratePage->reportWidgets() + diskSpacePage->reportWidgets()) {
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
        w->addAction(CopyAction);
    }

    // The focus shows from the first frame on, however it got where it is
    // (Qt draws it only after a Tab otherwise).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application and passes null when focus leaves it, hence both
        // checks. The repaint is needed because the widget may have been drawn before the
        // attribute was set.
        if (now && now->window() == this && !testAttribute(Qt::WA_KeyboardFocusChange)) {
            setAttribute(Qt::WA_KeyboardFocusChange);
            now->update();
        }
    });
    setAttribute(Qt::WA_KeyboardFocusChange);
}

QString TForm1::pageReport() const
{
    QStringList lines;
    switch (Notebook1->currentIndex()) {
    case BitratePageIndex:
        lines = bitratePage->reportLines();
        break;
    case DiskSpacePageIndex:
        lines = diskSpacePage->reportLines();
        break;
    case EncodePageIndex:
        lines = encodePage->reportLines();
        break;
    default:
        break;
    }
    // Each line ends in a newline, the last included: "a" and "b" give "a\nb\n". No lines give an
    // empty string, not a lone newline, which the copy action relies on.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The order matters: the model is started, the saved inputs are put over it, and the figures are
// calculated from those. LoadSettings shows the model before that calculation, so the page is
// shown again at the end.
void TForm1::FormCreate()
{
    setWindowTitle(QStringLiteral("Vennaro v") + QLatin1String(AppVersion));
    calculators_.bitrate.start();
    LoadSettings(settings_.read);
    calculators_.bitrate.calculate();
    bitratePage->showModel();
}

bool TForm1::FormClose()
{
    if (!bitratePage->SaveSettingsCheck->isChecked())
        return true;
    // The file that was read goes along as the starting point, for when the one to write does not
    // exist yet.
    return SaveSettings(settings_.write, settings_.read);
}

// On a shutdown request this runs ahead of the close, because main connects it first; closeEvent
// then has no running encode to ask about.
void TForm1::stopWork()
{
    encodePage->stopEncode();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (encodePage->encoding()) {
        // An encode that ends while the question is open is no longer
        // stopped by a Yes: the question says so.
        const auto ended = connect(encodePage, &EncodePage::encodingChanged, this, [](bool running) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && !running)
                box->setText(tr("The encode has finished.\nClose the window?"));
        });
        const bool yes = prompts_.question(
            this, tr("An encode is running.\nStop it and close the window? No file will be left behind."));
        // The connection serves this one question. Left in place, it would rewrite whatever
        // message box was open when a later encode ended.
        disconnect(ended);
        if (!yes) {
            event->ignore();
            return;
        }
        encodePage->stopEncode();
    }
    // Ignoring the event makes close() return false, which ShutdownSignals uses to tell a refused
    // close.
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (centred_)
        return;
    // Show events come again after the window was hidden, so the flag keeps a later one from
    // undoing the user's own placement.
    centred_ = true;
    if (const QScreen* s = screen()) {
        // The frame includes the title bar, so the window is centred as seen: 540 pixels wide on
        // 1920 available puts its left edge at 690.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

std::string TForm1::bitrateTarget() const
{
    // A preset as the Bitrate page writes it ("2x700MB": two CDs), else its size.
    const vennaro::BitrateModel& b = calculators_.bitrate;
    if (!b.customSize() && b.sizePresetList.index >= 0)
        return b.sizePresetList.text();
    // With a custom size, or no preset chosen (a negative index), the number carries its unit:
    // 1400 becomes "1400MiB".
    return std::to_string(b.targetMB()) + "MiB";
}

void TForm1::sbrMainItemChange()
{
    // A tag outside the notebook is ignored. Choosing the page already showing changes no index,
    // so it is not entered again.
    const int tag = sbrMain->selectedTag();
    if (tag >= 0 && tag < Notebook1->count())
        Notebook1->setCurrentIndex(tag);
}

void TForm1::Notebook1PageChanged()
{
    switch (Notebook1->currentIndex()) {
    case BitratePageIndex:
        bitratePage->PageEntered();
        break;
    case DiskSpacePageIndex:
        diskSpacePage->PageEntered();
        break;
    case EncodePageIndex:
        // The target is worked out at each entry, so the Encode page gets the Bitrate page's
        // current choice.
        encodePage->PageEntered(bitrateTarget());
        break;
    default:
        break;
    }
}

/*
 * Shows the help text and the About box, two pages that create their controls only when first
 * shown. In both, showEvent calls build while the page's control pointer is still null, so later
 * showings reuse what is there. The About page's link goes wherever homepage() points, which is a
 * web address or a README on disk.
 */
#include "gui/app/infopages.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "core/settings/location.h"
#include "core/version.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/scale.h"

#ifndef VENNARO_HOMEPAGE_URL
// These defaults let the code compile when the build passes no value; homepage() tests for
// emptiness to see whether one was given.
#define VENNARO_HOMEPAGE_URL ""
#endif
#ifndef VENNARO_INSTALLED_README
#define VENNARO_INSTALLED_README ""
#endif
#ifndef VENNARO_SOURCE_README
#define VENNARO_SOURCE_README ""
#endif

// The help text is compiled into the (static) GUI library.
static void loadHelpResource()
{
    // A linker may drop the resource registration of a static library when nothing refers to it,
    // and ":/readme.txt" would not be found. The macro must not be used inside a namespace, so
    // this function stays at global scope.
    Q_INIT_RESOURCE(resources);
}

ReadmePage::ReadmePage(QWidget* parent) : QWidget(parent) {}

void ReadmePage::showEvent(QShowEvent* event)
{
    if (!ElFlatMemo1)
        build();
    QWidget::showEvent(event);
}

void ReadmePage::build()
{
    loadHelpResource();
    ElFlatMemo1 = new QPlainTextEdit(this);
    ElFlatMemo1->setObjectName("ElFlatMemo1");
    ElFlatMemo1->setGeometry(8, 8, 441, 329);
    ElFlatMemo1->setReadOnly(true);
    ElFlatMemo1->setFrameShape(QFrame::StyledPanel);
    ElFlatMemo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ElFlatMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ElFlatMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ElFlatMemo1->setAccessibleName(tr("Help"));
    QPalette p = ElFlatMemo1->palette();
    // Gives the text field the colour of the page around it.
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    ElFlatMemo1->setPalette(p);
    QFile text(QStringLiteral(":/readme.txt"));
    // If the resource cannot be opened, the page still appears, with an empty field.
    if (text.open(QIODevice::ReadOnly))
        ElFlatMemo1->setPlainText(QString::fromUtf8(text.readAll()));
    scale::scaleChildren(this);
    // Qt does not show a child added to a parent that is already being shown, so it is shown
    // explicitly.
    ElFlatMemo1->show();
}

QUrl AboutPage::homepage()
{
    const QString url = QStringLiteral(VENNARO_HOMEPAGE_URL);
    if (!url.isEmpty())
        return QUrl(url);
    // Without a web address the link leads to the README: the one installed
    // with this program (under whatever prefix), else the configured one,
    // else the one beside the sources.
    const std::filesystem::path beside = vennaro::installedReadme(vennaro::programDirectory());
    if (!beside.empty())
        return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(beside.string())));
    for (const char* path : {VENNARO_INSTALLED_README, VENNARO_SOURCE_README}) {
        const QString file = QString::fromUtf8(path);
        if (!file.isEmpty() && QFileInfo::exists(file))
            return QUrl::fromLocalFile(file);
    }
    // None of the candidates was found, so the configured path goes back without the existence
    // check.
    return QUrl::fromLocalFile(QStringLiteral(VENNARO_INSTALLED_README));
}

AboutPage::AboutPage(QWidget* parent) : QWidget(parent) {}

void AboutPage::showEvent(QShowEvent* event)
{
    if (!LinkLabel)
        build();
    QWidget::showEvent(event);
}

void AboutPage::build()
{
    auto* group = makeGroup(this, "GroupBox14", tr("About"), {72, 32, 313, 273}, icons::Kind::Info, {16, 24});

    auto* memo = new Memo(group);
    memo->setObjectName("AboutMemo");
    memo->setGeometry(64, 22, 233, 84);
    memo->setLines({QStringLiteral("Vennaro v") + QLatin1String(vennaro::kVersion),
                    QStringLiteral("  - supports DivX3&4 codecs"), QStringLiteral("  - supports MP3,WMA,AC3"),
                    QStringLiteral("  - 1Kbit = 1024 bits (DivX3)"), QStringLiteral("  - 1Kbit = 1000 bits (DivX4)")});
    memo->setAccessibleName(tr("About Vennaro"));

    auto* tested = new QLabel(QStringLiteral("Tested on Win9x/Me/NT4/2000/XP successfully"), group);
    tested->setObjectName("TestedLabel");
    tested->setGeometry(16, 130, 281, 16);
    auto* blank = new QLabel(QString(), group);
    blank->setObjectName("BlankLabel");
    blank->setProperty(kOnlySpace, true);
    blank->setGeometry(16, 148, 281, 16);
    auto* risk = new QLabel(QStringLiteral("Use it on your own risk."), group);
    risk->setObjectName("RiskLabel");
    risk->setGeometry(16, 166, 281, 16);

    const QUrl target = homepage();
    const bool web = !target.isLocalFile();
    // The member LinkLabel hides the class of the same name here, hence the leading colons.
    LinkLabel = new ::LinkLabel(group);
    LinkLabel->setObjectName("LinkLabel");
    LinkLabel->setText(web ? target.toString() : tr("Read the README"));
    LinkLabel->setToolTip(web ? target.toString() : target.toLocalFile());
    LinkLabel->setGeometry(16, 230, 281, 18);
    // The target is worked out again on each click, so a README that has appeared or gone since is
    // taken into account; the text and tooltip keep what build() found.
    connect(LinkLabel, &::LinkLabel::activated, this, [] { QDesktopServices::openUrl(homepage()); });
    scale::scaleChildren(this);
    // Showing the group also shows the labels and the memo inside it.
    group->show();
}

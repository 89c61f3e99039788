// The Info pages: the help text and what the program supports.
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "gui/app/infopages.h"
#include "harness.h"

// QDesktopServices hands a URL to a named slot of a QObject, found by its name at run time. So
// this needs Q_OBJECT, and open() must stay a slot that takes one QUrl. Each call appends, so the
// list shows how often a link was opened as well as where it led.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

class InfoPagesTest : public QObject {
    Q_OBJECT

private slots:
    void readmeIsReadOnlyWrappedAndScrolls()
    {
        Harness h;
        h.start();
        h.clickSideBar("InfoSection");
        auto* memo = h.find<QPlainTextEdit>("ElFlatMemo1");
        QVERIFY(memo->isVisible());
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(memo->verticalScrollBar()->maximum() > 0);  // more text than room

        // Lines are compared whole from here on, so trailing spaces count: the DivX3 and DivX4
        // lines are expected to end in a space.
        const QStringList lines = memo->toPlainText().split('\n');
        QCOMPARE(lines.at(0), QStringLiteral("Vennaro v2.0 10/06/2001"));
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), QStringLiteral("Some help information:"));
        for (const char* unit : {"1 CD 650MB = 665600 KBytes", "1 Kbit video = 1024 bits (DivX3 low-motion codec) ",
                                 "1 Kbit video = 1000 bits (DivX4 codec) ",
                                 "1 Kbit audio = depends on audio codec / 1000 bits for MP3 / 1024 for AC3"})
            QVERIFY2(lines.contains(QString::fromLatin1(unit)), unit);
        QVERIFY(lines.contains("History:"));
        // Every search starts at the previous hit, so the versions must stand in this order,
        // newest first. A missing one gives -1, which can't be greater than `last`. value(at + 1)
        // yields an empty string past the end, so a version with no entry below it fails the check
        // instead of stopping the program.
        int last = lines.indexOf("History:");
        for (const char* version : {"2.0", "1.95", "1.9", "1.81", "1.8", "1.7", "1.3", "1.2"}) {
            const int at = lines.indexOf(QString::fromLatin1(version), last);
            QVERIFY2(at > last, version);
            QVERIFY2(lines.value(at + 1).startsWith("- "), version);
            last = at;
        }

        // Typing changes nothing.
        const QString before = memo->toPlainText();
        QTest::keyClicks(memo, "xyz");
        QCOMPARE(memo->toPlainText(), before);
    }

    void aboutListsTheProgramAndItsLinkOpens()
    {
        Harness h;
        h.start();
        h.clickSideBar("InfoSection");
        h.clickSideBar("AboutItem");
        QCOMPARE(h.page(), 5);
        QCOMPARE(h.find<Memo>("AboutMemo")->lines(),
                 (QStringList{"Vennaro v2.0", "  - supports DivX3&4 codecs", "  - supports MP3,WMA,AC3",
                              "  - 1Kbit = 1024 bits (DivX3)", "  - 1Kbit = 1000 bits (DivX4)"}));
        QCOMPARE(h.find<QLabel>("TestedLabel")->text(), QStringLiteral("Tested on Win9x/Me/NT4/2000/XP successfully"));
        QCOMPARE(h.find<QLabel>("RiskLabel")->text(), QStringLiteral("Use it on your own risk."));

        UrlRecorder recorder;
        // The link may lead to a web page or a local README, so all three schemes go to the
        // recorder. Without this the click would start the desktop's own browser or viewer.
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        auto* link = h.find<QLabel>("LinkLabel");
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton);
        // Comparing the whole list also proves that one click opens one address.
        QCOMPARE(recorder.opened, QList<QUrl>{AboutPage::homepage()});
        // Never a dead link: the web page, or a README that exists.
        const QUrl target = recorder.opened.value(0);
        QVERIFY(!target.isLocalFile() || QFileInfo::exists(target.toLocalFile()));
        // The recorder is a local object, so the handlers are taken back before it goes out of
        // scope.
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void visitingThemChangesNothing()
    {
        // The baseline: a run that is started and closed without visiting any page. Its ini file
        // is what the second run must reproduce.
        Harness plain;
        plain.start();
        QVERIFY(plain.close());

        Harness h;
        h.start();
        const QString bitrate = text(h.bitrate().KbpsLabel);
        h.clickSideBar("InfoSection");
        h.clickSideBar("AboutItem");
        h.clickSideBar("ReadmeItem");
        QCOMPARE(text(h.bitrate().KbpsLabel), bitrate);
        // An empty label shows that passing through the pages has not set off a disk space
        // calculation.
        QVERIFY(h.disk().DiskSpaceLabel->text().isEmpty());
        QVERIFY(h.close());
        QCOMPARE(h.readIni(), plain.readIni());
    }
};

QTEST_MAIN(InfoPagesTest)
#include "tst_infopages.moc"

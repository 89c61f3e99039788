// What a screen reader and a keyboard user get: every control through Qt's
// accessibility interface, the announcements of new figures, the shortcuts.
#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

#include "gui/app/infopages.h"
#include "harness.h"

namespace {

// Checks that the window's figures, fields and side bar can be read and worked without seeing or
// pointing. Each test starts a Harness of its own, drives the pages, then asks Qt's accessibility
// layer, the clipboard or the window for the result. Tables of rows go through checkControls,
// which finds each widget by its object name and uses wholeText for the content of text controls.
// The expected figures are those of the default project, so start() has to run first, followed by
// a side bar click for a page other than the first.
struct Expected {
    const char* object;
    QAccessible::Role role;
    QString name;
    QString value;  // QAccessible::Value text; "-" when not checked
    QString text;   // the text interface's whole text; "-" when there is none to check
};

// Reads from offset 0 to characterCount(), so a long memo is compared as a whole. A control
// without a text interface gives a marker string, and the comparison then fails with a readable
// reason instead of dereferencing null.
QString wholeText(QAccessibleInterface* iface)
{
    QAccessibleTextInterface* t = iface->textInterface();
    return t ? t->text(0, t->characterCount()) : QStringLiteral("(no text interface)");
}

// A failed check returns from this helper only: the remaining rows are skipped, but the calling
// test goes on with its next statement.
void checkControls(Harness& h, const std::vector<Expected>& table)
{
    for (const Expected& e : table) {
        QWidget* w = h.find<QWidget>(e.object);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(iface, e.object);
        QVERIFY2(iface->role() == e.role, qPrintable(QStringLiteral("%1: role %2").arg(e.object).arg(iface->role())));
        QCOMPARE(iface->text(QAccessible::Name), e.name);
        // A dash, not an empty string, stands for "not checked", so a row can still demand an
        // empty value or text.
        if (e.value != "-")
            QCOMPARE(iface->text(QAccessible::Value), e.value);
        if (e.text != "-")
            QCOMPARE(wholeText(iface), e.text);
    }
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    // A bare "690 kbps" says little when read aloud, so the accessible name puts a caption before
    // the figure the label shows. The figures belong to 90 minutes on 650 MB with 320 kbps audio.
    void everyFigureAndLineCanBeReadOnTheBitratePage()
    {
        Harness h;
        h.start();
        const QString memo = h.bitrate().InfoMemo->toPlainText();
        // The table takes the memo's own text as the expected value, so an empty memo would match
        // itself. This line rules that out: 5400 seconds at 25 frames per second are 135000
        // frames.
        QVERIFY(memo.startsWith("Frame Count: 135000 frames\n"));
        checkControls(h,
                      {
                          {"Form1", QAccessible::Window, "Vennaro v2.0", "-", "-"},
                          {"KbpsLabel", QAccessible::StaticText, "Calculated bitrate: 690 kbps", "-", "-"},
                          {"TimeLabel", QAccessible::StaticText, "Total Time: 5400 seconds", "-", "-"},
                          {"InfoMemo", QAccessible::EditableText, "Frame information", memo, memo},
                          {"MinutesEdit", QAccessible::SpinBox, "Minutes", "90", "90"},
                          {"PresetsComboBox", QAccessible::ComboBox, "Target size preset", "1x650MB", "1x650MB"},
                          {"AudioComboBox", QAccessible::ComboBox, "Audio bitrate preset", "320 kbps", "320 kbps"},
                          {"AudioCodecComboBox", QAccessible::ComboBox, "Audio codec", "MP3 (Constant Bitrate)", "-"},
                          {"FrameComboBox", QAccessible::ComboBox, "Frame rate", "25.000 fps", "-"},
                          {"BitrateLabel", QAccessible::StaticText, "Bitrate: ", "-", "-"},
                      });

        // Spin boxes: value, minimum and maximum.
        QAccessibleValueInterface* minutes =
            QAccessible::queryAccessibleInterface(h.bitrate().MinutesEdit)->valueInterface();
        QVERIFY(minutes);
        QCOMPARE(minutes->currentValue().toInt(), 90);
        QCOMPARE(minutes->minimumValue().toInt(), 1);
        QCOMPARE(minutes->maximumValue().toInt(), 400);
        QAccessibleValueInterface* size =
            QAccessible::queryAccessibleInterface(h.bitrate().CustomMBEdit)->valueInterface();
        QCOMPARE(size->maximumValue().toInt(), 4096);

        // The side bar marks the current item, and only it.
        for (const char* item : {"BitrateItem", "DiskSpaceItem"}) {
            const QAccessible::State s = QAccessible::queryAccessibleInterface(h.find<QWidget>(item))->state();
            // Wrapping the name in QByteArray compares characters; comparing two char pointers
            // would compare addresses.
            QCOMPARE(s.checked, QByteArray(item) == "BitrateItem");
        }
    }

    // Opens each page before reading it, because the Disk Space figures stay empty until that page
    // has been shown. Its default is 5400 seconds of 125000 + 16000 bytes/sec, which is 761400000
    // bytes or 726.13 MB.
    void everyFigureAndLineCanBeReadOnTheOtherPages()
    {
        Harness h;
        h.start();
        h.clickSideBar("DiskSpaceItem");
        const DiskSpacePage& d = h.disk();
        checkControls(
            h,
            {
                {"DiskSpaceLabel", QAccessible::StaticText, "Projected size: 726.13 MB", "-", "-"},
                {"InfoMemo2", QAccessible::EditableText, "Codecs and length", "-", d.InfoMemo2->toPlainText()},
                {"InfoMemo3", QAccessible::EditableText, "Stream sizes and bitrates", "-", d.InfoMemo3->toPlainText()},
                {"ElFlatMemo2", QAccessible::EditableText, "Note", "-", d.ElFlatMemo2->toPlainText()},
                {"vbSpin", QAccessible::SpinBox, "Video bitrate in kbps", "1000", "1000"},
                {"AudioCodecComboBox2", QAccessible::ComboBox, "Audio codec", "MPEG Layer-3", "-"},
            });
        QVERIFY(QAccessible::queryAccessibleInterface(h.find<QWidget>("DiskSpaceItem"))->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(h.find<QWidget>("BitrateItem"))->state().checked);

        h.clickSideBar("InfoSection");
        h.clickSideBar("AboutItem");
        checkControls(h, {
                             {"AboutMemo", QAccessible::EditableText, "About Vennaro", "-",
                              "Vennaro v2.0\n  - supports DivX3&4 codecs\n  - supports MP3,WMA,AC3\n"
                              "  - 1Kbit = 1024 bits (DivX3)\n  - 1Kbit = 1000 bits (DivX4)"},
                             {"LinkLabel", QAccessible::Link, h.find<QLabel>("LinkLabel")->text(), "-", "-"},
                         });
        QAccessibleInterface* link = QAccessible::queryAccessibleInterface(h.find<QWidget>("LinkLabel"));
        // The Link role only says what the control is; the press action is what lets assistive
        // software follow it.
        QVERIFY(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    // The events themselves reach a screen reader only through the platform's
    // bridge; tests/a11y/announcements.sh listens for them on the real bus.
    void aNewFigureCanBeReadAtOnce()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        // At 120 minutes the audio takes 40000 x 7200 = 288000000 of the 681574400 bytes. The
        // other 393574400 bytes, times 8 over 7200 seconds, make 437 kbps.
        typeOver(b.MinutesEdit, "120");
        QCOMPARE(QAccessible::queryAccessibleInterface(b.KbpsLabel)->text(QAccessible::Name),
                 QStringLiteral("Calculated bitrate: 437 kbps"));
        QCOMPARE(QAccessible::queryAccessibleInterface(b.MinutesEdit)->valueInterface()->currentValue().toInt(), 120);
        choose(b.AudioComboBox, 3);
        QCOMPARE(QAccessible::queryAccessibleInterface(b.AudioComboBox)->text(QAccessible::Value),
                 QStringLiteral("192 kbps"));
    }

    // The walk visits pages 0, 1, 2, 4 and 5 and has no stop at 3. Page Down wraps from 5 to 0 and
    // Page Up from 0 to 5. The table must end on page 1, as the check after the loop reads the
    // Disk Space page.
    void shortcutsCloseTheWindowAndWalkTheSideBar()
    {
        Harness h;
        h.start();
        h.activate();
        h.bitrate().MinutesEdit->setFocus();  // from inside a box too
        const struct {
            Qt::Key key;
            int page;
        } steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 4},
                     {Qt::Key_PageDown, 5}, {Qt::Key_PageDown, 0}, {Qt::Key_PageUp, 5},
                     {Qt::Key_PageUp, 4},   {Qt::Key_PageUp, 2},   {Qt::Key_PageUp, 1}};
        for (const auto& step : steps) {
            // The focus widget is looked up again for each step, since a page change can move the
            // focus. The form takes the key when nothing has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : h.form.get(), step.key,
                            Qt::ControlModifier);
            QCOMPARE(h.page(), step.page);
            // Pages 0 to 2 belong to section 0, pages 4 and 5 to section 1, so stepping from 2 to
            // 4 has to switch the section as well.
            QCOMPARE(h.form->sbrMain->activeSection(), step.page < 4 ? 0 : 1);
        }
        // The Disk Space page ran its entry step.
        QCOMPARE(h.disk().DiskSpaceLabel->text(), QStringLiteral("726.13 MB"));

        for (const Qt::Key key : {Qt::Key_Q, Qt::Key_W}) {
            // Either key closes the window, so each gets a new one. 61 and 62 differ from the
            // default 90 and from each other, so the settings match only if this run's edit was
            // saved on closing.
            Harness run;
            run.start();
            run.activate();
            typeOver(run.bitrate().MinutesEdit, key == Qt::Key_Q ? "61" : "62");
            QTest::keyClick(run.form.get(), key, Qt::ControlModifier);
            QVERIFY(!run.form->isVisible());
            QVERIFY(run.readIni().contains(key == Qt::Key_Q ? "Minutes=61\n" : "Minutes=62\n"));
        }
    }

    void ctrlCCopiesThePagesReportAsTheCommandLinePrintsIt()
    {
        Harness h;
        h.start();
        h.activate();
        h.bitrate().RadioButton4->setFocus();
        // The clipboard belongs to the application and not to the window, so it is emptied first:
        // text from an earlier copy must not satisfy the check.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(h.bitrate().RadioButton4, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), calcLines({"bitrate", "--audio-index", "0"}).join('\n') + '\n');

        // From a box with nothing selected too; a selection is the box's own.
        h.bitrate().MinutesEdit->setFocus();
        // Text still selected in the box would be copied in place of the report, as the
        // selectAll() case below shows.
        h.bitrate().MinutesEdit->editor()->deselect();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(h.bitrate().MinutesEdit, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith("690 kbps\n"));
        h.bitrate().MinutesEdit->selectAll();
        QTest::keyClick(h.bitrate().MinutesEdit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("90"));

        h.clickSideBar("DiskSpaceItem");
        h.disk().vbScrollBar->setFocus();
        QTest::keyClick(h.disk().vbScrollBar, Qt::Key_C, Qt::ControlModifier);
        // No options are passed, because the page on entry stands at the same defaults as the
        // command line.
        QCOMPARE(QGuiApplication::clipboard()->text(), calcLines({"diskspace"}).join('\n') + '\n');

        // The result and the report offer "Copy" in their menus.
        for (QWidget* w : h.disk().reportWidgets() + h.bitrate().reportWidgets()) {
            QCOMPARE(w->contextMenuPolicy(), Qt::ActionsContextMenu);
            // Comparing the pointers proves that each menu holds the form's one CopyAction and
            // nothing else, so a change to that action reaches them all.
            QCOMPARE(w->actions(), QList<QAction*>{h.form->CopyAction});
        }
        // The ampersand only marks the mnemonic letter; it is removed so that the check does not
        // depend on which letter that is.
        QCOMPARE(h.form->CopyAction->text().remove('&'), QStringLiteral("Copy"));
    }

    // Styles consult WA_KeyboardFocusChange to decide whether to draw the focus frame. Qt normally
    // sets it when the user moves the focus by key; here no key has been pressed, so it has to be
    // set already.
    void theFocusShowsFromTheFirstFrame()
    {
        Harness h;
        h.start();
        h.activate();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY(h.form->testAttribute(Qt::WA_KeyboardFocusChange));
        // Also after the page's entry step moves it from code.
        h.clickSideBar("DiskSpaceItem");
        QVERIFY(h.form->testAttribute(Qt::WA_KeyboardFocusChange));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"

// The pages driven as a user drives them: real modal warning boxes that
// take the focus, real keys, pasting from the clipboard.
#include <QClipboard>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

#include "harness.h"

namespace {

// Each key is an edit of its own, so a box can accept the start of a number and refuse the rest:
// "401" is seen as 4, 40 and 401.
void selectAllAndType(QWidget* box, const QString& keys)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, keys);
}

// The whole text arrives in one edit, so no prefix is accepted on the way and a refusal goes back
// to the number from before the paste. Replaces what the clipboard held.
void selectAllAndPaste(QWidget* box, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// Gives the expected text from calcLines() for the same inputs, so the tests spell out no
// bitrates. value(0) is empty if there are no lines, which then fails the comparison instead of
// stopping the program.
QString bitrateFigure(const QStringList& args)
{
    // The window's first start: MP3 at 320 kbps, unless the test types a bitrate.
    const QStringList audio = args.contains("--audio-kbps") ? QStringList{} : QStringList{"--audio-index", "0"};
    return calcLines(QStringList{"bitrate"} + audio + args).value(0);
}

QString diskFigure(const QStringList& args)
{
    return calcLines(QStringList{"diskspace"} + args).value(0);
}

}  // namespace

// Every test builds its own Harness, so none sees what another did to the pages. Input goes in
// through key events, the clipboard or clicks, and the results are read from the widgets and the
// model. Most expected figures come from calcLines() by way of the two helpers above.
class RealInputTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the function of the same name without "_data" once for each row. The values of
    // a row must follow the order of the columns.
    void refusedNumbersGoBackWithTheRealWarningBox_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");  // "paste:" puts it in one edit through the clipboard
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("restored");
        QTest::addColumn<QString>("figure");

        const QString minutes = "Value must be between 1 and 400!";
        const QString seconds = "Value must be between 0 and 59!";
        const QString size = "Custom filesize must be between 1 and 4096 MBytes!";
        QTest::newRow("minutes 0") << 0 << "MinutesEdit"
                                   << "0" << minutes << "90" << bitrateFigure({});
        // The digits 4 and 40 are accepted before 401 is refused, so the box goes back to 40 and
        // the figure is the one for 40 minutes. In the row above, the first key is already
        // refused, which brings back the initial 90.
        QTest::newRow("minutes 401 by digits") << 0 << "MinutesEdit"
                                               << "401" << minutes << "40" << bitrateFigure({"--minutes", "40"});
        QTest::newRow("seconds 75 by digits") << 0 << "SecondsEdit"
                                              << "75" << seconds << "7" << bitrateFigure({"--seconds", "7"});
        QTest::newRow("custom size 5000 pasted after 800")
            << 0 << "CustomMBEdit"
            << "paste:5000" << size << "800" << bitrateFigure({"--size", "800"});
        QTest::newRow("custom size past 32 bits")
            << 0 << "CustomMBEdit"
            << "paste:99999999999" << size << "800" << bitrateFigure({"--size", "800"});
        // None of these fits a signed 32-bit integer; the second and third miss it by one at
        // either end. They must be refused like any number out of range and not wrap around or
        // count as no number.
        for (const char* huge :
             {"99999999999", "2147483648", "-2147483649", "9999999999999999999999999999999999999999"})
            QTest::newRow(qPrintable(QStringLiteral("minutes pasted %1").arg(huge)))
                << 0 << "MinutesEdit" << QStringLiteral("paste:%1").arg(huge) << minutes << "90" << bitrateFigure({});
        QTest::newRow("disk minutes 0") << 1 << "MinutesEdit2"
                                        << "0" << minutes << "90" << diskFigure({});
        QTest::newRow("disk minutes 401 by digits") << 1 << "MinutesEdit2"
                                                    << "401" << minutes << "40" << diskFigure({"--minutes", "40"});
        QTest::newRow("disk seconds 75 by digits") << 1 << "SecondsEdit2"
                                                   << "75" << seconds << "7" << diskFigure({"--seconds", "7"});
        QTest::newRow("disk minutes pasted huge") << 1 << "MinutesEdit2"
                                                  << "paste:2147483648" << minutes << "90" << diskFigure({});
    }

    void refusedNumbersGoBackWithTheRealWarningBox()
    {
        QFETCH(int, page);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, restored);
        QFETCH(QString, figure);

        Harness h;
        h.prompts.realBoxes = true;
        h.start();
        h.activate();
        if (page == 1)
            h.clickSideBar("DiskSpaceItem");
        QLabel* result = page == 0 ? h.bitrate().KbpsLabel : h.disk().DiskSpaceLabel;
        auto* spin = h.find<WholeNumberSpinBox>(qPrintable(box));
        // This box needs its radio button first. Typing 800 passes through 8 and 80, all within 1
        // to 4096, so 800 is the last accepted number and no warning appears before the answerer
        // exists.
        if (box == "CustomMBEdit") {
            h.bitrate().RadioButton2->click();
            selectAllAndType(spin, "800");
        }

        // Must exist before the input is sent: a modal box keeps the key event from returning
        // until it is answered. The lambda reads the page at that moment, while the box is still
        // open.
        BoxAnswerer answerer([&] { return spin->text() + " | " + result->text(); });
        if (typed.startsWith("paste:"))
            selectAllAndPaste(spin, typed.mid(6));
        else
            selectAllAndType(spin, typed);

        // Comparing the whole list also checks that exactly one box came up.
        QCOMPARE(answerer.texts, QStringList{message});
        // While the box is open nothing has been taken from the refused
        // number: the page still shows the last accepted one's figure.
        const QString refused = typed.startsWith("paste:") ? typed.mid(6) : typed;
        QCOMPARE(answerer.whileOpen, QStringList{refused + " | " + figure});
        QCOMPARE(spin->text(), restored);
        QCOMPARE(result->text(), figure);
        // The focus comes back to the box the user typed in.
        QTRY_COMPARE(QApplication::focusWidget(), spin);
    }

    // Unlike the boxes above, this one keeps a refused number when the user leaves it, marks it,
    // and goes on calculating with the last accepted one. No warning may appear at any point.
    void leavingABoxKeepsTheUsersNumber()
    {
        Harness h;
        h.start();
        h.activate();
        BitratePage& b = h.bitrate();
        b.RadioButton6->click();
        selectAllAndType(b.AudioBitrateEdit, "192");
        // 192 kbps is 192 * 1000 / 8 = 24000 bytes per second.
        QCOMPARE(b.model().audioRate(), 24000);
        const QString figure = b.KbpsLabel->text();
        QCOMPARE(figure, bitrateFigure({"--audio-kbps", "192"}));

        selectAllAndPaste(b.AudioBitrateEdit, "500");
        QTest::keyClick(b.AudioBitrateEdit, Qt::Key_Tab);
        QVERIFY(!b.AudioBitrateEdit->hasFocus());
        QCOMPARE(b.AudioBitrateEdit->text(), QStringLiteral("500"));
        QVERIFY(b.AudioBitrateEdit->isRefused());
        QCOMPARE(b.model().audioRate(), 24000);
        QCOMPARE(b.KbpsLabel->text(), figure);

        // Text that is no number at all is tidied to what the page already used.
        selectAllAndType(b.AudioBitrateEdit, "-");
        // While the box still shows "-", the model already uses 8 kbps, which is 1000 bytes per
        // second. Leaving the box then changes only its text.
        QCOMPARE(b.model().audioRate(), 1000);
        QTest::keyClick(b.AudioBitrateEdit, Qt::Key_Tab);
        QCOMPARE(b.AudioBitrateEdit->text(), QStringLiteral("8"));
        QCOMPARE(b.model().audioRate(), 1000);
        QCOMPARE(b.KbpsLabel->text(), bitrateFigure({"--audio-kbps", "8"}));
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    void theBitrateBarsKeysMoveLikeAnyHorizontalSlider()
    {
        Harness h;
        h.start();
        h.activate();
        h.clickSideBar("DiskSpaceItem");
        DiskSpacePage& d = h.disk();
        d.vbScrollBar->setFocus();
        // Each row starts from the value the row before left, so the order matters. The bar begins
        // at 1000; arrows move it by 1 and the page keys by 100. The arrow after End and the one
        // after Home check that it stops at 6000 and 0.
        const struct {
            Qt::Key key;
            int value;
        } steps[] = {{Qt::Key_Right, 1001},  {Qt::Key_Up, 1002},       {Qt::Key_Left, 1001}, {Qt::Key_Down, 1000},
                     {Qt::Key_PageUp, 1100}, {Qt::Key_PageDown, 1000}, {Qt::Key_End, 6000},  {Qt::Key_Right, 6000},
                     {Qt::Key_Home, 0},      {Qt::Key_Left, 0}};
        for (const auto& step : steps) {
            QTest::keyClick(d.vbScrollBar, step.key);
            const QString where = QKeySequence(step.key).toString();
            QVERIFY2(d.vbScrollBar->value() == step.value, qPrintable(where));
            QVERIFY2(d.vbSpin->text() == QString::number(step.value), qPrintable(where));
            QVERIFY2(d.DiskSpaceLabel->text() == diskFigure({"--kbps", QString::number(step.value)}),
                     qPrintable(where));
            // For 1001 kbps the line must read 1001 * 1000 / 8 = 125125 bytes/sec.
            QVERIFY2(d.InfoMemo3->lines().at(5) ==
                         QStringLiteral("Video Bitrate: %1 bytes/sec").arg(step.value * 1000 / 8),
                     qPrintable(where));
        }
    }

    void aDisabledBoxLooksDisabledWhateverItsColour()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        // The text is drawn by the line edit inside the spin box, so its palette is the one that
        // counts.
        auto* edit = b.AudioBitrateEdit->findChild<QLineEdit*>();
        // Read before anything is refused, as the reference for the checks below.
        const QColor disabledText = b.AudioBitrateEdit->palette().color(QPalette::Disabled, QPalette::Text);
        b.RadioButton6->click();
        typeOver(b.AudioBitrateEdit, "500");
        QVERIFY(b.AudioBitrateEdit->isRefused());
        QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Text).hue(), 0);  // red
        b.RadioButton5->click();
        QVERIFY(!b.AudioBitrateEdit->isEnabled());
        // The box is disabled while its number is still refused. If the red were set for all
        // colour groups, it would show here too.
        QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Text), disabledText);
        b.RadioButton6->click();
        typeOver(b.AudioBitrateEdit, "192");  // black again
        b.RadioButton5->click();
        QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Text), disabledText);
    }

    void everyMemoLineShowsWhole()
    {
        Harness h;
        h.start();
        h.clickSideBar("DiskSpaceItem");
        DiskSpacePage& d = h.disk();
        typeOver(d.MinutesEdit2, "400");
        typeOver(d.SecondsEdit2, "59");
        typeOver(d.vbSpin, "6000");
        d.RadioButton7->click();
        // 400 min 59 s is 24059 s, and 6000 kbps is 750000 bytes per second, together 18044250000
        // bytes. Divided by 1000 that is 18044250.00 KB, and by 1024 again 17621.34 MB.
        QCOMPARE(d.InfoMemo3->lines().at(1), QStringLiteral("Video Size: 17621.34 MB (18044250.00 KB)"));
        // In the memo's own font that line is wider than the memo.
        QVERIFY(QFontMetrics(d.InfoMemo3->font()).horizontalAdvance(d.InfoMemo3->lines().at(1)) >
                d.InfoMemo3->textArea().width());
        // Covers the memos of both pages. The check just above shows that at least one line would
        // not fit in the memo's own font, so the loop can pass only if lineFont() gives that line
        // a narrower one.
        for (Memo* memo : h.form->findChildren<Memo*>()) {
            const QStringList lines = memo->lines();
            for (int i = 0; i < lines.size(); ++i) {
                const int width = QFontMetrics(memo->lineFont(i)).horizontalAdvance(lines[i]);
                QVERIFY2(width <= memo->textArea().width(), qPrintable(memo->objectName() + ": " + lines[i]));
            }
        }
    }
};

QTEST_MAIN(RealInputTest)
#include "tst_realinput.moc"

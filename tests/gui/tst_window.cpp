// The window as a whole: start-up, the side bar's routing, keyboard and screen readers.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QRadioButton>
#include <QScrollBar>

#include "gui/widgets/balloonhints.h"
#include "harness.h"

// Each test starts a fresh form through its own Harness and reaches widgets by object name or
// through the page accessors. Renaming a widget in the form therefore means changing the names
// used here.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartShowsTheBitratePageComputed()
    {
        Harness h;
        TForm1& form = h.start();
        QCOMPARE(form.windowTitle(), QStringLiteral("Vennaro v2.0"));
        QCOMPARE(form.size(), QSize(540, 347));
        // Equal minimum and maximum sizes make the window fixed, which goes with the missing
        // maximize button checked next.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(h.page(), 0);
        QCOMPARE(form.sbrMain->activeSection(), 0);
        QCOMPARE(form.sbrMain->selectedTag(), 0);
        QCOMPARE(text(h.bitrate().KbpsLabel), QStringLiteral("690 kbps"));
        QVERIFY(h.bitrate().SaveSettingsCheck->isChecked());
        // Start-up must run through without raising a warning or asking for a file.
        QVERIFY(h.prompts.warnings.isEmpty());
        QVERIFY(h.prompts.requests.isEmpty());
    }

    void sideBarShowsPagesAndRunsTheirEntrySteps()
    {
        Harness h;
        h.start();
        // Kept so the figure can be read while another page is in front, which shows when it is
        // recomputed and when it is not.
        QLabel* kbps = h.bitrate().KbpsLabel;

        h.clickSideBar("DiskSpaceItem");
        QCOMPARE(h.page(), 1);
        // Follows from 1000 kbps of video and 128 kbps of audio over 90 minutes: 1128000 / 8 *
        // 5400 = 761400000 bytes, and divided by 1048576 that is 726.13.
        QCOMPARE(text(h.disk().DiskSpaceLabel), QStringLiteral("726.13 MB"));
        // The codec both pages share changes here; the Bitrate page follows
        // only when it is entered again.
        h.disk().RadioButton7->click();
        QCOMPARE(text(h.disk().DiskSpaceLabel), QStringLiteral("741.58 MB"));

        // The information pages compute nothing.
        h.clickSideBar("InfoSection");  // opening a section shows its first item
        QCOMPARE(h.page(), 4);
        h.clickSideBar("AboutItem");
        QCOMPARE(h.page(), 5);
        // The codec has already changed on the Disk Space page, yet the label and the radio button
        // still show the old state because their page has not been entered since.
        QCOMPARE(text(kbps), QStringLiteral("690 kbps"));
        QVERIFY(!h.bitrate().RadioButton3->isChecked());

        h.clickSideBar("CalculateSection");
        QCOMPARE(h.page(), 0);
        QCOMPARE(text(kbps), QStringLiteral("674 kbps"));  // recomputed on entry, with DivX 3
        QVERIFY(h.bitrate().RadioButton3->isChecked());

        // Choosing the page already shown changes nothing.
        h.clickSideBar("BitrateItem");
        QCOMPARE(h.page(), 0);
        QCOMPARE(text(kbps), QStringLiteral("674 kbps"));
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    void everyInputHasANameAndTheTabOrderReadsDownTheColumns()
    {
        Harness h;
        TForm1& form = h.start();
        // Searches all levels below the form, so a new named input is covered without being listed
        // here.
        for (QWidget* w : form.findChildren<QWidget*>()) {
            // Scroll bars inside memos and lists are the toolkit's own.
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                continue;
            if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QScrollBar*>(w))
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            // A button's visible text serves as its name for a screen reader, so an accessible
            // name is required only where there is no text.
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                QVERIFY2(!b->text().isEmpty() || !b->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }

        // Walks the focus chain from each name to the next and passes over widgets in between. It
        // returns the first name it could not reach, or an empty string if it reached them all, so
        // a failed comparison prints the culprit.
        const auto followsInOrder = [&](const QStringList& names) {
            QWidget* w = h.find<QWidget>(qPrintable(names.first()));
            for (int i = 1; i < names.size(); ++i) {
                QWidget* want = h.find<QWidget>(qPrintable(names[i]));
                // The focus chain is a ring, so without this limit a search for a widget outside
                // it would never end.
                int guard = 0;
                do {
                    w = w->nextInFocusChain();
                } while (w != want && ++guard < 500);
                if (w != want)
                    return names[i];
            }
            return QString();
        };
        QCOMPARE(followsInOrder({"RadioButton3", "MinutesEdit", "SecondsEdit", "RadioButton1", "PresetsComboBox",
                                 "CustomMBEdit", "RadioButton5", "AudioComboBox", "AudioBitrateEdit",
                                 "AudioCodecComboBox", "FrameComboBox", "RoundValuesCheckBox", "SaveSettingsCheck"}),
                 QString());
        QCOMPARE(
            followsInOrder({"RadioButton7", "MinutesEdit2", "SecondsEdit2", "vbSpin", "vbScrollBar", "RadioButton9",
                            "AudioComboBox2", "AudioBitrateEdit2", "AudioCodecComboBox2", "kbRadioButton"}),
            QString());
    }

    void hintsShowTheirFirstPartWithLineBreaks()
    {
        Harness h;
        h.start();
        // The space before the second line break belongs to the hint text and has to match.
        QCOMPARE(h.bitrate().MinutesEdit->toolTip(),
                 QStringLiteral("Select movie length in minutes.\nPlease enter value between \n1 and 400 minutes."));
        QVERIFY(h.bitrate().CustomMBEdit->toolTip().endsWith("1 and 4096 megabytes."));
        QCOMPARE(h.disk().AudioComboBox2->toolTip(), h.bitrate().AudioComboBox->toolTip());

        // Hovering shows the hint as a balloon below and right of the mouse; a key hides it.
        QWidget* box = h.bitrate().MinutesEdit;
        const QPoint at = box->mapToGlobal(QPoint(5, 5));
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), at);
        // Delivers the event directly, with no mouse movement and no tooltip delay to wait for.
        // QHelpEvent needs the position both within the widget and on the screen.
        QApplication::sendEvent(box, &hover);
        Balloon* balloon = h.form->FormHints1->balloon();
        QVERIFY(balloon && balloon->isVisible());
        QCOMPARE(balloon->text(), box->toolTip());
        QVERIFY(balloon->geometry().top() >= at.y());
        // Shift enters no character, so the key press hides the balloon without changing the
        // field. The balloon is then asked for again instead of using the old pointer, as it may
        // be gone.
        QTest::keyClick(box, Qt::Key_Shift);
        QVERIFY(!h.form->FormHints1->balloon());
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"

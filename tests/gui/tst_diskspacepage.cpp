// The Disk Space page through its controls.
#include <QApplication>
#include <QRadioButton>
#include <QScrollBar>

#include "harness.h"

namespace {

// Drives the Disk Space page, which works out a file size from the length, the video bitrate and
// the audio. Tests open the page through enterDiskSpace, or by a side bar click after start(),
// because nothing is computed until it is on screen. They then change controls and read the result
// label, the two memos and the model. The codec flag is shared with the Bitrate page, while the
// length is kept separately. pageLines joins the label and both memos in the command line's order
// for a direct comparison.
QStringList pageLines(const DiskSpacePage& d)
{
    return QStringList{d.DiskSpaceLabel->text()} + d.InfoMemo2->lines() + d.InfoMemo3->lines();
}

// The returned reference points into the harness's window, so it must not outlive the Harness
// passed in. Opening the page also runs its entry step, which resets the audio choice and fills in
// the first figures.
DiskSpacePage& enterDiskSpace(Harness& h)
{
    h.start();
    h.clickSideBar("DiskSpaceItem");
    return h.disk();
}

}  // namespace

class DiskSpacePageTest : public QObject {
    Q_OBJECT

private slots:
    // 1000 kbps are 125000 bytes/sec, so 5400 seconds take 675000000 bytes of video and 86400000
    // of audio. Together they are 726.13 MB, or 743554.69 KB, which shows rounded as 743555.
    void enteringShowsTheDefaults()
    {
        Harness h;
        DiskSpacePage& d = enterDiskSpace(h);
        QCOMPARE(d.AudioCodecComboBox2->currentIndex(), 0);
        QCOMPARE(d.AudioComboBox2->currentText(), QStringLiteral("128 kbps"));
        QCOMPARE(d.model().audioRate(), 16000);
        QVERIFY(d.RadioButton8->isChecked());
        QVERIFY(d.mbRadioButton->isChecked());
        // The window is not activated in this test, so the application may have no focus widget at
        // all; the check applies only when there is one.
        if (QApplication::focusWidget())
            QCOMPARE(QApplication::focusWidget(), d.RadioButton8);
        QCOMPARE(pageLines(d),
                 (QStringList{
                     "726.13 MB", "Video Codec: DivX 4", "Audio Codec: MPEG Layer-3", "Total Time: 5400 seconds",
                     "Stream Sizes:", "Video Size: 643.73 MB (659179.69 KB)", "Audio Size: 82.40 MB (84375.00 KB)", " ",
                     "Stream Bitrates:", "Video Bitrate: 125000 bytes/sec", "Audio Bitrate: 16000 bytes/sec"}));
        d.kbRadioButton->click();
        QVERIFY(d.model().showKB());
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("743555 KB"));
        d.mbRadioButton->click();
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("726.13 MB"));
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    // Switches the codec on one page and reads it on the other, in both directions. With 1024 bits
    // to the kilobit, 1000 kbps become 128000 bytes/sec and the size grows, while on the Bitrate
    // page the same choice lowers the figure from 690 to 674.
    void theCodecFlagIsSharedBothWays()
    {
        Harness h;
        DiskSpacePage& d = enterDiskSpace(h);
        d.RadioButton7->click();
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("741.58 MB"));
        QCOMPARE(d.InfoMemo3->lines().at(1), QStringLiteral("Video Size: 659.18 MB (675000.00 KB)"));
        QCOMPARE(d.InfoMemo3->lines().at(5), QStringLiteral("Video Bitrate: 128000 bytes/sec"));

        h.clickSideBar("BitrateItem");
        QVERIFY(h.bitrate().RadioButton3->isChecked());
        QCOMPARE(text(h.bitrate().KbpsLabel), QStringLiteral("674 kbps"));

        h.bitrate().RadioButton4->click();
        h.clickSideBar("DiskSpaceItem");
        QVERIFY(d.RadioButton8->isChecked());
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("726.13 MB"));
    }

    void audioChoices()
    {
        Harness h;
        DiskSpacePage& d = enterDiskSpace(h);
        choose(d.AudioCodecComboBox2, 3);  // AC-3
        QCOMPARE(d.AudioComboBox2->count(), 10);
        QCOMPARE(d.AudioComboBox2->currentText(), QStringLiteral("448 kbps"));
        // The AC-3 list counts 1024 bits to the kilobit: 448 x 1024 / 8 = 57344. The MPEG Layer-3
        // list counts 1000, so its 128 kbps are 16000.
        QCOMPARE(d.model().audioRate(), 57344);
        QVERIFY(d.RadioButton9->isChecked());
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("939.04 MB"));
        QCOMPARE(d.InfoMemo2->lines().at(1), QStringLiteral("Audio Codec: AC3 Dolby Digital"));
        choose(d.AudioComboBox2, 9);
        // The last of the ten entries carries a rate of 0, so code that uses the audio rate has to
        // cope with zero.
        QCOMPARE(d.model().audioRate(), 0);

        choose(d.AudioCodecComboBox2, 1);
        QCOMPARE(d.AudioComboBox2->count(), 14);
        QCOMPARE(d.model().audioRate(), 15999);
        QCOMPARE(d.InfoMemo2->lines().at(1), QStringLiteral("Audio Codec: DivX WMA v1"));

        d.RadioButton10->click();
        QVERIFY(h.form->calculators().flags.customAudio);
        // A typed bitrate goes with the first codec, so choosing it moves the codec list back from
        // WMA to index 0.
        QCOMPARE(d.AudioCodecComboBox2->currentIndex(), 0);
        QVERIFY(!d.AudioComboBox2->isEnabled());
        typeOver(d.AudioBitrateEdit2, "640");
        // 640 x 1000 / 8 = 80000 bytes/sec, which adds 432000000 bytes to the video. 640 is the
        // highest number accepted: 641 is refused and leaves this rate in place.
        QCOMPARE(d.model().audioRate(), 80000);
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("1055.72 MB"));
        typeOver(d.AudioBitrateEdit2, "641");
        QVERIFY(d.AudioBitrateEdit2->isRefused());
        QCOMPARE(d.model().audioRate(), 80000);

        d.RadioButton9->click();
        QVERIFY(!h.form->calculators().flags.customAudio);
        QVERIFY(!d.AudioBitrateEdit2->isEnabled());
        QCOMPARE(d.model().audioRate(), 16000);

        // Each visit starts again from MPEG Layer-3 at 128 kbps.
        choose(d.AudioCodecComboBox2, 3);
        h.clickSideBar("BitrateItem");
        h.clickSideBar("DiskSpaceItem");
        QCOMPARE(d.AudioCodecComboBox2->currentIndex(), 0);
        QCOMPARE(d.AudioComboBox2->currentIndex(), 5);
        QCOMPARE(d.model().audioRate(), 16000);
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    // The video bitrate is clamped to 0 to 6000 without a warning, unlike the minutes and seconds,
    // which warn and go back. Typing stops at an end, but stepping past it wraps to the other.
    void spinBoxAndScrollBarFollowEachOther()
    {
        Harness h;
        DiskSpacePage& d = enterDiskSpace(h);
        typeOver(d.vbSpin, "0");
        QCOMPARE(d.vbScrollBar->value(), 0);
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("82.40 MB"));  // the audio alone

        typeOver(d.vbSpin, "7000");
        QCOMPARE(d.vbSpin->text(), QStringLiteral("6000"));
        QCOMPARE(d.vbScrollBar->value(), 6000);
        typeOver(d.vbSpin, "-5");
        QCOMPARE(d.vbSpin->text(), QStringLiteral("0"));
        d.vbSpin->stepBy(-1);  // wraps round at the ends
        QCOMPARE(d.vbSpin->text(), QStringLiteral("6000"));
        d.vbSpin->stepBy(1);
        QCOMPARE(d.vbSpin->text(), QStringLiteral("0"));

        d.vbScrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // A page step from 0 adds 100, and 100 kbps are 12500 bytes/sec.
        QCOMPARE(d.vbSpin->text(), QStringLiteral("100"));
        QCOMPARE(d.InfoMemo3->lines().at(5), QStringLiteral("Video Bitrate: 12500 bytes/sec"));

        // Dragged to the far end the bar stops at 6000, and so does the spin box.
        d.vbScrollBar->setSliderDown(true);
        d.vbScrollBar->setSliderPosition(6100);
        d.vbScrollBar->setSliderDown(false);
        QCOMPARE(d.vbScrollBar->value(), 6000);
        QCOMPARE(d.vbSpin->text(), QStringLiteral("6000"));
        d.vbScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(d.vbScrollBar->value(), 6000);
        d.vbScrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(d.vbSpin->text(), QStringLiteral("5999"));
        // 749875 + 16000 bytes/sec over 5400 seconds are 4135725000 bytes. That is more than a
        // signed 32-bit number holds, so the sum needs a wider type.
        QCOMPARE(text(d.DiskSpaceLabel), QStringLiteral("3944.13 MB"));
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    // Gives the pages different lengths, 60 and 100 minutes, and checks that neither changes the
    // other. Refused numbers go back to the last accepted ones, so the totals stay at 6000 and
    // 3600 seconds.
    void durationIsThePagesOwnAndChecked()
    {
        Harness h;
        h.start();
        typeOver(h.bitrate().MinutesEdit, "60");
        h.clickSideBar("DiskSpaceItem");
        DiskSpacePage& d = h.disk();
        typeOver(d.MinutesEdit2, "100");
        QCOMPARE(d.InfoMemo2->lines().at(2), QStringLiteral("Total Time: 6000 seconds"));

        typeOver(d.MinutesEdit2, "401");
        QCOMPARE(h.prompts.warnings, QStringList{"Value must be between 1 and 400!"});
        QCOMPARE(d.MinutesEdit2->text(), QStringLiteral("100"));
        typeOver(d.SecondsEdit2, "75");
        QCOMPARE(h.prompts.warnings.last(), QStringLiteral("Value must be between 0 and 59!"));
        QCOMPARE(d.SecondsEdit2->text(), QStringLiteral("0"));
        QCOMPARE(d.model().totalSeconds(), 6000u);
        QCOMPARE(h.bitrate().model().totalSeconds(), 3600u);
    }

    // Changes the page's controls without opening it. The 0 minutes bring no warning, the label
    // and the memo stay empty, and the bar keeps 1000 although the spin box was given 2500.
    void nothingIsComputedWhileThePageIsHidden()
    {
        Harness h;
        h.start();
        DiskSpacePage& d = h.disk();
        typeOver(d.MinutesEdit2, "0");  // would warn on screen
        typeOver(d.vbSpin, "2500");
        choose(d.AudioCodecComboBox2, 3);
        QVERIFY(h.prompts.warnings.isEmpty());
        QVERIFY(d.DiskSpaceLabel->text().isEmpty());
        QVERIFY(d.InfoMemo3->toPlainText().isEmpty());
        QCOMPARE(d.vbScrollBar->value(), 1000);  // the bar follows only on screen
    }

    // The second comparison passes neither --kb nor --audio: the page is back on MB by then, and
    // choosing the typed bitrate has returned the codec to the first entry, as audioChoices
    // checks.
    void thePageAgreesWithTheCommandLine()
    {
        Harness h;
        DiskSpacePage& d = enterDiskSpace(h);
        typeOver(d.MinutesEdit2, "123");
        typeOver(d.SecondsEdit2, "45");
        typeOver(d.vbSpin, "1777");
        d.RadioButton7->click();
        d.kbRadioButton->click();
        choose(d.AudioCodecComboBox2, 2);
        choose(d.AudioComboBox2, 6);
        QCOMPARE(pageLines(d), calcLines({"diskspace", "--minutes", "123", "--seconds", "45", "--kbps", "1777",
                                          "--divx3", "--kb", "--audio", "wma2", "--audio-index", "6"}));
        d.RadioButton10->click();
        typeOver(d.AudioBitrateEdit2, "500");
        d.mbRadioButton->click();
        QCOMPARE(pageLines(d), calcLines({"diskspace", "--minutes", "123", "--seconds", "45", "--kbps", "1777",
                                          "--divx3", "--audio-kbps", "500"}));
    }
};

// QTEST_MAIN supplies main() and the QApplication the widgets need. The moc file is included after
// it because a Q_OBJECT class declared in a .cpp needs its meta-object code in the same source
// file.
QTEST_MAIN(DiskSpacePageTest)
#include "tst_diskspacepage.moc"

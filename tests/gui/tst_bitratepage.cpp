// The Bitrate page through its controls: the cascades a user's input runs.
#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include "harness.h"

namespace {

// Drives the Bitrate page through its boxes, buttons and lists, and checks both the figures shown
// and the model behind them. Each test starts from the default project in a Harness of its own,
// which also records warnings and answers file dialogs from a queue. An answer must be queued
// before the action that opens the dialog; with none queued, the dialog counts as cancelled. The
// helper here puts five labels and then the memo's lines in the order the command line prints
// them, so the two can be compared line by line.
QStringList pageLines(const BitratePage& b)
{
    return QStringList{b.KbpsLabel->text(), b.TimeLabel->text(), b.GroupBox3->title(), b.AudioSizeLabel->text(),
                       b.VideoSizeLabel->text()} +
           b.InfoMemo->lines();
}

}  // namespace

// The expected figures follow one sum: target bytes less audio bytes leave the video bytes, and
// these times 8 over the seconds give the bitrate. By default 681574400 - 216000000 = 465574400
// bytes, which over 5400 seconds is 689.74 kbps, shown as 690.
class BitratePageTest : public QObject {
    Q_OBJECT

private slots:
    // The frame size is cut, not rounded: 465574400 bytes over 135000 frames is 3448.7 and shows
    // as 3448. The audio's 1600 bytes per frame are 40000 bytes/sec over 25 frames.
    void reportOfTheFirstStart()
    {
        Harness h;
        h.start();
        const BitratePage& b = h.bitrate();
        QCOMPARE(pageLines(b),
                 (QStringList{"690 kbps", "Total Time: 5400 seconds", "Audio Options - 48KHz, Stereo",
                              "Audio Size: 205.99 MBytes", "Video Size: 444.01 MBytes", "Frame Count: 135000 frames",
                              "Frame Size (Video): 3448 bytes/frame", "Frame Size (Audio): 1600 bytes/frame",
                              "Audio Bitrate: 40000 bytes/sec", "Total Project Size: 665600 KBytes"}));
        h.bitrate().RoundValuesCheckBox->click();
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("689.74 kbps"));
        // This codec counts 1024 bits to the kilobit, so the same 689739.85 bits per second read
        // 673.57 instead of 689.74.
        h.bitrate().RadioButton3->click();
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("673.57 kbps"));
    }

    // A number out of range brings one warning and puts the last accepted text back, so 90 minutes
    // and 690 kbps remain.
    void badMinutesWarnAndGoBack()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        typeOver(b.MinutesEdit, "0");
        QCOMPARE(h.prompts.warnings, QStringList{"Value must be between 1 and 400!"});
        QCOMPARE(b.MinutesEdit->text(), QStringLiteral("90"));
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("690 kbps"));

        // Typed digit by digit, each number is checked in turn.
        QSignalSpy changes(b.MinutesEdit, &WholeNumberSpinBox::changed);
        b.MinutesEdit->selectAll();
        QTest::keyClicks(b.MinutesEdit, "120");
        QCOMPARE(changes.count(), 3);
        QCOMPARE(b.model().totalSeconds(), 7200u);
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("437 kbps"));
        QCOMPARE(h.prompts.warnings.size(), 1);
    }

    // What comes back is the last accepted number and not the default: 0 after 75, but 30 after
    // -1. The final total is 90 x 60 + 30 = 5430 seconds.
    void badSecondsWarnAndRestoreTheLastAcceptedSeconds()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        typeOver(b.SecondsEdit, "75");
        QCOMPARE(h.prompts.warnings, QStringList{"Value must be between 0 and 59!"});
        QCOMPARE(b.SecondsEdit->text(), QStringLiteral("0"));
        QCOMPARE(b.model().totalSeconds(), 5400u);
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("690 kbps"));

        typeOver(b.SecondsEdit, "30");
        typeOver(b.SecondsEdit, "-1");
        QCOMPARE(b.SecondsEdit->text(), QStringLiteral("30"));
        QCOMPARE(b.model().totalSeconds(), 5430u);
    }

    // Two kinds of refusal must stay apart. A size outside 1 to 4096 warns and is replaced by the
    // last good one. A size within the range but smaller than the audio stays in the box in red,
    // without a warning, while the model keeps the earlier target.
    void customSizeIsCheckedAgainstItsRangeAndTheAudio()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        b.RadioButton2->click();
        QVERIFY(b.CustomMBEdit->isEnabled());
        QVERIFY(!b.PresetsComboBox->isEnabled());
        typeOver(b.CustomMBEdit, "800");
        // 800 MB are 838860800 bytes; less 216000000 of audio that leaves 622860800, or 923 kbps
        // over 5400 seconds.
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("923 kbps"));

        typeOver(b.CustomMBEdit, "5000");  // pasted in one edit
        QCOMPARE(h.prompts.warnings, QStringList{"Custom filesize must be between 1 and 4096 MBytes!"});
        QCOMPARE(b.CustomMBEdit->text(), QStringLiteral("800"));
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("923 kbps"));

        // 205 MB is less than the 205.99 MB of audio: red, nothing recomputed.
        typeOver(b.CustomMBEdit, "205");
        QVERIFY(b.CustomMBEdit->isRefused());
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("923 kbps"));
        QCOMPARE(b.model().targetMB(), 800);
        typeOver(b.CustomMBEdit, "4096");
        QVERIFY(!b.CustomMBEdit->isRefused());
        // The ull suffix matters: 4096 x 1048576 is 2 to the power 32, one more than 32 unsigned
        // bits can hold.
        QCOMPARE(b.model().videoBytes(), 4096ull * 1048576 - 216000000);

        // A minute on 4 GB unrounded is a long figure; it still shows whole.
        typeOver(b.MinutesEdit, "1");
        b.RoundValuesCheckBox->click();
        // One minute of audio is 2400000 bytes, so 4292567296 bytes of video fall on 60 seconds.
        // The check on the width then fails if the label would cut this figure off.
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("572342.31 kbps"));
        QVERIFY(b.KbpsLabel->fontMetrics().horizontalAdvance(text(b.KbpsLabel)) <= b.KbpsLabel->width());
        QCOMPARE(h.prompts.warnings.size(), 1);
    }

    // A new frame rate must refresh the frame count without running the whole calculation. The
    // count is seconds times rate: 5400 x 15 = 81000 for the first entry.
    void frameRateChangesOnlyTheFrameLines()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        // A custom size held back in red: any recomputation would take it.
        b.RadioButton2->click();
        // 100 MB cannot hold the 205.99 MB of audio, so the size is refused and 690 kbps still
        // stands for the 650 MB preset.
        typeOver(b.CustomMBEdit, "100");
        QVERIFY(b.CustomMBEdit->isRefused());
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("690 kbps"));
        choose(b.FrameComboBox, 4);
        QCOMPARE(b.InfoMemo->lines().at(0), QStringLiteral("Frame Count: 161837 frames"));
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("690 kbps"));
        choose(b.FrameComboBox, 0);
        QCOMPARE(b.InfoMemo->lines().at(0), QStringLiteral("Frame Count: 81000 frames"));
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("690 kbps"));
    }

    // Follows the audio rate through its sources, the codec's list and the typed number, and
    // checks that only the chosen one is enabled and used.
    void audioPresetsAndCustomBitrate()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();

        choose(b.AudioCodecComboBox, 2);  // WMA v1
        QCOMPARE(b.AudioComboBox->count(), 14);
        // Changing the codec refills the list and selects that codec's own default. The entry's
        // rate is in bytes per second and need not be a round figure: 15999 here, against 16000
        // for 128 kbps MP3.
        QCOMPARE(b.AudioComboBox->currentIndex(), 3);
        QCOMPARE(b.model().audioRate(), 15999);
        QVERIFY(b.RadioButton5->isChecked());
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("882 kbps"));
        QCOMPARE(b.GroupBox3->title(), QStringLiteral("Audio Options - 44.1KHz, Stereo"));
        QVERIFY(!b.AC3Button->isVisible());

        choose(b.AudioCodecComboBox, 0);
        choose(b.AudioComboBox, 3);  // 192 kbps
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("818 kbps"));

        b.RadioButton6->click();
        QVERIFY(h.form->calculators().flags.customAudio);
        QVERIFY(b.AudioBitrateEdit->isEnabled());
        QVERIFY(!b.AudioComboBox->isEnabled());
        typeOver(b.AudioBitrateEdit, "192");
        // 192 kbps x 1000 / 8 = 24000 bytes/sec.
        QCOMPARE(b.model().audioRate(), 24000);
        // Both 500 and 7 are refused in red with no warning, and 24000 stays in force. The Disk
        // Space page accepts 500 in its own box, so the two limits are not the same.
        typeOver(b.AudioBitrateEdit, "500");
        QVERIFY(b.AudioBitrateEdit->isRefused());
        QCOMPARE(b.model().audioRate(), 24000);
        typeOver(b.AudioBitrateEdit, "7");
        QVERIFY(b.AudioBitrateEdit->isRefused());
        QCOMPARE(b.model().audioRate(), 24000);
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("818 kbps"));

        // Back to "Custom" with a refused number in the box: it is not used.
        typeOver(b.AudioBitrateEdit, "-1234");
        // Leaving "Custom" takes the rate from the list. On return the box holds no usable number,
        // so the list's rate stays; the 24000 typed earlier does not come back.
        b.RadioButton5->click();
        b.RadioButton6->click();
        QCOMPARE(b.model().audioRate(), 16000);  // the MP3 list's default entry
        QVERIFY(b.AudioBitrateEdit->isRefused());
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("882 kbps"));
        typeOver(b.AudioBitrateEdit, "192");
        QCOMPARE(b.model().audioRate(), 24000);

        // WMA never keeps a typed bitrate.
        choose(b.AudioCodecComboBox, 3);
        // The flag sits in the form's calculators, not in the button, so both have to be checked
        // after the codec change.
        QVERIFY(!h.form->calculators().flags.customAudio);
        QVERIFY(b.RadioButton5->isChecked());
        QVERIFY(!b.AudioBitrateEdit->isEnabled());
        QCOMPARE(b.model().audioRate(), 16005);
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    // A file fixes the audio in bytes, where a bitrate would grow with the length. The video
    // always gets 681574400 - 200000000 = 481574400 bytes here: 713 kbps over 5400 seconds, 642
    // over 6000.
    void anAudioFileFreezesTheAudioSize()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        const QString song = h.sparseFile("song.mp3", 200000000);
        h.prompts.answers << song;
        choose(b.AudioCodecComboBox, 1);
        QCOMPARE(h.prompts.requests.size(), 1);
        QCOMPARE(h.prompts.requests[0].title, QStringLiteral("Select Audio File..."));
        QCOMPARE(h.prompts.requests[0].filter, QStringLiteral("MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*"));
        QCOMPARE(h.prompts.requests[0].filterIndex, 1);
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("713 kbps"));
        QCOMPARE(b.model().audioBytes(), 200000000ull);
        QCOMPARE(b.AC3Label->text(), QStringLiteral("Audio File: song.mp3"));
        QCOMPARE(b.AC3Label->toolTip(), song);
        QVERIFY(b.AC3Label->isEnabled());
        QVERIFY(b.AC3Button->isVisible());
        QCOMPARE(b.GroupBox3->title(), QStringLiteral("Audio Options"));
        QVERIFY(!b.AudioComboBox->isEnabled());
        QVERIFY(!b.AudioBitrateEdit->isEnabled());

        // The size stays whatever the length; the memo keeps the earlier byte rate.
        typeOver(b.MinutesEdit, "100");
        QCOMPARE(b.model().audioBytes(), 200000000ull);
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("642 kbps"));
        QCOMPARE(b.InfoMemo->lines().at(3), QStringLiteral("Audio Bitrate: 40000 bytes/sec"));
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    // One byte over 650 MB is the smallest size that must be refused. The label already names the
    // refused file, while the model goes on counting the earlier audio.
    void anAudioFileLargerThanTheTargetIsRefused()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        const QString big = h.sparseFile("big.ac3", 650ll * 1048576 + 1);
        // Two answers are queued, as the codec choice and the button below each open a dialog.
        h.prompts.answers << big << big;
        choose(b.AudioCodecComboBox, 4);
        QCOMPARE(h.prompts.requests[0].filter, QStringLiteral("AC3 files (*.ac3)|*.ac3|All files (*.*)|*.*"));
        QCOMPARE(h.prompts.warnings, QStringList{"Audio filesize can't be larger than media size."});
        QCOMPARE(b.model().audioBytes(), 216000000ull);  // the earlier audio still counts
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("690 kbps"));
        QCOMPARE(b.AC3Label->text(), QStringLiteral("Audio File: big.ac3"));

        b.AC3Button->click();  // choose again
        QCOMPARE(h.prompts.requests.size(), 2);
        QCOMPARE(h.prompts.requests[1].filter, QStringLiteral("AC3 files (*.ac3)|*.ac3|All files (*.*)|*.*"));
        // The wording depends on the route: choosing the codec gives a message ending in a full
        // stop, the button one ending in an exclamation mark.
        QCOMPARE(h.prompts.warnings.last(), QStringLiteral("Audio filesize can't be larger than media size!"));
        QCOMPARE(b.BitrateLabel->text(), QStringLiteral("Audio Bitrate: "));
        QCOMPARE(b.AudioComboBox->count(), 0);

        // Past 4 GiB a size must not wrap round into range.
        b.RadioButton2->click();
        typeOver(b.CustomMBEdit, "4096");
        // Cut to 32 bits this size would be 1000 bytes and would fit easily. The 1 is widened to
        // qint64 before the shift, since shifting a 32-bit int by 32 is undefined.
        h.prompts.answers << h.sparseFile("huge.ac3", (qint64(1) << 32) + 1000);
        b.AC3Button->click();
        QCOMPARE(h.prompts.warnings.size(), 3);
        QCOMPARE(b.model().audioBytes(), 216000000ull);

        // A file that vanished before it could be measured counts as too large.
        h.prompts.answers << h.dir.filePath("gone.ac3");
        b.AC3Button->click();
        QCOMPARE(h.prompts.warnings.size(), 4);
    }

    // Cancelling leaves the codec on the file entry with the list, the box and the label disabled.
    // The audio stays frozen at 216000000 bytes: at 60 minutes a rate of 40000 bytes/sec would
    // have given 144000000.
    void cancellingTheDialogKeepsTheLastAudioSize()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        choose(b.AudioCodecComboBox, 4);  // no answer queued: cancelled
        QCOMPARE(h.prompts.requests.size(), 1);
        QVERIFY(!b.AudioComboBox->isEnabled());
        QVERIFY(!b.AudioBitrateEdit->isEnabled());
        QVERIFY(!b.AC3Label->isEnabled());
        QCOMPARE(b.model().audioBytes(), 216000000ull);
        typeOver(b.MinutesEdit, "60");
        QCOMPARE(b.model().audioBytes(), 216000000ull);
        QVERIFY(h.prompts.warnings.isEmpty());
    }

    // 24000 seconds x 40000 bytes are 960000000, more than the 681574400 of the target. The
    // remainder is held at zero instead of going negative or wrapping round, and the red figure
    // with its tool tip stands in for a warning. Both must go again once the audio fits.
    void audioLargerThanTheTargetShowsZeroInRed()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        typeOver(b.MinutesEdit, "400");  // 915 MB of 320 kbps MP3 on a 650 MB CD
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("0 kbps"));
        QVERIFY(b.KbpsLabel->isRefused());
        // Hue 0 is red in QColor; a grey or black has no hue and gives -1, so it would not pass.
        QCOMPARE(b.KbpsLabel->figureColour().hue(), 0);  // red
        QVERIFY(b.KbpsLabel->toolTip().contains("larger than the target"));
        QCOMPARE(text(b.VideoSizeLabel), QStringLiteral("Video Size: 0.00 MBytes"));
        QCOMPARE(b.InfoMemo->lines().at(1), QStringLiteral("Frame Size (Video): 0 bytes/frame"));

        typeOver(b.MinutesEdit, "90");
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("690 kbps"));
        QVERIFY(!b.KbpsLabel->isRefused());
        QVERIFY(b.KbpsLabel->toolTip().isEmpty());
    }

    // Compares the page with the command line at the defaults, with many settings changed, with
    // typed sizes and bitrates, and with an audio file. The changes add up, so each later option
    // list must repeat the settings still in force.
    void thePageAgreesWithTheCommandLine()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        QCOMPARE(pageLines(b), calcLines({"bitrate", "--audio-index", "0"}));

        typeOver(b.MinutesEdit, "120");
        typeOver(b.SecondsEdit, "17");
        b.PresetsComboBox->setCurrentIndex(6);
        // QComboBox emits activated only for a user's choice and not from setCurrentIndex, so the
        // test sends the signal itself.
        emit b.PresetsComboBox->activated(6);
        b.RadioButton3->click();
        choose(b.FrameComboBox, 1);
        b.RoundValuesCheckBox->click();
        choose(b.AudioCodecComboBox, 3);
        choose(b.AudioComboBox, 0);
        QCOMPARE(pageLines(b), calcLines({"bitrate", "--minutes", "120", "--seconds", "17", "--preset", "6", "--divx3",
                                          "--fps", "1", "--exact", "--audio", "wma2", "--audio-index", "0"}));

        b.RadioButton2->click();
        typeOver(b.CustomMBEdit, "4096");
        b.RadioButton6->click();
        typeOver(b.AudioBitrateEdit, "224");
        QCOMPARE(pageLines(b), calcLines({"bitrate", "--minutes", "120", "--seconds", "17", "--size", "4096", "--divx3",
                                          "--fps", "1", "--exact", "--audio-kbps", "224"}));

        // A file: the same figures, but the two say different things in the
        // "Audio Bitrate" line. The page keeps the rate chosen before the file
        // (28000 bytes/sec for 224 kbps); the command line, which has no
        // earlier choice, gives the file's size over the length.
        const QString song = h.sparseFile("song.mp3", 123456789);
        h.prompts.answers << song;
        choose(b.AudioCodecComboBox, 1);
        const QStringList page = pageLines(b),
                          calc = calcLines({"bitrate", "--minutes", "120", "--seconds", "17", "--size", "4096",
                                            "--divx3", "--fps", "1", "--exact", "--audio-file", song});
        QCOMPARE(page.size(), calc.size());
        for (int i = 0; i < page.size(); ++i) {
            // Index 8 is the memo's fourth line after the five labels. The whole-number division
            // gives 123456789 / 7217 = 17106 for the command line, against 28000 on the page.
            if (i == 8) {
                QCOMPARE(page[i], QStringLiteral("Audio Bitrate: 28000 bytes/sec"));
                QCOMPARE(calc[i], QStringLiteral("Audio Bitrate: %1 bytes/sec").arg(123456789 / (120 * 60 + 17)));
            } else {
                QCOMPARE(page[i], calc[i]);
            }
        }
    }
};

QTEST_MAIN(BitratePageTest)
#include "tst_bitratepage.moc"

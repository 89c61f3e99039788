// The settings file: what a run leaves behind and what the next run makes of it.
#include <QCheckBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/app/shutdownsignals.h"
#include "harness.h"

namespace {

// Reads raw bytes without text translation, so CRLF endings and bytes that are not UTF-8 compare
// exactly as stored. A file that cannot be opened gives the same empty result as an empty one.
QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and each test builds its own
// Harness, so no test relies on the settings another one left. The usual path is to write or omit
// the ini file, start the form, work its widgets, close it, and then compare the bytes on disk or
// start again and compare the widgets. Saving happens on close, so close() returning false means
// the window refused to go.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void firstRunWritesEveryKeyInOrder()
    {
        Harness h;
        h.start();
        QCOMPARE(text(h.bitrate().KbpsLabel), QStringLiteral("690 kbps"));
        QVERIFY(h.close());
        // The whole file is compared as one string, so key order, the blank line between sections
        // and the lack of one at the end all count. Empty values are still written as a bare
        // "key=". Minutes and Seconds occur in two sections because each calculator page keeps its
        // own length. A new key has to be added here at its exact place.
        QCOMPARE(QString::fromLatin1(h.readIni()), QStringLiteral("[Movie Codec]\n"
                                                                  "DivX4=1\n"
                                                                  "\n"
                                                                  "[Movie Length]\n"
                                                                  "Minutes=90\n"
                                                                  "Seconds=0\n"
                                                                  "\n"
                                                                  "[File Size]\n"
                                                                  "Custom Size=0\n"
                                                                  "\n"
                                                                  "[Presets Index]\n"
                                                                  "Presets=0\n"
                                                                  "\n"
                                                                  "[Audio Options]\n"
                                                                  "Bitrate Index=0\n"
                                                                  "Codec Index=0\n"
                                                                  "Custom=0\n"
                                                                  "Custom Bitrate=128\n"
                                                                  "Last Dir=\n"
                                                                  "\n"
                                                                  "[Save Settings]\n"
                                                                  "Save=1\n"
                                                                  "\n"
                                                                  "[Round Values]\n"
                                                                  "Round=1\n"
                                                                  "\n"
                                                                  "[Page 2 Settings]\n"
                                                                  "Show KB=0\n"
                                                                  "Kbps=1000\n"
                                                                  "Minutes=90\n"
                                                                  "Seconds=0\n"
                                                                  "\n"
                                                                  "[Encode]\n"
                                                                  "Target=\n"
                                                                  "Container=mkv\n"
                                                                  "VideoCodec=x264\n"
                                                                  "Height=0\n"
                                                                  "Audio=encode\n"
                                                                  "AudioKbps=128\n"
                                                                  "Crop=auto\n"
                                                                  "Deinterlace=auto\n"
                                                                  "AudioTracks=all\n"
                                                                  "Subtitles=all\n"
                                                                  "OutputFolder=\n"
                                                                  "SourceFolder=\n"));
    }

    // Every value chosen here differs from the one a first run writes, so a setting that was not
    // saved or not read shows up as its default after the restart.
    void everyInputComesBackOnTheNextRun()
    {
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        typeOver(b.MinutesEdit, "101");
        typeOver(b.SecondsEdit, "7");
        // Custom size is selected before its edit is filled in. The restart must restore both the
        // choice and the enabled state of the edit.
        b.RadioButton2->click();
        typeOver(b.CustomMBEdit, "1400");
        b.RadioButton3->click();
        choose(b.AudioCodecComboBox, 3);
        choose(b.AudioComboBox, 8);
        b.RoundValuesCheckBox->click();
        h.clickSideBar("DiskSpaceItem");
        DiskSpacePage& d = h.disk();
        typeOver(d.MinutesEdit2, "33");
        typeOver(d.SecondsEdit2, "44");
        typeOver(d.vbSpin, "2345");
        d.kbRadioButton->click();
        // The figure has no key in the file, so the next run has to compute it again from the
        // restored inputs. Comparing it catches an input that is shown correctly but does not
        // reach the calculation.
        const QString bitrateFigure = text(b.KbpsLabel);
        QVERIFY(h.close());

        h.restart();
        // The pages are fetched again after the restart instead of using the references from the
        // first run.
        BitratePage& b2 = h.bitrate();
        QCOMPARE(b2.MinutesEdit->text(), QStringLiteral("101"));
        QCOMPARE(b2.SecondsEdit->text(), QStringLiteral("7"));
        QVERIFY(b2.RadioButton2->isChecked());
        QCOMPARE(b2.CustomMBEdit->text(), QStringLiteral("1400"));
        QVERIFY(b2.CustomMBEdit->isEnabled());
        QVERIFY(b2.RadioButton3->isChecked());
        QCOMPARE(b2.AudioCodecComboBox->currentIndex(), 3);
        QCOMPARE(b2.AudioComboBox->currentIndex(), 8);
        QVERIFY(!b2.RoundValuesCheckBox->isChecked());
        QCOMPARE(text(b2.KbpsLabel), bitrateFigure);
        h.clickSideBar("DiskSpaceItem");
        DiskSpacePage& d2 = h.disk();
        QCOMPARE(d2.MinutesEdit2->text(), QStringLiteral("33"));
        QCOMPARE(d2.SecondsEdit2->text(), QStringLiteral("44"));
        QCOMPARE(d2.vbSpin->text(), QStringLiteral("2345"));
        // The spin box and the scroll bar are two views of the single Kbps key, so both must show
        // 2345.
        QCOMPARE(d2.vbScrollBar->value(), 2345);
        QVERIFY(d2.kbRadioButton->isChecked());
        // This button was not clicked in the first run. It follows from RadioButton3 on the
        // Bitrate page, because both pages share one codec choice.
        QVERIFY(d2.RadioButton7->isChecked());
        // Putting the stored values back must not set off the warnings that input can cause.
        QVERIFY(h.prompts.warnings.isEmpty());

        // The presets entry of a custom-size run is kept for later.
        b2.RadioButton1->click();
        QCOMPARE(b2.PresetsComboBox->currentIndex(), 0);
    }

    void storedValuesAreReadLeniently()
    {
        Harness h;
        // Each value takes a different path: 0x10 is read as hexadecimal 16, abc has no digits and
        // gives 0, 999 is cut to the upper limit of 400, and 2500 is in range and stays.
        h.writeIni("[Movie Length]\nMinutes=0x10\nSeconds=abc\n[Page 2 Settings]\nMinutes=999\nKbps=2500\n");
        h.start();
        QCOMPARE(h.bitrate().MinutesEdit->text(), QStringLiteral("16"));
        QCOMPARE(h.bitrate().SecondsEdit->text(), QStringLiteral("0"));
        QCOMPARE(h.disk().MinutesEdit2->text(), QStringLiteral("400"));
        QCOMPARE(h.disk().vbScrollBar->value(), 2500);
        QCOMPARE(h.disk().vbSpin->text(), QStringLiteral("2500"));

        // A second harness with a file of its own tests the upper limit of Kbps: 6100 is cut to
        // 6000.
        Harness high;
        high.writeIni("[Page 2 Settings]\nKbps=6100\n");
        high.start();
        high.clickSideBar("DiskSpaceItem");
        QCOMPARE(high.disk().vbScrollBar->value(), 6000);
        QCOMPARE(high.disk().vbSpin->text(), QStringLiteral("6000"));
        // The calculation must use the limited value too: 6000 kbps * 1000 / 8 = 750000 bytes per
        // second, where 6100 would have given 762500.
        QCOMPARE(high.disk().InfoMemo3->lines().at(5), QStringLiteral("Video Bitrate: 750000 bytes/sec"));
    }

    void aStoredCustomBitrateComesBackAsCustomMp3()
    {
        Harness h;
        // The two keys disagree on purpose. Custom=1 wins over Codec Index=2, so the codec box
        // goes to entry 0 and the rate comes from Custom Bitrate.
        h.writeIni("[Audio Options]\nCodec Index=2\nCustom=1\nCustom Bitrate=192\n");
        h.start();
        BitratePage& b = h.bitrate();
        QCOMPARE(b.AudioCodecComboBox->currentIndex(), 0);
        QVERIFY(b.RadioButton6->isChecked());
        QVERIFY(!b.AudioComboBox->isEnabled());
        QVERIFY(b.AudioBitrateEdit->isEnabled());
        // The model holds bytes per second: 192 * 1000 / 8 = 24000. The video figure below follows
        // from it, 128 kbps above the 690 of a default run.
        QCOMPARE(b.model().audioRate(), 24000);
        QCOMPARE(text(b.KbpsLabel), QStringLiteral("818 kbps"));
    }

    void aStoredFileChoiceAsksForTheFileAgain()
    {
        Harness h;
        h.writeIni("[Audio Options]\nCodec Index=4\nLast Dir=/srv/audio/\n");
        // The answer is queued before start() because the stored codec choice makes the form ask
        // for the file while it is starting.
        h.prompts.answers << h.sparseFile("track.ac3", 100000000);
        h.start();
        QCOMPARE(h.prompts.requests.size(), 1);
        // The remembered folder is where the file dialog opens. It need not exist for this test,
        // since the prompt is answered from the queue.
        QCOMPARE(h.prompts.requests[0].initialDir, QStringLiteral("/srv/audio/"));
        QCOMPARE(h.bitrate().model().audioBytes(), 100000000ull);
        QVERIFY(h.bitrate().AC3Button->isVisible());

        // This run's file decides the folder written.
        QVERIFY(h.close());
        // The folder of the chosen file replaces /srv/audio/ and is stored with a trailing slash.
        QVERIFY(h.readIni().contains("Last Dir=" + h.dir.path().toUtf8() + "/\n"));
    }

    // Counterpart to the test above: with no file chosen in this run there is no new folder, and
    // the old one must be written back instead of an empty value.
    void aRunWithoutAFileKeepsTheRememberedFolder()
    {
        Harness h;
        h.writeIni("[Audio Options]\nLast Dir=/srv/audio/\n");
        h.start();
        QVERIFY(h.close());
        QVERIFY(h.readIni().contains("Last Dir=/srv/audio/\n"));
    }

    void customAudioIsNotSavedWithAnAc3File()
    {
        Harness h;
        h.start();
        h.clickSideBar("DiskSpaceItem");
        // Sets the custom audio flag from the Disk Space page, so it is already on when the AC3
        // file is chosen on the other page.
        h.disk().RadioButton10->click();
        QVERIFY(h.form->calculators().flags.customAudio);
        h.clickSideBar("BitrateItem");
        h.prompts.answers << h.sparseFile("a.ac3", 1000);
        choose(h.bitrate().AudioCodecComboBox, 4);
        QVERIFY(h.close());
        // The file choice overrides the flag when saving. A stored Custom=1 wins over Codec
        // Index=2 in aStoredCustomBitrateComesBackAsCustomMp3, so writing 1 here could cost the
        // next run its file choice.
        QVERIFY(h.readIni().contains("Codec Index=4\nCustom=0\n"));
    }

    void unwritableFileKeepsTheWindowOpenUntilSavingIsTurnedOff()
    {
        Harness h;
        h.writeIni("[Movie Length]\nMinutes=77\n");
        // Read permission stays, so the settings still load and the failure comes only when they
        // are saved.
        chmod(qPrintable(h.iniPath()), 0444);
        h.start();
        // A failed save cancels the close and reports once, so the user does not lose the inputs
        // unnoticed. The old content must survive the attempt.
        QVERIFY(!h.close());
        QCOMPARE(h.prompts.errors, QStringList{"Unable to write to " + h.iniPath()});
        QVERIFY(h.form->isVisible());
        QCOMPARE(h.readIni(), QByteArray("[Movie Length]\nMinutes=77\n"));

        // With saving off, close() has nothing to write and succeeds. This is the way out for a
        // user whose file stays unwritable.
        h.bitrate().SaveSettingsCheck->click();
        QVERIFY(h.close());
        QCOMPARE(h.readIni(), QByteArray("[Movie Length]\nMinutes=77\n"));
    }

    void withSavingOffTheFileIsUntouchedAndTheBoxComesBackChecked()
    {
        Harness h;
        h.writeIni("[Movie Length]\nMinutes=77\n[Save Settings]\nSave=0\n");
        h.start();
        QVERIFY(h.bitrate().SaveSettingsCheck->isChecked());  // never read back
        // The box starts checked in spite of Save=0, so this click clears it. If the stored value
        // were read back, the same click would turn saving on and the file would change.
        h.bitrate().SaveSettingsCheck->click();
        typeOver(h.bitrate().MinutesEdit, "12");
        QVERIFY(h.close());
        QCOMPARE(h.readIni(), QByteArray("[Movie Length]\nMinutes=77\n[Save Settings]\nSave=0\n"));
    }

    void aDamagedFileStartsWithDefaultsAndKeepsItsOtherContent()
    {
        Harness h;
        // The explicit length of 3 is needed because the first byte is NUL, which would otherwise
        // end the string at once. The mixed line endings and the 0x80 byte must also come through
        // unchanged.
        const QByteArray head = QByteArray("\x00\x01\xff", 3) + "[[[\n=\n[Mine]\r\nmine=kept \x80\n";
        const QByteArray junk = head + "[Movie Length]\nMinutes\nMinutes=\n" + QByteArray(70000, 'z') + "\n";
        h.writeIni(junk);
        h.start();
        QCOMPARE(text(h.bitrate().KbpsLabel), QStringLiteral("690 kbps"));
        QVERIFY(h.close());
        const QByteArray saved = h.readIni();
        QVERIFY(saved.startsWith(head));
        // Shows how a section is edited in place. The line "Minutes" without an equals sign is no
        // key and stays, "Minutes=" receives the default 90, the 70000-byte line is kept whole,
        // and the missing Seconds is added at the end of its section.
        QVERIFY(saved.contains("[Movie Length]\nMinutes\nMinutes=90\n" + QByteArray(70000, 'z') + "\nSeconds=0\n"));
    }

    // Supplies the rows for the test of the same name without _data. The text in newRow labels the
    // result, and kind selects the setup.
    void aFileThatCannotBeReadIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("larger than 16 MiB") << "huge";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }

    void aFileThatCannotBeReadIsNeverWrittenOver()
    {
        QFETCH(QString, kind);
        Harness h;
        if (kind == "huge") {
            h.writeIni("[Other Program]\nkeep=me\n");
            // One byte above the limit: 16 * 1024 * 1024 + 1 = 16777217. Growing the file keeps
            // the text at its start.
            QFile(h.iniPath()).resize(16 * 1024 * 1024 + 1);
        } else if (kind == "fifo") {
            // Opening a FIFO for reading normally blocks until something opens it for writing, and
            // nothing does here.
            QCOMPARE(::mkfifo(qPrintable(h.iniPath()), 0644), 0);
        } else {
            // Reading /dev/zero never reaches an end, so reading until end of file would not
            // return.
            QVERIFY(QFile::link("/dev/zero", h.iniPath()));
        }
        // Only the regular file is read for comparison. Calling slurp() on the FIFO or on the
        // device would hang the test itself.
        const QByteArray before = kind == "huge" ? slurp(h.iniPath()) : QByteArray();
        h.start();  // does not hang, does not eat memory
        QCOMPARE(text(h.bitrate().KbpsLabel), QStringLiteral("690 kbps"));

        // Since the old content could not be read, saving would destroy it. The close is refused,
        // with a reason in the details, until saving is turned off.
        QVERIFY(!h.close());
        QCOMPARE(h.prompts.errors, QStringList{"Unable to write to " + h.iniPath()});
        QVERIFY(!h.prompts.errorDetails.value(0).isEmpty());
        QVERIFY(h.form->isVisible());
        h.bitrate().SaveSettingsCheck->click();
        QVERIFY(h.close());
        // The large file must be byte for byte the same. For the other two the check is whether
        // the path is still a link: yes for /dev/zero, no for the FIFO.
        if (kind == "huge")
            QVERIFY(slurp(h.iniPath()) == before);
        else
            QCOMPARE(QFileInfo(h.iniPath()).isSymLink(), kind == "zero");
    }

    void aLinkedFileIsSavedAtTheEndOfItsLink()
    {
        Harness h;
        QVERIFY(QDir(h.dir.path()).mkdir("dotfiles"));
        const QString real = h.dir.filePath("dotfiles/vennaro.ini");
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Movie Length]\nMinutes=77\n");
        // Closing flushes the buffered text, so the form finds the complete file when it starts.
        f.close();
        // The link target is relative, so it is resolved from the folder that holds the link and
        // not from the working directory.
        QVERIFY(QFile::link("dotfiles/vennaro.ini", h.iniPath()));
        h.start();
        QCOMPARE(h.bitrate().MinutesEdit->text(), QStringLiteral("77"));
        typeOver(h.bitrate().MinutesEdit, "78");
        QVERIFY(h.close());
        // Replacing the file under its own name would turn the link into a regular file and leave
        // the real one at 77. Both sides are therefore checked.
        QVERIFY(QFileInfo(h.iniPath()).isSymLink());
        QVERIFY(slurp(real).startsWith("[Movie Length]\nMinutes=78\n"));
        h.restart();
        QCOMPARE(h.bitrate().MinutesEdit->text(), QStringLiteral("78"));
    }

    void theFileIsBytes()
    {
        Harness h;
        // A folder named in a legacy code page, a CRLF file with a byte-order mark.
        const QByteArray lastDir = "Last Dir=/home/j\xfcrgen/M\xfcsik \xff/\r\n";
        // The byte-order mark stands directly before the first section header, and the key has
        // spaces around its equals sign. Neither may keep DivX4 = 0 from being found.
        h.writeIni("\xEF\xBB\xBF[Movie Codec]\r\nDivX4 = 0\r\n[Audio Options]\r\n" + lastDir);
        h.start();
        QVERIFY(h.bitrate().RadioButton3->isChecked());  // the first section is read
        QVERIFY(h.close());
        const QByteArray saved = h.readIni();
        // An unchanged value keeps its line as it was, with the spaces and the CRLF. The single
        // [Movie Codec] checked below shows that the section was recognized behind the mark and
        // not added a second time.
        QVERIFY(saved.startsWith("\xEF\xBB\xBF[Movie Codec]\r\nDivX4 = 0\r\n"));
        QVERIFY2(saved.contains(lastDir), saved.constData());
        QCOMPARE(saved.count("[Movie Codec]"), 1);
    }

    void aProgramFolderThatIsNotUtf8FindsItsFile()
    {
        Harness h;
        // A lone 0xFC byte is not valid UTF-8, so the name is built and used as bytes. Passing it
        // through a QString could change it, which is why this test uses the C file functions
        // instead of QFile.
        const QByteArray folder = QFile::encodeName(h.dir.path()) + "/Filme \xfc";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        // QTemporaryDir leaves a name that is not UTF-8 behind, and itself with it.
        const auto removed = qScopeGuard([&] {
            ::unlink((folder + "/vennaro.ini").constData());
            ::rmdir(folder.constData());
        });
        {
            const QByteArray ini = folder + "/vennaro.ini";
            FILE* out = ::fopen(ini.constData(), "wb");
            QVERIFY(out);
            std::fputs("[Movie Length]\nMinutes=123\n", out);
            std::fclose(out);
        }
        // The form is created directly because it has to be given this folder. toStdString() on a
        // QByteArray hands over the bytes without conversion.
        TForm1 form(h.prompts, folder.toStdString());
        QCOMPARE(form.bitratePage->MinutesEdit->text(), QStringLiteral("123"));
        typeOver(form.bitratePage->MinutesEdit, "124");
        QVERIFY(form.close());
        FILE* in = ::fopen((folder + "/vennaro.ini").constData(), "rb");
        QVERIFY(in);
        char line[64] = {};
        // The first call reads the section header and the second overwrites it with the Minutes
        // line. fgets keeps the newline, so the expected text ends in one.
        QVERIFY(std::fgets(line, sizeof line, in));
        QVERIFY(std::fgets(line, sizeof line, in));
        std::fclose(in);
        QCOMPARE(QByteArray(line), QByteArray("Minutes=124\n"));
    }

    void anInstalledProgramKeepsTheUsersFileInTheConfigFolder()
    {
        Harness h;
        // The installed layout, under a prefix of the user's own.
        QDir prefix(h.dir.path());
        QVERIFY(prefix.mkpath("bin") && prefix.mkpath("share/doc/vennaro"));
        // Creates an empty file; the temporary QFile closes it at the end of the statement.
        QFile(prefix.filePath("share/doc/vennaro/README.md")).open(QIODevice::WriteOnly);
        const QString beside = prefix.filePath("bin/vennaro.ini");
        QFile b(beside);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("; shipped defaults\n[Movie Length]\nMinutes=100\n");
        b.close();

        auto form = std::make_unique<TForm1>(h.prompts, QFile::encodeName(prefix.filePath("bin")).toStdString());
        QCOMPARE(form->bitratePage->MinutesEdit->text(), QStringLiteral("100"));  // the starting point
        typeOver(form->bitratePage->MinutesEdit, "101");
        QVERIFY(form->close());
        const QString own = h.dir.path() + "/config/vennaro/vennaro.ini";
        // The first save starts from the shipped file, so its comment line is carried over and
        // only the changed value differs. The file beside the program must keep its 100.
        QVERIFY(slurp(own).startsWith("; shipped defaults\n[Movie Length]\nMinutes=101\n"));
        QCOMPARE(slurp(beside), QByteArray("; shipped defaults\n[Movie Length]\nMinutes=100\n"));

        // The new form is built before the assignment destroys the old one, which is already
        // closed and saved. Now both files exist, and the user's 101 must win over the shipped
        // 100.
        form = std::make_unique<TForm1>(h.prompts, QFile::encodeName(prefix.filePath("bin")).toStdString());
        QCOMPARE(form->bitratePage->MinutesEdit->text(), QStringLiteral("101"));
    }

    void endedByTheDesktopTheInputsAreSaved()
    {
        for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
            Harness h;
            TForm1& form = h.start();
            ShutdownSignals shutdown;
            // This must come before raise(), because the default action of all three signals ends
            // the process, and the test run with it.
            shutdown.closeOnRequest(&form);
            typeOver(h.bitrate().MinutesEdit, "61");
            ::raise(sig);
            // QTRY_VERIFY keeps the event loop running while it waits, so the close request can be
            // carried out and the settings saved before the file is read.
            QTRY_VERIFY(!form.isVisible());
            QVERIFY(h.readIni().contains("Minutes=61\n"));
        }
    }
};

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"

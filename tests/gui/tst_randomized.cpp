// Thousands of random user actions over both pages. After every one the
// figures on screen must have their shapes and equal the core's figures for
// the inputs the pages accepted; at the end the settings written on close
// must read back to the same state. Replay a failure with VENNARO_SEED.
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <random>

#include "core/audio/audio.h"
#include "core/bitrate/bitratecalc.h"
#include "core/diskspace/diskspacecalc.h"
#include "core/settings/profile.h"
#include "gui/pages/pageparts.h"
#include "harness.h"

using namespace vennaro;

using pageparts::toLines;

// Each round runs the members in a fixed order. act() performs one random action and leaves its
// description in lastAction, record() writes the resulting state when a golden file is open, and
// the check for the visible page recomputes the figures with the core functions and compares them
// with the labels. After the loop, keysOf() turns the saved settings into maps that are compared
// across restarts. All random choices come from rng, so one seed gives one sequence of choices.
class RandomizedTest : public QObject {
    Q_OBJECT

private:
    // The C++ standard fixes this engine's output for a seed, but not how uniform_int_distribution
    // in pick() maps it, so a seed replays the same choices only with the same standard library.
    std::mt19937 rng;
    // Points at the Harness on the stack of randomActions(), so it may be used only while that
    // function runs.
    Harness* h = nullptr;
    // Possible answers to the file dialog. It must be filled before the first act(), which calls
    // pick() with its size.
    QStringList files;
    // Text for the transcript and the failure message. An act() that finds nothing to do leaves
    // the previous text in place.
    QString lastAction;

    // Uniform over 0 to n - 1. n must be at least 1: with 0 the upper bound would be -1, below the
    // lower one, which the distribution does not allow.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool coin() { return pick(2) == 0; }

    // Mixes good and bad input for a box that accepts lo to hi. For 1 to 400, case 3 gives 401 to
    // 100400, case 4 gives 0 down to -999, case 6 gives a valid number with a plus sign, and the
    // default, three times in ten, gives a plain valid one.
    QString someText(int lo, int hi)
    {
        switch (pick(10)) {
        case 0:
            return QString();
        case 1:
            return QStringLiteral("-");
        case 2:
            return QStringLiteral("abc");
        case 3:
            return QString::number(hi + 1 + pick(100000));
        case 4:
            return QString::number(lo - 1 - pick(1000));
        case 5:
            // Twenty digits are more than an unsigned 64-bit integer can hold, so this tests
            // overflow while parsing and not just a number out of range.
            return QStringLiteral("99999999999999999999");
        case 6:
            return QStringLiteral("+") + QString::number(lo + pick(hi - lo + 1));
        default:
            return QString::number(lo + pick(hi - lo + 1));
        }
    }

    void typeInto(WholeNumberSpinBox* box)
    {
        switch (pick(4)) {
        case 0: {  // digit by digit over a selection
            // The selection makes the first digit replace the old number instead of joining it.
            // The page then sees each prefix as an edit of its own: 350 passes through 3 and 35,
            // and a prefix can be out of range even when the full number is not.
            box->selectAll();
            const QString digits = QString::number(box->minimum() + pick(box->maximum() - box->minimum() + 1));
            QTest::keyClicks(box, digits);
            lastAction = box->objectName() + " keys " + digits;
            break;
        }
        case 1:
            box->stepBy(coin() ? 1 : -1);
            lastAction = box->objectName() + " step";
            break;
        // Half of the actions end here. The text arrives in one edit, so unlike with the keys
        // above no prefix of it is seen first.
        default: {
            const QString t = someText(box->minimum(), box->maximum());
            box->setText(t);
            lastAction = box->objectName() + " = '" + t + "'";
        }
        }
    }

    void chooseIn(QComboBox* box)
    {
        // pick(0) is not allowed, so an empty list drops the action.
        if (box->count() == 0)
            return;
        const int i = pick(box->count());
        choose(box, i);
        lastAction = box->objectName() + " #" + QString::number(i);
    }

    void clickOn(QAbstractButton* b)
    {
        b->click();
        lastAction = b->objectName() + " click";
    }

    // Keeps the run to what a user could reach. isVisible() is true only if the parents are shown
    // too, so controls of the other page drop out as well.
    template <class T> QList<T*> usable(const QList<T*>& all)
    {
        QList<T*> out;
        for (T* w : all)
            if (w->isVisible() && w->isEnabled())
                out << w;
        return out;
    }

    void act()
    {
        // Any action may open the file dialog; it gets a random answer.
        h->prompts.answers = {files.value(pick(static_cast<int>(files.size())))};
        BitratePage& b = h->bitrate();
        DiskSpacePage& d = h->disk();
        const int page = h->page();
        // About one action in twelve goes to the side bar. On a page other than 0 and 1 this is
        // the only branch that does anything, so it is also the way back to the pages under test.
        if (pick(12) == 0) {
            static const char* items[] = {"CalculateSection", "InfoSection", "BitrateItem",
                                          "DiskSpaceItem",    "ReadmeItem",  "AboutItem"};
            auto* item = h->find<QAbstractButton>(items[pick(6)]);
            // click() works on a hidden button as long as it is enabled, so visibility has to be
            // asked for here.
            if (item->isVisible())
                clickOn(item);
            return;
        }
        if (page == 0) {
            // Gathered anew for each action, because an earlier one can change what is enabled, as
            // RadioButton6 does for AudioBitrateEdit.
            const auto spins =
                usable<WholeNumberSpinBox>({b.MinutesEdit, b.SecondsEdit, b.CustomMBEdit, b.AudioBitrateEdit});
            const auto lists =
                usable<QComboBox>({b.PresetsComboBox, b.FrameComboBox, b.AudioCodecComboBox, b.AudioComboBox});
            const auto buttons =
                usable<QAbstractButton>({b.RadioButton1, b.RadioButton2, b.RadioButton3, b.RadioButton4, b.RadioButton5,
                                         b.RadioButton6, b.RoundValuesCheckBox, b.AC3Button});
            switch (pick(3)) {
            case 0:
                if (!spins.isEmpty())
                    typeInto(spins[pick(static_cast<int>(spins.size()))]);
                break;
            case 1:
                if (!lists.isEmpty())
                    chooseIn(lists[pick(static_cast<int>(lists.size()))]);
                break;
            default:
                if (!buttons.isEmpty())
                    clickOn(buttons[pick(static_cast<int>(buttons.size()))]);
            }
        } else if (page == 1) {
            const auto spins =
                usable<WholeNumberSpinBox>({d.MinutesEdit2, d.SecondsEdit2, d.vbSpin, d.AudioBitrateEdit2});
            const auto lists = usable<QComboBox>({d.AudioCodecComboBox2, d.AudioComboBox2});
            const auto buttons = usable<QAbstractButton>(
                {d.RadioButton7, d.RadioButton8, d.RadioButton9, d.RadioButton10, d.kbRadioButton, d.mbRadioButton});
            switch (pick(4)) {
            case 0:
                typeInto(spins[pick(static_cast<int>(spins.size()))]);
                break;
            case 1:
                if (!lists.isEmpty())
                    chooseIn(lists[pick(static_cast<int>(lists.size()))]);
                break;
            case 2: {
                QScrollBar* bar = d.vbScrollBar;
                if (coin()) {
                    // Values 1 to 6 are the single steps, the page steps and the jumps to either
                    // end. 0 is no action, and 7 is the move that Qt uses for dragging, which the
                    // other branch covers.
                    const auto action = static_cast<QAbstractSlider::SliderAction>(1 + pick(6));
                    bar->triggerAction(action);
                    lastAction = "scroll action " + QString::number(action);
                } else {
                    const int to = pick(kVideoScrollMax + 1);
                    // Qt emits sliderMoved only while the slider is down, and releasing it commits
                    // a position that has not yet become the value. Both calls are needed for the
                    // bar to go through a whole drag.
                    bar->setSliderDown(true);
                    bar->setSliderPosition(to);
                    bar->setSliderDown(false);
                    lastAction = "drag to " + QString::number(to);
                }
                break;
            }
            default:
                clickOn(buttons[pick(static_cast<int>(buttons.size()))]);
            }
        }
    }

    // Checks the inputs first and then the figures, so that a wrong input is reported as such and
    // not as a wrong bitrate. A failed QCOMPARE returns from this function only; randomActions()
    // has to notice it.
    void checkBitratePage()
    {
        const BitratePage& b = h->bitrate();
        // act() also enters numbers out of range, so this covers refused input too: it must not
        // leave the model and the box with different values.
        QCOMPARE(b.model().acceptedMinutes(), b.MinutesEdit->value());
        QCOMPARE(b.model().acceptedSeconds(), b.SecondsEdit->value());
        QCOMPARE(b.model().totalSeconds(),
                 static_cast<std::uint32_t>(b.model().acceptedSeconds() + 60 * b.model().acceptedMinutes()));
        if (!b.model().customSize())
            QCOMPARE(b.model().targetMB(), presetTargetMB(b.PresetsComboBox->currentIndex()));
        const int codec = b.AudioCodecComboBox->currentIndex();
        // With these two codecs the audio size need not be time times rate, so the product is not
        // checked. For the others, 90 minutes at 24000 bytes per second must give 5400 * 24000 =
        // 129600000 bytes.
        if (codec != BitrateMp3File && codec != BitrateAc3File)
            QCOMPARE(b.model().audioBytes(),
                     static_cast<std::uint64_t>(b.model().totalSeconds()) * std::uint64_t(b.model().audioRate()));

        // Allows no leading zeros and either no decimals or exactly two: "700 kbps" and "700.25
        // kbps" match, "0700 kbps" and "700.2 kbps" do not. The line on contains('.') then ties
        // the form to the rounding option.
        static const QRegularExpression shape("^(0|[1-9][0-9]*)(\\.[0-9][0-9])? kbps$");
        const QString kbps = b.KbpsLabel->text();
        QVERIFY2(shape.match(kbps).hasMatch(), qPrintable(kbps));
        QCOMPARE(kbps.contains('.'), !b.model().roundValues());
        const Bitrate br = computeBitrate(b.model().totalSeconds(), b.model().targetMB(), b.model().audioBytes(),
                                          h->form->calculators().flags.divx4);
        QCOMPARE(kbps, QString::fromStdString(bitrateText(br, b.model().roundValues(), ".")));
        // Has to agree before the report below is built, since that takes the model's video size
        // as an input.
        QCOMPARE(b.model().videoBytes(), br.videoBytes);
        const BitrateReport r = bitrateReport(b.model().totalSeconds(), b.model().audioBytes(), b.model().videoBytes(),
                                              b.model().frameRate(), b.model().audioRate(), b.model().targetMB(), ".");
        QCOMPARE(b.TimeLabel->text(), QString::fromStdString(r.time));
        QCOMPARE(b.AudioSizeLabel->text(), QString::fromStdString(r.audioSize));
        QCOMPARE(b.VideoSizeLabel->text(), QString::fromStdString(r.videoSize));
        QCOMPARE(b.InfoMemo->lines(), toLines(r.memo));
        // This button and RadioButton8 on the other page show the same shared flag, so a click on
        // one page must be visible on the other when the run gets there.
        QCOMPARE(b.RadioButton4->isChecked(), h->form->calculators().flags.divx4);
    }

    void checkDiskSpacePage()
    {
        const DiskSpacePage& d = h->disk();
        QCOMPARE(d.model().acceptedMinutes(), d.MinutesEdit2->value());
        QCOMPARE(d.model().acceptedSeconds(), d.SecondsEdit2->value());
        QCOMPARE(d.model().totalSeconds(),
                 static_cast<std::uint32_t>(d.model().acceptedSeconds() + 60 * d.model().acceptedMinutes()));
        const int v = d.vbSpin->value();
        QVERIFY(v >= 0 && v <= kVideoKbpsMax);
        // The box and the bar edit one number, so they must agree whichever of them the last
        // action moved. The stream figures below rely on this, as they read the rate from the bar
        // while computeDiskSpace() gets it from the box.
        QCOMPARE(d.vbScrollBar->value(), v);

        // Megabytes need exactly two decimals and kilobytes none: "12.50 MB" and "12800 KB" match,
        // "12.5 MB" and "12800.00 KB" do not.
        static const QRegularExpression shape("^((0|[1-9][0-9]*)\\.[0-9][0-9] MB|(0|[1-9][0-9]*) KB)$");
        const QString size = d.DiskSpaceLabel->text();
        QVERIFY2(shape.match(size).hasMatch(), qPrintable(size));
        const DiskSpace s = computeDiskSpace(d.model().totalSeconds(), d.model().audioRate(), v,
                                             h->form->calculators().flags.divx4);
        QCOMPARE(size, QString::fromStdString(diskSpaceText(s, d.model().showKB(), ".")));
        QCOMPARE(d.InfoMemo2->lines(),
                 toLines(diskSpaceSummary(h->form->calculators().flags.divx4,
                                          d.AudioCodecComboBox2->currentIndex(), d.model().totalSeconds())));
        QCOMPARE(d.InfoMemo3->lines(),
                 toLines(diskSpaceStreams(s, d.vbScrollBar->value(), h->form->calculators().flags.divx4,
                                          d.model().audioRate(), ".")));
        QCOMPARE(d.RadioButton8->isChecked(), h->form->calculators().flags.divx4);
        QCOMPARE(d.kbRadioButton->isChecked(), d.model().showKB());
    }

    // Flattens the listed settings into "Section/Key" entries. A key the file lacks gets "-", so
    // each listed key is in the map, the at() calls in randomActions() cannot throw for it, and a
    // key that disappears between two saves shows up as a difference.
    std::map<std::string, std::string> keysOf(const QByteArray& text)
    {
        const ProfileFile p = ProfileFile::parse(text.toStdString());
        std::map<std::string, std::string> keys;
        for (const auto& [section, names] : std::initializer_list<std::pair<const char*, std::vector<const char*>>>{
                 {"Movie Codec", {"DivX4"}},
                 {"Movie Length", {"Minutes", "Seconds"}},
                 {"File Size", {"Custom Size", "File Size"}},
                 {"Presets Index", {"Presets"}},
                 {"Audio Options", {"Bitrate Index", "Codec Index", "Custom", "Custom Bitrate", "Last Dir"}},
                 {"Save Settings", {"Save"}},
                 {"Round Values", {"Round"}},
                 {"Page 2 Settings", {"Show KB", "Kbps", "Minutes", "Seconds"}}})
            for (const char* name : names)
                keys[std::string(section) + "/" + name] = p.find(section, name).value_or("-");
        return keys;
    }

    // The golden transcript (VENNARO_GOLDEN=file): after every action, every
    // control's state as a user sees it, the warnings, and the settings file
    // a save would write now. Two builds that agree on it behave alike.
    QFile golden;
    // Number of warnings already written, so that each record() adds only those that came since
    // the one before.
    int warningsSeen = 0;

    // One line of text for a control, or an empty string for a type not handled here, which
    // record() leaves out.
    static QString controlState(QWidget* w)
    {
        QStringList parts;
        const auto flag = [&](const char* name, bool on) {
            if (on)
                parts << name;
        };
        // Climbs to the page that holds w, the widget directly inside the stacked widget.
        // Visibility is then asked relative to that page; otherwise every control on the page not
        // being shown would count as hidden. w must lie below a QStackedWidget, because the climb
        // goes on until it meets one.
        QWidget* page = w->parentWidget();
        while (page && !page->parentWidget()->inherits("QStackedWidget"))
            page = page->parentWidget();
        flag("hidden", page && !w->isVisibleTo(page));
        flag("disabled", !w->isEnabled());
        // qobject_cast also accepts derived classes, so a special type has to be tried before a
        // more general one. ResultLabel stands before QLabel so that its refused mark is written.
        if (auto* s = qobject_cast<WholeNumberSpinBox*>(w)) {
            parts << "'" + s->text() + "'";
            flag("refused", s->isRefused());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            parts << QString::number(c->count()) + " items, #" + QString::number(c->currentIndex()) + " '" +
                         c->currentText() + "'";
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            flag("checked", b->isChecked());
        } else if (auto* r = qobject_cast<ResultLabel*>(w)) {
            parts << "'" + r->text() + "'";
            flag("refused", r->isRefused());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            parts << "'" + l->text() + "'";
        } else if (auto* e = qobject_cast<ElidedLabel*>(w)) {
            parts << "'" + e->text() + "'"
                  << "hint '" + e->toolTip() + "'";
        } else if (auto* m = qobject_cast<Memo*>(w)) {
            parts << "'" + m->lines().join("|") + "'";
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            parts << "'" + g->title() + "'";
        } else if (auto* bar = qobject_cast<QScrollBar*>(w)) {
            parts << QString::number(bar->value());
        } else {
            return {};
        }
        return w->objectName() + ": " + parts.join(' ');
    }

    // Draws no random numbers, so a run makes the same choices with and without a golden file.
    void record(const QString& action)
    {
        if (!golden.isOpen())
            return;
        QStringList out{"# " + action, QStringLiteral("page %1, section %2, tag %3")
                                           .arg(h->page())
                                           .arg(h->form->sbrMain->activeSection())
                                           .arg(h->form->sbrMain->selectedTag())};
        for (; warningsSeen < h->prompts.warnings.size(); ++warningsSeen)
            out << "warning: " + h->prompts.warnings[warningsSeen];
        for (QWidget* pageWidget : {static_cast<QWidget*>(&h->bitrate()), static_cast<QWidget*>(&h->disk())}) {
            QStringList states;
            // findChildren() also returns the parts Qt builds its own widgets from, which are
            // unnamed or have names starting with "qt_". They are not the program's controls and
            // are left out.
            for (QWidget* w : pageWidget->findChildren<QWidget*>())
                if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
                    if (const QString s = controlState(w); !s.isEmpty())
                        states << s;
            // findChildren() follows the order of the widget tree. Sorting keeps the transcript
            // the same when a build merely creates its controls in another order.
            states.sort();
            out << states;
        }
        // What a save would write now, without the save's own effects.
        const QString scratch = h->dir.filePath("golden.ini");
        // Starting without a file ensures that nothing in the ini line stems from an earlier
        // record.
        QFile::remove(scratch);
        // Copied and put back around the save, so that a change it makes to the shared flags
        // cannot reach the next action and make a run with a golden file differ from one without.
        const vennaro::SharedFlags flags = h->form->calculators().flags;
        h->form->SaveSettings(QFile::encodeName(scratch).toStdString());
        h->form->calculators().flags = flags;
        QFile ini(scratch);
        ini.open(QIODevice::ReadOnly);
        // Encoding the line breaks keeps the whole file on one transcript line. The characters
        // listed stay as they are, which keeps it readable and lets the folder path still be found
        // for the replacement below.
        out << "ini: " + QString::fromLatin1(ini.readAll().toPercentEncoding(" =[]/:.-"));
        // The run's own temporary folder differs from run to run.
        QString transcript = out.join('\n') + '\n';
        golden.write(transcript.replace(h->dir.path(), "<dir>").toUtf8());
    }

private slots:
    void randomActions()
    {
        const QByteArray seedText = qgetenv("VENNARO_SEED");
        // The fixed default makes ordinary runs repeatable. Text that is not a number gives seed
        // 0.
        const unsigned seed = seedText.isEmpty() ? 20261215u : seedText.toUInt();
        // A value that is not a number counts as 0 actions; the loop is then skipped and only the
        // round trip at the end is tested.
        const int actions =
            qEnvironmentVariableIsSet("VENNARO_ACTIONS") ? qEnvironmentVariableIntValue("VENNARO_ACTIONS") : 4000;
        qInfo("seed %u (replay with VENNARO_SEED=%u), %d actions", seed, seed, actions);
        rng.seed(seed);

        Harness harness;
        h = &harness;
        // The sizes sit at limits: over.ac3 is one byte more than 650 * 1048576, and huge.ac3 is
        // 4294967303 bytes, which would shrink to 7 if it were cut to 32 bits. missing.mp3 is only
        // a path; no file is created for it.
        files = {harness.sparseFile("small.mp3", 30000000),
                 harness.sparseFile("fits.ac3", 200000000),
                 harness.sparseFile("over.ac3", 650ll * 1048576 + 1),
                 harness.sparseFile("huge.ac3", (1ll << 32) + 7),
                 harness.dir.filePath("missing.mp3"),
                 QString()};
        harness.start();
        if (const QByteArray path = qgetenv("VENNARO_GOLDEN"); !path.isEmpty()) {
            golden.setFileName(QString::fromLocal8Bit(path));
            QVERIFY(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        record("start");

        for (int i = 0; i < actions; ++i) {
            act();
            record(QStringLiteral("%1: %2").arg(i).arg(lastAction));
            const QString where = QStringLiteral("action %1: %2").arg(i).arg(lastAction);
            if (h->page() == 0)
                checkBitratePage();
            else if (h->page() == 1)
                checkDiskSpacePage();
            // A failing check returns only from its own function, so the loop has to ask. Stopping
            // here keeps the first failure from being buried under later ones and adds the action
            // that led to it.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(where));
        }

        // What a close writes, a start reads back: a second round trip changes nothing.
        harness.bitrate().SaveSettingsCheck->setChecked(true);
        QVERIFY(harness.close());
        const auto first = keysOf(harness.readIni());
        if (golden.isOpen()) {
            QByteArray closed = "# closed\nini: " + harness.readIni().toPercentEncoding(" =[]/:.-") + "\n";
            golden.write(closed.replace(harness.dir.path().toUtf8(), "<dir>"));
        }
        // Reading the settings back may ask for the audio file again, so the dialog gets the file
        // the model had chosen and the state can be restored.
        const QString file = QFile::decodeName(QByteArray::fromStdString(harness.bitrate().model().chosenFile()));
        harness.prompts.answers = {file};
        harness.restart();
        QVERIFY(harness.close());
        const auto second = keysOf(harness.readIni());
        // Set again before this start and before the last close, so that neither depends on
        // whether the step before used up the answer.
        harness.prompts.answers = {file};
        harness.restart();
        harness.prompts.answers = {file};
        QVERIFY(harness.close());
        // The second save comes from values a start has already read and adjusted, so the third
        // must match it exactly. The first may still hold values that a start changes and is
        // compared less strictly below.
        QCOMPARE(keysOf(harness.readIni()), second);

        // Against the first save: values come back clamped into their boxes,
        // and the shared custom flag may turn the audio choice to custom MP3.
        const auto clampText = [](const std::string& text, int lo, int hi) {
            // Text that is not an integer passes through unchanged. A Custom Bitrate saved as
            // "500" is expected back as "448".
            const auto v = parseProfileInteger(text);
            return v ? std::to_string(std::clamp(*v, lo, hi)) : text;
        };
        const std::map<std::string, std::pair<int, int>> ranges = {
            {"Movie Length/Minutes", {1, 400}},    {"Movie Length/Seconds", {0, 59}},
            {"File Size/File Size", {1, 4096}},    {"Audio Options/Custom Bitrate", {8, 448}},
            {"Page 2 Settings/Minutes", {1, 400}}, {"Page 2 Settings/Seconds", {0, 59}},
            {"Page 2 Settings/Kbps", {0, 6000}},
        };
        // In these cases the loop skips the three audio keys that may change. Custom Bitrate and
        // Last Dir are still compared.
        const bool audioMayChange = first.at("Audio Options/Custom") == "1" ||
                                    first.at("Audio Options/Codec Index") == "1" ||
                                    first.at("Audio Options/Codec Index") == "4";
        for (const auto& [key, value] : first) {
            if (audioMayChange && (key == "Audio Options/Bitrate Index" || key == "Audio Options/Codec Index" ||
                                   key == "Audio Options/Custom"))
                continue;
            // Only without a custom size. With Custom Size at 1, a saved -1 must come back as -1.
            if (key == "Presets Index/Presets" && first.at("File Size/Custom Size") == "0" && value == "-1")
                continue;  // "no preset" reads back as the default preset
            // The keys must be spelled as keysOf() builds them. One that is not found in ranges
            // has to come back exactly as it was saved.
            const auto range = ranges.find(key);
            const std::string expected =
                range == ranges.end() ? value : clampText(value, range->second.first, range->second.second);
            QVERIFY2(second.at(key) == expected,
                     qPrintable(QString::fromStdString(key + ": " + value + " -> " + second.at(key))));
        }
    }
};

// The class is defined in a .cpp file, so the moc output is included below; without it the class's
// meta-object would be missing when linking.
QTEST_MAIN(RandomizedTest)
#include "tst_randomized.moc"

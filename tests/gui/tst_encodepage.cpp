// The Encode page through its controls, with stand-ins for ffmpeg and
// ffprobe on PATH (tests/gui/standin); realEncode uses the real ones.
#include <QAccessible>
#include <QClipboard>
#include <QDBusConnection>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "cli/run.h"
#include "core/encode/chunkstore.h"
#include "core/encode/targets.h"
#include "gui/pages/encodelabels.h"
#include "gui/app/look.h"
#include "gui/pages/encodepage.h"
#include "gui/pages/encoderunner.h"
#include "gui/pages/tracksdialog.h"
#include "gui/widgets/colours.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/scale.h"
#include "harness.h"

namespace {

constexpr int kWaitMillis = 30000;

// A label's text as read: the spaces that keep a figure with its unit are spaces.
QString shown(const QLabel* label)
{
    return label->text().replace(QChar(0x00a0), QLatin1Char(' '));
}

// A tooltip as text.
QString tipText(const QWidget* w)
{
    QTextDocument d;
    d.setHtml(w->toolTip());
    return d.toPlainText().remove(QChar(0x200b)).replace(QChar(0x2029), QLatin1Char('\n'));
}

// The stand-ins' switches, cleared for every test.
const char* const kStandInVariables[] = {
    "STANDIN_SIZES",      "STANDIN_STATE",    "STANDIN_DELAY",    "STANDIN_FAIL",    "STANDIN_LOG",
    "STANDIN_PROBE_FAIL", "STANDIN_NO_VIDEO", "STANDIN_NO_AUDIO", "STANDIN_MEASURE", "STANDIN_LOOK_DELAY",
    "STANDIN_TRACKS"};

// "Bits per pixel: 0.209" in a forecast, as a number; 0 without one.
double bitsPerPixelIn(const QString& text)
{
    static const QRegularExpression figure(QStringLiteral("Bits per pixel: (\\d+\\.\\d+)"));
    return figure.match(text).captured(1).toDouble();
}

// Answers the freedesktop file manager's ShowItems on the session bus.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;
    // Called in its own thread, so that the window's blocking call is answered.
    bool registerOnBus()
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
        return bus.registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
               bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                  QDBusConnection::ExportAllSlots);
    }

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }
};

struct EncodeFixture {
    EncodeFixture()
    {
        for (const char* name : kStandInVariables)
            qunsetenv(name);
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        qputenv("STANDIN_STATE", QFile::encodeName(h.dir.filePath("standin-state")));
        qputenv("STANDIN_LOG", QFile::encodeName(h.dir.filePath("standin-log")));
        films = h.dir.filePath("films");
        QDir().mkpath(films);
        source = films + "/holiday.mkv";
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(5'000'000))
            qFatal("no source");
    }

    EncodePage& enter()
    {
        h.start();
        h.clickSideBar("EncodeItem");
        return *h.form->encodePage;
    }

    // Chooses the source as the open-file dialog would, and waits for its facts.
    void choose(EncodePage& p, const QString& path)
    {
        h.prompts.answers << path;
        p.SourceButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!shown(p.SourceFacts).startsWith("Reading"), kWaitMillis);
    }

    void customTarget(EncodePage& p, double value, const QString& unit)
    {
        p.CustomTargetRadioButton->click();
        p.TargetUnitComboBox->setCurrentText(unit);
        p.TargetSizeEdit->setValue(value);
    }

    // Start, with the save dialog answered; waits for the encode to end.
    void run(EncodePage& p, const QString& output)
    {
        h.prompts.saveAnswers << output;
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
    }

    // An encode that takes its time (5 s a pass), running its first pass.
    EncodePage& startSlowEncode()
    {
        qputenv("STANDIN_SIZES", "9900000");
        qputenv("STANDIN_DELAY", "5");
        EncodePage& p = enter();
        choose(p, source);
        customTarget(p, 10, "MiB");  // a CD is more than the stand-in's film can use: one pass only
        h.prompts.saveAnswers << films + "/small.mkv";
        p.StartButton->click();
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(shown(p.ProgressLabel).startsWith("Pass 1 of 2"), kWaitMillis);
        }();
        return p;
    }

    // An 8-second moving clip with sound, films/clip.mkv, made by the real
    // ffmpeg in place of the stand-in's film.
    bool makeRealClip()
    {
        QProcess make;
        make.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=320x180:rate=25,noise=alls=20:allf=t,format=yuv420p", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-t", "8", "-c:v", "ffv1", "-c:a", "pcm_s16le",
                              films + "/clip.mkv"});
        if (!make.waitForStarted(10000)) {
            qWarning("ffmpeg is missing: install the Debian package ffmpeg");
            return false;
        }
        QFile::remove(source);
        return make.waitForFinished(60000) && make.exitCode() == 0;
    }

    // Every name in the output folder and in TMPDIR.
    QStringList leftovers() const
    {
        return QDir(films).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) +
               QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A film of the stand-ins' 640 x 360 whose picture shows bars, or fields, by its name.
    QString film(const QString& name) const
    {
        const QString path = films + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(5'000'000))
            qFatal("no film %s", qPrintable(path));
        return path;
    }

    // How many looks at the picture ffmpeg was started for, of films so named.
    int looks(const QString& name) const
    {
        QFile f(h.dir.filePath("standin-log"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QStringList runs = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        return static_cast<int>(runs.filter("cropdetect").filter(name).size());
    }

    // The passes ffmpeg ran, without the looks at the picture and for its
    // scenes before them, and the audio made once for chunks.
    QStringList ffmpegRuns() const
    {
        QStringList runs = allRuns();
        runs.removeIf([](const QString& run) {
            return run.contains(QLatin1String("cropdetect")) || isSceneLook(run) || run.contains(QLatin1String(" -vn "));
        });
        return runs;
    }

    // How many looks for the film's scenes, where a long film is cut into chunks.
    int sceneLooks() const
    {
        const QStringList runs = allRuns();
        return static_cast<int>(std::count_if(runs.begin(), runs.end(), isSceneLook));
    }

    static bool isSceneLook(const QString& run) { return run.contains(QLatin1String("select='gte(scene")); }

    QStringList allRuns() const
    {
        QFile f(h.dir.filePath("standin-log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }

    Harness h;
    QTemporaryDir tmp;
    QString films;
    QString source;
};

QString rectText(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The figure of "About 1234 kbps of video." in the status line; -1 when there is none.
int videoKbps(const EncodePage& p)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^About (\\d+) kbps of video")).match(shown(p.ProgressLabel));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Opens the Tracks dialog as a user does, from the keyboard, and waits for it.
TracksDialog* openTracks(EncodePage& p)
{
    p.TracksButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p.TracksButton, Qt::Key_Space);
    TracksDialog* dialog = nullptr;
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(dialog = qobject_cast<TracksDialog*>(QApplication::activeModalWidget()), kWaitMillis);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }();
    return dialog;
}

// Each row of the dialog's list: its text and whether it is ticked and can be.
struct TrackRowSeen {
    QString text;
    bool ticked;
    bool enabled;
    bool operator==(const TrackRowSeen&) const = default;
};

QList<TrackRowSeen> rowsOf(const TracksDialog* d)
{
    QList<TrackRowSeen> rows;
    for (int i = 0; i < d->TrackList->count(); ++i) {
        const QListWidgetItem* item = d->TrackList->item(i);
        rows << TrackRowSeen{item->text(), item->checkState() == Qt::Checked, (item->flags() & Qt::ItemIsEnabled) != 0};
    }
    return rows;
}

char* toString(const TrackRowSeen& r)
{
    return QTest::toString(QStringLiteral("{%1, %2, %3}").arg(r.text).arg(r.ticked).arg(r.enabled));
}

// Chunks kept beside the output by a run of this very encode that
// stopped, as the job keeps them: a chunk of each of `frames` (at 25 fps),
// every one measured, the first `made` of them made.
void keepChunksOfAStoppedRun(const vennaro::encode::Request& request, const QList<int>& frames, int made)
{
    using namespace vennaro::encode;
    const QFileInfo output(QString::fromStdString(request.output));
    const int folder = ::open(QFile::encodeName(output.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    const auto closed = qScopeGuard([folder] { ::close(folder); });
    auto opened = ChunkStore::open(folder, QFile::encodeName(output.fileName()).toStdString(), chunkKey(request));
    auto* store = std::get_if<std::unique_ptr<ChunkStore>>(&opened);
    QVERIFY(store);
    std::vector<Chunk> chunks;
    std::size_t first = 0;
    for (const int n : frames) {
        Chunk c;
        c.first = first;
        c.frames = static_cast<std::size_t>(n);
        c.start = static_cast<double>(first) / 25;
        c.seconds = n / 25.0;
        c.seek = first > 0 ? c.start - 0.02 : 0;
        chunks.push_back(c);
        first += c.frames;
    }
    QVERIFY((*store)->keepChunks(chunks));
    const auto write = [&](const std::string& name, const QByteArray& bytes) {
        QFile file(QString::fromStdString((*store)->path(name)));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // x264's statistics of the measure, a line for each picture, which the chunk's second pass reads.
        QByteArray stats = "#options: 640x360\n";
        for (std::size_t k = 0; k < chunks[i].frames; ++k)
            stats += QByteArray("in:") + QByteArray::number(qulonglong(k)) + " out:" +
                     QByteArray::number(qulonglong(k)) + " type:P dur:2 q:20.00 tex:1000 mv:100 misc:100 ;\n";
        QVERIFY((*store)->keepNeed(i, 200000) && write(ChunkStore::measureName(i) + "-0.log", stats) &&
                write(ChunkStore::measureName(i) + "-0.log.mbtree", QByteArray(100, 'v')));
        if (static_cast<int>(i) < made) {
            std::string reason;
            QVERIFY(write(ChunkStore::partName(i), QByteArray(100000, 'v')));
            QVERIFY2((*store)->keepMade(i, 100000, &reason), reason.c_str());
        }
    }
}

// What a screen reader finds in a window: every name, description and
// value of it and what it holds, one a line.
QStringList readAloud(QWidget* window)
{
    QStringList read;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        if (!a || a->state().invisible)
            return;
        for (const auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
            if (!a->text(t).isEmpty())
                read << a->text(t);
        for (int i = 0; i < a->childCount(); ++i)
            walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return read;
}

// How many chunks of a film run at once here, left to the job.
int chunksAtOnce()
{
    return vennaro::encode::defaultJobs(vennaro::encode::VideoCodec::X264,
                                        static_cast<int>(std::thread::hardware_concurrency()));
}

double contrast(QLabel* label)
{
    return colours::contrastRatio(label->palette().color(QPalette::WindowText),
                                  label->window()->palette().color(QPalette::Window));
}

}  // namespace

class EncodePageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program's own fonts: the page's boxes are measured for them.
        applyLook(*qApp);
        if (qEnvironmentVariableIsSet("VENNARO_REAL_ENCODE"))
            return;
        qputenv("PATH", QByteArray(VENNARO_STANDIN_DIR) + ':' + qgetenv("PATH"));
    }

    void sideBarOpensThePageAfterDiskSpace()
    {
        Harness h;
        h.start();
        h.clickSideBar("DiskSpaceItem");
        h.activate();
        QTest::keyClick(h.form.get(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(h.page(), 2);
        QCOMPARE(h.form->Notebook1->currentWidget(), h.form->encodePage);
        QCOMPARE(h.form->encodePage->accessibleName(), QStringLiteral("Encode"));
        // Made on entering, and on screen.
        for (QWidget* w :
             std::initializer_list<QWidget*>{h.form->encodePage->SourceEdit, h.form->encodePage->StartButton,
                                             h.form->encodePage->EncodeResultLabel})
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        QCOMPARE(h.form->encodePage->StartButton->geometry(),
                 QRect(scale::px(48), scale::px(22), scale::px(80), scale::px(25)));
    }

    void chosenSourceShowsItsFactsOrWhyNot()
    {
        EncodeFixture f;
        EncodePage& p = f.enter();
        QVERIFY(!p.StartButton->isEnabled());
        QVERIFY(!p.CancelButton->isEnabled());

        f.choose(p, f.source);
        QCOMPARE(p.SourceEdit->text(), f.source);
        QCOMPARE(shown(p.SourceFacts), QStringLiteral("Length: 1:00\nPicture: 640 x 360, 25 fps\n"
                                                      "Audio: aac, 2 channels, English\nSize: 4.76 MiB"));
        QCOMPARE(p.SourceFacts->accessibleName(), shown(p.SourceFacts));
        QVERIFY(p.StartButton->isEnabled());

        // Typed: read after a pause, or on leaving the field.
        struct Case {
            const char* what;
            QString path;
            const char* env;
            QString expected;
        } cases[] = {
            {"missing", f.films + "/nothing.mkv", nullptr, "There is no such file."},
            {"folder", f.films, nullptr, "That is a folder; choose a video file."},
            {"unreadable", f.source, "STANDIN_PROBE_FAIL", "holiday.mkv: Invalid data found when processing input."},
            {"no picture", f.source, "STANDIN_NO_VIDEO", "It cannot be encoded: it has no video stream."},
        };
        for (const Case& c : cases) {
            if (c.env)
                qputenv(c.env, "1");
            p.SourceEdit->clear();
            p.SourceEditChange();
            QTest::keyClicks(p.SourceEdit, c.path);
            QTRY_VERIFY2_WITH_TIMEOUT(shown(p.SourceFacts).endsWith(c.expected),
                                      qPrintable(QString(c.what) + ": " + shown(p.SourceFacts)), kWaitMillis);
            QVERIFY2(!p.StartButton->isEnabled(), c.what);
            QVERIFY2(contrast(p.SourceFacts) >= colours::kNormalText, c.what);
            if (c.env)
                qunsetenv(c.env);
        }
    }

    void droppedFileIsChosen()
    {
        EncodeFixture f;
        EncodePage& p = f.enter();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(f.source)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&p, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&p, &drop);
        QCOMPARE(p.SourceEdit->text(), f.source);
        QTRY_VERIFY_WITH_TIMEOUT(p.StartButton->isEnabled(), kWaitMillis);
    }

    // An over-target try is corrected; the file that fits is the output,
    // and nothing else is left.
    void overTargetTryIsCorrectedAndTheFitKept()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "10500000 9900000");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        QCOMPARE(p.targetBytes(), 10'000'000u);

        f.run(p, f.films + "/small.mkv");
        QCOMPARE(f.h.prompts.saveRequests.size(), 1);
        QCOMPARE(f.h.prompts.saveRequests[0].initialPath, f.films + "/holiday (fits 10MB).mkv");
        QCOMPARE(shown(p.EncodeResultLabel), QStringLiteral("Fits: 9.90 MB of 10.00 MB \u2014 3 passes, 1 correction"));
        QVERIFY(shown(p.BitsPerPixelLabel).startsWith("Bits per pixel: "));
        QCOMPARE(shown(p.OutputLabel), "Saved as " + f.films + "/small.mkv");
        QCOMPARE(p.EncodeProgressBar->value(), p.EncodeProgressBar->maximum());
        QVERIFY(contrast(p.EncodeResultLabel) >= colours::kNormalText);
        QCOMPARE(QFileInfo(f.films + "/small.mkv").size(), 9'900'000);
        QCOMPARE(f.leftovers(), (QStringList{"holiday.mkv", "small.mkv"}));
        // One first pass, two second passes: the statistics were kept.
        const QStringList runs = f.ffmpegRuns();
        QCOMPARE(runs.size(), 3);
        QVERIFY(runs[0].contains("-pass 1") && runs[1].contains("-pass 2") && runs[2].contains("-pass 2"));
        QVERIFY(runs[0].contains("libx264"));
        QVERIFY(p.StartButton->isEnabled());
        QCOMPARE(f.h.form->pageReport().split('\n').first(), shown(p.EncodeResultLabel));
        // The file, in the file manager or as a path to paste.
        QVERIFY(p.ShowInFolderButton->isVisible() && p.CopyPathButton->isVisible());
        p.ShowInFolderButton->click();
        const QStringList made = {f.films + "/small.mkv"};
        QCOMPARE(f.h.prompts.shownInFolder, QList<QStringList>{made});
        p.CopyPathButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), f.films + "/small.mkv");
        // Gone with the result.
        p.AudioKbpsEdit->setValue(96);
        QVERIFY(!p.ShowInFolderButton->isVisible() && !p.CopyPathButton->isVisible());
    }

    // The real call: the freedesktop file manager on the session bus is
    // asked to show the file (run under dbus-run-session; a stand-in
    // file manager answers on the bus from its own thread).
    void realShowInFolderAsksTheFileManager()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus (dbus-run-session)");
        QThread thread;
        auto fileManager = std::make_unique<FileManagerStandIn>();
        fileManager->moveToThread(&thread);
        thread.start();
        bool registered = false;
        QMetaObject::invokeMethod(fileManager.get(), &FileManagerStandIn::registerOnBus, Qt::BlockingQueuedConnection,
                                  &registered);
        QVERIFY(registered);
        const QString file = QDir::temp().filePath("a film, with blanks & #.mkv");
        QVERIFY(showItemsOverDBus({file}));
        thread.quit();
        thread.wait();
        QCOMPARE(fileManager->shown, QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
        QVERIFY(fileManager->shown.front().contains("%23"));
    }

    void progressShowsPassPercentAndTimeLeft()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        qputenv("STANDIN_DELAY", "1");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        f.h.prompts.saveAnswers << f.films + "/small.mkv";
        p.StartButton->click();
        QVERIFY(p.encoding());
        QVERIFY(!p.StartButton->isEnabled() && p.CancelButton->isEnabled());
        QVERIFY(!p.SourceEdit->isEnabled() && !p.SourceButton->isEnabled() && !p.TargetGroup->isEnabled() &&
                !p.OutputGroup->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.ProgressLabel).startsWith("Pass 1 of 2: 25 %, 2.5x"), kWaitMillis);
        // The bar and the second line are the whole encode: a quarter of the first of two passes.
        QCOMPARE(p.EncodeProgressBar->value(), 125);
        QVERIFY2(shown(p.ProgressLabel).contains("\nIn all: 12 %, 0:42 left"), qPrintable(shown(p.ProgressLabel)));
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.ProgressLabel).startsWith("Pass 2 of 2: "), kWaitMillis);
        QVERIFY(shown(p.ProgressLabel).contains(" left"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY(shown(p.EncodeResultLabel).startsWith("Fits: "));
    }

    void cancelStopsAndLeavesNothing()
    {
        EncodeFixture f;
        EncodePage& p = f.startSlowEncode();
        QVERIFY(shown(p.ProgressLabel).startsWith("Pass 1 of 2"));
        QElapsedTimer clock;
        clock.start();
        p.CancelButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY2(clock.elapsed() < 4000, "ffmpeg did not stop when asked");
        QCOMPARE(shown(p.EncodeResultLabel), QStringLiteral("Stopped; no file was written"));
        QCOMPARE(f.leftovers(), QStringList{"holiday.mkv"});
        QVERIFY(p.StartButton->isEnabled());
    }

    void failureAndMissedTargetWriteNoFile()
    {
        struct Case {
            const char* what;
            const char* variable;
            const char* value;
            QString result;
            QString detail;
        } cases[] = {
            {"ffmpeg fails", "STANDIN_FAIL", "1", "Failed; no file was written",
             "ffmpeg failed (exit status 1):\nError while opening encoder for output stream #0:0\nConversion failed!"},
            {"a long complaint", "STANDIN_FAIL", "long", "Failed; no file was written",
             "ffmpeg failed (exit status 1):\n[libx264 @ 0x55d0c0a0] line 4 of"},
            {"every try over", "STANDIN_SIZES", "10500000", "Does not fit: 10.50 MB of 10.00 MB at best", "No try"},
        };
        for (const Case& c : cases) {
            EncodeFixture f;
            qputenv("STANDIN_SIZES", "9900000");
            qputenv(c.variable, c.value);
            EncodePage& p = f.enter();
            f.choose(p, f.source);
            f.customTarget(p, 10, "MB");
            f.run(p, f.films + "/small.mkv");
            QVERIFY2(shown(p.EncodeResultLabel).startsWith(c.result), qPrintable(shown(p.EncodeResultLabel)));
            // The reason where the output's name would be, whole for screen readers and Ctrl+C.
            const QString why = p.OutputLabel->property("wholeText").toString();
            QVERIFY2(why.startsWith(c.detail), qPrintable(why));
            QCOMPARE(p.OutputLabel->accessibleName(), why);
            QVERIFY(f.h.form->pageReport().contains(why));
            for (QLabel* l : {p.EncodeResultLabel, p.OutputLabel}) {
                QVERIFY2(contrast(l) >= colours::kNormalText, c.what);
                // Shown whole or cut with the rest in its tooltip; nothing lost at the bottom of its box.
                QVERIFY2(l->heightForWidth(l->width()) <= l->height(), qPrintable(l->objectName() + ": " + shown(l)));
                QVERIFY(shown(l) == l->property("wholeText").toString() ||
                        tipText(l) == l->property("wholeText").toString());
            }
            QCOMPARE(f.leftovers(), QStringList{"holiday.mkv"});
        }
    }

    // The name's extension picks the container; no extension gets the chosen one's.
    void saveDialogNameDecidesTheContainer()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        p.AudioKbpsEdit->setValue(448);
        f.run(p, f.films + "/old.avi");
        QCOMPARE(p.ContainerComboBox->currentText(), QStringLiteral("AVI"));
        QCOMPARE(p.AudioKbpsEdit->value(), 320);  // MP3's largest
        QVERIFY(f.ffmpegRuns().last().contains("-vtag DIVX"));
        QVERIFY(QFileInfo::exists(f.films + "/old.avi"));

        f.run(p, f.films + "/plain");
        QVERIFY(QFileInfo::exists(f.films + "/plain.avi"));

        // An existing name the dialog did not ask about is asked about here.
        f.h.prompts.questionAnswers << false;
        f.h.prompts.saveAnswers << f.films + "/plain";
        p.StartButton->click();
        QTRY_COMPARE(f.h.prompts.questions.size(), 1);
        QVERIFY(f.h.prompts.questions[0].contains("already exists"));
        QVERIFY(!p.encoding());
    }

    void choicesAreRememberedInTheirOwnSection()
    {
        EncodeFixture f;
        f.h.writeIni("[Settings]\nMinutes=100\n[Targets]\ndiscord=10MiB\nbroken=lots\n");
        EncodePage& p = f.enter();
        const int discord = p.TargetComboBox->findText("discord (10.00 MiB)");
        QVERIFY(discord >= 0);
        QCOMPARE(p.TargetComboBox->findText("broken", Qt::MatchStartsWith), -1);
        choose(p.TargetComboBox, discord);
        QCOMPARE(p.targetBytes(), 10'485'760u);
        choose(p.ContainerComboBox, 1);
        choose(p.AudioModeComboBox, 1);
        QVERIFY(!p.AudioKbpsEdit->isEnabled());
        QVERIFY(f.h.close());
        const QByteArray ini = f.h.readIni();
        QVERIFY(ini.contains("[Settings]\nMinutes=100\n"));
        QVERIFY(ini.contains("[Targets]\ndiscord=10MiB\nbroken=lots\n"));
        QVERIFY2(ini.contains(
                     "[Encode]\nTarget=discord\nContainer=mp4\nVideoCodec=x264\nHeight=0\nAudio=copy\nAudioKbps=128\n"),
                 ini.constData());

        EncodePage& again = *f.h.restart().encodePage;
        f.h.clickSideBar("EncodeItem");
        QCOMPARE(again.TargetComboBox->currentText(), QStringLiteral("discord (10.00 MiB)"));
        QCOMPARE(again.ContainerComboBox->currentText(), QStringLiteral("MP4"));
        QCOMPARE(again.AudioModeComboBox->currentIndex(), 1);

        // A custom size comes back in the unit it was written in.
        f.customTarget(again, 4.7, "GB");
        QVERIFY(f.h.close());
        QVERIFY(f.h.readIni().contains("Target=4.7GB\n"));
        EncodePage& third = *f.h.restart().encodePage;
        f.h.clickSideBar("EncodeItem");
        QVERIFY(third.CustomTargetRadioButton->isChecked());
        QCOMPARE(third.TargetUnitComboBox->currentText(), QStringLiteral("GB"));
        QCOMPARE(third.targetBytes(), 4'700'000'000u);
    }

    // The page is made when first opened; a run that never opens it keeps its choices.
    void choicesOfAPageNeverOpenedStayAsTheyWere()
    {
        EncodeFixture f;
        const QByteArray section = "[Encode]\nTarget=dvd9\nContainer=avi\nAudio=none\nAudioKbps=96\n"
                                   "OutputFolder=/films/out\nSourceFolder=/films\n";
        f.h.writeIni(section);
        f.h.start();
        QVERIFY(f.h.form->encodePage->findChildren<QWidget*>().isEmpty());
        QVERIFY(f.h.close());
        QVERIFY2(f.h.readIni().contains(section), f.h.readIni().constData());
        EncodePage& p = *f.h.restart().encodePage;
        f.h.clickSideBar("EncodeItem");
        QCOMPARE(p.targetBytes(), 8'543'666'176u);
        QCOMPARE(p.ContainerComboBox->currentText(), QStringLiteral("AVI"));
        QCOMPARE(p.AudioKbpsEdit->value(), 96);
        QVERIFY(!p.AudioKbpsEdit->isEnabled());
    }

    // Until a target is chosen, the page starts from the Bitrate page's.
    void bitratePageTargetLeadsUntilOneIsChosen()
    {
        EncodeFixture f;
        EncodePage& p = f.enter();
        QCOMPARE(p.TargetComboBox->currentText(), QStringLiteral("cd650 (650.00 MiB)"));
        f.h.clickSideBar("BitrateItem");
        f.h.bitrate().CustomMBEdit->setText("1400");
        f.h.bitrate().RadioButton2->click();
        f.h.clickSideBar("EncodeItem");
        QVERIFY(p.CustomTargetRadioButton->isChecked());
        QCOMPARE(p.targetBytes(), 1400ull * 1024 * 1024);
        // Not remembered: it was never the user's choice here.
        QVERIFY(f.h.close());
        QVERIFY(!f.h.readIni().contains("Target=1400"));

        EncodePage& again = *f.h.restart().encodePage;
        f.h.clickSideBar("EncodeItem");
        choose(again.TargetComboBox, again.TargetComboBox->findText("dvd9", Qt::MatchStartsWith));
        f.h.clickSideBar("BitrateItem");
        f.h.clickSideBar("EncodeItem");
        QCOMPARE(again.targetBytes(), 8'543'666'176u);
    }

    // The Bitrate page's "2x700MB" is two CDs here too, never one 1400 MiB file.
    void aPresetOfTwoCdsIsTwoParts()
    {
        EncodeFixture f;
        f.h.start();
        BitratePage& b = f.h.bitrate();
        b.RadioButton1->click();
        const int twoCds = b.PresetsComboBox->findText("2x700MB");
        QVERIFY(twoCds >= 0);
        b.PresetsComboBox->setCurrentIndex(twoCds);
        emit b.PresetsComboBox->activated(twoCds);
        f.h.clickSideBar("EncodeItem");
        EncodePage& p = *f.h.form->encodePage;
        QCOMPARE(p.TargetComboBox->currentText(), QStringLiteral("2 \u00d7 cd700 (700.00 MiB each)"));
        QVERIFY(!p.CustomTargetRadioButton->isChecked());
        QCOMPARE(p.targetBytes(), 2ull * 700 * 1024 * 1024);
        f.choose(p, f.source);
        QVERIFY2(shown(p.ProgressLabel).contains("2 parts"), qPrintable(shown(p.ProgressLabel)));
        // The save dialog offers the first part's name.
        f.h.prompts.saveAnswers << QString();
        p.StartButton->click();
        QTRY_COMPARE(f.h.prompts.saveRequests.size(), 1);
        QCOMPARE(f.h.prompts.saveRequests[0].initialPath, f.films + "/holiday (fits 2xcd700).mkv");
        // While it runs, the status names the files really written: the parts.
        qputenv("STANDIN_DELAY", "1");
        f.h.prompts.saveAnswers << f.films + "/trip.mkv";
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(p.encoding() && !f.h.prompts.saveAnswers.size(), kWaitMillis);
        QTRY_COMPARE_WITH_TIMEOUT(shown(p.OutputLabel), "Writing " + f.films + "/trip.cd1.mkv\ntrip.cd2.mkv",
                                  kWaitMillis);
        p.CancelButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
    }

    // Several films: a list to add to and take from, the plan shown before
    // anything is encoded, one file each in the chosen folder.
    void severalFilmsShareTheTarget()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        EncodePage& p = f.enter();
        QStringList films;
        for (const char* name : {"one.mkv", "two.mkv", "three.avi"}) {
            films << f.films + "/" + name;
            QFile file(films.back());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1000));
        }
        f.h.prompts.filesAnswers << QStringList{films[0], films[1]};
        p.SourceButton->click();
        QVERIFY(p.FilmList->isVisible() && !p.SourceFacts->isVisible());
        QCOMPARE(p.FilmList->count(), 2);
        QCOMPARE(p.SourceEdit->text(), QStringLiteral("2 films"));
        QCOMPARE(p.FilmList->accessibleName(), QStringLiteral("Films"));
        // The same film again is refused; another is added.
        f.h.prompts.filesAnswers << QStringList{films[1], films[2]};
        p.SourceButton->click();
        QCOMPARE(f.h.prompts.warnings, QStringList{films[1] + " is in the list already."});
        QCOMPARE(p.films(), films);
        // Delete takes the chosen film out; down to one, the page is a single film's again.
        p.FilmList->setFocus();
        p.FilmList->setCurrentRow(1);
        QTest::keyClick(p.FilmList, Qt::Key_Delete);
        QCOMPARE(p.films(), (QStringList{films[0], films[2]}));
        QTest::keyClick(p.FilmList, Qt::Key_Delete);
        QVERIFY(!p.FilmList->isVisible() && p.films().isEmpty());
        QCOMPARE(p.SourceEdit->text(), films[0]);
        f.h.prompts.filesAnswers << QStringList{films[1], films[2]};
        p.SourceButton->click();
        QCOMPARE(p.films(), films);

        f.customTarget(p, 30, "MB");
        QVERIFY(shown(p.ProgressLabel).startsWith("3 films share 30.00 MB by what each needs"));
        const QString out = f.h.dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        f.h.prompts.folderAnswers << out;
        f.h.prompts.questionAnswers << true;  // the plan
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(p.encoding(), kWaitMillis);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QCOMPARE(f.h.prompts.questions.size(), 1);
        QVERIFY2(f.h.prompts.questions[0].startsWith("The plan: each film's share of 30.00 MB.\n\none.mkv: "),
                 qPrintable(f.h.prompts.questions[0]));
        QCOMPARE(f.h.prompts.confirmations, QStringList{f.h.prompts.questions[0]});  // Return encodes
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: 3 of 3 films"), qPrintable(shown(p.EncodeResultLabel)));
        QCOMPARE(p.OutputLabel->accessibleName(), "Saved in " + out);
        p.ShowInFolderButton->click();
        const QStringList made = {out + "/one.mkv", out + "/two.mkv", out + "/three.mkv"};
        QCOMPARE(f.h.prompts.shownInFolder, QList<QStringList>{made});
        p.CopyPathButton->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), out);
        for (const char* name : {"one.mkv", "two.mkv", "three.mkv"})
            QCOMPARE(QFileInfo(out + "/" + name).size(), 9'900'000);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(p.FilmList->item(i)->text().endsWith(", fits"), qPrintable(p.FilmList->item(i)->text()));
        // A screen reader reads the list and each film's end in it.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(p.FilmList);
        QVERIFY(list && list->role() == QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Films"));
        QCOMPARE(list->childCount(), 3);
        QVERIFY(list->child(2)->text(QAccessible::Name).startsWith("three.avi \u2014 ") &&
                list->child(2)->text(QAccessible::Name).endsWith(", fits"));
        // Each film's first pass was its measure: three measures, three second passes.
        QCOMPARE(f.ffmpegRuns().filter(" -an -f matroska ").size(), 3);
        QCOMPARE(f.ffmpegRuns().filter("-pass 2").size(), 3);
        QCOMPARE(f.ffmpegRuns().filter("-pass 1").filter("-b:v").size(), 0);

        // A film that cannot be read is left out only when the user agrees.
        const QString broken = f.films + "/broken.mkv";
        QFile(films[0]).copy(broken);
        f.h.prompts.filesAnswers << QStringList{broken};
        p.SourceButton->click();
        f.h.prompts.folderAnswers << out << out;
        f.h.prompts.questionAnswers << true << false;  // replace what is there; not leaving it out
        p.StartButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.h.prompts.questions.size(), 3, kWaitMillis);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY2(f.h.prompts.questions[2].startsWith("'" + broken + "' cannot be read as a film") &&
                     f.h.prompts.questions[2].endsWith("Leave it out and encode the other films?"),
                 qPrintable(f.h.prompts.questions[2]));
        QVERIFY2(p.EncodeResultLabel->property("wholeText")
                     .toString()
                     .startsWith("'" + broken + "' cannot be read as a film"),
                 qPrintable(p.EncodeResultLabel->property("wholeText").toString()));
        f.h.prompts.questionAnswers << true << true << true;  // replace; leave it out; the plan
        p.StartButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.h.prompts.questions.size(), 6, kWaitMillis);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: 3 of 3 films"), qPrintable(shown(p.EncodeResultLabel)));
        QCOMPARE(p.FilmList->item(3)->text(), QStringLiteral("broken.mkv \u2014 left out"));
        QVERIFY(!QFileInfo::exists(out + "/broken.mkv"));
        p.FilmList->setFocus();
        p.FilmList->setCurrentRow(3);
        QTest::keyClick(p.FilmList, Qt::Key_Delete);
        QCOMPARE(p.films(), films);

        // Declining the plan makes nothing.
        for (const char* name : {"one.mkv", "two.mkv", "three.mkv"})
            QFile::remove(out + "/" + name);
        f.h.prompts.folderAnswers << out;
        f.h.prompts.questionAnswers << false;
        p.StartButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.h.prompts.questions.size(), 7, kWaitMillis);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
        // Only the plan goes on with Return; replacing files and leaving a film out ask with No first.
        QCOMPARE(f.h.prompts.confirmations.size(), 3);
        QVERIFY(f.h.prompts.confirmations.filter("The plan: ").size() == 3);
    }

    // The real plan question, as a user answers it after waiting for the
    // measuring: Escape makes nothing, Return encodes by the plan.
    void theRealPlanQuestionEncodesOnReturn()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        EncodePage& p = f.enter();
        const QString out = f.h.dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        QStringList films;
        for (const char* name : {"one.mkv", "two.mkv"}) {
            films << f.films + "/" + name;
            QFile file(films.back());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1000));
        }
        f.h.prompts.filesAnswers << films;
        p.SourceButton->click();
        f.customTarget(p, 20, "MB");
        f.h.activate();
        f.h.prompts.realBoxes = true;
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            const bool encodes = key == Qt::Key_Return;
            BoxAnswerer answerer({}, key);
            f.h.prompts.folderAnswers << out;
            p.StartButton->click();
            QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 1, kWaitMillis);
            QVERIFY2(answerer.texts[0].startsWith("The plan: "), qPrintable(answerer.texts[0]));
            QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
            QCOMPARE(QDir(out).entryList(QDir::Files), (encodes ? QStringList{"one.mkv", "two.mkv"} : QStringList()));
            if (encodes)
                QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: 2 of 2 films"),
                         qPrintable(shown(p.EncodeResultLabel)));
        }
        QCOMPARE(f.h.prompts.warnings, QStringList());
    }

    // The list of films shows whole rows at every desktop font size (as
    // the window scales for it), also when a line is too long for it.
    void theFilmListShowsWholeRows_data()
    {
        QTest::addColumn<double>("factor");
        QTest::newRow("9 pt") << 1.0;
        QTest::newRow("11 pt") << 1.25;
        QTest::newRow("14 pt") << 1.625;
        QTest::newRow("18 pt") << 2.0;
    }
    void theFilmListShowsWholeRows()
    {
        QFETCH(double, factor);
        const QFont before = QApplication::font();
        QFont font = before;
        scale::setFactor(factor);
        font.setPixelSize(scale::px(11));
        QApplication::setFont(font);
        const auto restored = qScopeGuard([&] {
            scale::setFactor(1.0);
            QApplication::setFont(before);
        });
        EncodeFixture f;
        EncodePage& p = f.enter();
        QStringList films;
        for (const char* name :
             {"one.mkv", "two.mkv", "A long holiday film from the summer of 2026 (the whole day).mkv", "four.mkv",
              "five.mkv", "six.mkv", "seven.mkv"}) {
            films << f.films + "/" + name;
            QFile file(films.back());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1000));
        }
        f.h.prompts.filesAnswers << films;
        p.SourceButton->click();
        QListWidget* list = p.FilmList;
        QVERIFY(list->isVisible());
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        const int row = list->visualItemRect(list->item(0)).height();
        const int shown = list->viewport()->height();
        QVERIFY2(row > 0 && shown % row == 0, qPrintable(QStringLiteral("%1 px for rows of %2").arg(shown).arg(row)));
        QVERIFY2(shown / row >= 4, qPrintable(QString::number(shown / row)));
        // Inside its group, in the room the film's facts and its tracks' line take otherwise.
        QVERIFY(p.SourceGroup->contentsRect().contains(list->geometry()));
        QVERIFY(list->geometry().bottom() <= p.TracksLabel->geometry().bottom());
        QVERIFY(!p.TracksLabel->isVisible());
    }

    // Cancel in the middle of a set: the films made stay, nothing of the one in work.
    // The window and vennaro-calc run a set through one runner: the same
    // three films - the first without sound - get the same names and
    // shares from both, and every film with sound keeps it.
    void bothFrontEndsRunASetAlike()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "2000000");
        EncodePage& p = f.enter();
        QStringList films;
        std::vector<std::string> args = {"encode"};
        for (const char* name : {"silent.mkv", "one.mkv", "two.mkv"}) {
            films << f.films + "/" + name;
            QFile file(films.back());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1000));
            args.push_back(films.back().toStdString());
        }
        f.h.prompts.filesAnswers << films;
        p.SourceButton->click();
        QCOMPARE(p.films(), films);
        // The first film's silence does not silence the set.
        QVERIFY(p.AudioModeComboBox->isEnabled());
        QCOMPARE(p.AudioModeComboBox->currentIndex(), 0);
        f.customTarget(p, 12, "MB");
        const QString out = f.h.dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        f.h.prompts.folderAnswers << out;
        f.h.prompts.questionAnswers << true;  // the plan
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(p.encoding(), kWaitMillis);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: 3 of 3 films"), qPrintable(shown(p.EncodeResultLabel)));
        const QStringList window = f.ffmpegRuns().filter(" -pass 2 ");
        const QStringList planned = f.h.prompts.questions.front().split('\n').mid(2, 3);

        // The same set from the command line, into a folder of its own.
        QFile::remove(f.h.dir.filePath("standin-log"));
        QFile::remove(f.h.dir.filePath("standin-state"));
        const QString cliOut = f.h.dir.filePath("cli-out");
        args.insert(args.end(), {"--target", "12MB", "--output-dir", cliOut.toStdString(), "--json"});
        std::ostringstream stdOut, stdErr;
        QCOMPARE(vennaro::cli::run(args, stdOut, stdErr), 0);
        const QStringList cli = f.ffmpegRuns().filter(" -pass 2 ");
        QCOMPARE(QDir(cliOut).entryList(QDir::Files), QDir(out).entryList(QDir::Files));
        QCOMPARE(QDir(out).entryList(QDir::Files), (QStringList{"one.mkv", "silent.mkv", "two.mkv"}));
        // Shares: the window's plan lines are the command line's bytes.
        const QJsonObject set = QJsonDocument::fromJson(QByteArray::fromStdString(stdOut.str())).object();
        const QJsonArray cliFilms = set["films"].toArray();
        QCOMPARE(cliFilms.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject film = cliFilms[i].toObject();
            const QString name = QFileInfo(film["source"].toString()).fileName();
            const auto bytes = static_cast<std::uint64_t>(film["share_bytes"].toDouble());
            QVERIFY2(planned[i].startsWith(
                         name + ": " + QString::fromStdString(vennaro::encode::sizeTextLike(bytes, 12000000)) + " ("),
                     qPrintable(planned[i] + " / " + name + " " + QString::number(bytes)));
        }
        // Sound: in every film that has it, from both; none in the silent one.
        for (const QStringList& runs : {window, cli}) {
            for (const char* name : {"silent.mkv", "one.mkv", "two.mkv"})
                QVERIFY2(!runs.filter(name).isEmpty(), name);
            for (const QString& run : runs) {
                QCOMPARE(run.contains(" -an "), run.contains("silent.mkv"));
                QCOMPARE(run.contains(" -b:a 128k "), !run.contains("silent.mkv"));
            }
        }
    }

    void cancellingASetKeepsTheFilmsMade()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        qputenv("STANDIN_DELAY", "1");
        EncodePage& p = f.enter();
        const QString out = f.h.dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        QStringList films;
        for (const char* name : {"one.mkv", "two.mkv"}) {
            films << f.films + "/" + name;
            QFile file(films.back());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1000));
        }
        f.h.prompts.filesAnswers << films;
        p.SourceButton->click();
        f.customTarget(p, 20, "MB");
        f.h.prompts.folderAnswers << out;
        f.h.prompts.questionAnswers << true;
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.ProgressLabel).startsWith("Film 2 of 2, two.mkv"), 60000);
        QVERIFY(p.EncodeProgressBar->value() > p.EncodeProgressBar->maximum() / 2);
        // The plan stays readable while the films are made: the list is not greyed.
        {
            QVERIFY(p.FilmList->isEnabled() && p.FilmList->isVisible());
            const QColor base = p.FilmList->palette().color(QPalette::Base);
            const QImage drawn =
                p.FilmList->viewport()->grab(p.FilmList->visualItemRect(p.FilmList->item(1))).toImage();
            double most = 1;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    most = std::max(most, colours::contrastRatio(drawn.pixelColor(x, y), base));
            QVERIFY2(most >= colours::kNormalText, qPrintable(QString::number(most)));
            // Nothing is taken out of it meanwhile.
            p.FilmList->setCurrentRow(0);
            QTest::keyClick(p.FilmList, Qt::Key_Delete);
            QCOMPARE(p.films().size(), 2);
        }
        p.CancelButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Stopped: 1 of 2 films made"),
                 qPrintable(shown(p.EncodeResultLabel)));
        // The film stopped says it was not made, not its planned share.
        QVERIFY2(p.FilmList->item(1)->text() == QStringLiteral("two.mkv \u2014 not made"),
                 qPrintable(p.FilmList->item(1)->text()));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"one.mkv"});
        QCOMPARE(QDir(f.tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(p.StartButton->isEnabled());
    }

    void closingDuringAnEncodeAsksFirst()
    {
        EncodeFixture f;
        EncodePage& p = f.startSlowEncode();
        QVERIFY(shown(p.ProgressLabel).startsWith("Pass 1 of 2"));

        f.h.prompts.questionAnswers << false << true;
        QVERIFY(!f.h.close());
        QCOMPARE(f.h.prompts.questions.size(), 1);
        QVERIFY(p.encoding());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(f.h.close());
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(f.leftovers(), QStringList{"holiday.mkv"});
        QVERIFY(f.h.readIni().contains("[Encode]"));
    }

    // The real question box: Return takes its default, No, and the encode goes on.
    void theRealCloseQuestionDefaultsToKeepEncoding()
    {
        EncodeFixture f;
        EncodePage& p = f.startSlowEncode();
        QVERIFY(shown(p.ProgressLabel).startsWith("Pass 1 of 2"));
        f.h.activate();
        f.h.prompts.realBoxes = true;
        BoxAnswerer answerer;
        QVERIFY(!f.h.close());
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts[0].startsWith("An encode is running."));
        QVERIFY(p.encoding());
        QVERIFY(f.h.form->isVisible());
        f.h.prompts.realBoxes = false;
        f.h.prompts.questionAnswers << true;
        QVERIFY(f.h.close());
        QCOMPARE(f.leftovers(), QStringList{"holiday.mkv"});
    }

    // A run of this very encode that stopped kept its chunks beside the
    // output: Start asks, in a real box, whether to resume, Yes first. Yes
    // makes only the chunk missing, No drops them and starts afresh, and
    // Escape starts nothing and keeps them.
    void aStoppedEncodeResumesOnlyWhenTheUserSaysSo_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return: resume") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Alt+N: start afresh") << int(Qt::Key_N) << int(Qt::AltModifier);
        QTest::newRow("Escape: neither") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    }
    void aStoppedEncodeResumesOnlyWhenTheUserSaysSo()
    {
        using namespace vennaro::encode;
        QFETCH(int, key);
        QFETCH(int, modifiers);
        if (chunksAtOnce() < 2)
            QSKIP("one core: no film is made in chunks");
        EncodeFixture f;
        // Resumed: the chunk missing, then the film joined; afresh: the film's second pass.
        qputenv("STANDIN_SIZES", key == Qt::Key_Return ? "4000000 9900000" : "9900000");
        EncodePage& p = f.enter();
        f.choose(p, f.source);  // 60 s of H.264: long enough for chunks
        f.customTarget(p, 10, "MB");
        const QString out = f.films + "/out.mkv";
        const Request request = p.model().request(encodelabels::toPath(out), false);
        // 435 of 1500 pictures: 0.29, a hair under in binary, is still 29 %.
        keepChunksOfAStoppedRun(request, {435, 1065}, 1);
        QVERIFY(ChunkStore::madeShare(request).has_value());

        f.h.activate();
        f.h.prompts.realBoxes = true;
        f.h.prompts.saveAnswers << out;
        // Each box answered once, by a key as the user presses it (a
        // button's letter clicks it a moment later).
        QStringList texts, defaults, buttons;
        QList<QStringList> read;
        QList<bool> focusOnDefault;
        QPointer<QMessageBox> answered;
        QTimer look;
        look.setInterval(5);
        connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Keys go where the focus is: once the box has taken it.
            if (!box || !box->isVisible() || box == answered || !QApplication::focusWidget() ||
                QApplication::focusWidget()->window() != box)
                return;
            answered = box;
            texts << box->text();
            defaults << box->defaultButton()->text().remove('&');
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove('&');
            read << readAloud(box);
            focusOnDefault << (QApplication::focusWidget() == box->defaultButton());
            QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        });
        look.start();
        QTest::mouseClick(p.StartButton, Qt::LeftButton);  // as a user does: it takes the focus
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 1, kWaitMillis);
        const QString question = QStringLiteral("The encode of holiday.mkv stopped at 29 %. Resume?");
        QCOMPARE(texts[0], question);
        QCOMPARE(defaults, QStringList{"Yes"});
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Cancel", "No", "Yes"}));
        QVERIFY2(read[0].contains(question), qPrintable(read[0].join('|')));
        // The box has the focus, on its default.
        QVERIFY(focusOnDefault[0]);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QVERIFY(p.StartButton->isEnabled());
        QCOMPARE(texts.size(), 1);
        const QStringList runs = f.ffmpegRuns();
        const QString made = encodelabels::wholeText(p.BitsPerPixelLabel);

        if (key == Qt::Key_Escape) {
            // Back where the user was, to press Start again.
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), p.StartButton, kWaitMillis);
            QCOMPARE(runs, QStringList());
            QCOMPARE(f.sceneLooks(), 0);
            QVERIFY(shown(p.EncodeResultLabel).isEmpty());
            QVERIFY(ChunkStore::madeShare(request).has_value());
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: 9.90 MB of 10.00 MB"),
                 qPrintable(shown(p.EncodeResultLabel)));
        // Nothing is kept once the film is made.
        QCOMPARE(ChunkStore::madeShare(request), std::nullopt);
        QCOMPARE(f.leftovers(), (QStringList{"holiday.mkv", "out.mkv"}));
        QCOMPARE(QFileInfo(out).size(), 9'900'000);
        if (key == Qt::Key_Return) {
            // The second chunk (its share far from its measure: a first pass
            // there, then the second) and the join: no scenes looked for,
            // nothing measured again.
            QCOMPARE(f.sceneLooks(), 0);
            QVERIFY2(runs.size() == 2 || runs.size() == 3, qPrintable(runs.join('\n')));
            for (qsizetype i = 0; i + 1 < runs.size(); ++i)
                QVERIFY2(runs[i].contains("-frames:v 1065") && !runs[i].contains("-crf"), qPrintable(runs[i]));
            QVERIFY2(runs[runs.size() - 2].contains("-pass 2"), qPrintable(runs.join('\n')));
            QVERIFY2(runs.last().contains("-f concat"), qPrintable(runs.last()));
            const QString line = QStringLiteral("Chunks: 2, %1 at a time; 1 made by an earlier run");
            QVERIFY2(made.endsWith('\n' + line.arg(chunksAtOnce())), qPrintable(made));
        } else {
            // Afresh: the scenes are looked for (the stand-in finds none, so it is made whole).
            QCOMPARE(f.sceneLooks(), 1);
            QVERIFY2(runs.size() >= 2 && runs[0].contains("-pass 1"), qPrintable(runs.join('\n')));
            QVERIFY2(made.endsWith("\nChunks: none, made whole"), qPrintable(made));
        }
        // Read and copied whole, wherever the box has room for it.
        QCOMPARE(p.BitsPerPixelLabel->accessibleName(), made);
        QVERIFY(f.h.form->pageReport().split('\n').contains(made.split('\n').last()));
        QVERIFY(p.BitsPerPixelLabel->heightForWidth(p.BitsPerPixelLabel->width()) <= p.BitsPerPixelLabel->height());
    }

    // A chunked film's progress says how many chunks are made, and every
    // time it changes its lines are shown whole, also at a 14 pt desktop font.
    void chunkedProgressIsShownWholeAtFourteenPoints()
    {
        using namespace vennaro::encode;
        if (chunksAtOnce() < 2)
            QSKIP("one core: no film is made in chunks");
        const QFont before = QApplication::font();
        QFont font = before;
        scale::setFactor(1.625);
        font.setPixelSize(scale::px(11));
        QApplication::setFont(font);
        const auto restored = qScopeGuard([&] {
            scale::setFactor(1.0);
            QApplication::setFont(before);
        });
        EncodeFixture f;
        // Three chunks to make, then the film they join into; long lines: "148 of 150", times left.
        qputenv("STANDIN_SIZES", "90000 90000 90000 9900000");
        qputenv("STANDIN_DELAY", "1");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        const QString out = f.films + "/out.mkv";
        keepChunksOfAStoppedRun(p.model().request(encodelabels::toPath(out), false), QList<int>(150, 10), 147);
        f.h.prompts.threeWayAnswers << Prompts::Answer::Yes;
        QStringList lines, cut;
        connect(p.findChild<EncodeRunner*>(), &EncodeRunner::progress, &p, [&] {
            // After the page's own slot: what it shows now.
            const QString whole = encodelabels::wholeText(p.ProgressLabel);
            if (lines.isEmpty() || lines.last() != whole)
                lines << whole;
            if (p.ProgressLabel->text() != encodelabels::keptTogether(whole) || !encodelabels::fitsIn(p.ProgressLabel))
                cut << whole;
        });
        const QRect writing = p.OutputLabel->geometry();
        f.run(p, out);
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: "), qPrintable(shown(p.EncodeResultLabel)));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n---\n")));
        const QRegularExpression chunked(
            QStringLiteral("^Pass 2 of 2, in chunks: \\d+ %.*\nIn all: \\d+ %, (\\d+) of 150 chunks made, .* left$"));
        QList<int> counts;
        for (const QString& l : lines)
            if (const auto m = chunked.match(l); m.hasMatch())
                counts << m.captured(1).toInt();
        QVERIFY2(!counts.isEmpty() && counts.first() >= 147 && counts.last() >= 148 &&
                     std::is_sorted(counts.begin(), counts.end()),
                 qPrintable(lines.join("\n---\n")));
        // The room the lines took while it ran is given back.
        QCOMPARE(p.OutputLabel->geometry(), writing);
        QVERIFY(!p.OutputLabel->geometry().intersects(p.ProgressLabel->geometry()));
    }

    // The real file dialogs belong to the window and open over its middle,
    // whichever control asks: the films, the name to save as and the folder
    // on the Encode page, the audio file through the Bitrate page's model.
    void realFileDialogsOpenOverTheWindow()
    {
        EncodeFixture f;
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.h.form->move(130, 120);  // room on the screen all round
        const QStringList films{f.films + "/one.mkv", f.films + "/two.mkv"};
        for (const QString& film : films) {
            QFile file(film);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1000));
        }
        const struct {
            const char* what;
            std::function<void()> open;
        } cases[] = {
            {"save as",
             [&] {
                 p.StartButton->click();
             }},
            {"films",
             [&] {
                 p.SourceButton->click();
             }},
            {"folder",
             [&] {
                 f.h.prompts.realDialogs = false;
                 f.h.prompts.filesAnswers << films;
                 p.SourceButton->click();
                 f.h.prompts.realDialogs = true;
                 p.StartButton->click();
             }},
            {"audio file",
             [&] {
                 f.h.clickSideBar("BitrateItem");
                 choose(f.h.bitrate().AudioCodecComboBox, 4);
             }},
        };
        f.h.prompts.realDialogs = true;
        for (const auto& c : cases) {
            DialogCloser closer;
            c.open();
            QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), 1, kWaitMillis);
            QVERIFY2(closer.seen[0].parent == f.h.form.get(), c.what);
            const QPoint off = closer.seen[0].frame.center() - f.h.form->frameGeometry().center();
            QVERIFY2(off.manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1: %2 over %3")
                                    .arg(c.what, rectText(closer.seen[0].frame), rectText(f.h.form->frameGeometry()))));
        }
        QVERIFY(!p.encoding());
    }

    void screenReadersGetNamesValuesAndTheResult()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        EncodePage& p = f.enter();
        for (QWidget* w : std::initializer_list<QWidget*>{p.SourceEdit, p.SourceButton, p.TargetComboBox,
                                                          p.TargetSizeEdit, p.TargetUnitComboBox, p.ContainerComboBox,
                                                          p.AudioModeComboBox, p.AudioKbpsEdit, p.EncodeProgressBar})
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(p.EncodeResultLabel->accessibleName(), QStringLiteral("No encode yet"));
        // A screen reader that walked the page before anything was in it.
        for (QLabel* l : {p.SourceFacts, p.OutputLabel, p.BitsPerPixelLabel, p.EncodeResultLabel})
            QVERIFY(QAccessible::queryAccessibleInterface(l));
        QCOMPARE(QAccessible::queryAccessibleInterface(p.SourceFacts)->text(QAccessible::Name),
                 QStringLiteral("No film chosen"));
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        f.run(p, f.films + "/small.mkv");
        QCOMPARE(p.EncodeResultLabel->accessibleName(), "Encode result: " + shown(p.EncodeResultLabel));
        QCOMPARE(QAccessible::queryAccessibleInterface(p.EncodeResultLabel)->text(QAccessible::Name),
                 p.EncodeResultLabel->accessibleName());
        QCOMPARE(QAccessible::queryAccessibleInterface(p.OutputLabel)->text(QAccessible::Name),
                 "Saved as " + f.films + "/small.mkv");
        QVERIFY(QAccessible::queryAccessibleInterface(p.BitsPerPixelLabel)
                    ->text(QAccessible::Name)
                    .startsWith("Bits per pixel: "));
        // The focus chain runs through the controls in reading order.
        const QList<QWidget*> expected = {p.SourceEdit,        p.SourceButton,      p.MediumRadioButton,
                                          p.TargetComboBox,    p.TargetSizeEdit,    p.TargetUnitComboBox,
                                          p.ContainerComboBox, p.AudioModeComboBox, p.AudioKbpsEdit,
                                          p.StartButton,       p.CancelButton};
        QList<QWidget*> chain;
        for (QWidget* w = p.SourceEdit->nextInFocusChain(); w != p.SourceEdit; w = w->nextInFocusChain())
            if (expected.contains(w))
                chain << w;
        QCOMPARE(chain, expected.mid(1));
    }

    // Before Start the page says what the encode will do to the picture:
    // a letterboxed film's bars are looked for in the background, the line
    // names the crop, and the bits per pixel are the picture's that is
    // kept. Start takes what was found and does not look again.
    void aLetterboxedFilmIsCroppedBeforeStart()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        const QString wide = f.film("letterbox.mkv");
        EncodePage& p = f.enter();
        f.customTarget(p, 10, "MB");
        // The same film without bars: the whole frame's bits.
        f.choose(p, f.source);
        QTRY_COMPARE_WITH_TIMEOUT(shown(p.PictureLabel), QStringLiteral("Picture: 640\u00d7360"), kWaitMillis);
        const double whole = bitsPerPixelIn(shown(p.ProgressLabel));
        QVERIFY2(whole > 0, qPrintable(shown(p.ProgressLabel)));

        f.choose(p, wide);
        QCOMPARE(shown(p.PictureLabel), QStringLiteral("Picture: looking for black bars\u2026"));
        const QString line = QStringLiteral("Picture: 640\u00d7272 of 640\u00d7360, black bars cropped");
        QTRY_COMPARE_WITH_TIMEOUT(shown(p.PictureLabel), line, kWaitMillis);
        QVERIFY(p.PictureLabel->isVisible());
        QVERIFY(encodelabels::fitsIn(p.PictureLabel));
        QVERIFY(p.PictureLabel->geometry().bottom() < p.EncodeGroup->contentsRect().bottom());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(p.PictureLabel);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), line);
        // 272 lines of 360 take the bits: each pixel gets 360/272 as many.
        const double cropped = bitsPerPixelIn(shown(p.ProgressLabel));
        QVERIFY2(qAbs(cropped / whole - 360.0 / 272) < 0.01,
                 qPrintable(QString("%1 against %2: %3").arg(cropped).arg(whole).arg(shown(p.ProgressLabel))));
        QVERIFY(p.StartButton->isEnabled());

        const int looked = f.looks("letterbox");
        QCOMPARE(looked, vennaro::encode::kPictureSamples);
        f.run(p, f.films + "/small.mkv");
        QCOMPARE(shown(p.EncodeResultLabel).left(5), QStringLiteral("Fits:"));
        QCOMPARE(f.looks("letterbox"), looked);
        const QStringList passes = f.ffmpegRuns();
        QVERIFY(!passes.isEmpty());
        for (const QString& pass : passes)
            QVERIFY2(pass.contains(" -vf crop=640:272:0:44"), qPrintable(pass));
        QVERIFY2(shown(p.BitsPerPixelLabel).startsWith(line + ".\nBits per pixel: "),
                 qPrintable(shown(p.BitsPerPixelLabel)));
        // The file's name stands where the line stood; another choice, and the line is back.
        QVERIFY(!p.PictureLabel->isVisible());
        QVERIFY(p.OutputLabel->isVisible());
        f.customTarget(p, 9, "MB");
        QVERIFY(p.PictureLabel->isVisible());
        QVERIFY(!p.OutputLabel->isVisible());
        QCOMPARE(shown(p.PictureLabel), line);
        QCOMPARE(f.looks("letterbox"), looked);
    }

    // Another film chosen while the last one is looked at: those looks stop
    // and what they found is never shown. A film looked at once this
    // session is not looked at again.
    void anotherFilmStopsTheLookAtTheLast()
    {
        EncodeFixture f;
        qputenv("STANDIN_LOOK_DELAY", "0.2");
        const QString wide = f.film("letterbox.mkv");
        EncodePage& p = f.enter();
        f.choose(p, wide);
        QCOMPARE(shown(p.PictureLabel), QStringLiteral("Picture: looking for black bars\u2026"));
        f.choose(p, f.source);
        const QString plain = QStringLiteral("Picture: 640\u00d7360");
        QElapsedTimer waited;
        waited.start();
        while (shown(p.PictureLabel) != plain && waited.elapsed() < kWaitMillis) {
            QVERIFY2(!shown(p.PictureLabel).contains("cropped"), qPrintable(shown(p.PictureLabel)));
            QTest::qWait(10);
        }
        QCOMPARE(shown(p.PictureLabel), plain);
        QVERIFY2(f.looks("letterbox") < vennaro::encode::kPictureSamples,
                 qPrintable(QString::number(f.looks("letterbox"))));
        // Long enough for the stopped looks to have ended: nothing of them comes.
        QTest::qWait(300);
        QCOMPARE(shown(p.PictureLabel), plain);
        QVERIFY(!shown(p.ProgressLabel).isEmpty());
        qunsetenv("STANDIN_LOOK_DELAY");

        f.choose(p, wide);
        QTRY_COMPARE_WITH_TIMEOUT(shown(p.PictureLabel),
                                  QStringLiteral("Picture: 640\u00d7272 of 640\u00d7360, black bars cropped"),
                                  kWaitMillis);
        const int looked = f.looks("holiday");
        QCOMPARE(looked, vennaro::encode::kPictureSamples);
        f.choose(p, f.source);
        QCOMPARE(shown(p.PictureLabel), plain);
        QCOMPARE(f.looks("holiday"), looked);
        // Changed since: looked at again.
        QFile grown(f.source);
        QVERIFY(grown.open(QIODevice::ReadWrite) && grown.resize(5'000'001));
        grown.close();
        f.choose(p, wide);
        f.choose(p, f.source);
        QTRY_COMPARE_WITH_TIMEOUT(f.looks("holiday"), 2 * looked, kWaitMillis);
    }

    // What the settings ask for decides the line: bars kept and fields left
    // alone need no look at all; a crop given is made as given.
    void theChoicesDecideThePictureLine()
    {
        struct Case {
            const char* settings;
            const char* film;
            QString line;
            bool looked;
        } cases[] = {
            {"", "interlaced.mkv", "Picture: 640\u00d7360, deinterlaced", true},
            {"Crop=none\n", "letterbox.mkv", "Picture: 640\u00d7360", true},
            {"Crop=none\nDeinterlace=off\n", "letterbox interlaced.mkv", "Picture: 640\u00d7360", false},
            {"Crop=600:300:20:31\nDeinterlace=off\n", "letterbox.mkv", "Picture: 600\u00d7300 of 640\u00d7360, cropped",
             false},
            {"Deinterlace=on\n", "letterbox.mkv",
             "Picture: 640\u00d7272 of 640\u00d7360, black bars cropped, deinterlaced", true},
        };
        for (const Case& c : cases) {
            EncodeFixture f;
            f.h.writeIni(QByteArray("[Encode]\n") + c.settings);
            const QString path = f.film(c.film);
            EncodePage& p = f.enter();
            f.choose(p, path);
            QTRY_COMPARE_WITH_TIMEOUT(shown(p.PictureLabel), c.line, kWaitMillis);
            QCOMPARE(f.looks(c.film) > 0, c.looked);
            QVERIFY2(p.StartButton->isEnabled(), c.settings);
        }
        // A crop the picture cannot give: why, where Start would have said it.
        EncodeFixture f;
        f.h.writeIni("[Encode]\nCrop=640:400:0:0\n");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        QTRY_COMPARE_WITH_TIMEOUT(shown(p.ProgressLabel),
                                  QStringLiteral("The crop 640:400:0:0 reaches outside the picture of 640\u00d7360."),
                                  kWaitMillis);
        QVERIFY(!p.StartButton->isEnabled());
        QCOMPARE(shown(p.PictureLabel), QString());
    }

    // However the film changes, what was said of the last one goes.
    void aNewFilmClearsTheLastResult()
    {
        struct Case {
            const char* how;
            std::function<void(EncodeFixture&, EncodePage&)> change;
        } cases[] = {
            {"typed",
             [](EncodeFixture& f, EncodePage& p) {
                 p.SourceEdit->clear();
                 QTest::keyClicks(p.SourceEdit, f.films + "/other.mkv");
                 p.SourceEditChange();
             }},
            {"chosen with ...",
             [](EncodeFixture& f, EncodePage& p) {
                 f.choose(p, f.films + "/other.mkv");
             }},
            {"dropped",
             [](EncodeFixture& f, EncodePage& p) {
                 QMimeData data;
                 data.setUrls({QUrl::fromLocalFile(f.films + "/other.mkv")});
                 QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(&p, &enter);
                 QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(&p, &drop);
             }},
            {"a path that does not exist",
             [](EncodeFixture& f, EncodePage& p) {
                 p.SourceEdit->setText(f.films + "/gone.mkv");
                 p.SourceEditChange();
             }},
            // Any other choice makes it another encode's result too.
            {"a custom size",
             [](EncodeFixture&, EncodePage& p) {
                 p.TargetSizeEdit->setValue(2);
             }},
            {"a target from the list",
             [](EncodeFixture&, EncodePage& p) {
                 p.MediumRadioButton->click();
                 choose(p.TargetComboBox, p.TargetComboBox->findText("cd650", Qt::MatchStartsWith));
             }},
            {"the container",
             [](EncodeFixture&, EncodePage& p) {
                 choose(p.ContainerComboBox, 2);
             }},
            {"the codec",
             [](EncodeFixture&, EncodePage& p) {
                 choose(p.VideoCodecComboBox, 1);
             }},
            {"the audio",
             [](EncodeFixture&, EncodePage& p) {
                 choose(p.AudioModeComboBox, 2);
             }},
            {"the audio bitrate",
             [](EncodeFixture&, EncodePage& p) {
                 p.AudioKbpsEdit->setValue(96);
             }},
            {"films added",
             [](EncodeFixture& f, EncodePage& p) {
                 f.h.prompts.filesAnswers << QStringList{f.films + "/other.mkv"};
                 p.SourceButton->click();
             }},
        };
        for (const Case& c : cases) {
            EncodeFixture f;
            qputenv("STANDIN_SIZES", "9900000");
            QFile other(f.films + "/other.mkv");
            QVERIFY(other.open(QIODevice::WriteOnly) && other.resize(1000));
            EncodePage& p = f.enter();
            f.choose(p, f.source);
            f.customTarget(p, 10, "MB");
            f.run(p, f.films + "/small.mkv");
            QVERIFY(shown(p.EncodeResultLabel).startsWith("Fits"));
            QCOMPARE(p.EncodeProgressBar->value(), p.EncodeProgressBar->maximum());
            c.change(f, p);
            QVERIFY2(shown(p.EncodeResultLabel).isEmpty(), c.how);
            QVERIFY2(shown(p.OutputLabel).isEmpty() && shown(p.BitsPerPixelLabel).isEmpty(), c.how);
            // A full bar would say the other encode is done.
            QVERIFY2(p.EncodeProgressBar->value() == 0, c.how);
            QCOMPARE(p.EncodeResultLabel->accessibleName(), QStringLiteral("No encode yet"));
            QVERIFY2(!f.h.form->pageReport().contains("Fits"), c.how);
        }
    }

    // Before Start, the page says what the encode will do, and offers no
    // Start for a target that cannot work.
    void theTargetIsQuestionedBeforeStart()
    {
        EncodeFixture f;
        EncodePage& p = f.enter();
        f.choose(p, f.source);  // 60 s of 640 x 360 at 25 fps, AAC audio
        choose(p.TargetComboBox, p.TargetComboBox->findText("bd50", Qt::MatchStartsWith));
        QVERIFY2(shown(p.ProgressLabel).startsWith("Rough guess until measured: at most about "),
                 qPrintable(shown(p.ProgressLabel)));
        QVERIFY(shown(p.ProgressLabel).endsWith("at the best quality, made once so."));
        QVERIFY(p.StartButton->isEnabled());

        f.customTarget(p, 500, "kB");  // 128 kbps of audio for a minute is 960 kB
        QCOMPARE(shown(p.ProgressLabel), QStringLiteral("The audio alone takes about 960.00 kB of 500.00 kB: choose "
                                                        "a larger target or less audio."));
        QVERIFY(!p.StartButton->isEnabled());
        QCOMPARE(p.ProgressLabel->accessibleName(), "Status: " + p.ProgressLabel->property("wholeText").toString());
        choose(p.AudioModeComboBox, p.AudioModeComboBox->findData(static_cast<int>(vennaro::encode::AudioMode::None)));
        QVERIFY(shown(p.ProgressLabel).startsWith("About "));
        QVERIFY(p.StartButton->isEnabled());

        // A height the user has, when the bits per pixel are low.
        f.customTarget(p, 2, "MB");
        QVERIFY2(shown(p.ProgressLabel).contains("360 lines reach") || shown(p.ProgressLabel).contains("low for H.264"),
                 qPrintable(shown(p.ProgressLabel)));
        QCOMPARE(p.HeightComboBox->itemText(0), QStringLiteral("Original"));
        QCOMPARE(p.HeightComboBox->findText("720 lines"), -1);  // not above the film's own 360
        QCOMPARE(p.VideoCodecComboBox->currentText(), QStringLiteral("H.264"));
        choose(p.ContainerComboBox, p.ContainerComboBox->findText("AVI"));
        QCOMPARE(p.VideoCodecComboBox->currentText(), QStringLiteral("DivX 4"));
        QCOMPARE(p.VideoCodecComboBox->count(), 2);
    }

    // A size typed too small for the film is marked where it was typed, as
    // the calculator pages mark theirs: red, readable light or dark, and
    // a screen reader hears why. A size that works, or a listed medium,
    // takes the mark away.
    void aCustomSizeTooSmallIsMarked()
    {
        EncodeFixture f;
        EncodePage& p = f.enter();
        f.h.activate();
        f.choose(p, f.source);  // a minute with 960 kB of audio
        f.customTarget(p, 700, "MiB");
        QVERIFY(!p.TargetSizeEdit->isRefused());
        const QColor plain = p.TargetSizeEdit->textColor();
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(p.TargetSizeEdit);
        QVERIFY(field);
        QCOMPARE(field->text(QAccessible::Description), QString());

        // Typed with real keys: every keystroke is a size.
        choose(p.TargetUnitComboBox, p.TargetUnitComboBox->findText("kB"));
        p.TargetSizeEdit->setFocus();
        p.TargetSizeEdit->selectAll();
        QTest::keyClicks(p.TargetSizeEdit, "500");
        QCOMPARE(p.TargetSizeEdit->value(), 500.0);
        QVERIFY(p.TargetSizeEdit->isRefused());
        QVERIFY(!p.StartButton->isEnabled());
        QVERIFY(shown(p.ProgressLabel).startsWith("The audio alone takes"));
        QCOMPARE(field->text(QAccessible::Description),
                 "Too small: " + p.ProgressLabel->property("wholeText").toString());
        const auto readable = [&p] {
            const QColor ink = p.TargetSizeEdit->textColor();
            const QColor base = p.TargetSizeEdit->palette().color(QPalette::Base);
            const bool red = ink.hue() >= 0 && (ink.hue() <= 10 || ink.hue() >= 350);
            return red && colours::contrastRatio(ink, base) >= colours::kNormalText;
        };
        QVERIFY(p.TargetSizeEdit->textColor() != plain);
        QVERIFY(readable());
        // On a dark palette the red is made lighter, still readable.
        QPalette dark = p.palette();
        dark.setColor(QPalette::Base, QColor(42, 42, 42));
        dark.setColor(QPalette::Text, Qt::white);
        p.setPalette(dark);
        QVERIFY(readable());
        p.setPalette(QPalette());

        // A workable size, typed: the mark goes, Start comes back.
        p.TargetSizeEdit->selectAll();
        QTest::keyClicks(p.TargetSizeEdit, "5000");
        QCOMPARE(p.TargetSizeEdit->value(), 5000.0);
        QVERIFY(!p.TargetSizeEdit->isRefused());
        QCOMPARE(p.TargetSizeEdit->textColor(), plain);
        QVERIFY(p.StartButton->isEnabled());
        QCOMPARE(field->text(QAccessible::Description), QString());

        // Less audio makes the same small size work; a listed medium is
        // no typed size, and the custom one comes back marked.
        p.TargetSizeEdit->selectAll();
        QTest::keyClicks(p.TargetSizeEdit, "500");
        QVERIFY(p.TargetSizeEdit->isRefused());
        choose(p.AudioModeComboBox, p.AudioModeComboBox->findData(static_cast<int>(vennaro::encode::AudioMode::None)));
        QVERIFY(!p.TargetSizeEdit->isRefused());
        choose(p.AudioModeComboBox,
               p.AudioModeComboBox->findData(static_cast<int>(vennaro::encode::AudioMode::Encode)));
        QVERIFY(p.TargetSizeEdit->isRefused());
        p.MediumRadioButton->click();
        QVERIFY(!p.TargetSizeEdit->isRefused());
        QVERIFY(p.StartButton->isEnabled());
        p.CustomTargetRadioButton->click();
        QVERIFY(p.TargetSizeEdit->isRefused());
    }

    // The film's audio decides the audio choices: AAC is no copy for AVI,
    // and a film without sound has none to choose.
    void audioChoicesFitTheFilmAndTheContainer()
    {
        EncodeFixture f;
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        const auto offered = [&](vennaro::encode::AudioMode m) {
            auto* model = qobject_cast<QStandardItemModel*>(p.AudioModeComboBox->model());
            return model->item(p.AudioModeComboBox->findData(static_cast<int>(m)))->isEnabled();
        };
        choose(p.AudioModeComboBox, 1);  // copy: AAC into MKV
        QVERIFY(offered(vennaro::encode::AudioMode::Copy));
        choose(p.ContainerComboBox, p.ContainerComboBox->findText("AVI"));
        QVERIFY(!offered(vennaro::encode::AudioMode::Copy));
        QCOMPARE(p.AudioModeComboBox->currentIndex(), 0);  // re-encoded for AVI
        choose(p.ContainerComboBox, p.ContainerComboBox->findText("MP4"));
        QCOMPARE(p.AudioModeComboBox->currentIndex(), 1);  // the user's copy, where it is possible again

        qputenv("STANDIN_NO_AUDIO", "1");
        QFile mute(f.films + "/mute.mkv");
        QVERIFY(mute.open(QIODevice::WriteOnly) && mute.resize(1000));
        f.choose(p, f.films + "/mute.mkv");
        QVERIFY(!p.AudioModeComboBox->isEnabled());
        QCOMPARE(p.AudioModeComboBox->currentText(), QStringLiteral("None"));
        QVERIFY(!p.AudioKbpsEdit->isEnabled());
        qunsetenv("STANDIN_NO_AUDIO");
    }

    void keysClicksAndTheFocus()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        qputenv("STANDIN_DELAY", "1");
        EncodePage& p = f.enter();
        f.h.activate();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        // The focus never passes through the side bar while Start and Cancel swap.
        QList<QWidget*> visited;
        QObject watch;  // the connection ends with it, however the test ends
        connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget*, QWidget* now) { visited << now; });
        p.StartButton->setFocus();
        // A double click (two clicks in quick succession): one save dialog,
        // opened after the second click has landed on Start.
        f.h.prompts.saveAnswers << f.films + "/small.mkv";
        QTest::mouseClick(p.StartButton, Qt::LeftButton);
        QTest::mouseClick(p.StartButton, Qt::LeftButton, {}, {}, 50);
        QCOMPARE(f.h.prompts.saveRequests.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f.h.prompts.saveRequests.size() == 1, kWaitMillis);
        QTest::qWait(QApplication::doubleClickInterval());
        QCOMPARE(f.h.prompts.saveRequests.size(), 1);
        QCOMPARE(QApplication::focusWidget(), p.CancelButton);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QCOMPARE(QApplication::focusWidget(), p.StartButton);
        for (QWidget* w : visited)
            QVERIFY2(!w || !qobject_cast<SideBarButton*>(w), qPrintable(w->objectName()));

        // Return on the focused Start presses it, as Space does.
        f.h.prompts.saveAnswers << f.films + "/again.mkv";
        QTest::keyClick(p.StartButton, Qt::Key_Return);
        QVERIFY(p.encoding());
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.ProgressLabel).startsWith("Pass 1"), kWaitMillis);
        QVERIFY(p.CancelButton->hasFocus());
        QTest::keyClick(p.CancelButton, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), kWaitMillis);
        QCOMPARE(shown(p.EncodeResultLabel), QStringLiteral("Stopped; no file was written"));
    }

    // A long path keeps the file's name in sight; the tooltip wraps.
    void longNamesKeepTheFileName()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        const QString deep = f.films + "/" + QString("a very long folder name ").repeated(6).trimmed() + "/and deeper";
        QVERIFY(QDir().mkpath(deep));
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        // Under the home folder, as "~".
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(f.films));
        f.run(p, deep + "/Holiday 2026 (fits 10MB).mkv");
        qputenv("HOME", home);
        QVERIFY2(shown(p.OutputLabel).startsWith("Saved as ~/a very long"), qPrintable(shown(p.OutputLabel)));
        QVERIFY2(shown(p.OutputLabel).endsWith("Holiday 2026 (fits 10MB).mkv"), qPrintable(shown(p.OutputLabel)));
        QVERIFY(shown(p.OutputLabel).contains(QChar(0x2026)));
        QVERIFY(p.OutputLabel->heightForWidth(p.OutputLabel->width()) <= p.OutputLabel->height());
        QCOMPARE(tipText(p.OutputLabel), "Saved as " + deep + "/Holiday 2026 (fits 10MB).mkv");
        QVERIFY(p.OutputLabel->toolTip().startsWith("<p style='white-space:pre-wrap'>"));
        // Lines break between words, never inside "— 3 passes".
        QVERIFY(p.EncodeResultLabel->text().contains(QStringLiteral("\u00a0\u2014 2\u00a0passes")));
    }

    // The close question that is open when the encode ends says so.
    void theCloseQuestionFollowsTheEncode()
    {
        EncodeFixture f;
        qputenv("STANDIN_SIZES", "9900000");
        qputenv("STANDIN_DELAY", "1");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        f.h.prompts.saveAnswers << f.films + "/small.mkv";
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.ProgressLabel).startsWith("Pass 1 of 2"), kWaitMillis);
        f.h.activate();
        f.h.prompts.realBoxes = true;
        QStringList seen;
        QTimer look;
        look.setInterval(50);
        connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (seen.isEmpty() || seen.last() != box->text())
                seen << box->text();
            if (!p.encoding())
                QTest::keyClick(box, Qt::Key_Y, Qt::AltModifier);
        });
        look.start();
        QVERIFY(f.h.close());
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[0].startsWith("An encode is running."));
        QCOMPARE(seen[1], QStringLiteral("The encode has finished.\nClose the window?"));
        QCOMPARE(QFileInfo(f.films + "/small.mkv").size(), 9'900'000);
    }

    void usersTargetsReadInTheirOwnUnit()
    {
        EncodeFixture f;
        f.h.writeIni("[Targets]\nmail=25 MB\nstick=1.5GiB\n=5MB\nodd=lots\n");
        EncodePage& p = f.enter();
        QVERIFY(p.TargetComboBox->findText("mail (25.00 MB)") >= 0);
        QVERIFY(p.TargetComboBox->findText("stick (1.50 GiB)") >= 0);
        // What was left out is named there too, and cannot be chosen.
        const int odd = p.TargetComboBox->findText("[Targets] odd: 'lots' is not a size (left out)");
        QVERIFY(odd >= 0);
        auto* model = qobject_cast<QStandardItemModel*>(p.TargetComboBox->model());
        QVERIFY(!model->item(odd)->isEnabled());
        QVERIFY(p.TargetComboBox->findText("[Targets] '=5MB': a target needs a name (left out)") >= 0);
        QVERIFY(p.TargetComboBox->accessibleDescription().contains("odd: 'lots' is not a size"));
    }

    // A real encode, from the window alone (label encode; needs ffmpeg).
    // The film's tracks in a dialog over the window: unticking one keeps
    // the rest, the forecast follows at once, Cancel and Escape change
    // nothing, the encode keeps what was ticked, and the choice is
    // remembered for the next run.
    void theTracksDialogKeepsTheTickedTracks()
    {
        EncodeFixture f;
        qputenv("STANDIN_TRACKS", "1");
        qputenv("STANDIN_SIZES", "9900000");
        EncodePage& p = f.enter();
        QCOMPARE(f.h.find<QPushButton>("tracksButton"), p.TracksButton);
        QVERIFY(!p.TracksButton->isEnabled());
        QVERIFY(!p.TracksLabel->isVisible());
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        QVERIFY(p.TracksButton->isEnabled());
        QVERIFY(p.TracksLabel->isVisible());
        QCOMPARE(shown(p.TracksLabel), QStringLiteral("Tracks: 2 audio, 1 subtitle"));
        QCOMPARE(p.TracksButton->accessibleDescription(), shown(p.TracksLabel));
        const int both = videoKbps(p);
        QVERIFY2(both > 0, qPrintable(shown(p.ProgressLabel)));

        f.h.form->move(130, 120);
        f.h.activate();
        TracksDialog* d = openTracks(p);
        QCOMPARE(d->parentWidget(), f.h.form.get());
        QVERIFY(d->isModal());
        const QPoint off = d->frameGeometry().center() - f.h.form->frameGeometry().center();
        QVERIFY2(off.manhattanLength() <= 2, qPrintable(rectText(d->frameGeometry())));
        const QString dash = QStringLiteral(" — ");
        const QList<TrackRowSeen> all = {
            {"Audio", false, false},
            {"English, AAC 2.0, as AAC 2.0 at 128 kbps" + dash + "960.00 kB", true, true},
            {"German, AC-3 5.1, as AAC 5.1 at 128 kbps" + dash + "960.00 kB", true, true},
            {"Subtitles", false, false},
            {"English, SubRip, copied" + dash + "size measured when encoding", true, true},
        };
        QCOMPARE(rowsOf(d), all);
        // Space unticks the row in hand; the dialog's forecast follows, the page's waits for OK.
        QVERIFY(d->TrackList->hasFocus());
        QCOMPARE(d->TrackList->currentRow(), 1);
        const QString forecast = d->ForecastLabel->text();
        QVERIFY2(forecast.startsWith("Tracks: 2 audio, 1 subtitle. About "), qPrintable(forecast));
        QTest::keyClick(d->TrackList, Qt::Key_Space);
        QVERIFY(!rowsOf(d)[1].ticked);
        QVERIFY2(d->ForecastLabel->text().startsWith("Tracks: 1 of 2 audio, 1 subtitle. About "),
                 qPrintable(d->ForecastLabel->text()));
        QCOMPARE(videoKbps(p), both);
        // Return is OK: the German track alone, by its stream number.
        QTest::keyClick(d->TrackList, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(trackChoiceText(p.model().audioTracks), std::string("2"));
        QCOMPARE(trackChoiceText(p.model().subtitles), std::string("all"));
        QCOMPARE(shown(p.TracksLabel), QStringLiteral("Tracks: 1 of 2 audio, 1 subtitle"));
        QCOMPARE(p.TracksButton->accessibleDescription(), shown(p.TracksLabel));
        const int one = videoKbps(p);
        QVERIFY2(one >= both + 128, qPrintable(QStringLiteral("%1 then %2 kbps").arg(both).arg(one)));

        // Escape and Cancel leave the choice as it was; the dialog shows it again.
        QList<TrackRowSeen> kept = all;
        kept[1].ticked = false;
        d = openTracks(p);
        QCOMPARE(rowsOf(d), kept);
        d->TrackList->setCurrentRow(4);
        QTest::keyClick(d->TrackList, Qt::Key_Space);
        QVERIFY(!rowsOf(d)[4].ticked);
        QTest::keyClick(d->TrackList, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        d = openTracks(p);
        QCOMPARE(rowsOf(d), kept);
        d->TrackList->item(2)->setCheckState(Qt::Unchecked);
        d->Buttons->button(QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(trackChoiceText(p.model().audioTracks), std::string("2"));
        QCOMPARE(trackChoiceText(p.model().subtitles), std::string("all"));
        QCOMPARE(videoKbps(p), one);

        // The encode keeps the German track and the subtitles.
        f.run(p, f.films + "/german.mkv");
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: "), qPrintable(shown(p.EncodeResultLabel)));
        const QString second = f.ffmpegRuns().last();
        QVERIFY2(second.contains("-map 0:2 ") && second.contains("-map 0:3 ") && !second.contains("-map 0:1 "),
                 qPrintable(second));

        // Remembered under the Encode page's keys, and shown so on the next run.
        QVERIFY(f.h.close());
        const QByteArray ini = f.h.readIni();
        QVERIFY2(ini.contains("\nAudioTracks=deu\n") && ini.contains("\nSubtitles=all\n"), ini.constData());
        EncodePage& again = *f.h.restart().encodePage;
        f.h.clickSideBar("EncodeItem");
        QCOMPARE(trackChoiceText(again.model().audioTracks), std::string("deu"));
        f.choose(again, f.source);
        f.customTarget(again, 10, "MB");
        QCOMPARE(shown(again.TracksLabel), QStringLiteral("Tracks: 1 of 2 audio, 1 subtitle"));
        QCOMPARE(videoKbps(again), one);
        f.h.activate();
        d = openTracks(again);
        QCOMPARE(rowsOf(d), kept);
        d->reject();
    }

    // German kept on one film, then a film of one English track: the choice
    // goes to it as its language, Start stays, the status says what is kept
    // instead; so again after a restart with the same settings, and the
    // encode keeps the sound and says why.
    void aTrackChoiceMeetsAFilmWithoutThatTrack()
    {
        EncodeFixture f;
        qputenv("STANDIN_TRACKS", "1");
        qputenv("STANDIN_SIZES", "9900000");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        f.customTarget(p, 10, "MB");
        f.h.activate();
        TracksDialog* d = openTracks(p);
        QCOMPARE(d->TrackList->currentRow(), 1);
        QTest::keyClick(d->TrackList, Qt::Key_Space);
        QTest::keyClick(d->TrackList, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(shown(p.TracksLabel), QStringLiteral("Tracks: 1 of 2 audio, 1 subtitle"));

        qunsetenv("STANDIN_TRACKS");
        const QString other = f.film("other.mkv");
        const QString said = QStringLiteral("No German audio in this film: all its audio kept.");
        const auto carried = [&](EncodePage& page) {
            f.choose(page, other);
            f.customTarget(page, 10, "MB");
            QCOMPARE(shown(page.TracksLabel), QStringLiteral("Tracks: 1 audio, no subtitles"));
            QVERIFY2(page.StartButton->isEnabled(), qPrintable(shown(page.ProgressLabel)));
            QVERIFY2(shown(page.ProgressLabel).startsWith(said + " About "), qPrintable(shown(page.ProgressLabel)));
            QVERIFY(page.ProgressLabel->accessibleName().contains(said));
        };
        carried(p);
        if (QTest::currentTestFailed())
            return;
        // Tracks… shows it too, the English track ticked.
        f.h.activate();
        d = openTracks(p);
        QVERIFY2(d->IntroLabel->text().endsWith("\n" + said), qPrintable(d->IntroLabel->text()));
        QVERIFY(rowsOf(d)[1].ticked);
        d->reject();
        QTRY_VERIFY(!QApplication::activeModalWidget());

        QVERIFY(f.h.close());
        const QByteArray ini = f.h.readIni();
        QVERIFY2(ini.contains("\nAudioTracks=deu\n"), ini.constData());
        EncodePage& again = *f.h.restart().encodePage;
        f.h.clickSideBar("EncodeItem");
        carried(again);
        if (QTest::currentTestFailed())
            return;
        f.run(again, f.films + "/small.mkv");
        QVERIFY2(shown(again.EncodeResultLabel).startsWith("Fits: "), qPrintable(shown(again.EncodeResultLabel)));
        const QString second = f.ffmpegRuns().last();
        QVERIFY2(second.contains("-map 0:1 "), qPrintable(second));
        QVERIFY2(again.OutputLabel->accessibleName().split('\n').contains(said),
                 qPrintable(again.OutputLabel->accessibleName()));
    }

    // What a screen reader reads of the dialog: every row's text, whether
    // it is ticked, and why a row cannot be; AVI holds no subtitles.
    void theTracksDialogIsRead()
    {
        EncodeFixture f;
        qputenv("STANDIN_TRACKS", "pgs");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        choose(p.ContainerComboBox, p.ContainerComboBox->findText("AVI"));
        QCOMPARE(shown(p.TracksLabel), QStringLiteral("Tracks: 1 of 2 audio, 1 of 2 subtitles"));
        // Alt+T, from wherever the focus is on the page.
        f.h.activate();
        p.ContainerComboBox->setFocus();
        QTest::keyClick(f.h.form.get(), Qt::Key_T, Qt::AltModifier);
        TracksDialog* d = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(d = qobject_cast<TracksDialog*>(QApplication::activeModalWidget()), kWaitMillis);
        QVERIFY2(d->IntroLabel->text().contains("AVI keeps one audio track"), qPrintable(d->IntroLabel->text()));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d->TrackList);
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Tracks to keep"));
        QVERIFY2(list->text(QAccessible::Description).contains("French, PGS — AVI cannot hold it"),
                 qPrintable(list->text(QAccessible::Description)));
        QStringList read;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* row = list->child(i);
            const QAccessible::State state = row->state();
            read << QStringLiteral("%1 | %2 | %3")
                        .arg(row->text(QAccessible::Name), row->text(QAccessible::Description))
                        .arg(state.checkable ? (state.checked ? "ticked" : "not ticked") : "");
        }
        // A row that cannot be ticked is no check box; its description says why.
        const QStringList expected = {
            "Audio | group heading | ",
            "English, AAC 2.0, as MP3 2.0 at 128 kbps — 937.50 KiB | Audio track, stream 1 | ticked",
            "German, AC-3 5.1, as MP3 2.0 at 128 kbps — 937.50 KiB (AVI keeps one: its players play the first) "
            "| Audio track, stream 2 | not ticked",
            "Subtitles | group heading | ",
            "English, SubRip, beside as holiday (fits cd650).srt — size measured when encoding | Subtitle track, stream 3 | ticked",
            "French, PGS — AVI cannot hold it | Subtitle track, stream 4; cannot be kept: AVI cannot hold it | ",
        };
        QCOMPARE(read, expected);
        // One audio track in AVI: ticking the German unticks the English.
        d->TrackList->setCurrentRow(2);
        QTest::keyClick(d->TrackList, Qt::Key_Space);
        QCOMPARE(rowsOf(d)[1].ticked, false);
        QCOMPARE(rowsOf(d)[2].ticked, true);
        // The arrows pass the heading and the row that cannot be kept.
        QTest::keyClick(d->TrackList, Qt::Key_Down);
        QCOMPARE(d->TrackList->currentRow(), 4);
        QTest::keyClick(d->TrackList, Qt::Key_Down);
        QCOMPARE(d->TrackList->currentRow(), 4);
        QTest::keyClick(d->TrackList, Qt::Key_Up);
        QCOMPARE(d->TrackList->currentRow(), 2);
        QTest::keyClick(d->TrackList, Qt::Key_Up);
        QCOMPARE(d->TrackList->currentRow(), 1);
        QTest::keyClick(d->TrackList, Qt::Key_Up);
        QCOMPARE(d->TrackList->currentRow(), 1);
        d->accept();
        QCOMPARE(trackChoiceText(p.model().audioTracks), std::string("2"));
        QCOMPARE(shown(p.TracksLabel), QStringLiteral("Tracks: 1 of 2 audio, 1 of 2 subtitles"));
    }

    // Titles and tags are anybody's bytes: each row is one line of
    // readable text, the long title shortened, nothing turned around (a
    // byte of no character was read as U+FFFD).
    void hostileTrackNamesStayOneLine()
    {
        EncodeFixture f;
        qputenv("STANDIN_TRACKS", "hostile");
        EncodePage& p = f.enter();
        f.choose(p, f.source);
        QCOMPARE(shown(p.TracksLabel), QStringLiteral("Tracks: 2 audio, 1 subtitle"));
        f.h.activate();
        TracksDialog* d = openTracks(p);
        for (const TrackRowSeen& row : rowsOf(d)) {
            QVERIFY2(!row.text.contains('\n') && !row.text.contains('\r') && !row.text.contains(QChar(0x202e)) &&
                         row.text.size() < 200,
                     qPrintable(row.text));
            for (const QChar c : row.text)
                QVERIFY2(c.isPrint(), qPrintable(row.text));
        }
        const QList<TrackRowSeen> rows = rowsOf(d);
        QVERIFY2(rows[1].text.startsWith("e\\nn, AAC 2.0, as AAC 2.0 at 128 kbps, “Line\\none\\x01 \ufffdxxx"),
                 qPrintable(rows[1].text));
        QVERIFY2(rows[4].text.contains("“\\u202eevil\\r\\t”"), qPrintable(rows[4].text));
        // The whole row in its tooltip, on the screen as far as it has room.
        QVERIFY(d->TrackList->item(1)->toolTip().endsWith(rows[1].text));
        QVERIFY(d->width() <= d->screen()->availableGeometry().width());
        d->reject();
    }

    void realEncode()
    {
        if (!qEnvironmentVariableIsSet("VENNARO_REAL_ENCODE"))
            QSKIP("set VENNARO_REAL_ENCODE=1 to run ffmpeg");
        EncodeFixture f;
        QVERIFY(f.makeRealClip());
        EncodePage& p = f.enter();
        f.choose(p, f.films + "/clip.mkv");
        QVERIFY2(p.StartButton->isEnabled(), qPrintable(shown(p.SourceFacts)));
        f.customTarget(p, 400, "kB");
        f.h.prompts.saveAnswers << f.films + "/clip small.mp4";
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown(p.ProgressLabel).startsWith("Pass"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), 300000);
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: "), qPrintable(shown(p.EncodeResultLabel)));
        const qint64 size = QFileInfo(f.films + "/clip small.mp4").size();
        QVERIFY(size > 0 && size <= 400'000);
        QCOMPARE(f.leftovers(), (QStringList{"clip small.mp4", "clip.mkv"}));
    }

    // A user's target of two media: one encode, two files, a line for each.
    void realEncodeInTwoParts()
    {
        if (!qEnvironmentVariableIsSet("VENNARO_REAL_ENCODE"))
            QSKIP("set VENNARO_REAL_ENCODE=1 to run ffmpeg");
        EncodeFixture f;
        f.h.writeIni("[Targets]\ntwo=2x250kB\n");
        QVERIFY(f.makeRealClip());
        EncodePage& p = f.enter();
        f.choose(p, f.films + "/clip.mkv");
        choose(p.TargetComboBox, p.TargetComboBox->findText("two (2 \u00d7 250.00 kB)"));
        QStringList all;
        for (int i = 0; i < p.TargetComboBox->count(); ++i)
            all << p.TargetComboBox->itemText(i);
        QVERIFY2(p.targetBytes() == 500000u, qPrintable(all.join("|")));
        f.h.prompts.saveAnswers << f.films + "/clip.avi";
        p.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.encoding(), 300000);
        QVERIFY2(shown(p.EncodeResultLabel).startsWith("Fits: 2 parts of 250.00 kB"),
                 qPrintable(shown(p.EncodeResultLabel)));
        QCOMPARE(p.OutputLabel->accessibleName(), "Saved as " + f.films + "/clip.cd1.avi\nclip.cd2.avi");
        const QStringList lines = shown(p.BitsPerPixelLabel).split('\n');
        QVERIFY2(lines.size() == 3 && lines[0].startsWith("Part 1: ") && lines[0].endsWith(" kB, from 0:00") &&
                     lines[1].startsWith("Part 2: ") && lines[1].contains(", from 0:0") &&
                     lines[2].startsWith("Bits per pixel: "),
                 qPrintable(lines.join('|')));
        for (const char* part : {"/clip.cd1.avi", "/clip.cd2.avi"}) {
            const qint64 size = QFileInfo(f.films + part).size();
            QVERIFY2(size > 200'000 && size <= 250'000, part);
        }
        QCOMPARE(f.leftovers(), (QStringList{"clip.cd1.avi", "clip.cd2.avi", "clip.mkv"}));
    }
};

QTEST_MAIN(EncodePageTest)
#include "tst_encodepage.moc"

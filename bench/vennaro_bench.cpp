// How long the formulas and the window's cascades take.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

#include "core/bitrate/bitratecalc.h"
#include "core/diskspace/diskspacecalc.h"
#include "core/format/numfmt.h"

#ifdef VENNARO_BENCH_GUI
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "gui/app/mainform.h"
#include "gui/pages/bitratepage.h"
#include "gui/pages/diskspacepage.h"
#include "gui/widgets/sidebar.h"
#include "gui/widgets/wholenumberspinbox.h"
#include "silentprompts.h"
#endif

using namespace vennaro;

// Times one round of the bitrate path: the formula runs first, and the video bytes it yields feed
// the report, so both are measured together with the text formatting.
static void BitrateFormulaAndReport(benchmark::State& state)
{
    std::uint32_t seconds = 5400;
    for (auto _ : state) {
        // Widened before multiplying, so the product is formed in 64 bits; 5400 seconds at 16000
        // bytes give 86400000.
        const std::uint64_t audio = std::uint64_t(seconds) * 16000;
        const Bitrate b = computeBitrate(seconds, 650, audio, true);
        std::string text = bitrateText(b, false, ".");
        BitrateReport r = bitrateReport(seconds, audio, b.videoBytes, 29.97, 16000, 650, ".");
        // Without a use of the results the compiler could drop the work that built them.
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(r);
        // Switching between 5400 and 5401 keeps the input from being a constant the compiler could
        // compute once, while the amount of work stays nearly equal.
        seconds = seconds == 5400 ? 5401 : 5400;
    }
}
BENCHMARK(BitrateFormulaAndReport);

static void DiskSpaceFormulaAndReport(benchmark::State& state)
{
    std::int32_t kbps = 1000;
    for (auto _ : state) {
        const DiskSpace s = computeDiskSpace(5400, 16000, kbps, true);
        std::string text = diskSpaceText(s, false, ".");
        auto streams = diskSpaceStreams(s, kbps, true, 16000, ".");
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(streams);
        kbps = kbps == 1000 ? 1001 : 1000;
    }
}
BENCHMARK(DiskSpaceFormulaAndReport);

static void FormatTwoDecimals(benchmark::State& state)
{
    long double v = 881.7398518518518L;
    for (auto _ : state) {
        std::string text = formatFixed2(v, ".");
        benchmark::DoNotOptimize(text);
        // Each pass formats a new number. The value drifts upward with the iteration count: from
        // 881.7398 it passes 1000 after about 118261 passes, and the text is then one digit
        // longer.
        v += 0.001L;
    }
}
BENCHMARK(FormatTwoDecimals);

#ifdef VENNARO_BENCH_GUI

namespace {

// The form is built from the directory and the prompts, so both must be declared before it. The
// destructor deletes the form in its body, while those two members still exist; the directory is
// removed afterwards.
struct Window {
    QTemporaryDir dir;
    SilentPrompts prompts;
    TForm1* form;
    Window() : form(new TForm1(prompts, QFile::encodeName(dir.path()).toStdString()))
    {
        form->show();
        // Handles the events of the first showing here, outside any timed loop.
        QCoreApplication::processEvents();
    }
    ~Window() { delete form; }
};

}  // namespace

// One keystroke in the minutes box: the whole CalcIt cascade up to the new report.
static void MinutesKeystroke(benchmark::State& state)
{
    Window w;
    WholeNumberSpinBox* minutes = w.form->bitratePage->MinutesEdit;
    bool flip = false;
    for (auto _ : state) {
        // The texts run 91, 90, 91, so no two passes in a row write the same one. The event loop
        // is not run here, which leaves deferred painting out of the time.
        minutes->setText(flip ? QStringLiteral("90") : QStringLiteral("91"));
        flip = !flip;
    }
}
BENCHMARK(MinutesKeystroke);

// The same keystroke, painted on screen.
static void MinutesKeystrokePainted(benchmark::State& state)
{
    Window w;
    WholeNumberSpinBox* minutes = w.form->bitratePage->MinutesEdit;
    bool flip = false;
    for (auto _ : state) {
        minutes->setText(flip ? QStringLiteral("90") : QStringLiteral("91"));
        QCoreApplication::processEvents();  // paints what changed
        flip = !flip;
    }
}
BENCHMARK(MinutesKeystrokePainted);

// Reading a settings file and applying every value through the pages' handlers.
static void LoadSettingsCascade(benchmark::State& state)
{
    Window w;
    const QString path = w.dir.filePath("bench.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("[Movie Codec]\nDivX4=0\n[Movie Length]\nMinutes=101\nSeconds=7\n[File Size]\nCustom Size=1\n"
            "File Size=1400\n[Audio Options]\nBitrate Index=3\nCodec Index=2\nCustom=0\nCustom Bitrate=192\n"
            "[Round Values]\nRound=0\n[Page 2 Settings]\nShow KB=1\nKbps=2345\nMinutes=33\nSeconds=44\n");
    // Closing flushes the buffered text; otherwise the loads below could read an incomplete file.
    f.close();
    for (auto _ : state)
        w.form->LoadSettings(QFile::encodeName(path).toStdString());
}
BENCHMARK(LoadSettingsCascade);

// The Disk Space page's calculation with the page on screen, and showing it.
static void CalcDiskSpaceShown(benchmark::State& state)
{
    Window w;
    w.form->sbrMain->selectItem(0, 1);
    DiskSpacePage* page = w.form->diskSpacePage;
    vennaro::DiskSpaceModel& model = w.form->calculators().disk;
    for (auto _ : state) {
        model.calculate();
        page->showModel();
    }
}
BENCHMARK(CalcDiskSpaceShown);

#endif

int main(int argc, char** argv)
{
#ifdef VENNARO_BENCH_GUI
    // Must come before the QApplication, whose constructor picks the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so whatever remains is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Several films as one job, and the driver that runs every job: stand-ins
// for ffmpeg and ffprobe answer each step as the real ones would.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "core/encode/driver.h"
#include "core/encode/encodemodel.h"
#include "core/encode/folder.h"
#include "core/encode/setjob.h"
#include "support/files.h"

using namespace vennaro;
using namespace vennaro::encode;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kAudioBytes = 960000;  // 128 kbps for 60 seconds
constexpr std::uint64_t kMuxBytes = 30000;

bool has(const std::vector<std::string>& args, const std::string& word)
{
    return std::find(args.begin(), args.end(), word) != args.end();
}

std::string after(const std::vector<std::string>& args, const std::string& word)
{
    const auto at = std::find(args.begin(), args.end(), word);
    return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
}

// Plays ffmpeg and ffprobe for a set of 60-second films: "*silent*" has no
// sound, "*broken*" cannot be read; each film's video at the common quality
// is `need` bytes, and a pass at a bitrate makes exactly that bitrate.
struct SetStandIn {
    std::map<std::string, std::uint64_t> need;  // by the film's file name
    std::vector<Step> steps;
    std::string film;  // the film of the running step
    std::uint64_t lastSize = 0;
    bool lastAudio = false;
    std::size_t cancelAt = SIZE_MAX;  // a step index at which the user cancels

    static std::string nameIn(const std::vector<std::string>& args)
    {
        for (const std::string& a : args)
            if (a.starts_with("file:") && a.find("/films/") != std::string::npos)
                return fs::path(a.substr(5)).filename().string();
        return {};
    }

    StepEnd operator()(const Step& s)
    {
        steps.push_back(s);
        if (const std::string name = nameIn(s.arguments); !name.empty())
            film = name;
        const std::string out = s.arguments.back().starts_with("file:") ? s.arguments.back().substr(5) : std::string();
        switch (s.kind) {
        case StepKind::Probe: {
            if (film.find("broken") != std::string::npos)
                return {1, "", film + ": Invalid data found when processing input\n"};
            std::string audio = film.find("silent") != std::string::npos
                                    ? std::string()
                                    : R"(,{"index":1,"codec_type":"audio","sample_rate":"48000","channels":2})";
            return {0,
                    R"({"streams":[{"index":0,"codec_type":"video","width":640,"height":480,"avg_frame_rate":"25/1"})" +
                        audio + R"(],"format":{"duration":"60.000000"}})",
                    ""};
        }
        case StepKind::MeasurePass: {
            test::writeFile(out, need.at(film));
            const std::string log = after(s.arguments, "-passlogfile");
            for (const char* suffix : {"-0.log", "-0.log.mbtree"})
                test::writeFile(log + suffix, 100);
            return {0, "", "", 0, 60000000};
        }
        case StepKind::FirstPass:
            return {0, "", "", 0, 60000000};
        case StepKind::SecondPass:
        case StepKind::BestQuality: {
            const std::string b = after(s.arguments, "-b:v");
            const std::uint64_t video = b.empty() ? need.at(film) : std::stoull(b) * 60 / 8;
            lastAudio = !has(s.arguments, "-an");
            lastSize = video + (lastAudio ? kAudioBytes : 0) + kMuxBytes;
            test::writeFile(out, lastSize);
            return {0, "", ""};
        }
        case StepKind::SizeTry:
            return {0,
                    "0," + std::to_string(lastSize - kMuxBytes - (lastAudio ? kAudioBytes : 0)) + "\n" +
                        (lastAudio ? "1," + std::to_string(kAudioBytes) + "\n" : std::string()),
                    ""};
        default:
            return {1, "", "not played here"};
        }
    }
};

// Runs each step at once, as the command line does.
struct WaitingRunner : StepRunner {
    std::function<StepEnd(const Step&)> play;
    std::size_t cancelAt = SIZE_MAX;
    std::size_t ran = 0;
    void run(const Step& step, JobDriver& driver) override
    {
        if (ran++ == cancelAt) {
            driver.cancel();
            driver.ended(-1, 15);
            return;
        }
        const StepEnd end = play(step);
        driver.output(end.output);
        driver.errors(end.errors);
        driver.ended(end.exitCode, end.signal);
    }
    void stop() override {}
};

struct SetRun {
    std::vector<double> fractions;
    Outcome outcome = Outcome::Running;
    std::string message;
    std::vector<std::string> lines;
};

}  // namespace

// The set, run through the driver as both front ends run it: each film's
// name given once, the shares, each film's own sound, the outcome, and the
// progress never going back.
TEST(SetJob, FilmsOfASetFromReadingToTheirEnds)
{
    struct Case {
        const char* name;
        std::vector<std::string> films;
        bool leaveOut;  // the answer about a film that cannot be read
        std::size_t cancelAt;
        Outcome outcome;
        std::vector<std::string> made;  // in the output folder
    } cases[] = {
        {"the first without sound",
         {"silent.mkv", "moving.mkv", "noisy.mkv"},
         false,
         SIZE_MAX,
         Outcome::Fits,
         {"moving.mkv", "noisy.mkv", "silent.mkv"}},
        {"one unreadable, left out",
         {"a.mkv", "broken.mkv", "b.mkv"},
         true,
         SIZE_MAX,
         Outcome::Fits,
         {"a.mkv", "b.mkv"}},
        {"one unreadable, refused", {"a.mkv", "broken.mkv", "b.mkv"}, false, SIZE_MAX, Outcome::Refused, {}},
        {"two of one name", {"a.mkv", "other/a.mkv"}, false, SIZE_MAX, Outcome::Fits, {"a (2).mkv", "a.mkv"}},
        // Steps: two probes, two measures, then the first film's pass and its sizing, then the second's pass.
        {"cancelled in the second film's encode", {"a.mkv", "b.mkv"}, false, 6, Outcome::Cancelled, {"a.mkv"}},
        {"cancelled while measuring", {"a.mkv", "b.mkv"}, false, 3, Outcome::Cancelled, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        fs::create_directories(folder.path / "films" / "other");
        fs::create_directories(folder.path / "out");
        fs::create_directories(folder.path / "stats");
        SetStandIn standIn;
        SetRequest request;
        for (const std::string& f : c.films) {
            test::writeFile(folder.path / "films" / f, 1000);
            request.films.push_back((folder.path / "films" / f).string());
            const std::string name = fs::path(f).filename().string();
            standIn.need[name] = name.find("noisy") != std::string::npos ? 9000000 : 2000000;
        }
        standIn.need["silent.mkv"] = 100000;
        request.choices.audioKbps = 128;
        request.choices.crop.mode = CropOption::Mode::None;  // the steps counted to a cancel do not look at the picture
        request.choices.deinterlace = DeinterlaceMode::Off;
        request.target = {1, 12000000, "12MB", false};
        request.outputFolder =
            std::get<std::shared_ptr<const Folder>>(Folder::open((folder.path / "out").string(), false, false));
        request.statsFolder = (folder.path / "stats").string();
        request.followPlan = true;
        SetJob set(request, {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"});
        WaitingRunner runner;
        runner.play = std::ref(standIn);
        runner.cancelAt = c.cancelAt;
        SetRun ran;
        DriverListener listener;
        listener.progressed = [&](const ProgressState& s) {
            ran.fractions.push_back(s.fraction);
        };
        listener.waiting = [&] {
            set.answer(c.leaveOut);
        };
        JobDriver driver(set, runner, listener);
        driver.start();
        EXPECT_FALSE(driver.running());
        EXPECT_EQ(set.outcome(), c.outcome) << set.message();
        EXPECT_EQ(test::entries(folder.path / "out"), c.made);
        // Never back; at 1 when every film fits.
        EXPECT_TRUE(std::is_sorted(ran.fractions.begin(), ran.fractions.end()));
        if (c.outcome == Outcome::Fits) {
            EXPECT_EQ(ran.fractions.back(), 1.0);
            EXPECT_TRUE(set.fits());
            EXPECT_LE(set.bytes(), request.target.totalBytes());
            EXPECT_LE(set.plan().totalBytes(), request.target.totalBytes());
        }
        // Each film encoded with its own sound: the silent one without, the others with.
        std::string film;
        for (const Step& s : standIn.steps) {
            if (const std::string name = SetStandIn::nameIn(s.arguments); !name.empty())
                film = name;
            if (s.kind != StepKind::SecondPass)
                continue;
            EXPECT_EQ(has(s.arguments, "-an"), film == "silent.mkv") << film;
            if (film != "silent.mkv") {
                EXPECT_EQ(after(s.arguments, "-b:a"), "128k") << film;
            }
        }
        // Nothing of a film in work stays: no private folder, no stats of a stopped measure.
        for (const auto& e : fs::directory_iterator(folder.path / "out"))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    }
}

// A film's files beside it (subtitles into AVI) are named after it: no
// file of one film may take another's name, whichever comes first.
TEST(SetJob, FilesBesideAFilmGetItsNumber)
{
    const struct Case {
        const char* name;
        std::vector<std::string> films;
        std::vector<std::vector<std::string>> beside;
        std::vector<std::string> names;
    } cases[] = {
        {"one film's subtitles, another's name",
         {"A.mkv", "A.eng.mkv"},
         {{".eng.srt", ".deu.srt"}, {".srt"}},
         {"A.avi", "A.eng (2).avi"}},
        {"the other way round",
         {"A.eng.mkv", "A.mkv"},
         {{".srt"}, {".eng.srt", ".deu.srt"}},
         {"A.eng.avi", "A (2).avi"}},
        {"one stem, no subtitles", {"a/A.mkv", "b/A.mkv"}, {{}, {}}, {"A.avi", "A (2).avi"}},
        {"a number taken by a film's own name",
         {"A.mkv", "b/A.mkv", "A (2).mkv"},
         {{".srt"}, {".srt"}, {".srt"}},
         {"A.avi", "A (2).avi", "A (2) (2).avi"}},
        {"no subtitles of the same name", {"A.mkv", "A.eng.mkv"}, {{".deu.srt"}, {".srt"}}, {"A.avi", "A.eng.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setOutputFileNames(c.films, Container::Avi, c.beside), c.names);
    }
}

TEST(SetJob, ThePlanWaitsForItsAnswerAndSharesFollowNeed)
{
    test::TempFolder folder;
    fs::create_directories(folder.path / "films");
    fs::create_directories(folder.path / "out");
    SetStandIn standIn;
    SetRequest request;
    for (const char* f : {"still.mkv", "noisy.mkv"}) {
        test::writeFile(folder.path / "films" / f, 1000);
        request.films.push_back((folder.path / "films" / f).string());
    }
    standIn.need = {{"still.mkv", 300000}, {"noisy.mkv", 9000000}};
    request.choices.audioKbps = 128;
    request.target = {1, 10000000, "10MB", false};
    request.outputFolder =
        std::get<std::shared_ptr<const Folder>>(Folder::open((folder.path / "out").string(), false, false));
    test::TempFolder stats;
    request.statsFolder = stats.path.string();
    SetJob set(request, {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"});
    WaitingRunner runner;
    runner.play = std::ref(standIn);
    int asked = 0;
    DriverListener listener;
    listener.waiting = [&] {
        ++asked;
    };  // answered later, as a window's dialog may
    JobDriver driver(set, runner, listener);
    driver.start();
    ASSERT_EQ(set.stage(), SetJob::Stage::Planned);
    EXPECT_TRUE(driver.running());
    EXPECT_EQ(asked, 1);
    const auto lines = shareLines(set);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("noisy.mkv: ")) << lines[1];
    EXPECT_GT(set.plan().films[1].targetBytes, 2 * set.plan().films[0].targetBytes);
    EXPECT_TRUE(test::entries(folder.path / "out").empty());
    set.follow(true);
    driver.resume();
    EXPECT_FALSE(driver.running());
    EXPECT_EQ(set.outcome(), Outcome::Fits) << set.message();
    EXPECT_EQ(test::entries(folder.path / "out"), (std::vector<std::string>{"noisy.mkv", "still.mkv"}));
    EXPECT_TRUE(setResultText(set).starts_with("Fits: 2 of 2 films, ")) << setResultText(set);
    const auto ends = filmLines(set);
    EXPECT_TRUE(ends[0].starts_with("still.mkv \u2014 ") && ends[0].ends_with(", fits")) << ends[0];
}

// The driver over a runner that waits for its program and one that returns
// at once and reports the end later (the window's): a cancel before the
// start, during a step, and a step that ends inside run().
TEST(JobDriver, EndsAndCancelsWhateverTheRunner)
{
    struct LaterRunner : StepRunner {
        JobDriver* driver = nullptr;
        bool running = false;
        bool stopped = false;
        void run(const Step&, JobDriver& d) override
        {
            driver = &d;
            running = true;
        }
        void stop() override { stopped = true; }
        void end(int code)
        {
            running = false;
            driver->ended(code, 0);
        }
    };
    test::TempFolder folder;
    test::writeFile(folder.path / "film.mkv", 1000);
    Request r;
    r.source = (folder.path / "film.mkv").string();
    r.output = (folder.path / "out.mkv").string();
    r.targetBytes = 10000000;
    r.choices.audioKbps = 128;
    const Tools tools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe"};

    {  // cancelled before it starts: nothing runs
        Job job(r, tools);
        WaitingRunner runner;
        runner.play = [](const Step&) {
            return StepEnd{};
        };
        bool finished = false;
        JobDriver driver(job, runner, {{}, {}, {}, [&] {
                                           finished = true;
                                       }});
        driver.cancel();
        EXPECT_TRUE(finished);
        EXPECT_EQ(job.outcome(), Outcome::Cancelled);
        EXPECT_EQ(runner.ran, 0u);
    }
    {  // a step that ends later, cancelled while it runs: stopped, then ended
        Job job(r, tools);
        LaterRunner runner;
        bool finished = false;
        JobDriver driver(job, runner, {{}, {}, {}, [&] {
                                           finished = true;
                                       }});
        driver.start();
        ASSERT_TRUE(runner.running);
        driver.cancel();
        EXPECT_TRUE(runner.stopped);
        EXPECT_FALSE(finished);
        runner.end(255);
        EXPECT_TRUE(finished);
        EXPECT_EQ(job.outcome(), Outcome::Cancelled);
        EXPECT_FALSE(fs::exists(r.output));
    }
    {  // a step that ends inside run(), failing: the job fails, the loop does not recurse
        Job job(r, tools);
        WaitingRunner runner;
        runner.play = [](const Step&) {
            return StepEnd{1, "", "no such film"};
        };
        std::vector<std::string> stages;
        JobDriver driver(job, runner, {[&](const Step& s) { stages.push_back(s.stage); }, {}, {}, {}});
        driver.start();
        EXPECT_FALSE(driver.running());
        EXPECT_EQ(job.outcome(), Outcome::Refused);
        EXPECT_EQ(stages, (std::vector<std::string>{"Reading the source"}));
    }
    {  // cancelled by the runner in the middle of a step that waits
        Job job(r, tools);
        WaitingRunner runner;
        runner.cancelAt = 0;
        runner.play = [](const Step&) {
            return StepEnd{};
        };
        JobDriver driver(job, runner);
        driver.start();
        EXPECT_EQ(job.outcome(), Outcome::Cancelled);
        EXPECT_FALSE(driver.running());
    }
}

// A result belongs to the choices it was made with: any change clears it,
// choosing what is chosen already does not.
TEST(EncodeModel, AChangedChoiceClearsTheLastResult)
{
    const auto ended = [] {
        EncodeModel m;
        m.chooseTarget("cd700");
        Report r;
        r.targetBytes = 734003200;
        r.bytes = 730000000;
        r.fits = true;
        r.passes = 2;
        m.encodeEnded(Outcome::Fits, r, "", "/films/out.mkv");
        return m;
    };
    const struct {
        const char* what;
        std::function<void(EncodeModel&)> change;
        bool clears;
    } cases[] = {
        {"the same target", [](EncodeModel& m) { m.chooseTarget("cd700"); }, false},
        {"another target", [](EncodeModel& m) { m.chooseTarget("dvd5"); }, true},
        {"a custom size", [](EncodeModel& m) { m.chooseCustomSize(200, "MiB"); }, true},
        {"the same container", [](EncodeModel& m) { m.chooseContainer(Container::Mkv); }, false},
        {"the container", [](EncodeModel& m) { m.chooseContainer(Container::Mp4); }, true},
        {"the codec", [](EncodeModel& m) { m.chooseVideoCodec(VideoCodec::X265); }, true},
        {"the height", [](EncodeModel& m) { m.chooseHeight(480); }, true},
        {"the audio", [](EncodeModel& m) { m.chooseAudio(AudioMode::None); }, true},
        {"the audio bitrate", [](EncodeModel& m) { m.chooseAudioKbps(96); }, true},
        {"another film", [](EncodeModel& m) { m.setFilm("/films/other.mkv"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EncodeModel m = ended();
        ASSERT_TRUE(m.result().text.starts_with("Fits")) << m.result().text;
        c.change(m);
        EXPECT_EQ(m.result().text.empty(), c.clears) << m.result().text;
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

#include "core/encode/chunks.h"
#include "core/encode/chunkstore.h"
#include "core/encode/driver.h"

using namespace vennaro::encode;

namespace {

std::vector<ScenePicture> film(double seconds, std::vector<double> scenes, double fps = 25)
{
    std::vector<ScenePicture> pictures;
    const auto n = static_cast<std::size_t>(seconds * fps);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fps;
        double score = 0.02;
        for (double s : scenes)
            if (std::abs(t - s) < 0.5 / fps)
                score = 0.9;
        pictures.push_back({t, score});
    }
    return pictures;
}

}  // namespace

TEST(Chunks, ScenesAreReadFromFfmpegsLines)
{
    const auto good = parseScenes("frame:0    pts:0    pts_time:0\nlavfi.scene_score=0.000000\n"
                                  "frame:1    pts:40   pts_time:0.04\r\nlavfi.scene_score=0.7\n");
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), 2u);
    EXPECT_DOUBLE_EQ((*good)[1].time, 0.04);
    EXPECT_DOUBLE_EQ((*good)[1].score, 0.7);
    for (const char* bad : {"", "frame:0 pts:0\n", "frame:0 pts_time:1\nframe:1 pts_time:0.5\n",
                            "lavfi.scene_score=0.5\n", "frame:0 pts_time:nan\n", "frame:0 pts_time:1e300\n"})
        EXPECT_FALSE(parseScenes(bad)) << bad;
}

// Cuts land on scene changes where there are some, near the aim where
// there are none, every chunk between the shortest and the longest, and
// every picture in exactly one chunk.
TEST(Chunks, ChosenAtScenesWithinTheirLengths)
{
    struct Case {
        const char* name;
        double seconds;
        std::vector<double> scenes;
        std::vector<double> cuts;  // expected starts after the first
    };
    const std::vector<Case> cases = {
        {"scenes", 150, {25, 52, 80, 118}, {25, 52, 80, 118}},
        {"no scene at all", 150, {}, {30, 60, 90}},
        {"a scene too close to the start", 100, {4, 45}, {45}},
        {"the last chunk keeps its shortest", 75, {70}, {30}},
        {"short film: one chunk", 50, {20}, {}},
    };
    for (const Case& c : cases) {
        const auto pictures = film(c.seconds, c.scenes);
        const auto chunks = chooseChunks(pictures, c.seconds);
        ASSERT_EQ(chunks.size(), c.cuts.size() + 1) << c.name;
        std::size_t next = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].first, next) << c.name;
            next += chunks[i].frames;
            if (i > 0) {
                EXPECT_NEAR(chunks[i].start, c.cuts[i - 1], 0.021) << c.name << " chunk " << i;
                EXPECT_LT(chunks[i].seek, chunks[i].start) << c.name;
                EXPECT_GT(chunks[i].seek, chunks[i].start - 0.04) << c.name;
            }
            if (chunks.size() > 1) {
                EXPECT_GE(chunks[i].seconds, 10 - 1e-9) << c.name;
                EXPECT_LE(chunks[i].seconds, 60 + 1e-9) << c.name;
            }
        }
        EXPECT_EQ(next, pictures.size()) << c.name;
        EXPECT_NEAR(std::accumulate(chunks.begin(), chunks.end(), 0.0,
                                    [](double s, const Chunk& k) { return s + k.seconds; }),
                    c.seconds, 1e-6)
            << c.name;
    }
}

// One measure each: shares in proportion. Two: each gets what the common
// quantizer makes of it - a noisy film whose size barely falls keeps more
// than its first measure says, a still one less.
TEST(Chunks, SharesGiveEveryOneTheSameQuality)
{
    const std::vector<SizeAtQuality> one = {{16, 100, {}, 0}, {16, 300, {}, 0}, {16, 600, {}, 0}};
    const auto proportional = equalQualityShares(one, 1000);
    EXPECT_EQ(proportional, (std::vector<std::uint64_t>{100, 300, 600}));

    // Sizes at CRF 16 and 28: moving halves every 6 steps, noise every 20, still every 4.
    const auto at = [](double bytes16, double halving) {
        return SizeAtQuality{16, static_cast<std::uint64_t>(bytes16), 28.0,
                             static_cast<std::uint64_t>(bytes16 * std::pow(0.5, 12 / halving))};
    };
    const std::vector<SizeAtQuality> films = {at(4e6, 6), at(8e6, 20), at(1e6, 4)};
    const std::uint64_t budget = 3'000'000;
    const auto shares = equalQualityShares(films, budget);
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(std::accumulate(shares.begin(), shares.end(), std::uint64_t{0}), budget);
    const double q = equalQuality(films, budget);
    const double halvings[] = {6, 20, 4};
    const double at16[] = {4e6, 8e6, 1e6};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(shares[static_cast<std::size_t>(i)]),
                    at16[i] * std::pow(0.5, (q - 16) / halvings[i]), 2.0)
            << i;
    // The noisy film gets more than its share by size alone (8/13 of the target).
    EXPECT_GT(shares[1], budget * 8 / 13);
    EXPECT_TRUE(equalQualityShares({}, 10).empty());
}

TEST(Chunks, TheLastChunksGetWhatIsStillFree)
{
    // Three chunks of need 1:2:1 sharing 1000 bytes.
    std::vector<ChunkBytes> c(3);
    c[0].need = 100, c[1].need = 200, c[2].need = 100;
    EXPECT_EQ(nextChunkBytes(c, 0, 1000), 250u);
    c[0].started = true, c[0].asked = 250;
    EXPECT_EQ(nextChunkBytes(c, 1, 1000), 500u);  // the running one counts with what it was given
    c[1].started = true, c[1].asked = 500;
    c[0].done = true, c[0].made = 300;  // it took 50 more
    c[1].done = true, c[1].made = 520;
    EXPECT_EQ(nextChunkBytes(c, 2, 1000), 180u);  // all that is left
    c[0].made = 700, c[1].made = 400;
    EXPECT_EQ(nextChunkBytes(c, 2, 1000), 0u);  // nothing left: the least it takes
    EXPECT_EQ(nextChunkBytes(c, 3, 1000), 0u);
}

TEST(Chunks, ACorrectionRemakesOnlyTheLastChunksItNeeds)
{
    struct Case {
        std::vector<std::uint64_t> made;
        std::vector<std::uint64_t> least;  // none: 0 each
        std::int64_t excess;
        std::vector<std::size_t> redo;
    };
    const std::vector<Case> cases = {
        {{100, 100, 100, 100, 100}, {}, 20, {4}},  // a fifth of the last one
        {{100, 100, 100, 100, 100}, {}, 30, {3, 4}},
        {{100, 100, 100, 100, 100}, {}, -60, {2, 3, 4}},
        {{100, 100, 100, 100, 100}, {}, 500, {0, 1, 2, 3, 4}},
        {{100, 100, 1000}, {}, 5, {2}},
        // Over, the last asked for its least: it cannot give, those before it do.
        {{100, 100, 100}, {0, 0, 100}, 20, {1}},
        {{100, 100, 130}, {0, 0, 100}, 20, {1}},
        {{100, 100, 100}, {0, 60, 90}, 20, {0, 1, 2}},
        // Under, one at its least may take more.
        {{100, 100, 100}, {0, 0, 100}, -20, {2}},
        {{100, 100}, {}, 0, {}},
        {{}, {}, 10, {}},
    };
    for (const Case& c : cases) {
        std::vector<ChunkBytes> chunks(c.made.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            chunks[i].made = c.made[i];
            chunks[i].asked = std::min<std::uint64_t>(c.made[i], 100);
            chunks[i].least = c.least.empty() ? 0 : c.least[i];
            chunks[i].done = chunks[i].started = true;
        }
        EXPECT_EQ(chunksToRedo(chunks, c.excess), c.redo) << c.excess;
    }
}

// MPEG-4 refuses a bitrate below what its coarsest quantizer makes of the
// first pass: motion and headers as they were, the texture at 31 (118 a step).
TEST(Chunks, TheLeastMpeg4TakesComesFromItsFirstPass)
{
    const std::string log = "in:0 out:0 type:1 q:236 itex:31000 ptex:0 mv:0 misc:2000 fcode:1 bcode:1 mc-var:0 "
                            "var:0 icount:300 skipcount:0 hbits:107;\n"
                            "in:1 out:1 type:2 q:3658 itex:0 ptex:6199 mv:800 misc:1000 fcode:2 bcode:1 mc-var:9 "
                            "var:9 icount:3 skipcount:233 hbits:55;\n"
                            "garbage q:99999999999999999999999\n";
    // (2000 + 31001 * 2/31) + (1800 + 6200) bits: 1500 bytes, and a tenth more.
    EXPECT_EQ(leastChunkBytes(VideoCodec::Divx4, log, 0.04), 1651u);
    EXPECT_EQ(leastChunkBytes(VideoCodec::Divx3, log, 0.04), 1651u);
    // Others go as low as asked; none below the least bitrate anyone is given.
    const auto floor = static_cast<std::uint64_t>(std::ceil(vennaro::kLeastVideoBitsPerSecond / 8.0 * 60));
    EXPECT_EQ(leastChunkBytes(VideoCodec::X264, log, 60), floor);
    EXPECT_EQ(leastChunkBytes(VideoCodec::Divx4, "", 60), floor);
    EXPECT_EQ(leastChunkBytes(VideoCodec::Divx4, "in:0 q:-5 itex:x mv:\n", 60), floor);
}

// The second measure is read from the first pass: texture halves (x264:
// a little more) six steps coarser, headers stay. A still chunk, mostly
// headers, barely shrinks; a noisy one, mostly texture, shrinks fast; with
// little to share the still one keeps nearly all it needs.
TEST(Chunks, ASecondMeasureFromTheFirstPassSharesForEqualQuality)
{
    const auto x264 = [](int tex, int misc) {
        std::string log = "#options: 320x240\n";
        for (int k = 0; k < 10; ++k)
            log += "in:" + std::to_string(k) + " out:" + std::to_string(k) + " type:P dur:2 q:20.00 aq:18.5 tex:" +
                   std::to_string(tex) + " mv:0 misc:" + std::to_string(misc) + " imb:1 pmb:2 smb:3 d:- ref:0 ;\n";
        return log;
    };
    const auto noisy = sizeAtQualityFromStats(VideoCodec::X264, x264(1000, 0), 10000);
    const auto still = sizeAtQualityFromStats(VideoCodec::X264, x264(100, 900), 10000);
    ASSERT_TRUE(noisy && still);
    EXPECT_DOUBLE_EQ(noisy->quality, 20);
    EXPECT_EQ(noisy->quality2, 26);
    EXPECT_EQ(noisy->bytes2, 4665u);  // 10000 * 2^-1.1
    EXPECT_EQ(still->bytes2, 9467u);
    // MPEG-4: lambda 236 is quantizer 2; the texture halves.
    const auto divx = sizeAtQualityFromStats(
        VideoCodec::Divx4, "in:0 out:0 type:1 q:236 itex:600 ptex:0 mv:100 misc:300 fcode:1;\n", 1000);
    ASSERT_TRUE(divx);
    EXPECT_DOUBLE_EQ(divx->quality, 6);
    EXPECT_EQ(divx->bytes2, 700u);
    EXPECT_FALSE(sizeAtQualityFromStats(VideoCodec::X265, x264(1000, 0), 10000));
    EXPECT_FALSE(sizeAtQualityFromStats(VideoCodec::X264, "#options\nnothing\n", 10000));
    EXPECT_FALSE(sizeAtQualityFromStats(VideoCodec::X264, "in:0 q:9999999 tex:5 mv:1 misc:1\n", 10000));

    std::vector<ChunkBytes> c(2);
    c[0].need = c[1].need = 10000;
    EXPECT_EQ(nextChunkBytes(c, 0, 10000), 5000u);  // no fit: in proportion
    c[0].fit = noisy;
    c[1].fit = still;
    const auto toNoisy = nextChunkBytes(c, 0, 10000);
    EXPECT_LT(toNoisy, 1500u);  // about 1300: both near quantizer 36
    EXPECT_GT(nextChunkBytes(c, 1, 10000), 8500u);
    // Enough for both at their first measure: each gets what it took there.
    EXPECT_EQ(nextChunkBytes(c, 0, 20000), 10000u);
}

TEST(Chunks, MeasuredNearTheQualityTheTargetGives)
{
    // Bits per pixel to what a chunk is measured at: rich targets at the
    // best, poor ones coarser (halving the bits, six steps), within bounds.
    const struct {
        VideoCodec codec;
        double bitsPerPixel;
        const char* value;
        double steps;
    } cases[] = {
        {VideoCodec::X264, 1.0, "16", 0},       {VideoCodec::X264, 0.3, "16", 0},
        {VideoCodec::X264, 0.15, "22", 6},      {VideoCodec::X264, 0.05, "32", 16},
        {VideoCodec::X264, 1e-6, "40", 24},     {VideoCodec::X264, 0, "16", 0},
        {VideoCodec::X265, 0.1, "24", 6},       {VideoCodec::Divx4, 0.9, "2", 0},
        {VideoCodec::Divx4, 0.225, "8", 12},    {VideoCodec::Divx3, 1e-6, "31", 6 * std::log2(15.5)},
        {VideoCodec::X264, std::nan(""), "16", 0},
    };
    for (const auto& c : cases) {
        const auto q = firstPassQuality(c.codec, c.bitsPerPixel);
        EXPECT_EQ(q.value, c.value) << videoCodecName(c.codec) << " " << c.bitsPerPixel;
        EXPECT_NEAR(q.stepsFromBest, c.steps, 1e-9) << videoCodecName(c.codec) << " " << c.bitsPerPixel;
    }

    // Back at the best: each by its own fall (halving every 6 and every 12 steps).
    const std::vector<SizeAtQuality> fits = {{30, 1000, 36.0, 500}, {30, 1000, 42.0, 500}};
    EXPECT_EQ(sizeFiner(fits, 12), 4000u + 2000u);
    EXPECT_EQ(sizeFiner(fits, 0), 2000u);
    // No second measure: the usual fall.
    EXPECT_NEAR(static_cast<double>(sizeFiner(std::vector<SizeAtQuality>{{0, 1000, {}, 0}}, 6)), 2000, 2);
}

TEST(Chunks, WhenChunksPay)
{
    EXPECT_EQ(defaultJobs(VideoCodec::X264, 2), 2);
    EXPECT_EQ(defaultJobs(VideoCodec::X264, 16), 4);
    EXPECT_EQ(defaultJobs(VideoCodec::Divx4, 8), 8);
    EXPECT_EQ(defaultJobs(VideoCodec::X264, 1), 1);
    EXPECT_EQ(defaultJobs(VideoCodec::Av1, 8), 1);
    EXPECT_TRUE(chunksPay(VideoCodec::X264, 60, 2));
    EXPECT_FALSE(chunksPay(VideoCodec::X264, 59.9, 2));
    EXPECT_FALSE(chunksPay(VideoCodec::X264, 600, 1));
    EXPECT_FALSE(chunksPay(VideoCodec::Vp9, 600, 4));
    EXPECT_EQ(chunkModeNamed("off"), ChunkMode::Off);
    EXPECT_FALSE(chunkModeNamed("on"));
}

namespace {

struct Folder {
    std::filesystem::path path;
    int fd = -1;
    Folder()
    {
        char name[] = "/tmp/vennaro-chunks-XXXXXX";
        path = ::mkdtemp(name);
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Folder()
    {
        ::close(fd);
        std::filesystem::remove_all(path);
    }
    std::filesystem::path storeOf() const
    {
        for (const auto& e : std::filesystem::directory_iterator(path))
            if (e.path().filename().string().starts_with(".film.mkv.vennaro-chunks-"))
                return e.path();
        return {};
    }
};

std::unique_ptr<ChunkStore> openStore(const Folder& f, const std::string& key)
{
    auto opened = ChunkStore::open(f.fd, "film.mkv", key);
    if (auto* s = std::get_if<std::unique_ptr<ChunkStore>>(&opened))
        return std::move(*s);
    ADD_FAILURE() << std::get<std::string>(opened);
    return nullptr;
}

void writeChunk(const std::filesystem::path& store, std::size_t i, const std::string& bytes)
{
    std::ofstream(store / ChunkStore::partName(i), std::ios::binary) << bytes;
}

}  // namespace

// What a store keeps is used again only by the same encode, and only
// while its bytes are what was recorded.
TEST(ChunkStore, KeptChunksServeOnlyTheirOwnEncode)
{
    Folder f;
    const std::vector<Chunk> chunks = {{0, 250, 0, 10, 0}, {250, 300, 10, 12, 9.98}};
    {
        auto store = openStore(f, "film A\n");
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->resumed());
        ASSERT_TRUE(store->keepChunks(chunks));
        ASSERT_TRUE(store->keepNeed(0, 1234));
        writeChunk(f.storeOf(), 0, "first chunk's bytes");
        writeChunk(f.storeOf(), 1, "second chunk's bytes");
        std::string reason;
        ASSERT_TRUE(store->keepMade(0, 2000, &reason)) << reason;
        ASSERT_TRUE(store->keepMade(1, 2100, &reason)) << reason;
        // Held by this run: another of the same encode is refused.
        auto again = ChunkStore::open(f.fd, "film.mkv", "film A\n");
        ASSERT_TRUE(std::holds_alternative<std::string>(again));
        EXPECT_EQ(std::get<std::string>(again), "another encode of this film into the same file is running");
        EXPECT_NEAR(*ChunkStore::madeShare(f.fd, "film.mkv", "film A\n"), 1.0, 1e-9);
    }
    // A damaged chunk is not given; the sound one is, with its records.
    {
        std::fstream damage(f.storeOf() / ChunkStore::chunkName(1), std::ios::in | std::ios::out | std::ios::binary);
        damage.seekp(3);
        damage.put('X');
    }
    {
        auto store = openStore(f, "film A\n");
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->resumed());
        ASSERT_TRUE(store->chunks());
        EXPECT_EQ(store->chunks()->size(), 2u);
        EXPECT_EQ(store->chunks()->at(1).seek, 9.98);
        EXPECT_EQ(store->need(0), 1234u);
        EXPECT_FALSE(store->need(1));
        ASSERT_TRUE(store->made(0));
        EXPECT_EQ(store->made(0)->asked, 2000u);
        EXPECT_FALSE(store->made(1));
    }
    // Another film, choices or target has a store of its own name; one
    // whose recorded key differs (the same name by chance) holds nothing for it.
    EXPECT_FALSE(ChunkStore::madeShare(f.fd, "film.mkv", "film B\n"));
    std::ofstream(f.storeOf() / "key", std::ios::trunc) << "film B\n";
    EXPECT_FALSE(ChunkStore::madeShare(f.fd, "film.mkv", "film A\n"));
    // Emptied where it stands, its lock held throughout: no other run takes the name meanwhile.
    struct stat before {};
    ASSERT_EQ(::stat(f.storeOf().c_str(), &before), 0);
    {
        auto store = openStore(f, "film A\n");
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->resumed());
        EXPECT_FALSE(store->chunks());
        EXPECT_FALSE(store->made(0));
        struct stat after {};
        ASSERT_EQ(::stat(f.storeOf().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.storeOf()), std::filesystem::directory_iterator()), 1);  // its key
        // A measure no chunk could have is none; one forgotten is gone with its chunk.
        ASSERT_TRUE(store->keepNeed(0, std::uint64_t{1} << 41));
        EXPECT_FALSE(store->need(0));
        ASSERT_TRUE(store->keepNeed(0, 5000));
        store->forgetMeasure(0);
        EXPECT_FALSE(store->need(0));
        store->removeAll();
    }
    EXPECT_TRUE(f.storeOf().empty());
    // A stage that finds nothing kept leaves no folder behind.
    auto shared = ChunkStore::open(f.fd, "film.mkv", "film A\n", true);
    ASSERT_TRUE(std::holds_alternative<std::string>(shared));
    EXPECT_TRUE(f.storeOf().empty());
}

// A chunk's record and its measure's hold for their own store only: copied
// in with the chunk from another encode's store, or written before records
// named their store, they are not taken, and the chunk is made again.
TEST(ChunkStore, RecordsHoldForTheirOwnStoreOnly)
{
    namespace fs = std::filesystem;
    const std::vector<Chunk> chunks = {{0, 250, 0, 10, 0}, {250, 300, 10, 12, 9.98}};
    // A record's line naming its store, taken out.
    const auto unnamed = [](const fs::path& record) {
        std::ifstream in(record);
        std::string text, line;
        while (std::getline(in, line))
            if (!line.starts_with("key="))
                text += line + "\n";
        in.close();
        std::ofstream(record, std::ios::trunc) << text;
    };
    struct Case {
        const char* what;
        bool given;
    };
    for (const Case c : {Case{"its own", true}, Case{"copied from another film's store", false},
                         Case{"without its store's name", false}}) {
        SCOPED_TRACE(c.what);
        Folder f;
        auto mine = openStore(f, "film A\n");
        auto other = openStore(f, "film B\n");
        ASSERT_TRUE(mine && other);
        for (ChunkStore* store : {mine.get(), other.get()}) {
            ASSERT_TRUE(store->keepChunks(chunks));
            ASSERT_TRUE(store->keepNeed(0, store == mine.get() ? 1234 : 999));
            std::ofstream(store->path(ChunkStore::partName(0)), std::ios::binary)
                << (store == mine.get() ? "film A's chunk" : "film B's chunk");
            std::string reason;
            ASSERT_TRUE(store->keepMade(0, 2000, &reason)) << reason;
        }
        const std::vector<std::string> files = {ChunkStore::chunkName(0), "c-0000.done", "m-0000.need"};
        if (std::string(c.what).starts_with("copied"))
            for (const std::string& name : files)
                fs::copy_file(other->path(name), mine->path(name), fs::copy_options::overwrite_existing);
        if (std::string(c.what).starts_with("without")) {
            unnamed(mine->path("c-0000.done"));
            unnamed(mine->path("m-0000.need"));
        }
        EXPECT_EQ(mine->made(0).has_value(), c.given);
        EXPECT_EQ(mine->need(0).has_value(), c.given);
        EXPECT_NEAR(ChunkStore::madeShare(f.fd, "film.mkv", "film A\n").value_or(-1), c.given ? 250.0 / 550 : 0, 1e-9);
        // The other store's own stay its.
        EXPECT_TRUE(other->made(0));
        EXPECT_EQ(other->need(0), 999u);
    }
}

// The same chunk's stage twice at once: the second is refused its chunk,
// and holds any other. A link or a FIFO at a lock's name is not used.
TEST(ChunkStore, AChunkIsHeldByOneStageAtATime)
{
    Folder f;
    {
        auto made = openStore(f, "key\n");
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->keepChunks({{0, 250, 0, 10, 0}, {250, 300, 10, 12, 9.98}}));
    }
    const auto stage = [&f] {
        auto opened = ChunkStore::open(f.fd, "film.mkv", "key\n", true);
        if (auto* s = std::get_if<std::unique_ptr<ChunkStore>>(&opened))
            return std::move(*s);
        ADD_FAILURE() << std::get<std::string>(opened);
        return std::unique_ptr<ChunkStore>();
    };
    auto first = stage();
    auto second = stage();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->lockChunk(1));
    EXPECT_FALSE(second->lockChunk(1));
    EXPECT_TRUE(second->lockChunk(0));
    first.reset();
    auto third = stage();
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->lockChunk(1));
    EXPECT_FALSE(stage()->lockChunk(0));

    const std::filesystem::path store = f.storeOf();
    std::filesystem::create_symlink(f.path / "outside", store / "l-0002");
    EXPECT_FALSE(third->lockChunk(2));
    EXPECT_FALSE(std::filesystem::exists(f.path / "outside"));
    ASSERT_EQ(::mkfifo((store / "l-0003").c_str(), 0600), 0);
    EXPECT_FALSE(third->lockChunk(3));  // at once, not waiting for a writer
}

// A film placed removes the stores of its output's name that no run holds,
// whatever encode they were of; a store held, one of another output (the
// same first 120 bytes of its name), and any other folder stay.
TEST(ChunkStore, AFinishedEncodeRemovesUnheldStoresOfItsName)
{
    Folder f;
    const std::string lines = "two\nlines.mkv";
    const std::string longName = std::string(130, 'L') + ".mkv";
    const std::string longOther = std::string(125, 'L') + "-other.mkv";
    const auto keyOf = [](const std::string& target, const std::string& output) {
        return "target=" + target + "\noutput=/films/" + output + "\n";
    };
    const auto make = [&f](const std::string& output, const std::string& key) {
        auto opened = ChunkStore::open(f.fd, output, key);
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<ChunkStore>>(opened));
        return opened;
    };
    make("film.mkv", keyOf("1", "film.mkv"));
    auto held = make("film.mkv", keyOf("2", "film.mkv"));
    make(lines, keyOf("1", lines));
    make(longName, keyOf("1", longName));
    make(longOther, keyOf("1", longOther));
    std::filesystem::create_directory(f.path / ".film.mkv.vennaro-chunks-notastore");
    const auto stores = [&f] {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(f.path))
            n += e.path().filename().string().find(".vennaro-chunks-") != std::string::npos;
        return n;
    };
    ASSERT_EQ(stores(), 6u);
    ChunkStore::removeUnheld(f.fd, "film.mkv");
    EXPECT_EQ(stores(), 5u);
    EXPECT_TRUE(ChunkStore::madeShare(f.fd, "film.mkv", keyOf("2", "film.mkv")));
    ChunkStore::removeUnheld(f.fd, lines);
    EXPECT_EQ(stores(), 4u);
    ChunkStore::removeUnheld(f.fd, longName);
    EXPECT_EQ(stores(), 3u);
    EXPECT_TRUE(ChunkStore::madeShare(f.fd, longOther, keyOf("1", longOther)));
    EXPECT_TRUE(std::filesystem::is_directory(f.path / ".film.mkv.vennaro-chunks-notastore"));
}

// A name taken by a link or by a folder others can reach is not written through.
TEST(ChunkStore, AStoreNotOursIsRefused)
{
    Folder f;
    // Its name, from a store made and removed.
    std::filesystem::path name;
    {
        auto store = openStore(f, "key\n");
        name = f.storeOf();
        store->removeAll();
    }
    Folder elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path, name);
    auto linked = ChunkStore::open(f.fd, "film.mkv", "key\n");
    EXPECT_TRUE(std::holds_alternative<std::string>(linked));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path));
    std::filesystem::remove(name);
    std::filesystem::create_directory(name);
    std::filesystem::permissions(name, std::filesystem::perms::all);  // 0777
    auto open = ChunkStore::open(f.fd, "film.mkv", "key\n");
    ASSERT_TRUE(std::holds_alternative<std::string>(open));
    EXPECT_NE(std::get<std::string>(open).find("not a folder of this user's only"), std::string::npos);
}

namespace {

// Two chunk steps at once, then one more; each answered later, in any order.
struct TwoLanes : Runnable {
    std::vector<Step> steps;
    std::size_t given = 0;
    std::vector<std::pair<int, std::string>> ends;
    bool cancelled = false;
    int lanesNow = 2;
    TwoLanes()
    {
        for (int i = 0; i < 3; ++i) {
            Step s{StepKind::ChunkPass, {"ffmpeg", std::to_string(i)}, "Chunk", false};
            s.item = i;
            steps.push_back(s);
        }
    }
    const Step* next() override { return given < steps.size() && !cancelled ? &steps[given++] : nullptr; }
    void finished(const StepEnd& e) override { ends.push_back({e.item, e.output}); }
    void cancel() override { cancelled = true; }
    Outcome outcome() const override { return cancelled ? Outcome::Cancelled : Outcome::Running; }
    std::int64_t durationMicros() const override { return 1'000'000; }
    ProgressState state(const std::optional<Progress>&) const override { return {}; }
    int lanes() const override { return lanesNow; }
};

struct LaterRunner : StepRunner {
    std::vector<Step> running;
    int stops = 0;
    void run(const Step& step, JobDriver&) override { running.push_back(step); }
    void stop() override { ++stops; }
};

}  // namespace

TEST(JobDriver, RunsAsManyStepsAtOnceAsTheJobAllows)
{
    TwoLanes job;
    LaterRunner runner;
    bool done = false;
    JobDriver driver(job, runner, {{}, {}, {}, [&] { done = true; }});
    driver.start();
    ASSERT_EQ(runner.running.size(), 2u);
    // Each one's output reaches its own end, whichever ends first.
    const int first = runner.running[0].run, second = runner.running[1].run;
    driver.output(second, "two");
    driver.output(first, "one");
    driver.ended(second, 0, 0);
    ASSERT_EQ(runner.running.size(), 3u);  // the free lane takes the next
    driver.ended(first, 0, 0);
    EXPECT_EQ(job.ends, (std::vector<std::pair<int, std::string>>{{1, "two"}, {0, "one"}}));
    EXPECT_FALSE(done);
    driver.ended(runner.running[2].run, 0, 0);
    EXPECT_TRUE(done);
    EXPECT_FALSE(job.cancelled);
}

TEST(JobDriver, ACancelWaitsForEveryRunningStep)
{
    TwoLanes job;
    LaterRunner runner;
    bool done = false;
    JobDriver driver(job, runner, {{}, {}, {}, [&] { done = true; }});
    driver.start();
    driver.cancel();
    EXPECT_EQ(runner.stops, 1);
    driver.ended(runner.running[0].run, -1, 15);
    // The job's files must not go while a program still writes them.
    EXPECT_FALSE(job.cancelled);
    EXPECT_FALSE(done);
    driver.ended(runner.running[1].run, -1, 15);
    EXPECT_TRUE(job.cancelled);
    EXPECT_TRUE(done);
    EXPECT_TRUE(job.ends.empty());
    EXPECT_EQ(runner.running.size(), 2u);
}

// Black bars and fields: the sampling runs, what cropdetect's and idet's
// lines say (and what a forged or broken line must not), the crop that
// keeps all of the picture, the user's --crop and --deinterlace, and the
// filters and words that follow from them.
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/encode/picture.h"

using namespace vennaro;
using namespace vennaro::encode;

namespace {

// What ffmpeg prints before the frames: the source's name and tags, then
// its output. `name` lands in the first line as it is.
std::string header(const std::string& name = "film.mkv")
{
    // A line break inside the name goes out raw and begins a new log line. The forged cases use
    // that to plant a filter line above the real "Output #0" line, where a reader must not pick it
    // up.
    return "Input #0, matroska,webm, from 'file:" + name +
           "':\n"
           "  Duration: 02:00:00.00, start: 0.000000, bitrate: 5000 kb/s\n"
           "  Stream #0:0: Video: h264 (High), yuv420p(progressive), 1920x1080, 25 fps, 25 tbr, 1k tbn\n"
           "Stream mapping:\n"
           "  Stream #0:0 -> #0:0 (h264 (native) -> wrapped_avframe (native))\n"
           "Output #0, null, to 'pipe:':\n"
           "  Stream #0:0: Video: wrapped_avframe, yuv420p, 1920x1080, q=2-31, 200 kb/s, 25 fps, 25 tbn\n"
           "    Metadata:\n"
           "      encoder         : Lavc59.37.100 wrapped_avframe\n";
}

std::string cropLine(const std::string& fields)
{
    // The part in brackets is how ffmpeg marks which filter instance is speaking. The 1 matches
    // cropdetect's place as second in "idet,cropdetect", counted from 0; another case uses 0, so
    // the reader may not insist on one number or address.
    return "[Parsed_cropdetect_1 @ 0x558254c2b240] " + fields + "\n";
}

// The edges are the first and last column and row of picture, both inclusive: 939 - 140 + 1 gives
// the 800 lines, with 140 lines of bar above and 1079 - 939 = 140 below.
const std::string kLetterbox =
    "x1:0 x2:1919 y1:140 y2:939 w:1920 h:800 x:0 y:140 pts:-520 t:-0.520000 crop=1920:800:0:140";
// With no bright pixel the box stays inside out: the first column is the picture's last and the
// last is 0. The same inclusive sum then gives 0 - 1919 + 1 = -1918, so a black sample is known by
// a left edge beyond the right.
const std::string kBlack =
    "x1:1919 x2:0 y1:1079 y2:0 w:-1918 h:-1078 x:1920 y:1080 pts:2 t:0.080000 crop=-1918:-1078:1920:1080";
// The frame counter and totals come with no filter prefix. Placed after the crop line or before
// the idet lines, they check that other output around a filter's lines does not disturb the
// reading.
const std::string kStats =
    "frame=   25 fps=0.0 q=-0.0 Lsize=N/A time=00:00:01.00 bitrate=N/A speed=N/A    \n"
    "video:13kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n";

TEST(PictureSampling, RunsSpreadOverTheFilmSeekingBeforeTheInput)
{
    // The length is in microseconds. LL makes the product 64 bits wide: 7,200,000,000 is past what
    // a 32-bit int holds. Split in 16, it gives stretches of 450 s, so the first middle lies at
    // 225 s and the last at 225 + 15 * 450 = 6975 s.
    const std::int64_t twoHours = 7200LL * 1000000;
    // The name begins with a dash and holds a colon on purpose: bare, ffmpeg would take the dash
    // for an option and could take what stands before the colon for a protocol.
    const auto runs = pictureSampleRuns("/usr/bin/ffmpeg", "-film:1.mkv", 3, twoHours);
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kPictureSamples));
    std::vector<std::string> times;
    for (const auto& a : runs) {
        SCOPED_TRACE(testing::PrintToString(a));
        EXPECT_EQ(a.front(), "/usr/bin/ffmpeg");
        const auto ss = std::find(a.begin(), a.end(), "-ss");
        const auto input = std::find(a.begin(), a.end(), "-i");
        // Seeking before -i skips to the point; after it ffmpeg decodes all the way there.
        ASSERT_TRUE(ss != a.end() && input != a.end() && ss < input);
        // The next argument is there to read, because the assertion above has put "-i" somewhere
        // after "-ss".
        times.push_back(*(ss + 1));
        EXPECT_EQ(*(input + 1), "file:-film:1.mkv");  // a name, never an option or a protocol
        // A sample may begin at whatever keyframe the seek lands on. Without this flag ffmpeg
        // would decode and throw away the frames up to the exact second, which costs time and
        // tells nothing more about bars.
        EXPECT_NE(std::find(a.begin(), a.end(), "-noaccurate_seek"), a.end());
        EXPECT_EQ(*(std::find(a.begin(), a.end(), "-map") + 1), "0:3");
        EXPECT_EQ(*(std::find(a.begin(), a.end(), "-frames:v") + 1), std::to_string(kSampleFrames));
        // idet stands first so that it sees the frames just as decoded, and both filters report on
        // the same short run. The order also decides the numbers in their log prefixes, idet_0 and
        // cropdetect_1.
        EXPECT_EQ(*(std::find(a.begin(), a.end(), "-vf") + 1), "idet,cropdetect");
        // The filters speak at the information level; the source's tags are not repeated after "Output #0".
        EXPECT_EQ(*(std::find(a.begin(), a.end(), "-v") + 1), "info");
        EXPECT_EQ(*(std::find(a.begin(), a.end(), "-map_metadata") + 1), "-1");
    }
    // The middles of 16 equal stretches: 225 s, 675 s ... 6975 s.
    EXPECT_EQ(times.front(), "225.000000");
    EXPECT_EQ(times[1], "675.000000");
    EXPECT_EQ(times.back(), "6975.000000");

    // A film of unknown length: one look at its start.
    const auto once = pictureSampleRuns("ffmpeg", "a.mkv", 0, 0);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(*(std::find(once[0].begin(), once[0].end(), "-ss") + 1), "0.000000");
}

TEST(PictureSampling, CropDetectLines)
{
    // Put into the header, the name breaks into three lines: the rest of the "Input" line, a
    // perfect cropdetect line, and ".mkv" with the closing quote. Only its place before "Output
    // #0" tells the planted line from a real one.
    const std::string forged = "evil\n" + cropLine("x1:900 x2:1000 y1:500 y2:600 crop=100:100:900:500") + ".mkv";
    struct Case {
        const char* what;
        std::string text;
        // Nothing here means that the text must give no sample at all. A reader that filled in a
        // missing or broken edge with 0 would hand a false box to the crop.
        std::optional<PictureEdges> edges;
    } cases[] = {
        {"letterbox", header() + cropLine(kLetterbox) + kStats, PictureEdges{0, 1919, 140, 939}},
        // cropdetect grows its box over the run: the last line holds every frame.
        {"the last line counts",
         header() + cropLine("x1:0 x2:1919 y1:200 y2:879 w:1920 h:680 x:0 y:200 crop=1920:680:0:200") +
             cropLine(kLetterbox),
         PictureEdges{0, 1919, 140, 939}},
        {"a black sample reads as an empty box", header() + cropLine(kBlack) + cropLine(kBlack),
         PictureEdges{1919, 0, 1079, 0}},
        {"odd and negative edges as they are", header() + cropLine("x1:-3 x2:1917 y1:141 y2:938"),
         PictureEdges{-3, 1917, 141, 938}},
        {"the keys in any order, with later ffmpeg's extra fields",
         header() + cropLine("y2:939 limit:0.094118 x2:1919 y1:140 x1:0 crop=1920:800:0:140"),
         PictureEdges{0, 1919, 140, 939}},
        {"line ends from Windows", header() + "[Parsed_cropdetect_0 @ 0x1] x1:0 x2:1919 y1:140 y2:939\r\n",
         PictureEdges{0, 1919, 140, 939}},
        // A name or tag printed before the output: never read.
        {"forged by the name, no frame", header(forged), std::nullopt},
        {"forged by the name, then the frames", header(forged) + cropLine(kLetterbox), PictureEdges{0, 1919, 140, 939}},
        {"a forged output line in the name is passed by",
         header("x\nOutput #0, null, to 'pipe:':\n" + cropLine("x1:900 x2:1000 y1:500 y2:600")), std::nullopt},
        {"no output named (ffmpeg stopped before)", cropLine(kLetterbox), std::nullopt},
        {"a cut off last line: the one before",
         header() + cropLine(kLetterbox) + "[Parsed_cropdetect_1 @ 0x5] x1:0 x2:19", PictureEdges{0, 1919, 140, 939}},
        {"another filter's line", header() + "[Parsed_idet_0 @ 0x1] x1:0 x2:1919 y1:140 y2:939\n", std::nullopt},
        {"not at the line's start", header() + "  " + cropLine(kLetterbox), std::nullopt},
        {"no value", header() + cropLine("x1: x2:1919 y1:140 y2:939"), std::nullopt},
        {"letters", header() + cropLine("x1:0 x2:1919 y1:abc y2:939"), std::nullopt},
        {"a key missing", header() + cropLine("x1:0 x2:1919 y1:140 w:1920"), std::nullopt},
        {"a key twice", header() + cropLine("x1:0 x2:1919 y1:140 y2:939 y2:100"), std::nullopt},
        {"out of any range", header() + cropLine("x1:0 x2:99999999999 y1:140 y2:939"), std::nullopt},
        {"a number with more after it", header() + cropLine("x1:0 x2:1919px y1:140 y2:939"), std::nullopt},
        {"empty", "", std::nullopt},
        {"only the header", header(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto edges = readCropSample(c.text);
        // Whether there is a value is settled first, with an assertion that leaves the test, so
        // the comparison below never opens an empty optional.
        ASSERT_EQ(edges.has_value(), c.edges.has_value());
        if (edges) {
            // The four numbers are written out by hand, so that a failed case shows which edge was
            // misread.
            EXPECT_TRUE(*edges == *c.edges)
                << edges->left << " " << edges->right << " " << edges->top << " " << edges->bottom;
        }
    }
}

TEST(PictureCrop, TheLargestPictureAnySampleShows)
{
    // The three usual samples. A full frame has its edges at 0 and at size minus one, so 1919 and
    // 1079 for a picture of 1920 by 1080.
    const PictureEdges letterbox{0, 1919, 140, 939};
    const PictureEdges black{1919, 0, 1079, 0};
    const PictureEdges full{0, 1919, 0, 1079};
    // Makes n equal samples. The cases mostly use 16 in all, as a sampled film gives, and how they
    // divide between kinds is what decides the result.
    const auto times = [](int n, PictureEdges e) {
        return std::vector<PictureEdges>(static_cast<std::size_t>(n), e);
    };
    // The first list is taken by value and so is a copy to append to; the calls can be nested to
    // build a film's opening, middle and end in order.
    const auto plus = [](std::vector<PictureEdges> a, const std::vector<PictureEdges>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const PictureSize hd{1920, 1080};
    struct Case {
        const char* what;
        // The kept box is the union of the samples that show a picture. With rows 140 to 939 in
        // eight samples and 100 to 979 in eight others it runs from 100 to 979, 880 lines. One
        // full frame among sixteen therefore leaves nothing to crop.
        std::vector<PictureEdges> samples;
        PictureSize picture;
        // Columns 243 to 1676 start at 242 and end before 1678, which makes 1436. An odd picture
        // cannot grow past its end: rows 72 to 574 of 575 would end before 576, so they stop
        // before 574 and leave 502.
        std::optional<Crop> crop;
    } cases[] = {
        {"letterbox", times(16, letterbox), hd, Crop{1920, 800, 0, 140}},
        {"a black opening and end do not shrink it", plus(plus(times(4, black), times(10, letterbox)), times(2, black)),
         hd, Crop{1920, 800, 0, 140}},
        {"a darker scene inside the bars does not shrink it",
         plus(times(12, letterbox), times(4, PictureEdges{300, 1600, 300, 800})), hd, Crop{1920, 800, 0, 140}},
        {"bars that flash once: no crop", plus(times(15, letterbox), {full}), hd, std::nullopt},
        {"scenes of two shapes: the larger", plus(times(8, letterbox), times(8, PictureEdges{0, 1919, 100, 979})), hd,
         Crop{1920, 880, 0, 100}},
        {"pillarbox", times(16, PictureEdges{240, 1679, 0, 1079}), hd, Crop{1440, 1080, 240, 0}},
        {"windowbox", times(16, PictureEdges{240, 1679, 140, 939}), hd, Crop{1440, 800, 240, 140}},
        {"bars of unequal height", times(16, PictureEdges{0, 1919, 100, 939}), hd, Crop{1920, 840, 0, 100}},
        // Odd edges grow outwards to even ones: a line of bar, never of picture.
        {"odd edges", times(16, PictureEdges{243, 1676, 141, 938}), hd, Crop{1436, 800, 242, 140}},
        {"odd edges on the other side", times(16, PictureEdges{242, 1677, 140, 939}), hd, Crop{1436, 800, 242, 140}},
        {"an odd picture: even sizes inside it", times(16, PictureEdges{0, 1918, 140, 939}), PictureSize{1919, 1079},
         Crop{1918, 800, 0, 140}},
        {"a picture to the odd picture's last line", times(16, PictureEdges{0, 718, 72, 574}), PictureSize{719, 575},
         Crop{718, 502, 0, 72}},
        // Bars under 1 % of the side, or under 4 lines, stay.
        {"bars of 10 lines in 1080", times(16, PictureEdges{0, 1919, 4, 1073}), hd, std::nullopt},
        {"bars of 12 lines in 1080", times(16, PictureEdges{0, 1919, 6, 1073}), hd, Crop{1920, 1068, 0, 6}},
        {"thin sides stay, the letterbox goes", times(16, PictureEdges{4, 1915, 140, 939}), hd,
         Crop{1920, 800, 0, 140}},
        {"2 lines in 240", times(16, PictureEdges{0, 319, 0, 237}), PictureSize{320, 240}, std::nullopt},
        {"4 lines in 240", times(16, PictureEdges{0, 319, 2, 237}), PictureSize{320, 240}, Crop{320, 236, 0, 2}},
        {"letterbox in 320x240", times(16, PictureEdges{0, 319, 52, 187}), PictureSize{320, 240},
         Crop{320, 136, 0, 52}},
        // Too little seen to say.
        {"all black", times(16, black), hd, std::nullopt},
        {"two bright samples in a dark film", plus(times(2, letterbox), times(14, black)), hd, std::nullopt},
        {"three are enough", plus(times(3, letterbox), times(13, black)), hd, Crop{1920, 800, 0, 140}},
        {"titles on black are no picture", plus(times(2, letterbox), times(6, PictureEdges{100, 1800, 500, 560})), hd,
         std::nullopt},
        {"a lamp in the dark is no picture", plus(times(2, letterbox), times(6, PictureEdges{900, 1000, 100, 900})), hd,
         std::nullopt},
        {"boxes beyond the picture are someone else's",
         plus(times(2, letterbox), times(6, PictureEdges{0, 3839, 280, 1879})), hd, std::nullopt},
        {"negative edges", plus(times(2, letterbox), times(6, PictureEdges{-2, 1919, 140, 939})), hd, std::nullopt},
        {"no samples", {}, hd, std::nullopt},
        {"no picture size", times(16, letterbox), PictureSize{0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto crop = findCrop(c.samples, c.picture);
        // The crop that was found goes into the message, so a crop where none was wanted shows its
        // numbers; an empty text means that none was found.
        ASSERT_EQ(crop.has_value(), c.crop.has_value()) << (crop ? cropFilter(*crop) : "");
        if (crop) {
            EXPECT_EQ(cropFilter(*crop), cropFilter(*c.crop));
            // Sizes and offsets alike must be even, since 4:2:0 video keeps one chroma sample for
            // a block of 2 by 2 pixels and an odd offset would cut through it.
            EXPECT_TRUE(crop->width % 2 == 0 && crop->height % 2 == 0 && crop->x % 2 == 0 && crop->y % 2 == 0);
            // The far edge is checked, offset and size together: a width that fits by itself can
            // still reach outside once it is moved to the right.
            EXPECT_LE(crop->x + crop->width, c.picture.width);
            EXPECT_LE(crop->y + crop->height, c.picture.height);
        }
    }
}

TEST(PictureCrop, FromTheRunsToTheFilter)
{
    std::vector<PictureEdges> samples;
    // Three runs are black and thirteen letterboxed. The reader hands on the black ones as inside
    // out boxes, so all 16 reach findCrop, and leaving the black ones out is its work and not the
    // reader's.
    for (int i = 0; i < kPictureSamples; ++i) {
        const std::string run = header() + (i < 3 ? cropLine(kBlack) : cropLine(kLetterbox)) + kStats;
        // A run without a readable crop line adds no entry. An empty box in its place would count
        // as a sample that was seen.
        if (const auto e = readCropSample(run))
            samples.push_back(*e);
    }
    const auto crop = findCrop(samples, {1920, 1080});
    ASSERT_TRUE(crop);
    EXPECT_EQ(cropFilter(*crop), "crop=1920:800:0:140");
}

TEST(PictureCrop, TheUsersCrop)
{
    struct Case {
        // Blanks around the value and the case of the words do not matter, but within the numbers
        // nothing is forgiven: no blank, sign, fraction, missing or fifth part. Width and height
        // start at 1, offsets at 0, and 65536 is the largest size taken.
        const char* text;
        std::optional<CropOption::Mode> mode;  // nothing: refused
        // Odd values are kept as typed, because parsing does not know the picture yet. Rounding
        // and the check against its edges come later, in fitCrop.
        Crop given;
    } cases[] = {
        {"auto", CropOption::Mode::Auto, {}},
        {"AUTO", CropOption::Mode::Auto, {}},
        {" none ", CropOption::Mode::None, {}},
        {"1920:800:0:140", CropOption::Mode::Given, {1920, 800, 0, 140}},
        {"1921:801:1:141", CropOption::Mode::Given, {1921, 801, 1, 141}},  // made even against the picture
        {"1920:800:0:140 ", CropOption::Mode::Given, {1920, 800, 0, 140}},
        {"65536:65536:0:0", CropOption::Mode::Given, {65536, 65536, 0, 0}},
        {"0:800:0:140", std::nullopt, {}},
        {"1920:0:0:140", std::nullopt, {}},
        {"-1920:800:0:140", std::nullopt, {}},
        {"+1920:800:0:140", std::nullopt, {}},
        {"1920:800:-2:140", std::nullopt, {}},
        {"1920:800:0", std::nullopt, {}},
        {"1920:800", std::nullopt, {}},
        {"1920:800:0:140:2", std::nullopt, {}},
        {"1920:800:0:", std::nullopt, {}},
        {"1920::0:140", std::nullopt, {}},
        {"1920x800", std::nullopt, {}},
        {"1920: 800:0:140", std::nullopt, {}},
        {"1920.5:800:0:140", std::nullopt, {}},
        {"a:b:c:d", std::nullopt, {}},
        {"99999999:800:0:0", std::nullopt, {}},
        {"65537:800:0:0", std::nullopt, {}},
        {"autox", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parseCropOption(c.text);
        // The result holds either the option or the refusal's words. The pointer is null for a
        // refusal, which lets the two be told apart without an exception.
        const auto* option = std::get_if<CropOption>(&r);
        ASSERT_EQ(option != nullptr, c.mode.has_value()) << (option ? "" : std::get<std::string>(r));
        if (option) {
            EXPECT_EQ(option->mode, *c.mode);
            // The four numbers mean something just for a given crop, so they are not compared for
            // auto and none.
            if (option->mode == CropOption::Mode::Given) {
                EXPECT_EQ(option->given, c.given);
            }
        } else {
            // A refusal must have words, since they are all the caller gets to show the user.
            EXPECT_FALSE(std::get<std::string>(r).empty());
        }
    }
    // The refusal names the value as given, on one line.
    const auto bad = parseCropOption("19x20\n0:800");
    ASSERT_TRUE(std::holds_alternative<std::string>(bad));
    const auto& why = std::get<std::string>(bad);
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_NE(why.find("19x20"), std::string::npos) << why;
    EXPECT_NE(why.find("W:H:X:Y"), std::string::npos) << why;
}

TEST(PictureCrop, TheUsersCropAgainstThePicture)
{
    struct Case {
        // The sizes and offsets are rounded down one by one: 1919:801:1:141 becomes
        // 1918:800:0:140. Unlike a found crop it does not grow outwards. The row with INT_MAX
        // twice has a far edge that an int cannot hold, so the check against the picture must not
        // add the two as ints.
        Crop given;
        // The check uses the numbers as given, before rounding: 801 lines from 280 end at 1081 and
        // are refused, although 800 would just fit. A width of 1 lies inside but rounds to 0, and
        // so is too small.
        PictureSize picture;
        const char* expect;  // the filter, "" for no crop, or a word of the refusal
        bool refused;
    } cases[] = {
        {{1920, 800, 0, 140}, {1920, 1080}, "crop=1920:800:0:140", false},
        {{1919, 801, 1, 141}, {1920, 1080}, "crop=1918:800:0:140", false},
        {{1440, 1080, 240, 0}, {1920, 1080}, "crop=1440:1080:240:0", false},
        {{1920, 1080, 0, 0}, {1920, 1080}, "", false},
        {{1919, 1079, 0, 0}, {1919, 1079}, "", false},  // what the odd picture loses anyway
        {{1920, 801, 0, 280}, {1920, 1080}, "outside", true},
        {{1921, 800, 0, 0}, {1920, 1080}, "outside", true},
        {{1920, 800, 2, 0}, {1920, 1080}, "outside", true},
        {{INT_MAX, 2, INT_MAX, 0}, {1920, 1080}, "outside", true},
        {{1, 800, 0, 0}, {1920, 1080}, "too small", true},
        {{0, 800, 0, 0}, {1920, 1080}, "not a picture", true},
        {{1920, 800, -2, 0}, {1920, 1080}, "not a picture", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(cropFilter(c.given));
        const auto r = fitCrop(c.given, c.picture);
        if (c.refused) {
            ASSERT_TRUE(std::holds_alternative<std::string>(r));
            EXPECT_NE(std::get<std::string>(r).find(c.expect), std::string::npos) << std::get<std::string>(r);
        } else {
            // Three results are possible: a refusal, a crop, or an empty optional for a crop that
            // would take nothing away. The last is a success and must not be taken for a refusal.
            ASSERT_TRUE(std::holds_alternative<std::optional<Crop>>(r)) << std::get<std::string>(r);
            const auto& crop = std::get<std::optional<Crop>>(r);
            EXPECT_EQ(crop ? cropFilter(*crop) : "", c.expect);
        }
    }
    const auto outside = fitCrop({1920, 801, 0, 280}, {1920, 1080});
    EXPECT_EQ(std::get<std::string>(outside), "the crop 1920:801:0:280 reaches outside the picture of 1920\u00d71080");
}

TEST(PictureCrop, TheCroppedPictureAsShown)
{
    // Width and height are as stored, before the turn and before the pixels' shape is applied; the
    // crops in the cases are counted on the picture after the turn.
    const auto video = [](int w, int h, Rational shape, int rotation) {
        VideoInfo v;
        v.width = w;
        v.height = h;
        v.pixelShape = shape;
        v.rotation = rotation;
        return v;
    };
    struct Case {
        const char* what;
        VideoInfo video;
        Crop crop;
        // 720 columns of 64:45 pixels show as 720 * 64 / 45 = 1024, and 540 of 16:15 as 576.
        // Turned by 90 degrees the stretch falls on the height: 900 lines of 4:3 become 1200,
        // while the width of 800 stays.
        PictureSize shown;
    } cases[] = {
        {"square pixels", video(1920, 1080, {1, 1}, 0), {1920, 800, 0, 140}, {1920, 800}},
        // A wide PAL DVD: 720 stored pixels show as 1024.
        {"wide pixels", video(720, 576, {64, 45}, 0), {720, 432, 0, 72}, {1024, 432}},
        {"wide pixels, pillarbox", video(720, 576, {16, 15}, 0), {540, 576, 90, 0}, {576, 576}},
        // Turned a quarter: the stored width is the shown height, and its pixels' shape goes with it.
        {"turned, wide pixels", video(1000, 800, {4, 3}, 90), {800, 900, 0, 50}, {800, 1200}},
        {"turned back, square", video(1920, 1080, {1, 1}, 270), {1080, 1440, 0, 240}, {1080, 1440}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = shownCropSize(c.video, c.crop);
        EXPECT_EQ(s.width, c.shown.width);
        EXPECT_EQ(s.height, c.shown.height);
    }
    // The whole picture cropped shows as the film does.
    const auto dvd = video(720, 576, {64, 45}, 0);
    // A crop of everything must agree with shownSize to the pixel, or a film would change its size
    // merely by going the other way through the code.
    const auto whole = shownCropSize(dvd, {720, 576, 0, 0});
    EXPECT_EQ(whole.width, shownSize(dvd).width);
    EXPECT_EQ(whole.height, shownSize(dvd).height);
    const auto turned = video(1000, 800, {4, 3}, 90);
    // The crop is 800 by 1000 for a stored 1000 by 800, since it is counted after the turn. Here
    // 1000 * 4 / 3 is 1333.3, no whole number, so both ways have to round alike.
    const auto all = shownCropSize(turned, {800, 1000, 0, 0});
    EXPECT_EQ(all.width, shownSize(turned).width);
    EXPECT_EQ(all.height, shownSize(turned).height);
}

std::string idetLines(const std::string& repeated, const std::string& multi)
{
    // The single frame line has fixed counts, 7, 0, 90 and 4, that no case expects. A reader that
    // took it for the multi frame line would be caught by them.
    return "[Parsed_idet_0 @ 0x558254c2a9c0] Repeated Fields: " + repeated +
           "\n"
           "[Parsed_idet_0 @ 0x558254c2a9c0] Single frame detection: TFF:     7 BFF:     0 Progressive:    90 "
           "Undetermined:     4\n"
           "[Parsed_idet_0 @ 0x558254c2a9c0] Multi frame detection: " +
           multi + "\n";
}

TEST(PictureFields, IdetLines)
{
    // A complete multi frame line inside the name, with a count of 999 that would turn the verdict
    // to interlaced if it were added to the real ones.
    const std::string forged =
        "x\n[Parsed_idet_0 @ 0x3] Multi frame detection: TFF: 999 BFF: 0 Progressive: 0 Undetermined: 0\n";
    struct Case {
        const char* what;
        std::string text;
        // The order is the multi frame line's four counts, then the three of the repeated fields.
        // The multi frame line is needed whole: one count missing, negative or too large gives no
        // sample. The repeated fields may be absent or unreadable and are then 0, 0, 0.
        std::optional<FieldCounts> counts;
    } cases[] = {
        {"interlaced",
         header() + kStats +
             idetLines("Neither:   101 Top:     0 Bottom:     0",
                       "TFF:   101 BFF:     0 Progressive:     0 Undetermined:     0"),
         FieldCounts{101, 0, 0, 0, 101, 0, 0}},
        {"telecined",
         header() + idetLines("Neither:    61 Top:    20 Bottom:    20",
                              "TFF:    97 BFF:     0 Progressive:     4 Undetermined:     0"),
         FieldCounts{97, 0, 4, 0, 61, 20, 20}},
        {"older ffmpeg: no blank after the colon, no repeated fields",
         header() + "[Parsed_idet_0 @ 0x1ccf7c0] Multi frame detection: TFF:168 BFF:0 Progressive:0 Undetermined:3\n",
         FieldCounts{168, 0, 0, 3, 0, 0, 0}},
        {"forged by the name", header(forged) + kStats, std::nullopt},
        {"forged by the name, then the real ones",
         header(forged) + idetLines("Neither: 50 Top: 0 Bottom: 0", "TFF: 0 BFF: 0 Progressive: 50 Undetermined: 1"),
         FieldCounts{0, 0, 50, 1, 50, 0, 0}},
        {"the single frame line is not the multi frame one",
         header() + "[Parsed_idet_0 @ 0x1] Single frame detection: TFF: 5 BFF: 0 Progressive: 0 Undetermined: 0\n",
         std::nullopt},
        {"unreadable repeated fields count as none",
         header() + idetLines("Neither: x Top: 0 Bottom: 0", "TFF: 0 BFF: 30 Progressive: 1 Undetermined: 0"),
         FieldCounts{0, 30, 1, 0, 0, 0, 0}},
        {"negative",
         header() + idetLines("Neither: 1 Top: 0 Bottom: 0", "TFF: -5 BFF: 0 Progressive: 1 Undetermined: 0"),
         std::nullopt},
        {"a count missing", header() + idetLines("Neither: 1 Top: 0 Bottom: 0", "TFF: 5 BFF: 0 Progressive: 1"),
         std::nullopt},
        {"a value missing",
         header() + idetLines("Neither: 1 Top: 0 Bottom: 0", "TFF: BFF: 0 Progressive: 1 Undetermined: 0"),
         std::nullopt},
        {"too large",
         header() + idetLines("Neither: 1 Top: 0 Bottom: 0",
                              "TFF: 99999999999999999999 BFF: 0 Progressive: 1 Undetermined: 0"),
         std::nullopt},
        {"no output named", idetLines("Neither: 1 Top: 0 Bottom: 0", "TFF: 5 BFF: 0 Progressive: 1 Undetermined: 0"),
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto counts = readFieldSample(c.text);
        // As with the crop lines, presence is asserted before the values are compared, so an empty
        // optional is not opened.
        ASSERT_EQ(counts.has_value(), c.counts.has_value());
        if (counts) {
            EXPECT_EQ(*counts, *c.counts);
        }
    }
    // Seven different numbers, so that a field left out of the sum or added to its neighbour
    // changes the result.
    FieldCounts sum{1, 2, 3, 4, 5, 6, 7};
    sum += FieldCounts{10, 20, 30, 40, 50, 60, 70};
    EXPECT_EQ(sum, (FieldCounts{11, 22, 33, 44, 55, 66, 77}));
}

TEST(PictureFields, TheVerdict)
{
    struct Case {
        const char* what;
        // The share is taken of the judged frames, with the undetermined left out: 270 of 270 +
        // 130 is 67.5 % and passes two thirds, while 270 of all 440 would be 61 % and fail.
        // Exactly 200 of 300 passes, 199 does not.
        FieldCounts counts;  // TFF, BFF, progressive, undetermined; repeated: neither, top, bottom
        // 3:2 pulldown repeats a field in two frames of five, and 80 + 80 of 404 is close to that
        // 40 %. Repeats alone do not make a telecined film: with 10 combed frames in 400 they are
        // still pictures, and 20 repeats in 400 leave the video interlaced.
        Interlacing found;
    } cases[] = {
        {"progressive", {0, 0, 400, 3, 403, 0, 0}, Interlacing::Progressive},
        {"top field first", {398, 0, 2, 3, 403, 0, 0}, Interlacing::TopFieldFirst},
        {"bottom field first", {0, 344, 60, 0, 404, 0, 0}, Interlacing::BottomFieldFirst},
        {"interlaced with still scenes", {270, 0, 130, 40, 440, 0, 0}, Interlacing::TopFieldFirst},
        {"two thirds", {200, 0, 100, 0, 300, 0, 0}, Interlacing::TopFieldFirst},
        {"under two thirds", {199, 0, 101, 0, 300, 0, 0}, Interlacing::Progressive},
        // Fine progressive detail fools idet into both orders at once.
        {"both orders", {130, 140, 130, 0, 400, 0, 0}, Interlacing::Progressive},
        {"telecined", {388, 0, 16, 0, 244, 80, 80}, Interlacing::Telecined},
        {"telecined, judged frame by frame", {160, 0, 240, 0, 240, 80, 80}, Interlacing::Telecined},
        {"repeated fields without combing: still frames", {10, 0, 390, 0, 240, 80, 80}, Interlacing::Progressive},
        {"a few repeats in interlaced video", {390, 0, 10, 0, 380, 10, 10}, Interlacing::TopFieldFirst},
        {"too few frames judged", {49, 0, 0, 300, 349, 0, 0}, Interlacing::Progressive},
        {"nothing", {}, Interlacing::Progressive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The names are compared instead of the values, so that a failed case prints a word and
        // not a bare number.
        EXPECT_EQ(interlacingName(findInterlacing(c.counts)), interlacingName(c.found));
    }
}

TEST(PictureFields, ModesFiltersAndRates)
{
    struct Mode {
        const char* text;
        // Blanks around the word and its case are ignored, but the word must be whole: "o" and
        // "onn" are both refused, and so is an empty text.
        std::optional<DeinterlaceMode> mode;
    } modes[] = {
        {"auto", DeinterlaceMode::Auto},
        {"on", DeinterlaceMode::On},
        {"off", DeinterlaceMode::Off},
        {"OFF", DeinterlaceMode::Off},
        {" on", DeinterlaceMode::On},
        {"yes", std::nullopt},
        {"", std::nullopt},
        {"o", std::nullopt},
        {"onn", std::nullopt},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.text);
        EXPECT_EQ(deinterlaceModeNamed(m.text), m.mode);
        if (m.mode) {
            // Every mode's own name must read back as that mode, so that a stored or printed
            // choice can be parsed again.
            EXPECT_EQ(deinterlaceModeNamed(deinterlaceModeName(*m.mode)), m.mode);
        }
    }

    // 29.97 frames a second as an exact fraction. A rounded decimal would not give exactly
    // 24000/1001 after the pulldown is taken out.
    const Rational ntsc{30000, 1001};
    struct Case {
        DeinterlaceMode mode;
        Interlacing found;
        const char* filter;
        // send_frame gives one frame for one frame, so deinterlacing keeps the rate. decimate
        // drops one frame in five, which leaves 30000/1001 * 4/5 = 24000/1001.
        Rational rate;
    } cases[] = {
        // A progressive film is never touched, unless asked.
        {DeinterlaceMode::Auto, Interlacing::Progressive, "", ntsc},
        {DeinterlaceMode::Off, Interlacing::Progressive, "", ntsc},
        {DeinterlaceMode::On, Interlacing::Progressive, "bwdif=mode=send_frame:parity=auto:deint=all", ntsc},
        {DeinterlaceMode::Auto, Interlacing::TopFieldFirst, "bwdif=mode=send_frame:parity=tff:deint=all", ntsc},
        {DeinterlaceMode::Auto, Interlacing::BottomFieldFirst, "bwdif=mode=send_frame:parity=bff:deint=all", ntsc},
        {DeinterlaceMode::On, Interlacing::BottomFieldFirst, "bwdif=mode=send_frame:parity=bff:deint=all", ntsc},
        {DeinterlaceMode::Off, Interlacing::BottomFieldFirst, "", ntsc},
        {DeinterlaceMode::Auto, Interlacing::Telecined,
         "fieldmatch,bwdif=mode=send_frame:parity=auto:deint=interlaced,decimate", Rational{24000, 1001}},
        {DeinterlaceMode::On, Interlacing::Telecined,
         "fieldmatch,bwdif=mode=send_frame:parity=auto:deint=interlaced,decimate", Rational{24000, 1001}},
        {DeinterlaceMode::Off, Interlacing::Telecined, "", ntsc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(deinterlaceModeName(c.mode)) + ", " + std::string(interlacingName(c.found)));
        // What was found and what the user chose are joined first; filter and rate then follow
        // from that one answer and cannot disagree. On with a progressive film has no field order
        // to go by, hence parity=auto.
        const Interlacing treated = treatedAs(c.mode, c.found);
        EXPECT_EQ(fieldFilter(treated), c.filter);
        const Rational r = frameRateAfter(treated, ntsc);
        // Top and bottom are compared one by one, so the fraction must come out in lowest terms:
        // 120000/5005 would be the same rate and still fail.
        EXPECT_EQ(r.num, c.rate.num);
        EXPECT_EQ(r.den, c.rate.den);
    }
    // A whole rate must be reduced as well: 30 * 4 / 5 gives 24/1, not 120/5.
    const Rational film = frameRateAfter(Interlacing::Telecined, {30, 1});
    EXPECT_EQ(film.num, 24);
    EXPECT_EQ(film.den, 1);
}

TEST(PictureLine, FiltersAndWords)
{
    const PictureSize hd{1920, 1080};
    const Crop letterbox{1920, 800, 0, 140};
    struct Case {
        std::optional<Crop> crop;
        // Says whether the crop came from the samples or from the user. It changes the words
        // alone, "black bars cropped" or "cropped", since a crop given by hand may cut away more
        // than bars.
        bool found;
        Interlacing treated;
        const char* filter;
        const char* line;
    } cases[] = {
        {std::nullopt, true, Interlacing::Progressive, "", "1920\u00d71080"},
        {letterbox, true, Interlacing::Progressive, "crop=1920:800:0:140",
         "1920\u00d7800 of 1920\u00d71080, black bars cropped"},
        {letterbox, false, Interlacing::Progressive, "crop=1920:800:0:140", "1920\u00d7800 of 1920\u00d71080, cropped"},
        {std::nullopt, true, Interlacing::TopFieldFirst, "bwdif=mode=send_frame:parity=tff:deint=all",
         "1920\u00d71080, deinterlaced"},
        // Fields first: a crop must not split them.
        {letterbox, true, Interlacing::BottomFieldFirst,
         "bwdif=mode=send_frame:parity=bff:deint=all,crop=1920:800:0:140",
         "1920\u00d7800 of 1920\u00d71080, black bars cropped, deinterlaced"},
        {letterbox, true, Interlacing::Interlaced, "bwdif=mode=send_frame:parity=auto:deint=all,crop=1920:800:0:140",
         "1920\u00d7800 of 1920\u00d71080, black bars cropped, deinterlaced"},
        {std::nullopt, true, Interlacing::Telecined,
         "fieldmatch,bwdif=mode=send_frame:parity=auto:deint=interlaced,decimate",
         "1920\u00d71080, telecined film (3:2 pulldown) made progressive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(pictureFilter(c.treated, c.crop), c.filter);
        // The line puts the size that is left before the size of the film and joins what was done
        // with commas, crop before fields, although the filters run the other way round.
        EXPECT_EQ(pictureLine(hd, c.crop, c.found, c.treated), c.line);
    }
}

// One run's standard error at a time, as the encode and the window both
// read them: what a run cannot say adds nothing, counts add up.
TEST(PictureSamples, EachRunAddsWhatItSays)
{
    // Five runs go in, and each of the two readings is taken by itself: a run can give edges,
    // counts, both or neither.
    PictureSamples s;
    s.add(header() + cropLine(kLetterbox) + kStats +
          idetLines("Neither: 20 Top: 0 Bottom: 0", "TFF: 20 BFF: 0 Progressive: 5 Undetermined: 0"));
    // Black, and without idet lines: its inside out box is still kept as a sample, and the counts
    // stay as they were.
    s.add(header() + cropLine(kBlack));
    // A failed run's output has no "Output #0" line. It is passed over without spoiling the
    // samples from the other runs.
    s.add("Conversion failed!\n");
    s.add(header("evil\n" + cropLine("x1:900 x2:1000 y1:500 y2:600")));
    // Counts without a crop line: the fields grow, here TFF from 20 to 24 and the undetermined
    // from 0 to 2, while the list of edges keeps its two entries.
    s.add(header() + idetLines("Neither: 3 Top: 1 Bottom: 1", "TFF: 4 BFF: 1 Progressive: 0 Undetermined: 2"));
    const std::vector<PictureEdges> edges = {{0, 1919, 140, 939}, {1919, 0, 1079, 0}};
    EXPECT_EQ(s.edges, edges);
    EXPECT_EQ(s.fields, (FieldCounts{24, 1, 5, 2, 23, 1, 1}));
}

// What the choices make of a picture and what its samples found: the one
// decision the encode follows and the Encode page shows before Start.
TEST(PictureTreatment, TheChoicesAndTheSamples)
{
    const auto video = [](int w, int h, Rational shape = {1, 1}) {
        VideoInfo v;
        v.width = w;
        v.height = h;
        v.pixelShape = shape;
        v.frameRate = {25, 1};
        return v;
    };
    // The same edges fill all the samples, but the counts are set once, because they stand for the
    // sum over the runs.
    const auto sampled = [](PictureEdges e, FieldCounts f) {
        PictureSamples s;
        s.edges.assign(kPictureSamples, e);
        s.fields = f;
        return s;
    };
    const FieldCounts progressive{0, 0, 400, 0, 400, 0, 0};
    const FieldCounts topFirst{380, 0, 20, 0, 400, 0, 0};
    // Half of the judged frames are combed and 160 of 400 hold a repeated field, so the verdict is
    // telecined; the combed half alone would be under two thirds and count as progressive.
    const FieldCounts telecined{200, 0, 200, 0, 240, 80, 80};
    const PictureSamples letterbox = sampled({0, 1919, 140, 939}, progressive);
    const PictureSamples interlacedBars = sampled({0, 1919, 140, 939}, topFirst);
    const PictureSamples interlaced = sampled({0, 1919, 0, 1079}, topFirst);
    const PictureSamples film = sampled({0, 1919, 0, 1079}, telecined);
    const PictureSamples dvdBars = sampled({0, 719, 72, 503}, progressive);
    const PictureSamples none;
    // An option made without arguments means auto, and the letterboxed case depends on that. The
    // empty samples stand for a film that was not looked at.
    const CropOption autoCrop, noCrop{CropOption::Mode::None, {}};
    const CropOption odd{CropOption::Mode::Given, {1001, 501, 11, 21}};
    const VideoInfo hd = video(1920, 1080), dvd = video(720, 576, {64, 45});
    // The picture kept, and at 720 lines.
    const PictureSize whole{1920, 1080}, whole720{1280, 720}, wide{1920, 800}, wide720{1728, 720};
    // The DVD shows as 1024 by 432, which at 720 lines would be 1706.7 wide; the even 1706 is
    // expected.
    const PictureSize given{1000, 500}, given720{1440, 720}, dvdKept{720, 432}, dvdShown{1024, 432}, dvd720{1706, 720};
    using D = DeinterlaceMode;
    struct Case {
        const char* what;
        VideoInfo video;
        CropOption crop;
        DeinterlaceMode deinterlace;
        PictureSamples samples;
        const char* filter;
        const char* line;
        // source is the stored size after the crop, shown the same picture with its pixels made
        // square, and at720 the output for a height of 720. The first two differ just for the DVD.
        PictureSize source, shown, at720;
    } cases[] = {
        {"letterboxed", hd, autoCrop, D::Auto, letterbox, "crop=1920:800:0:140",
         "1920\u00d7800 of 1920\u00d71080, black bars cropped", wide, wide, wide720},
        {"bars kept", hd, noCrop, D::Auto, letterbox, "", "1920\u00d71080", whole, whole, whole720},
        {"nothing sampled finds nothing", hd, autoCrop, D::Auto, none, "", "1920\u00d71080", whole, whole, whole720},
        {"interlaced and letterboxed", hd, autoCrop, D::Auto, interlacedBars,
         "bwdif=mode=send_frame:parity=tff:deint=all,crop=1920:800:0:140",
         "1920\u00d7800 of 1920\u00d71080, black bars cropped, deinterlaced", wide, wide, wide720},
        {"fields left as they are", hd, noCrop, D::Off, interlaced, "", "1920\u00d71080", whole, whole, whole720},
        {"deinterlaced though none were found", hd, noCrop, D::On, none, "bwdif=mode=send_frame:parity=auto:deint=all",
         "1920\u00d71080, deinterlaced", whole, whole, whole720},
        // Named as telecined, its fields made frames as an interlaced film's: the frame rate stays.
        {"telecined", hd, autoCrop, D::Auto, film, "bwdif=mode=send_frame:parity=auto:deint=all",
         "1920\u00d71080, telecined film (3:2 pulldown) made progressive", whole, whole, whole720},
        {"the user's crop, made even", hd, odd, D::Off, none, "crop=1000:500:10:20",
         "1000\u00d7500 of 1920\u00d71080, cropped", given, given, given720},
        // A DVD's wide pixels: the picture left is shown wider than stored.
        {"anamorphic", dvd, autoCrop, D::Auto, dvdBars, "crop=720:432:0:72",
         "720\u00d7432 of 720\u00d7576, black bars cropped", dvdKept, dvdShown, dvd720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The telecined case expects plain bwdif here, without the fieldmatch and decimate that
        // fieldFilter gives for the same verdict. The two expectations stand side by side, so a
        // change to one must not be carried over to the other unseen.
        const auto treated = treatPicture(c.video, c.crop, c.deinterlace, c.samples);
        ASSERT_TRUE(std::holds_alternative<PictureTreatment>(treated)) << std::get<std::string>(treated);
        const PictureTreatment& t = std::get<PictureTreatment>(treated);
        EXPECT_EQ(t.filter, c.filter);
        EXPECT_EQ(t.line, c.line);
        // Pairs can be compared and printed by the test library, so one line checks both sides and
        // shows them on failure.
        const auto wh = [](PictureSize p) {
            return std::pair(p.width, p.height);
        };
        EXPECT_EQ(wh(t.source), wh(c.source));
        EXPECT_EQ(wh(t.shown), wh(c.shown));
        // With no height asked for, the output keeps the stored pixels: the DVD stays 720 by 432.
        // Its wide shape enters the size only when a height is asked for, as in the next check.
        EXPECT_EQ(wh(t.output(std::nullopt)), wh(evenSize(c.source)));
        EXPECT_EQ(wh(t.output(720)), wh(c.at720));
    }
    // 1920 columns from column 2 end at 1922. The refusal comes back in place of a treatment, so
    // there is no half made one with the crop left out.
    const auto outside = treatPicture(video(1920, 1080), {CropOption::Mode::Given, {1920, 1080, 2, 0}}, D::Auto, {});
    ASSERT_TRUE(std::holds_alternative<std::string>(outside));
    EXPECT_EQ(std::get<std::string>(outside), "the crop 1920:1080:2:0 reaches outside the picture of 1920\u00d71080");

    // Sampling is needed as soon as either choice is auto. With On and no samples, bwdif works
    // with parity=auto, and a given crop needs no search for bars, so both can do without the
    // runs.
    EXPECT_TRUE(needsSamples(autoCrop, D::Off));
    EXPECT_TRUE(needsSamples(noCrop, D::Auto));
    EXPECT_FALSE(needsSamples(noCrop, D::On));
    EXPECT_FALSE(needsSamples({CropOption::Mode::Given, {2, 2, 0, 0}}, D::Off));
}

// bwdif stops on a plane under 3 columns or 4 lines, and a format's chroma
// planes are smaller by its subsampling (the limits below were found with
// ffmpeg's bwdif on files of each format): such a picture is left as it
// is and said so. The line leads with the size the file holds.
TEST(PictureTreatment, TinyPicturesAndTheSizeTheFileHolds)
{
    // The pixel format is what counts here: it says how much smaller the chroma planes are than
    // the picture, and so when bwdif's limits are reached.
    const auto video = [](int w, int h, const char* format) {
        VideoInfo v;
        v.width = w;
        v.height = h;
        v.pixelFormat = format;
        v.frameRate = {25, 1};
        return v;
    };
    PictureSamples letterbox;
    letterbox.edges.assign(kPictureSamples, PictureEdges{0, 1919, 140, 939});
    // The cases below pass no samples, so On finds no field order, and the filter has parity=auto
    // wherever the picture is large enough.
    const char* const bwdif = "bwdif=mode=send_frame:parity=auto:deint=all";
    using D = DeinterlaceMode;
    struct Case {
        // The limits apply to the picture as it comes in, with chroma rounded up. 5 by 7 in 4:2:0
        // gives 3 by 4 and passes, though the output of 4 by 6 would give 2 by 3. 10 by 12 in
        // 4:1:0 gives 3 by 3 and fails; 14 lines give 4 and pass.
        VideoInfo video;
        DeinterlaceMode deinterlace;
        // Left empty, the size is just made even: 5 becomes 4 and 3 becomes 2, but 1 becomes 2, as
        // rounding down would leave nothing.
        std::optional<int> height;
        const char* filter;
        // "too small to deinterlace" is said just where deinterlacing was called for. 64 by 1 on
        // Auto with nothing found has no need of it, so its line speaks of the even size alone.
        const char* line;
    } cases[] = {
        {video(1, 64, "yuv420p"),
         D::On,
         {},
         "",
         "2\u00d764 of 1\u00d764, scaled to even sizes, too small to deinterlace"},
        {video(64, 1, "yuv420p"), D::Auto, {}, "", "64\u00d72 of 64\u00d71, scaled to even sizes"},
        {video(1, 1, "yuv420p"), D::On, {}, "", "2\u00d72 of 1\u00d71, scaled to even sizes, too small to deinterlace"},
        {video(2, 2, "yuv444p"), D::On, {}, "", "2\u00d72, too small to deinterlace"},
        // 4:2:0: 5 columns and 7 lines make chroma planes of 3 by 4.
        {video(5, 7, "yuv420p"), D::On, {}, bwdif, "4\u00d76 of 5\u00d77, scaled to even sizes, deinterlaced"},
        {video(4, 8, "yuv420p"), D::On, {}, "", "4\u00d78, too small to deinterlace"},
        {video(6, 6, "nv12"), D::On, {}, "", "6\u00d76, too small to deinterlace"},
        {video(6, 4, "yuv422p"), D::On, {}, bwdif, "6\u00d74, deinterlaced"},
        {video(3, 4, "gbrp"), D::On, {}, bwdif, "2\u00d74 of 3\u00d74, scaled to even sizes, deinterlaced"},
        {video(3, 6, "yuv440p"), D::On, {}, "", "2\u00d76 of 3\u00d76, scaled to even sizes, too small to deinterlace"},
        {video(8, 64, "yuv411p"), D::On, {}, "", "8\u00d764, too small to deinterlace"},
        {video(10, 12, "yuv410p"), D::On, {}, "", "10\u00d712, too small to deinterlace"},
        {video(10, 14, "yuv410p"), D::On, {}, bwdif, "10\u00d714, deinterlaced"},
        // A format not known: as small as any format's chroma.
        {video(8, 64, ""), D::On, {}, "", "8\u00d764, too small to deinterlace"},
        {video(10, 14, "a-format-to-come"), D::On, {}, bwdif, "10\u00d714, deinterlaced"},
        // Scaled to a height asked for.
        {video(1920, 1080, "yuv420p"), D::Off, 720, "", "1280\u00d7720 of 1920\u00d71080, scaled"},
        {video(1920, 1080, "yuv420p"), D::Off, 1080, "", "1920\u00d71080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto treated = treatPicture(c.video, {CropOption::Mode::None, {}}, c.deinterlace, {}, c.height);
        ASSERT_TRUE(std::holds_alternative<PictureTreatment>(treated));
        const PictureTreatment& t = std::get<PictureTreatment>(treated);
        EXPECT_EQ(t.filter, c.filter);
        EXPECT_EQ(t.line, c.line);
    }
    // The empty option means auto, so the bars are found and cut first and the 800 lines left are
    // scaled: 1920 * 720 / 800 = 1728. The line then names the output's size, not the crop's 1920
    // by 800.
    const auto cropped = treatPicture(video(1920, 1080, "yuv420p"), {}, D::Auto, letterbox, 720);
    EXPECT_EQ(std::get<PictureTreatment>(cropped).line, "1728\u00d7720 of 1920\u00d71080, black bars cropped, scaled");
}

}  // namespace

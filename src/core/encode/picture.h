// What the picture holds besides the film: black bars to crop away, and
// fields to make frames of. Both are found by sampling the film with
// ffmpeg's cropdetect and idet at points spread over its whole length.
//
// Cost: kPictureSamples runs of ffmpeg, each seeking to the keyframe at or
// before its point (nothing decoded on the way there) and decoding
// kSampleFrames frames: some 400 frames whatever the film's length. On a
// two-hour 1080p H.264 film with a keyframe every 10 s, the 16 runs in
// turn took 15 s on two slow cores where ffmpeg needs 0.4 s just to
// start; seeking to the exact point would have doubled each run. The runs
// may go side by side.
//
// Sizes and offsets are in the picture as decoded (recipe.h's
// decodedSize: upright, its pixels as stored), which is what ffmpeg's
// filters see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/encode/probe.h"
#include "core/encode/recipe.h"

namespace vennaro::encode {

inline constexpr int kPictureSamples = 16;
inline constexpr int kSampleFrames = 25;

// The ffmpeg runs that sample the film, one per point, to run in turn or
// side by side; their exit status does not matter. Each one's standard
// error goes to readCropSample and readFieldSample: some 4 kB after ffmpeg
// names its output, well within the end of it a step keeps.
std::vector<std::vector<std::string>> pictureSampleRuns(const std::string& ffmpeg, const std::string& source,
                                                        int videoStream, std::int64_t durationMicros);

// ---- black bars --------------------------------------------------------

// The edges of what is not black, as cropdetect finds them: columns
// left..right and lines top..bottom, both ends included. A black frame
// gives an empty box (left > right).
struct PictureEdges {
    int left = 0;
    int right = -1;
    int top = 0;
    int bottom = -1;
    bool operator==(const PictureEdges&) const = default;
};

// The edges one sample's frames showed together, from a run's standard
// error ("[Parsed_cropdetect_1 @ 0x…] x1:0 x2:1919 y1:140 y2:939 …");
// nothing when it holds no such line. Only lines after ffmpeg names its
// output count: a file's name, printed before, may hold forged ones.
std::optional<PictureEdges> readCropSample(std::string_view ffmpegErrors);

struct Crop {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool operator==(const Crop&) const = default;
};

// The largest picture any sample shows, so that nothing of it is lost:
// samples with a black or absurdly small picture (openings, credits, a
// fade) are left out, and one sample with the whole frame means no crop.
// Even sizes and offsets, grown outwards; nothing when there are no bars
// worth cropping or too few samples show a picture.
std::optional<Crop> findCrop(const std::vector<PictureEdges>& samples, PictureSize picture);

// ffmpeg's filter: "crop=1920:800:0:140".
std::string cropFilter(const Crop& crop);

// The --crop value: auto (find the bars), none, or W:H:X:Y in pixels.
struct CropOption {
    enum class Mode { Auto, None, Given } mode = Mode::Auto;
    Crop given;  // for Given: positive sizes, not yet checked against a picture
    bool operator==(const CropOption&) const = default;
};
// "auto", "none" or "W:H:X:Y", as parseCropOption reads it.
std::string cropOptionText(const CropOption& option);
std::variant<CropOption, std::string> parseCropOption(std::string_view text);

// A given crop against the picture: odd values made even (a size one
// pixel less, an offset one pixel up or left), or why it does not fit.
// Nothing to crop when it keeps the whole picture.
std::variant<std::optional<Crop>, std::string> fitCrop(const Crop& given, PictureSize picture);

// The cropped picture as a player shows it: upright, square pixels. With
// scaledTo it gives the output size; the pixel shape applies along the
// stored width, which a turned picture shows upright.
PictureSize shownCropSize(const VideoInfo& video, const Crop& crop);

// ---- fields ------------------------------------------------------------

// idet's counts, from its summary lines: "Multi frame detection: TFF: 120
// BFF: 0 Progressive: 3 Undetermined: 2" and "Repeated Fields: Neither: 98
// Top: 13 Bottom: 14". Samples add up.
struct FieldCounts {
    std::int64_t topFirst = 0;
    std::int64_t bottomFirst = 0;
    std::int64_t progressive = 0;
    std::int64_t undetermined = 0;
    std::int64_t repeatedNeither = 0;
    std::int64_t repeatedTop = 0;
    std::int64_t repeatedBottom = 0;
    FieldCounts& operator+=(const FieldCounts& other);
    bool operator==(const FieldCounts&) const = default;
};
// One run's counts (its last summary, after ffmpeg names its output);
// nothing without a readable "Multi frame detection" line.
std::optional<FieldCounts> readFieldSample(std::string_view ffmpegErrors);

enum class Interlacing {
    Progressive,
    Interlaced,  // field order unknown: the frames' own flags tell
    TopFieldFirst,
    BottomFieldFirst,
    Telecined,  // 3:2 pulldown: film frames spread over fields
};
// The samples' verdict. Progressive unless the counts say otherwise
// clearly, as a progressive film must never be touched.
Interlacing findInterlacing(const FieldCounts& all);
// "progressive", "interlaced, top field first", "telecined film (3:2 pulldown)" ...
std::string_view interlacingName(Interlacing interlacing);

enum class DeinterlaceMode { Auto, On, Off };
std::optional<DeinterlaceMode> deinterlaceModeNamed(std::string_view name);  // auto, on, off
std::string_view deinterlaceModeName(DeinterlaceMode mode);
// What to treat the film as: off leaves it alone; on makes frames of
// fields even where none were found (their order then from the frames'
// flags); auto follows the samples.
Interlacing treatedAs(DeinterlaceMode mode, Interlacing found);

// The filter that makes frames: bwdif, one frame for each frame (the
// frame rate stays), in the field order found; for a telecined film the
// film frames matched back and the doubled ones dropped, which makes 4
// frames of 5 (see frameRateAfter). Empty for a progressive film.
std::string fieldFilter(Interlacing treated);
Rational frameRateAfter(Interlacing treated, Rational source);

// Whether bwdif can make frames of a picture of this size as decoded:
// each plane needs 3 columns and 4 lines, and the chroma planes are
// smaller by the pixel format's subsampling (the most any format has,
// when the format is not known).
bool fieldFilterFits(PictureSize decoded, std::string_view pixelFormat);

// The whole picture filter before any scaling, empty when there is none:
// fields first (a crop must not split a pair of fields), then the crop.
std::string pictureFilter(Interlacing treated, const std::optional<Crop>& crop);

// The picture line: "1920×800 of 1920×1080, black bars cropped" (or
// "cropped" for a crop the user gave), "1920×1080, deinterlaced", "1920×1080,
// telecined film (3:2 pulldown) made progressive".
std::string pictureLine(PictureSize picture, const std::optional<Crop>& crop, bool cropFound, Interlacing treated);

// ---- what an encode does to the picture ----------------------------------

// What the sampling runs of one film found, all together: the encode and
// the Encode page read the same runs alike.
struct PictureSamples {
    std::vector<PictureEdges> edges;  // of each run that showed a box
    FieldCounts fields;               // every run's counts added up
    // One run's standard error; a run that says nothing readable adds nothing.
    void add(std::string_view ffmpegErrors);
    bool operator==(const PictureSamples&) const = default;
};

// Whether these choices need the film sampled: bars or fields to find.
bool needsSamples(const CropOption& crop, DeinterlaceMode deinterlace);

// The picture as the encode makes it, before any scaling.
struct PictureTreatment {
    std::optional<Crop> crop;
    // How the fields are made frames: a telecined film as an interlaced
    // one, so the frame rate and every count built on it stay.
    Interlacing treated = Interlacing::Progressive;
    std::string filter;  // pictureFilter's, empty for none
    // pictureLine's, a telecined film named as such, led by the size the
    // file holds where it is scaled ("1280×534 of 1920×1080, black bars
    // cropped, scaled"; "64×2 of 64×1, scaled to even sizes"), and ending
    // ", too small to deinterlace" where fields were to be made of a
    // picture too small for that.
    std::string line;
    PictureSize source;  // as decoded, cropped
    PictureSize shown;   // cropped, as a player shows it: upright, square pixels
    // The encoded picture: `height` lines of the shown shape, or the source's own.
    PictureSize output(std::optional<int> height) const;
};

// What the choices make of this picture, with what the samples found
// where they ask to find anything (samples of another film, or none when
// the choices need some, are the caller's mistake: nothing is found then);
// or why the user's crop cannot be made ("the crop ... reaches outside ...").
// `height`: the lines asked for, which the line's size follows.
std::variant<PictureTreatment, std::string> treatPicture(const VideoInfo& video, const CropOption& crop,
                                                         DeinterlaceMode deinterlace, const PictureSamples& samples,
                                                         std::optional<int> height = std::nullopt);

}  // namespace vennaro::encode

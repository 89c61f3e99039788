// Several films on one target: what each needs, measured by its first
// pass at a common quality, and the plan that shares the target's bytes
// among them so that they look about equally good - with several media,
// which films go on which medium.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/encode/choices.h"
#include "core/encode/chunks.h"
#include "core/encode/budget.h"
#include "core/encode/probe.h"
#include "core/encode/recipe.h"
#include "core/encode/targets.h"

namespace vennaro::encode {

// What the measuring pass found of one film, with the choices it was made
// for: its statistics serve a second pass only with the same ones.
struct FilmMeasure {
    std::string source;  // absolute
    std::uint64_t sourceBytes = 0;
    std::int64_t sourceModified = 0;  // seconds since the epoch
    Choices choices;
    std::int64_t durationMicros = 0;
    Rational frameRate;
    PictureSize picture;            // as encoded
    PictureSize shape;              // as shown, for the hint's heights
    std::uint64_t videoBytes = 0;   // at the common quality
    std::uint64_t copiedAudio = 0;  // Copy: the stream's bytes
    std::uint64_t copiedAudioPackets = 0;
    int sampleRate = 0;
    bool hasAudio = false;
    bool statsKept = false;  // the first pass's statistics lie beside it
    // Everything kept beside the video when it is more than one audio
    // track (more tracks, subtitles, chapters, attached files); nothing
    // for a film with one track, and in measures of earlier versions.
    std::optional<KeptStreams> streams;
    std::uint64_t besideBytes = 0;  // AVI: the subtitles beside the film, at most
    // How its size falls with the quality, read from the first pass (x264);
    // none in measures of earlier versions: the film is shared by its size.
    std::optional<SizeAtQuality> fit;

    bool sameChoices(const FilmMeasure& other) const;
};

// The file a measure is kept in, and its statistics' name without
// extension, in a folder: "<film>-<hash of its path>".
std::string measureKey(std::string_view source);
std::string measureText(const FilmMeasure& m);
// Nothing (with the reason) for text that is no whole measure, or whose
// figures no real film has.
std::optional<FilmMeasure> parseMeasure(std::string_view text, std::string* problem = nullptr);
// The measure kept as `name` in a folder: none, the measure, or why it cannot be used.
using MeasureRead = std::variant<std::monostate, FilmMeasure, std::string>;
MeasureRead readMeasureAt(int folderFd, const std::string& name);
// Every measure kept in a folder, in the order of their films, and each
// that cannot be used (a second measure of one film among them).
struct MeasureProblem {
    std::string file;
    std::string problem;
};
struct KeptMeasures {
    std::vector<FilmMeasure> measures;
    std::vector<std::string> files;  // each one's name in the folder
    std::vector<MeasureProblem> problems;
};
KeptMeasures readMeasures(int folderFd);
// A path from the root, as measures record their films (links are not followed).
std::string absolutePath(const std::string& path);
constexpr std::string_view kMeasureExtension = ".measure";

// The audio the film's file will hold, as the plan counts it.
AudioBudget audioBudgetOf(const FilmMeasure& m);

struct FilmShare {
    std::uint64_t targetBytes = 0;  // the film's file, or each of its parts
    int parts = 1;                  // media the film is cut over (more media than films)
    int disc = 1;                   // its (first) medium, from 1
    std::int64_t videoBitsPerSecond = 0;
    double bitsPerPixel = 0;
    std::optional<int> suggestedHeight;
};

struct SetPlan {
    std::vector<FilmShare> films;  // in the films' order
    std::uint64_t fixedBytes = 0;  // audio and containers, all films
    std::string problem;           // why there is no plan
    std::uint64_t totalBytes() const;
};

// Shares `target` among the films for equal quality: by how each one's
// video falls with the quality where every film's is known, else by what
// each takes at the common quality (audio and container are what they are). One medium: every
// film on it. Several: whole films on media, the largest first on the
// least full; with fewer films than media, a film gets several media and
// is cut over them. The shares never add up to more than a medium holds.
SetPlan planFilmSet(std::span<const FilmMeasure> films, const Target& target);

// Each film's file in `folder`: its own name with the container's
// extension; a name taken already gets " (2)", " (3)" ...
std::vector<std::string> setOutputNames(std::span<const std::string> films, const std::string& folder,
                                        Container container);
// The same names without the folder.
std::vector<std::string> setOutputFileNames(std::span<const std::string> films, Container container);
// The same, with the files each film has beside it (`beside[i]`: what
// follows its name without extension, ".eng.srt"): a film whose file or
// any file beside it would take a name taken already gets " (2)", " (3)"
// ... for all of them, so no film's file replaces another's.
std::vector<std::string> setOutputFileNames(std::span<const std::string> films, Container container,
                                            std::span<const std::vector<std::string>> beside);
// A film whose file would be the film itself (the folder holds the films
// and the container is theirs): its place; nothing when there is none.
std::optional<std::size_t> outputOverSource(std::span<const std::string> films, std::span<const std::string> outputs);

}  // namespace vennaro::encode

// The Encode page's behaviour, without a window, and the one place a
// Request is made: the window and vennaro-calc encode both choose a film,
// a target and an output through it. It holds the choices, says which
// ones fit together (the codecs of a container, the audio it can hold,
// the heights below the film's), what an encode of them will do before it
// starts, and what the last one did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/encode/choices.h"
#include "core/encode/job.h"
#include "core/encode/languages.h"
#include "core/encode/probe.h"
#include "core/encode/recipe.h"
#include "core/encode/targets.h"
#include "core/encode/tracklist.h"

namespace vennaro::encode {

// The list's groups, in its order.
enum class TargetGroup { Own, Cds, Dvds, BluRays, Files };
// "Your own", "CDs", "DVDs", "Blu-rays", "Files".
std::string_view targetGroupTitle(TargetGroup group);

// A target in the list: so many of a medium, and its size as the user wrote it.
struct TargetEntry {
    std::string name;         // what --target takes: "cd700", "2xcd700", "654MiB", "mail"
    std::string label;        // "cd700 (700.00 MiB)", "2 × cd700 (700.00 MiB each)", "mail (25.00 MB)"
    std::string note;         // "CD, 80 minutes"
    std::uint64_t bytes = 0;  // one medium's
    int parts = 1;
    bool disc = false;
    TargetGroup group = TargetGroup::Cds;
};

// What an encode of the present choices will do, said before it starts.
struct Forecast {
    std::string text;       // empty when there is nothing to say yet
    bool possible = false;  // Start makes sense
    bool bestQuality = false;
    bool tooSmall = false;  // the target leaves the film no room
};

enum class Tone { Plain, Good, Bad };

class EncodeModel {
public:
    EncodeModel();

    // ---- targets --------------------------------------------------------
    void setUserTargets(UserTargets user);
    const std::vector<TargetEntry>& targets() const { return targets_; }
    // The [Targets] lines that were left out, and why.
    const std::vector<std::string>& targetProblems() const { return user_.problems; }
    void chooseMedium(std::size_t index);
    // A size typed in hundredths of a unit ("MiB", "GB"...).
    void chooseCustomSize(std::uint64_t hundredths, std::string_view unit);
    // A target as written: a name or a size (any size a target can be,
    // also beyond what the page's box shows), or so many of one ("2xdvd5",
    // "2x4.7GB"); false (nothing changes) when it is none of these.
    bool chooseTarget(std::string_view text, std::string_view decimalSeparator = ".");
    // Until the user chooses, the page follows the Bitrate page's target,
    // as that page writes it: a preset ("2x700MB": two CDs) or a size.
    void followBitrateTarget(std::string_view bitrateTarget);
    bool customTarget() const { return custom_; }
    std::size_t mediumIndex() const { return medium_; }
    std::uint64_t customHundredths() const { return customHundredths_; }
    const std::string& customUnit() const { return customUnit_; }
    bool targetChosen() const { return chosen_; }
    // "cd700", "4.7GB", "2xdvd5"; empty when no target is chosen.
    std::string targetText() const;
    // All its media together.
    std::uint64_t targetBytes() const;
    Target target() const;
    // How the parts of a film on several media are named ("%n": the number); empty: from the output.
    std::string partPattern;

    // ---- the film -------------------------------------------------------
    // A new film: its path (bytes) and, once read, what it holds; the last
    // result goes, as it was another film's, and tracks chosen by their
    // stream numbers become their languages (choiceInWords).
    void setFilm(std::string path);
    void filmRead(const ProbeInfo& info, std::uint64_t fileBytes);
    void filmRefused(std::string problem);
    const std::string& film() const { return film_; }
    const std::optional<ProbeInfo>& filmInfo() const { return info_; }
    // "Length: 1:30:00.04", ... or why the film cannot be encoded.
    std::vector<std::string> filmFacts() const;
    Tone filmTone() const { return problem_.empty() ? Tone::Plain : Tone::Bad; }

    // ---- the picture ----------------------------------------------------
    // The film is read and the choices ask for bars or fields to be found,
    // but nothing has been sampled yet.
    bool needsPictureSamples() const;
    // What sampling `film` found (pictureSampleRuns, each run's standard
    // error added); samples of a film no longer chosen are passed by.
    void pictureSampled(const std::string& film, PictureSamples samples);
    const std::optional<PictureSamples>& pictureSamples() const { return samples_; }
    // What the encode will do to the picture, in the words of its result:
    // "Picture: 1920×800 of 1920×1080, black bars cropped"; "Picture:
    // looking for black bars…" until the samples come; empty without a
    // film, or when the crop asked for cannot be made (the forecast says why).
    std::string pictureText() const;

    // ---- the output -----------------------------------------------------
    void chooseContainer(Container container);
    Container container() const { return container_; }
    // The codecs the container holds, its default first.
    std::vector<VideoCodec> videoCodecs() const;
    // False (nothing changes) for a codec the container does not hold.
    bool chooseVideoCodec(VideoCodec codec);
    VideoCodec videoCodec() const { return video_; }
    // The heights offered: the film's own (nothing), then the common ones below it.
    std::vector<std::optional<int>> heights() const;
    void chooseHeight(std::optional<int> lines);
    std::optional<int> height() const { return height_; }
    // Which audio choices make sense for this film in this container.
    bool audioOffered(AudioMode mode) const;
    void chooseAudio(AudioMode mode);
    AudioMode audio() const { return audio_; }
    void chooseAudioKbps(int kbps);
    int audioKbps() const { return audioKbps_; }
    int largestAudioKbps() const;

    // The film's every track, what the choices keep and what each takes;
    // no rows before a film is read.
    TrackList trackList() const;
    // "Tracks: 2 of 3 audio, 1 subtitle"; empty before a film is read.
    std::string tracksSummary() const;
    // Which tracks are kept: the last result goes, as it was made with others.
    void chooseTracks(TrackChoice audio, TrackChoice subtitles);

    // What a file would be made with now.
    Choices choices() const;
    // What the user asked for, whatever this film can take: several films
    // each take from it what they can (a silent first film leaves the
    // others their sound).
    Choices wantedChoices() const;

    // ---- before and after -----------------------------------------------
    Forecast forecast(std::string_view decimalSeparator = ".") const;
    // A custom size the film cannot fit: its field is marked, as the
    // forecast says why.
    bool customSizeTooSmall() const;
    // The request for an encode into `output`; `replace` when the user
    // agreed to replace what is there.
    Request request(std::string output, bool replace) const;
    // The film's name with the target, beside it or in the last folder.
    std::string suggestedOutput() const;

    struct Result {
        std::string text;   // "Fits: ...", or why not
        std::string hint;   // the bits-per-pixel line
        std::string where;  // "Saved as ..." or the reason it failed
        // "Chunks: 12, 2 at a time": how the film was made, when chunks
        // were used or a film so long would have been expected to use them.
        std::string chunks;
        Tone tone = Tone::Plain;
        Tone whereTone = Tone::Plain;
    };
    void encodeEnded(Outcome outcome, const Report& report, const std::string& message, const std::string& output,
                     std::string_view decimalSeparator = ".");
    void clearResult() { result_ = {}; }
    // Several films: the set's own end.
    void setResult(Result result) { result_ = std::move(result); }
    const Result& result() const { return result_; }

    // ---- remembered -----------------------------------------------------
    void load(const EncodeChoices& choices);
    // As the page would save them now; a target followed from the Bitrate
    // page is not remembered, so it keeps leading the way. Tracks are
    // remembered in words, as another film takes them.
    EncodeChoices choicesToSave() const;
    std::string outputFolder;  // bytes
    std::string sourceFolder;
    // Black bars and fields: what the encode does about them, once it has
    // looked at the picture.
    CropOption crop;
    DeinterlaceMode deinterlace = DeinterlaceMode::Auto;
    // Which audio and subtitle tracks are kept beside the video; stream
    // numbers are this film's.
    TrackChoice audioTracks;
    TrackChoice subtitles;

private:
    class ChoiceChange;
    void keepChoicesValid();
    std::string choicesKey() const;
    // As far as it is known: until the samples come, nothing found.
    std::variant<PictureTreatment, std::string> treatment() const;
    TrackRequest trackRequest() const;

    UserTargets user_;
    std::vector<TargetEntry> targets_;
    std::size_t medium_ = 0;
    std::size_t defaultMedium_ = 0;  // the first CD
    bool custom_ = false;
    std::uint64_t customHundredths_ = 70000;  // as a box of two decimals shows it
    std::string customUnit_ = "MiB";
    std::string customText_ = "700MiB";  // as written: sizes beyond the box too
    int customParts_ = 1;
    bool chosen_ = false;

    std::string film_;
    std::optional<ProbeInfo> info_;
    std::uint64_t filmBytes_ = 0;
    std::string problem_;
    std::optional<PictureSamples> samples_;  // of the film read

    Container container_ = Container::Mkv;
    VideoCodec video_ = VideoCodec::X264;
    std::optional<int> height_;
    AudioMode audio_ = AudioMode::Encode;
    AudioMode wantedAudio_ = AudioMode::Encode;  // the user's, when this film cannot take it
    int audioKbps_;

    Result result_;
    // What the film took at the best quality in the last encode, and with which choices.
    struct Measured {
        std::string film;
        Choices choices;
        std::uint64_t bytes;
        bool made;  // a file was made so; else a first pass counted it
    };
    std::optional<Measured> measured_;
};

}  // namespace vennaro::encode

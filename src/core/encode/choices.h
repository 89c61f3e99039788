// What the Encode page remembers between runs, in a settings section of its
// own, and the texts it shows about a source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/encode/picture.h"
#include "core/encode/probe.h"
#include "core/encode/recipe.h"
#include "core/encode/tracks.h"

namespace vennaro {
class ProfileFile;
}

namespace vennaro::encode {

// How a film is encoded, as the user chose it: the one value the window,
// the command line, the settings file and a film's measure all speak.
struct Choices {
    Container container = Container::Mkv;
    VideoCodec video = VideoCodec::X264;
    AudioMode audio = AudioMode::Encode;
    int audioKbps = 128;        // used when the audio is encoded
    std::optional<int> height;  // nothing: the film's own
    CropOption crop;            // black bars: found, kept, or the user's
    DeinterlaceMode deinterlace = DeinterlaceMode::Auto;
    TrackChoice audioTracks;  // which audio tracks are kept; all by default
    TrackChoice subtitles;

    bool operator==(const Choices&) const = default;
    // Whether a file made with either is made alike: a bitrate for audio
    // that is copied or left out does not count.
    bool makeAlike(const Choices& other) const;
};

std::string_view audioModeName(AudioMode mode);  // "encode", "copy", "none"
std::optional<AudioMode> audioModeNamed(std::string_view name);

// ---- command-line options -------------------------------------------------
// The options that ask for these choices, every one written out:
// "--container mkv --video-codec x264 --audio-kbps 128 [--height 480]".
std::vector<std::string> choiceOptions(const Choices& choices);

// What the choices ask of a film's tracks, for a film written as `output`.
TrackRequest trackRequestOf(const Choices& choices, std::string output);
// What a film keeps of its tracks with these choices: the lines that name
// what is left out, and every language asked for that no track has; or
// why the choices do not fit the film.
std::variant<std::vector<std::string>, std::string> tracksLeftOut(const ProbeInfo& info, const Choices& choices);
// The option names choiceOptions writes and chooseOption reads.
inline constexpr std::string_view kChoiceOptionNames[] = {
    "container", "video-codec", "audio", "audio-kbps", "height", "crop", "deinterlace", "audio-tracks", "subtitles"};
// One option ("video-codec", "x265") read into the choices, after the
// container's: nothing when it is taken, else the refusal to print.
std::optional<std::string> chooseOption(Choices& choices, std::string_view option, std::string_view value);

// ---- INI files --------------------------------------------------------------
// The choices under their keys (Container, VideoCodec, Audio, AudioKbps,
// Height) in a section of a settings or measure file; a value that cannot
// be read keeps its default, or, when `problem` is given, is named there.
// Files written before VideoCodec had its name said Video.
Choices readChoices(const ProfileFile& file, std::string_view section, std::string* problem = nullptr);
void writeChoices(ProfileFile& file, std::string_view section, const Choices& choices);

// What the Encode page remembers between runs.
struct EncodeChoices {
    std::string target;  // a target's name or a size ("700MiB"); empty: none chosen yet
    Choices choices;
    std::string outputFolder;
    std::string sourceFolder;
};

// Values that cannot be read keep their defaults. Tracks are remembered
// in words ("all", "none", languages): stream numbers read as "all".
EncodeChoices loadEncodeChoices(const ProfileFile& profile);
void saveEncodeChoices(ProfileFile& profile, const EncodeChoices& choices);

// "Length: 1:30:00.04", "Picture: 1920 x 1080, 23.976 fps", "Audio: ac3, 6 channels, eng (1 more)",
// "Size: 4.37 GiB".
std::vector<std::string> sourceFacts(const ProbeInfo& info, std::uint64_t fileBytes);

// An output name beside the source: "film (fits cd700).mkv".
std::string suggestedOutputName(std::string_view sourceName, std::string_view targetText, Container container);

}  // namespace vennaro::encode

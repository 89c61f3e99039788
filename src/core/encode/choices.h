// What the Encode page remembers between runs, in a settings section of its
// own, and the texts it shows about a source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encode/probe.h"
#include "core/encode/recipe.h"

namespace vennaro {
class ProfileFile;
}

namespace vennaro::encode {

struct EncodeChoices {
    std::string target;  // a target's name or a size ("700MiB"); empty: none chosen yet
    Container container = Container::Mkv;
    std::optional<VideoCodec> video;  // nothing: the container's own
    std::optional<int> height;        // nothing: the film's own
    AudioMode audio = AudioMode::Encode;
    int audioKbps = 0;  // 0: the default
    std::string outputFolder;
    std::string sourceFolder;
};

// Values that cannot be read keep their defaults.
EncodeChoices loadEncodeChoices(const ProfileFile& profile);
void saveEncodeChoices(ProfileFile& profile, const EncodeChoices& choices);

std::string_view audioModeName(AudioMode mode);  // "encode", "copy", "none"

// "Length: 1:30:00.04", "Picture: 1920 x 1080, 23.976 fps", "Audio: ac3, 6 channels, eng (1 more)",
// "Size: 4.37 GiB".
std::vector<std::string> sourceFacts(const ProbeInfo& info, std::uint64_t fileBytes);

// An output name beside the source: "film (fits cd700).mkv".
std::string suggestedOutputName(std::string_view sourceName, std::string_view targetText, Container container);

}  // namespace vennaro::encode

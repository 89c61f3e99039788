// The Bitrate page, driven from a command's options: the options are
// checked as vennaro-calc checks them, then handed to the page's model in
// the order the page checks its input, so the figures, the texts and the
// refusals are the window's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "core/audio/audio.h"
#include "core/bitrate/bitratemodel.h"

namespace vennaro::cli {

struct AudioChoice {
    std::string source;  // "preset", "custom" or "file"
    std::string codec;   // mp3, wma1, wma2 or ac3 (presets and custom)
    std::string path;    // the file (bytes), for a file
    AudioKind kind = AudioKind::Mp3;
    int codecIndex = 0;  // in the page's codec list
    int index = -1;      // preset list entry
    std::string entry;   // preset list text
    int kbps = 0;        // custom bitrate, or the preset entry's
};

// The models' questions answered from the options: a warning refuses the
// input with the page's message; the file dialog gets the --audio-file.
class OptionsAsker : public Asker {
public:
    void warning(std::string_view text) override { throw pageRefusal(std::string(text)); }
    std::optional<ChosenFile> openFile(const FileRequest&) override { return file; }

    std::optional<ChosenFile> file;
};

struct CodecOption {
    std::string_view name;
    AudioKind kind;
    int codecIndex;  // position in the page's codec list
};

// --audio and --audio-index, for a page's codecs.
AudioChoice readPresetAudio(const Options& o, std::span<const CodecOption> codecs);
// --audio-kbps up to `hi`.
AudioChoice readCustomAudio(const Options& o, int hi);

class BitrateSetup {
public:
    BitrateSetup(const Options& o, const std::string& decimalSeparator);
    BitrateSetup(const BitrateSetup&) = delete;
    BitrateSetup& operator=(const BitrateSetup&) = delete;

    const BitrateModel& page() const { return page_; }
    bool divx4() const { return flags_.divx4; }

    // The result and the report in the page's order. For an audio file the
    // "Audio Bitrate" line gives the file's size over the length (the
    // window keeps the rate chosen before the file; here there is none).
    std::vector<std::string> reportLines(const Bitrate& bitrate, std::string_view separator) const;
    std::int32_t reportedAudioRate() const;

    AudioChoice audio;
    int preset = 0;

private:
    OptionsAsker asker_;
    SharedFlags flags_;
    BitrateModel page_;
};

}  // namespace vennaro::cli

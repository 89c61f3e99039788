/*
 * Turns a command's options into a calculated Bitrate page. The constructor first settles
 * conflicts and list indexes, then sets the page step by step and calculates last, so a finished
 * BitrateSetup already holds its result. An audio file takes a detour: its path and size are put
 * into the asker, whose openFile hands them to the page. Refusals leave as exceptions, so no
 * half-filled setup can be used. The readers for preset and custom audio take their codec list or
 * upper limit from the caller.
 */
#include "cli/bitratesetup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/facts.h"
#include "core/format/ascii.h"

namespace vennaro::cli {

namespace {

// The audio file entries of the page's list are left out, since they are reached through
// --audio-file and not by a codec name.
constexpr CodecOption kBitrateCodecs[] = {
    {"mp3", AudioKind::Mp3, BitrateMp3},
    {"wma1", AudioKind::Wma1, BitrateWma1},
    {"wma2", AudioKind::Wma2, BitrateWma2},
};

// The file --audio-file names, as the page's dialog would hand it over.
// What cannot be measured is said as it is.
ChosenFile audioFile(const std::string& path)
{
    // Only the size counts; the file is never opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that something before the last part of the path is not a folder; either
        // way the named file does not exist.
        if (errno == ENOENT || errno == ENOTDIR)
            throw optionRefusal("--audio-file: no such file: " + shown(path));
        throw optionRefusal("--audio-file: " + lowerFirst(std::strerror(errno)) + ": " + shown(path));
    }
    if (!S_ISREG(st.st_mode))
        throw optionRefusal("--audio-file: not a regular file: " + shown(path));
    // stat succeeds on a file that may not be read, so the permission needs a check of its own.
    if (::access(path.c_str(), R_OK) != 0)
        throw optionRefusal("--audio-file: " + lowerFirst(std::strerror(errno)) + ": " + shown(path));
    ChosenFile file;
    file.path = path;
    const std::filesystem::path p(path);
    // "films/a.mp3" gives the folder "films/" and the name "a.mp3"; a bare "a.mp3" gives an empty
    // folder.
    file.folder = p.has_parent_path() ? p.parent_path().string() + "/" : std::string();
    file.displayPath = path;
    file.displayName = p.filename().string();
    file.size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

}  // namespace

AudioChoice readPresetAudio(const Options& o, std::span<const CodecOption> codecs)
{
    AudioChoice a;
    a.source = "preset";
    a.codec = o.has("audio") ? o.value("audio") : "mp3";
    const CodecOption* codec = nullptr;
    std::string names;
    // The loop runs on after a match because a refusal needs the names of all the codecs.
    for (const auto& c : codecs) {
        names += (names.empty() ? "" : ", ") + std::string(c.name);
        if (c.name == a.codec)
            codec = &c;
    }
    if (!codec)
        throw optionRefusal("--audio must be one of " + names + " (got '" + shown(a.codec) + "')");
    const PresetList list = presetList(codec->kind);
    a.codecIndex = codec->codecIndex;
    // The upper limit is the length of the chosen codec's list, so the codec has to be known
    // first.
    a.index = readRanged(o, "audio-index", list.defaultIndex, 0, static_cast<int>(list.entries.size()) - 1);
    a.entry = std::string(list.entries[static_cast<std::size_t>(a.index)]);
    a.kind = codec->kind;
    a.kbps = std::stoi(a.entry);
    return a;
}

AudioChoice readCustomAudio(const Options& o, int hi)
{
    AudioChoice a;
    a.source = "custom";
    a.codec = "mp3";
    a.kbps = readRanged(o, "audio-kbps", kDefaultCustomAudioKbps, kBitrateCustomAudioMin, hi);
    return a;
}

// page_ is built from flags_ and asker_, which therefore have to stay declared before it in the
// class.
BitrateSetup::BitrateSetup(const Options& o, const std::string& decimalSeparator)
    : page_(flags_, asker_, decimalSeparator)
{
    o.exclusive({"preset", "size"});
    o.exclusive({"audio", "audio-kbps", "audio-file"});
    o.exclusive({"audio-index", "audio-kbps"});
    o.exclusive({"audio-index", "audio-file"});
    // What only the command line can get wrong comes first.
    const bool divx4 = readDivx4(o);
    const int fps = readRanged(o, "fps", kDefaultFrameRateIndex, 0, static_cast<int>(frameRates.size()) - 1);
    preset = readRanged(o, "preset", kDefaultPresetIndex, 0, static_cast<int>(targetPresets.size()) - 1);
    // With --audio-file neither reader runs and the source stays empty, so the page gets no audio
    // choice until the file is handed over further down.
    if (o.has("audio-kbps"))
        audio = readCustomAudio(o, kBitrateCustomAudioMax);
    else if (!o.has("audio-file"))
        audio = readPresetAudio(o, kBitrateCodecs);

    // Then the page, as a user would set it; its checks, in its order.
    BitrateModel& b = page_;
    b.start();
    if (divx4)
        b.chooseDivx4();
    else
        b.chooseDivx3();
    b.chooseFrameRate(fps);
    b.setRounding(!o.has("exact"));
    b.choosePreset(preset);
    if (audio.source == "custom") {
        b.useCustomAudio();
        b.setCustomAudioKbps(std::to_string(audio.kbps));
    } else if (audio.source == "preset") {
        b.chooseAudioCodec(audio.codecIndex);
        b.chooseAudioEntry(audio.index);
    }
    // When the option is absent nothing is returned, and the page keeps the value it started with.
    if (const auto m = readBoxNumber(o, "minutes", kMinutesMin, kMinutesMax))
        b.setMinutes(*m);
    if (const auto s = readBoxNumber(o, "seconds", kSecondsMin, kSecondsMax))
        b.setSeconds(*s);
    if (const auto size = readBoxNumber(o, "size", kCustomSizeMin, kCustomSizeMax)) {
        // Into the box first, then "Custom:", as the settings file does it:
        // the size counts even when the box turns red.
        b.setCustomSize(*size);
        b.useCustomSize();
    }
    if (o.has("audio-file")) {
        audio.source = "file";
        audio.path = o.value("audio-file");
        // The asker must hold the file before the file codec is chosen below, because it can only
        // hand over what is already there.
        asker_.file = audioFile(audio.path);
        const std::string extension = asciiLowered(std::filesystem::path(audio.path).extension().string());
        // The name alone decides: ".AC3" counts as AC-3 after lowering, and any other ending is
        // taken as MP3.
        audio.kind = extension == ".ac3" ? AudioKind::Ac3 : AudioKind::Mp3;
        audio.codecIndex = audio.kind == AudioKind::Ac3 ? BitrateAc3File : BitrateMp3File;
        b.chooseAudioCodec(audio.codecIndex);
    }
    // Comes last, when every choice is in place. A warning raised by the page leaves the
    // constructor as a refusal.
    b.calculate();
}

std::int32_t BitrateSetup::reportedAudioRate() const
{
    // Whole bytes per second with the rest dropped: 100000000 bytes over 5400 seconds give 18518.
    if (audio.source == "file")
        return static_cast<std::int32_t>(page().audioBytes() / page().totalSeconds());
    return page().audioRate();
}

std::vector<std::string> BitrateSetup::reportLines(const Bitrate& bitrate, std::string_view separator) const
{
    const BitrateModel& b = page();
    const BitrateReport r = bitrateReport(b.totalSeconds(), b.audioBytes(), bitrate.videoBytes, b.frameRate(),
                                          reportedAudioRate(), b.targetMB(), separator);
    std::vector<std::string> lines = {r.time, b.audioGroupCaption(), r.audioSize, r.videoSize};
    lines.insert(lines.end(), r.memo.begin(), r.memo.end());
    return lines;
}

}  // namespace vennaro::cli

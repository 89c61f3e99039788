/*
 * Turns one set of encode choices to and from its outside forms: command-line words, keys in a
 * settings section, and the request made to the track planner. The words for each value come from
 * shared name tables and parsers, so an option list and a settings file spell a choice alike. Both
 * readers judge the codec and the audio bitrate against the container, so the container has to be
 * read before them. They differ on bad input: the option reader stops with a refusal to print,
 * while the settings reader keeps a default and goes on. The rest makes short texts about a
 * source: its facts, an output name and the tracks left out.
 */
#include "core/format/ascii.h"
#include "core/encode/choices.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/encode/job.h"
#include "core/encode/progress.h"
#include "core/messages.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/format/numfmt.h"
#include "core/settings/profile.h"
#include "core/settings/settingkeys.h"

namespace vennaro::encode {

namespace {

namespace k = settingkeys;

// Rounded to thousandths in whole-number form before it becomes text: 24000/1001 gives 23976,
// shown as 23.976. The denominator must not be 0.
std::string frameRateText(Rational r)
{
    const long double fps = static_cast<long double>(r.num) / r.den;
    return decimalText(static_cast<std::uint64_t>(std::llround(fps * 1000)), 3, ".", true);
}

}  // namespace

// The bitrate is looked at on this side's mode alone, which is enough because the modes were
// already found equal. Fields are listed by hand, unlike in the defaulted operator==: a new field
// that changes the file must be added here too.
bool Choices::makeAlike(const Choices& o) const
{
    return container == o.container && video == o.video && audio == o.audio &&
           (audio != AudioMode::Encode || audioKbps == o.audioKbps) && height == o.height && crop == o.crop &&
           deinterlace == o.deinterlace && audioTracks == o.audioTracks && subtitles == o.subtitles;
}

// These words are both option values and what settings files hold, so changing one makes files
// already saved unreadable for that key.
std::string_view audioModeName(AudioMode mode)
{
    switch (mode) {
    case AudioMode::Encode:
        return "encode";
    case AudioMode::Copy:
        return "copy";
    case AudioMode::None:
        return "none";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return {};
}

// Tries each mode against audioModeName, so the spelling lives in one place; the match is exact,
// case included. A new mode must join this list or its name is never recognised.
std::optional<AudioMode> audioModeNamed(std::string_view name)
{
    for (AudioMode m : {AudioMode::Encode, AudioMode::Copy, AudioMode::None})
        if (name == audioModeName(m))
            return m;
    return std::nullopt;
}

// The container goes first because chooseOption checks the codec and the bitrate against the
// container already set. Height, crop, deinterlacing and tracks are left out at their automatic or
// "all" values, so the words give back the same choices only when applied to a Choices that still
// has those values.
std::vector<std::string> choiceOptions(const Choices& c)
{
    std::vector<std::string> words = {"--container", std::string(containerName(c.container)), "--video-codec",
                                      std::string(videoCodecName(c.video))};
    // The bitrate alone stands for encoded audio: chooseOption sets the mode from it and refuses
    // "--audio encode".
    if (c.audio == AudioMode::Encode)
        words.insert(words.end(), {"--audio-kbps", std::to_string(c.audioKbps)});
    else
        words.insert(words.end(), {"--audio", std::string(audioModeName(c.audio))});
    if (c.height)
        words.insert(words.end(), {"--height", std::to_string(*c.height)});
    if (c.crop.mode != CropOption::Mode::Auto)
        words.insert(words.end(), {"--crop", cropOptionText(c.crop)});
    if (c.deinterlace != DeinterlaceMode::Auto)
        words.insert(words.end(), {"--deinterlace", std::string(deinterlaceModeName(c.deinterlace))});
    if (c.audioTracks.kind != TrackChoice::Kind::All)
        words.insert(words.end(), {"--audio-tracks", trackChoiceText(c.audioTracks)});
    if (c.subtitles.kind != TrackChoice::Kind::All)
        words.insert(words.end(), {"--subtitles", trackChoiceText(c.subtitles)});
    return words;
}

// `option` comes without its dashes. Each branch checks its value before it assigns, so a refused
// option leaves the choices as they were.
std::optional<std::string> chooseOption(Choices& c, std::string_view option, std::string_view value)
{
    const std::string got = " (got '" + shown(std::string(value)) + "')";
    // The whole text must be the number: from_chars stops at the first character it cannot use, so
    // "128k" leaves `end` short of the end and is refused. Empty text and a number too large for
    // int fail through `ec`.
    const auto whole = [&](int lo, int hi) -> std::optional<int> {
        int v = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec != std::errc() || end != value.data() + value.size() || value.empty() || v < lo || v > hi)
            return std::nullopt;
        return v;
    };
    const auto notWhole = [&](int lo, int hi) {
        return "--" + std::string(option) + " must be a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi) + got;
    };
    if (option == "container") {
        const auto container = containerNamed(value);
        if (!container)
            return "--container must be one of mkv, mp4, avi" + got;
        // The codec is replaced only when the container really changes and cannot hold it; a codec
        // the new container can hold survives the switch.
        if (c.container != *container && !containerHolds(*container, c.video))
            c.video = defaultVideoCodec(*container);
        c.container = *container;
        // Keeps the bitrate within the new container's limit, whatever the audio mode. Going back
        // to the former container does not bring the higher bitrate back.
        c.audioKbps = std::min(c.audioKbps, largestAudioKbps(*container));
    } else if (option == "video-codec") {
        const auto video = videoCodecNamed(value);
        if (!video)
            return "--video-codec must be one of x264, x265, vp9, av1, divx4, divx3" + got;
        // A known codec can still be wrong for this container, so this refusal is worded apart
        // from the one for an unknown name.
        if (!containerHolds(c.container, *video))
            return codecRefusal(c.container, *video);
        c.video = *video;
    } else if (option == "audio") {
        const auto audio = audioModeNamed(value);
        if (!audio || *audio == AudioMode::Encode)
            return "--audio must be copy or none" + got + "; a bitrate goes to --audio-kbps";
        c.audio = *audio;
    } else if (option == "audio-kbps") {
        // The upper limit is the current container's, so the same bitrate can be taken or refused
        // depending on which container was set before.
        const auto kbps = whole(kEncodeAudioKbpsMin, largestAudioKbps(c.container));
        if (!kbps)
            return notWhole(kEncodeAudioKbpsMin, largestAudioKbps(c.container));
        // Asking for a bitrate also asks for encoding, so it overrides an earlier "--audio copy";
        // of the two options, the later one wins.
        c.audio = AudioMode::Encode;
        c.audioKbps = *kbps;
    } else if (option == "height") {
        const auto height = whole(kEncodeHeightMin, kEncodeHeightMax);
        if (!height)
            return notWhole(kEncodeHeightMin, kEncodeHeightMax);
        // A height can only be set here, not taken back: leaving the option out is how the film's
        // own height is asked for.
        c.height = *height;
    } else if (option == "crop") {
        auto crop = parseCropOption(value);
        if (auto* refusal = std::get_if<std::string>(&crop))
            return "--crop: " + *refusal;
        c.crop = std::get<CropOption>(crop);
    } else if (option == "deinterlace") {
        const auto mode = deinterlaceModeNamed(value);
        if (!mode)
            return "--deinterlace must be auto, on or off" + got;
        c.deinterlace = *mode;
    } else if (option == "audio-tracks" || option == "subtitles") {
        auto tracks = parseTrackChoice(value);
        if (auto* refusal = std::get_if<std::string>(&tracks))
            return "--" + std::string(option) + ": " + *refusal;
        (option == "subtitles" ? c.subtitles : c.audioTracks) = std::get<TrackChoice>(tracks);
    } else {
        // The names tested above must stay in step with kChoiceOptionNames and with the words
        // choiceOptions writes.
        return "--" + std::string(option) + " is no choice of the encode";
    }
    return std::nullopt;
}

// Container comes before codec and bitrate, and audio mode before bitrate, since each later value
// is judged by the earlier ones. The result is complete even when a value was refused; `problem`
// is written only on a refusal, so a caller who tests it should pass it in empty.
Choices readChoices(const ProfileFile& file, std::string_view section, std::string* problem)
{
    Choices c;
    bool bad = false;
    // Only the first refused value is named; later ones still keep their defaults but do not
    // overwrite the message.
    const auto refuse = [&](std::string_view key, const std::string& value) {
        if (problem && !bad)
            *problem = std::string(key) + "='" + shown(value, 40) + "' is out of range or no value";
        bad = true;
    };
    const auto text = [&](const SettingKey& key) { return file.find(section, key.key); };
    if (const auto v = text(k::EncodeContainer)) {
        if (const auto container = containerNamed(*v))
            c.container = *container;
        else
            refuse(k::EncodeContainer.key, *v);
    }
    // Set from the container just read, so a section without a codec key gets that container's
    // default and not the struct's fixed x264.
    c.video = defaultVideoCodec(c.container);
    // The old key counts only when the new one is absent. A new key with a bad value is refused
    // under its own name, without falling back to the old one.
    const auto videoKey = text(k::EncodeVideoCodec) ? k::EncodeVideoCodec.key : std::string_view("Video");
    if (const auto v = file.find(section, videoKey)) {
        const auto video = videoCodecNamed(*v);
        if (video && containerHolds(c.container, *video))
            c.video = *video;
        else
            refuse(videoKey, *v);
    }
    if (const auto v = text(k::EncodeAudio)) {
        if (const auto audio = audioModeNamed(*v))
            c.audio = *audio;
        else
            refuse(k::EncodeAudio.key, *v);
    }
    // A number outside its range is no choice: the default stays. Height 0
    // and an unused bitrate of 0 are how "none" has always been written.
    const auto number = [&](const SettingKey& key, int none) -> std::optional<int> {
        const auto v = text(key);
        if (!v)
            return std::nullopt;
        int n = 0;
        const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
        if (ec == std::errc() && end == v->data() + v->size() && !v->empty()) {
            // Tested before the range, so the value that means "none" passes as unset without a
            // refusal even where the range would exclude it.
            if (n == none)
                return std::nullopt;
            // A key that carries no range accepts no number other than `none`.
            if (key.range && n >= key.range->first && n <= key.range->second)
                return n;
        }
        refuse(key.key, *v);
        return std::nullopt;
    };
    c.height = number(k::EncodeHeight, 0);
    // Files from before these choices crop and deinterlace as the default does.
    if (const auto v = text(k::EncodeCrop)) {
        auto crop = parseCropOption(*v);
        if (auto* o = std::get_if<CropOption>(&crop))
            c.crop = *o;
        else
            refuse(k::EncodeCrop.key, *v);
    }
    if (const auto v = text(k::EncodeDeinterlace)) {
        if (const auto mode = deinterlaceModeNamed(*v))
            c.deinterlace = *mode;
        else
            refuse(k::EncodeDeinterlace.key, *v);
    }
    for (const auto& [key, choice] :
         {std::pair{&k::EncodeAudioTracks, &c.audioTracks}, {&k::EncodeSubtitles, &c.subtitles}})
        if (const auto v = text(*key)) {
            auto tracks = parseTrackChoice(*v);
            if (auto* t = std::get_if<TrackChoice>(&tracks))
                *choice = std::move(*t);
            else
                refuse(key->key, *v);
        }
    // A stored 0 is quietly unset while audio is copied or left out. With encoded audio `none`
    // becomes -1, so a 0 goes on to the range check instead.
    const auto kbps = number(k::EncodeAudioKbps, c.audio == AudioMode::Encode ? -1 : 0);
    // The key's range is the same for every container, so the container's own limit is checked
    // separately. A bitrate above it is refused and the default stays; it is not lowered to the
    // limit as chooseOption does on a change of container.
    if (kbps && *kbps <= largestAudioKbps(c.container))
        c.audioKbps = *kbps;
    else if (kbps)
        refuse(k::EncodeAudioKbps.key, std::to_string(*kbps));
    return c;
}

// Every key is written, defaults included, so a choice set back to its default replaces the older
// value. The bitrate is kept even when audio is not encoded, and a height of 0 stands for the
// film's own.
void writeChoices(ProfileFile& file, std::string_view section, const Choices& c)
{
    file.writeString(section, k::EncodeContainer.key, containerName(c.container));
    file.writeString(section, k::EncodeVideoCodec.key, videoCodecName(c.video));
    file.writeInteger(section, k::EncodeHeight.key, c.height.value_or(0));
    file.writeString(section, k::EncodeAudio.key, audioModeName(c.audio));
    file.writeInteger(section, k::EncodeAudioKbps.key, c.audioKbps);
    file.writeString(section, k::EncodeCrop.key, cropOptionText(c.crop));
    file.writeString(section, k::EncodeDeinterlace.key, deinterlaceModeName(c.deinterlace));
    file.writeString(section, k::EncodeAudioTracks.key, trackChoiceText(c.audioTracks));
    file.writeString(section, k::EncodeSubtitles.key, trackChoiceText(c.subtitles));
}

// Reads the choices without asking for a problem, so bad values fall back silently. A single
// stream number among a track choice's items resets that whole choice, languages included.
EncodeChoices loadEncodeChoices(const ProfileFile& profile)
{
    EncodeChoices c;
    c.target = profile.readString(k::EncodeTarget.section, k::EncodeTarget.key, "");
    c.choices = readChoices(profile, k::EncodeContainer.section);
    // Stream numbers were the last film's, written before choices were
    // remembered in words: every track, as for a choice never made.
    for (TrackChoice* tracks : {&c.choices.audioTracks, &c.choices.subtitles})
        if (std::any_of(tracks->items.begin(), tracks->items.end(),
                        [](const TrackChoice::Item& item) { return std::holds_alternative<int>(item); }))
            *tracks = {};
    c.outputFolder = profile.readString(k::EncodeOutputFolder.section, k::EncodeOutputFolder.key, "");
    c.sourceFolder = profile.readString(k::EncodeSourceFolder.section, k::EncodeSourceFolder.key, "");
    return c;
}

// Track choices are written as they stand, stream numbers too; it is loadEncodeChoices that drops
// those on the next read. The section given to writeChoices must stay the one read there.
void saveEncodeChoices(ProfileFile& profile, const EncodeChoices& c)
{
    profile.writeString(k::EncodeTarget.section, k::EncodeTarget.key, c.target);
    writeChoices(profile, k::EncodeContainer.section, c.choices);
    profile.writeString(k::EncodeOutputFolder.section, k::EncodeOutputFolder.key, c.outputFolder);
    profile.writeString(k::EncodeSourceFolder.section, k::EncodeSourceFolder.key, c.sourceFolder);
}

std::vector<std::string> sourceFacts(const ProbeInfo& info, std::uint64_t fileBytes)
{
    std::vector<std::string> lines;
    // Whole seconds are cut, not rounded, because the hundredths are added below: 5,400,040,000
    // microseconds give 1:30:00, then 540004 % 100 = 4, padded to ".04". Rounding up here would
    // count part of a second twice.
    std::string length = clockText(std::floor(info.seconds()));
    const auto hundredths = static_cast<int>(info.durationMicros / 10000 % 100);
    if (hundredths != 0)
        length += "." + std::string(hundredths < 10 ? "0" : "") + std::to_string(hundredths);
    lines.push_back("Length: " + length);
    lines.push_back("Picture: " + std::to_string(info.video.width) + " x " + std::to_string(info.video.height) + ", " +
                    frameRateText(info.video.frameRate) + " fps");
    if (info.audio.empty()) {
        lines.push_back("Audio: none");
    } else {
        // Only the first track is described; the others appear as a count, so three tracks end in
        // "(2 more)".
        const AudioInfo& a = info.audio.front();
        std::string text = "Audio: " + (a.codec.empty() ? std::string("unknown") : a.codec);
        if (a.channels > 0)
            text += ", " + std::to_string(a.channels) + (a.channels == 1 ? " channel" : " channels");
        // "und" is the ISO 639 code for an undetermined language, so it tells no more than an
        // empty one.
        if (!a.language.empty() && a.language != "und")
            text += ", " + a.language;
        if (info.audio.size() > 1)
            text += " (" + std::to_string(info.audio.size() - 1) + " more)";
        lines.push_back(text);
    }
    lines.push_back("Size: " + binarySizeText(fileBytes));
    return lines;
}

// "film.avi" with target "cd700" and Mkv gives "film (fits cd700).mkv". A source without a stem is
// called "film", and an empty target leaves out the bracketed part.
std::string suggestedOutputName(std::string_view sourceName, std::string_view targetText, Container container)
{
    const std::string_view stem = stemOf(fileNamePart(sourceName));
    std::string name(stem.empty() ? std::string_view("film") : stem);
    std::string target(targetText);
    // A slash in the target would otherwise split the suggested name into a folder and a file.
    for (char& c : target)
        if (c == '/')
            c = '-';
    if (!target.empty())
        name += " (fits " + target + ")";
    return name + "." + std::string(containerName(container));
}

// Only what bears on tracks is passed on; codec, height, crop and deinterlacing stay behind.
TrackRequest trackRequestOf(const Choices& c, std::string output)
{
    TrackRequest r;
    r.container = c.container;
    r.audio = c.audio;
    r.audioKbps = c.audioKbps;
    r.audioTracks = c.audioTracks;
    r.subtitles = c.subtitles;
    r.output = std::move(output);
    return r;
}

// Plans the tracks just to report on them, so the output name "film" is only a filler. The vector
// holds the lines and may be empty when nothing is left out; the plain string is the planner's
// refusal.
std::variant<std::vector<std::string>, std::string> tracksLeftOut(const ProbeInfo& info, const Choices& choices)
{
    auto planned = planTracks(info, trackRequestOf(choices, "film"));
    if (auto* refusal = std::get_if<std::string>(&planned))
        return std::move(*refusal);
    // Refers into `planned`, which must outlive it; the lines are copied out before both go.
    const TrackPlan& plan = std::get<TrackPlan>(planned);
    std::vector<std::string> lines = plan.leftOutTexts();
    lines.insert(lines.end(), plan.unmatched.begin(), plan.unmatched.end());
    return lines;
}

}  // namespace vennaro::encode

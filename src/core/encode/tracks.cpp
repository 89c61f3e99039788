/*
 * Decides which of a film's audio, subtitles, chapters and attached files go into the encode and
 * how, then writes that out as ffmpeg arguments and as a cost in bytes. parseTrackChoice reads
 * what the user typed, and planTracks checks it against the probe and builds the TrackPlan the
 * later steps work from. streamArguments and besideArguments turn the plan into command lines;
 * trackCost reckons its bytes, and needs packet sums first where needsPacketSums says so. The
 * order of the plan's vectors is the order of the output streams, so the options and the mapping
 * must walk them alike.
 */
#include "core/messages.h"
#include "core/encode/tracks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/encode/languages.h"
#include "core/facts.h"
#include "core/format/ascii.h"

namespace vennaro::encode {

namespace {

// ASCII letters alone, whatever the locale. An empty text passes, so callers test the length as
// well.
bool letters(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool digits(std::string_view s)
{
    // No sign is accepted, and an empty text is no number.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool untagged(std::string_view tag)
{
    return tag.empty() || sameIgnoringCase(tag, "und");
}

bool sameLanguage(std::string_view tag, std::string_view chosen)
{
    // "und" in a choice stands for tracks without a tag as well as those tagged so. The plain
    // comparison relies on parseTrackChoice having lowered the item.
    if (chosen == "und")
        return untagged(tag);
    return sameLanguageCode(tag, chosen);
}

// A language fit for a file name: two or three letters, known or not.
std::string nameLanguage(std::string_view tag)
{
    // The tag comes from the film, so anything but letters, such as a slash or a dot, is kept out
    // of the file name. An empty result makes planTracks number the file instead.
    if (untagged(tag) || tag.size() < 2 || tag.size() > 3 || !letters(tag))
        return {};
    return asciiLowered(tag);
}

// Languages as a list says them: "French", "French or German", "French, German or Spanish".
std::string languagesText(const std::vector<std::string>& codes)
{
    std::vector<std::string> names;
    for (const std::string& code : codes) {
        std::string name = code == "und" ? std::string("untagged") : languageName(code);
        // Different codes may share one name, which is then said once.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return text;
}

template <class Track>
std::vector<const Track*> chosen(const std::vector<Track>& tracks, const TrackChoice& choice,
                                 std::vector<std::string>& unmatched, TrackKind kind)
{
    // The result points into `tracks`, which must outlive it. It follows the choice's order, then
    // the film's: for "deu,1" with 1 English and 2 and 3 German, it is 2, 3, 1. That order
    // matters, as AVI keeps the first track that fits.
    std::vector<const Track*> out;
    if (choice.kind == TrackChoice::Kind::None)
        return out;
    if (choice.kind == TrackChoice::Kind::All) {
        for (const auto& t : tracks)
            out.push_back(&t);
        return out;
    }
    std::vector<std::string> missing;
    for (const auto& item : choice.items) {
        bool any = false;
        for (const auto& t : tracks) {
            const bool match = std::holds_alternative<int>(item)
                                   ? t.index == std::get<int>(item)
                                   : sameLanguage(t.language, std::get<std::string>(item));
            if (!match)
                continue;
            any = true;
            // A track can match twice, as stream 1 does for "eng,1" when it is English; it is
            // still kept once. Comparing addresses tells apart two tracks with equal contents.
            if (std::find(out.begin(), out.end(), &t) == out.end())
                out.push_back(&t);
        }
        // Stream numbers without a match are not noted, since planTracks has refused those through
        // checkTrackChoice before it comes here.
        if (!any && std::holds_alternative<std::string>(item))
            missing.push_back(std::get<std::string>(item));
    }
    // None of the languages is in this film (as when a choice made on one
    // film meets the next): a film without its sound is no film, so its
    // audio is kept whole; subtitles in a language not asked for help
    // nobody, so none are.
    if (out.empty() && !tracks.empty() && !missing.empty()) {
        if (kind == TrackKind::Audio) {
            for (const auto& t : tracks)
                out.push_back(&t);
            unmatched.push_back("no " + languagesText(missing) + " audio in this film: all its audio kept");
        } else {
            unmatched.push_back("no " + languagesText(missing) + " subtitles in this film: none kept");
        }
        return out;
    }
    // Languages still missing at this point are noted one by one: either something else in the
    // list matched, or the film has no track of this kind at all.
    const std::string noun = kind == TrackKind::Audio ? "audio" : "subtitle";
    for (const std::string& language : missing)
        unmatched.push_back("no " + noun + " track is in " + language);
    return out;
}

bool picture(std::string_view codec)
{
    // These are pictures rather than text, so they can be copied but not turned into SubRip or
    // mov_text.
    return codec == "dvd_subtitle" || codec == "hdmv_pgs_subtitle" || codec == "dvb_subtitle";
}

// How a container keeps a subtitle track; nothing when it cannot.
std::optional<SubtitleWay> subtitleWay(Container container, const SubtitleInfo& s)
{
    // In each container the test for a plain copy comes before the one for text, so that a track
    // which could stay as it is does not get converted. Picture subtitles find a place in Matroska
    // alone.
    switch (container) {
    case Container::Mkv:
        // What ffmpeg's Matroska writer takes as it is; other text becomes SubRip.
        for (std::string_view c : {"subrip", "ass", "ssa", "webvtt"})
            if (s.codec == c)
                return SubtitleWay::Copy;
        if (picture(s.codec))
            return SubtitleWay::Copy;
        if (s.text())
            return SubtitleWay::ToSubRip;
        return std::nullopt;
    case Container::Mp4:
        if (s.codec == "mov_text")
            return SubtitleWay::Copy;
        if (s.text())
            return SubtitleWay::ToMovText;
        return std::nullopt;
    case Container::Avi:
        if (s.text())
            return SubtitleWay::Beside;
        return std::nullopt;
    }
    return std::nullopt;
}

void addLeftOut(std::vector<LeftOut>& list, std::string what, LeftOut::Reason reason, Container container,
                int count = 1)
{
    // Like entries are merged: three unchosen audio tracks become one entry with a count of 3. The
    // container is not compared, as a plan has just one.
    for (auto& l : list)
        if (l.what == what && l.reason == reason) {
            l.count += count;
            return;
        }
    list.push_back({std::move(what), count, reason, container});
}

std::string joinedNumbers(const std::vector<int>& numbers)
{
    std::string s;
    // {1, 2, 3} reads "1, 2 and 3".
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (k > 0)
            s += k + 1 == numbers.size() ? " and " : ", ";
        s += std::to_string(numbers[k]);
    }
    return s;
}

std::string secondsText(std::int64_t micros)
{
    micros = std::max<std::int64_t>(micros, 0);
    char text[32];
    // The padding to six digits matters: 1,000,050 microseconds must read "1.000050", where "1.50"
    // would be half a second off. Whole-number arithmetic also keeps the point free of the locale
    // and the value free of rounding.
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return text;
}

std::string audioName(std::string_view language, std::string_view codec, int channels)
{
    std::string name = trackLanguage(language) + ", " + audioCodecName(codec);
    // The layout is empty when the channel count is unknown, and then no stray blank is left
    // behind.
    if (const std::string layout = channelLayout(channels); !layout.empty())
        name += " " + layout;
    return name;
}

std::string subtitleName(std::string_view language, bool forced, std::string_view codec)
{
    return trackLanguage(language) + (forced ? " (forced)" : "") + ", " + subtitleCodecName(codec);
}

std::string audioLabel(const KeptAudio& a, Container container)
{
    // Names the source's codec and channels first, then what becomes of them, so the plan's copy
    // flag, output channels and bitrate must be set before this is called.
    std::string label = audioName(a.language, a.codec, a.channels);
    if (a.copy)
        return label + ", copied";
    label += ", as " + std::string(audioCodecTitle(container));
    if (const std::string layout = channelLayout(a.outChannels); !layout.empty())
        label += " " + layout;
    return label + " at " + std::to_string(a.kbps) + " kbps";
}

std::string subtitleLabel(const KeptSubtitle& s, std::string_view filmStem)
{
    const std::string label = subtitleName(s.language, s.forced, s.codec);
    switch (s.way) {
    case SubtitleWay::Copy:
        return label + ", copied";
    case SubtitleWay::ToMovText:
        return label + ", as mov_text";
    case SubtitleWay::ToSubRip:
        return label + ", as SubRip";
    case SubtitleWay::Beside:
        return label + ", beside as " + shownName(std::string(filmStem) + s.besideSuffix);
    }
    return label;
}

// What an attached file is written with: Matroska refuses one without a
// name, or without a type it cannot tell from the file.
std::pair<std::string, std::string> attachmentTags(const AttachmentInfo& a)
{
    // Both streamArguments and trackCost use this, so the bytes reckoned for the tags are those of
    // the tags written. A nameless file at stream 5 is called "attachment5"; with no ending to go
    // by, its type falls back to the general one.
    std::string name = a.fileName.empty() ? "attachment" + std::to_string(a.index) : a.fileName;
    std::string type = a.mimeType;
    if (type.empty()) {
        const std::string lower = asciiLowered(name);
        type = lower.ends_with(".ttf")   ? "application/x-truetype-font"
               : lower.ends_with(".otf") ? "application/vnd.ms-opentype"
                                         : "application/octet-stream";
    }
    return {name, type};
}

void trackTags(std::vector<std::string>& a, const char* type, std::size_t k, const std::string& language,
               const std::string& title, bool isDefault, bool forced, Container container)
{
    // `k` is the track's place among the output streams of its type, not its stream number in the
    // source.
    const std::string stream = std::string(type) + ":" + std::to_string(k);
    if (!language.empty())
        a.insert(a.end(), {"-metadata:s:" + stream, "language=" + language});
    // MP4 keeps a track's name as its handler's, where players read it.
    if (!title.empty())
        a.insert(a.end(),
                 {"-metadata:s:" + stream, (container == Container::Mp4 ? "handler_name=" : "title=") + title});
    // AVI has no such flags.
    if (container == Container::Avi)
        return;
    // "0" is written even when no flag is set: without the option ffmpeg would choose the flags
    // itself, commonly by taking over those of the input.
    std::string flags = isDefault && forced ? "default+forced" : isDefault ? "default" : forced ? "forced" : "0";
    a.insert(a.end(), {"-disposition:" + stream, flags});
}

std::uint64_t frameCount(std::int64_t durationMicros, int sampleRate, int perFrame)
{
    // Reckoned in long double, as the length times the sample rate could overflow 64 bits.
    const long double samples = std::floor(static_cast<long double>(durationMicros) * sampleRate / 1e6L);
    // Covers a length or a rate of zero and a negative one, before the value is made unsigned.
    if (!(samples > 0))
        return 0;
    const auto n = static_cast<std::uint64_t>(samples);
    // Rounds up, since the last frame takes its place even when it is not full. One second at
    // 48,000 Hz with 1024 samples a frame is 46.875 frames, so 47. `perFrame` must be above zero.
    return (n + static_cast<std::uint64_t>(perFrame) - 1) / static_cast<std::uint64_t>(perFrame);
}

std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up, so "12a" is no number; one too large for 64 bits is refused
    // too.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

}  // namespace

// Gives the choice, or a sentence for the user on what is wrong with the text. " ENG, 3 " becomes
// a list of "eng" and stream 3.
std::variant<TrackChoice, std::string> parseTrackChoice(std::string_view text)
{
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.empty())
        return std::string("give all, none, or a list of languages and stream numbers such as eng,deu or 1,3");
    if (sameIgnoringCase(trimmed, "all"))
        return TrackChoice{TrackChoice::Kind::All, {}};
    if (sameIgnoringCase(trimmed, "none"))
        return TrackChoice{TrackChoice::Kind::None, {}};
    TrackChoice choice{TrackChoice::Kind::List, {}};
    std::string_view rest = trimmed;
    while (true) {
        const auto comma = rest.find(',');
        // Without a comma, substr takes everything that is left. A comma at the end leads to one
        // more round with nothing in it, so "eng," is refused as having an empty item.
        const std::string_view item = trimBlanks(rest.substr(0, comma));
        if (item.empty())
            return "an empty item in the list '" + shown(trimmed) + "'";
        TrackChoice::Item parsed;
        if (digits(item)) {
            const auto n = wholeNumber(item);
            // The limit keeps the value within an int for the cast below. A number too long for 64
            // bits gives no value at all and gets the same answer.
            if (!n || *n > 99999)
                return "'" + shown(item) + "' is too large for a stream number";
            parsed = static_cast<int>(*n);
        } else if (sameIgnoringCase(item, "all") || sameIgnoringCase(item, "none")) {
            return "'" + shown(item) + "' stands alone, not in a list";
        } else if (letters(item) && item.size() >= 2 && item.size() <= 3) {
            // Lowered here, so that later comparisons and the test for repeats need not mind the
            // case.
            parsed = asciiLowered(item);
        } else {
            return "'" + shown(item) + "' is neither a language (2 or 3 letters, as tagged: eng) nor a stream number";
        }
        // Compares items as parsed, so "ENG,eng" and "01,1" both count as repeats.
        if (std::find(choice.items.begin(), choice.items.end(), parsed) != choice.items.end())
            return "'" + shown(item) + "' is listed twice";
        choice.items.push_back(std::move(parsed));
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return choice;
}

std::string trackChoiceText(const TrackChoice& choice)
{
    if (choice.kind == TrackChoice::Kind::All)
        return "all";
    // A list without items keeps nothing, so it is written as "none"; an empty text would not be
    // read back by parseTrackChoice.
    if (choice.kind == TrackChoice::Kind::None || choice.items.empty())
        return "none";
    std::string text;
    for (const auto& item : choice.items) {
        if (!text.empty())
            text += ',';
        text += std::holds_alternative<int>(item) ? std::to_string(std::get<int>(item)) : std::get<std::string>(item);
    }
    return text;
}

std::optional<std::string> checkTrackChoice(const TrackChoice& choice, TrackKind kind, const ProbeInfo& info)
{
    if (choice.kind != TrackChoice::Kind::List)
        return std::nullopt;
    std::vector<int> indexes;
    if (kind == TrackKind::Audio)
        for (const auto& a : info.audio)
            indexes.push_back(a.index);
    else
        for (const auto& s : info.subtitles)
            indexes.push_back(s.index);
    const std::string noun = kind == TrackKind::Audio ? "audio" : "subtitle";
    for (const auto& item : choice.items) {
        // Languages are not checked: a film without them is no error, and `chosen` leaves a note
        // about it instead.
        if (!std::holds_alternative<int>(item))
            continue;
        const int n = std::get<int>(item);
        if (std::find(indexes.begin(), indexes.end(), n) != indexes.end())
            continue;
        // The first wrong number ends the check. With audio at 1 and 2, asking for 7 gives "stream
        // 7 is no audio track of this film; its audio tracks are 1 and 2".
        std::string text = "stream " + std::to_string(n) + " is no " + noun + " track of this film; ";
        if (indexes.empty())
            return text + "it has none";
        return text + (indexes.size() == 1 ? "its " + noun + " track is " : "its " + noun + " tracks are ") +
               joinedNumbers(indexes);
    }
    return std::nullopt;
}

std::string trackLanguage(std::string_view tag)
{
    return untagged(tag) ? std::string("Unknown language") : shown(languageName(tag));
}

std::string audioCodecName(std::string_view codec)
{
    constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"ac3", "AC-3"},      {"eac3", "E-AC-3"},   {"dts", "DTS"},   {"aac", "AAC"},
        {"mp3", "MP3"},       {"mp2", "MP2"},       {"flac", "FLAC"}, {"opus", "Opus"},
        {"vorbis", "Vorbis"}, {"truehd", "TrueHD"}, {"alac", "ALAC"}};
    // ffmpeg has a whole family of these, such as pcm_s16le and pcm_s24le, which all read the same
    // to the user.
    if (codec.starts_with("pcm_"))
        return "PCM";
    for (const auto& [c, name] : names)
        if (codec == c)
            return std::string(name);
    return codec.empty() ? std::string("unknown codec") : shown(codec);
}

std::string subtitleCodecName(std::string_view codec)
{
    constexpr std::pair<std::string_view, std::string_view> names[] = {{"subrip", "SubRip"},
                                                                       {"srt", "SubRip"},
                                                                       {"ass", "ASS"},
                                                                       {"ssa", "SSA"},
                                                                       {"mov_text", "mov_text"},
                                                                       {"webvtt", "WebVTT"},
                                                                       {"text", "plain text"},
                                                                       {"dvd_subtitle", "DVD"},
                                                                       {"hdmv_pgs_subtitle", "PGS"},
                                                                       {"dvb_subtitle", "DVB"},
                                                                       {"dvb_teletext", "DVB teletext"},
                                                                       {"eia_608", "EIA-608"}};
    for (const auto& [c, name] : names)
        if (codec == c)
            return std::string(name);
    return codec.empty() ? std::string("unknown") : shown(codec);
}

std::string channelLayout(int channels)
{
    // Goes by the count alone: 6 reads "5.1", while a count without a usual name, such as 3, reads
    // "3 channels". Zero and below mean unknown and give nothing.
    switch (channels) {
    case 0:
        return {};
    case 1:
        return "1.0";
    case 2:
        return "2.0";
    case 6:
        return "5.1";
    case 8:
        return "7.1";
    default:
        return channels > 0 ? std::to_string(channels) + " channels" : std::string();
    }
}

std::string trackName(const AudioInfo& audio)
{
    return audioName(audio.language, audio.codec, audio.channels);
}

std::string trackName(const SubtitleInfo& subtitle)
{
    return subtitleName(subtitle.language, subtitle.forced, subtitle.codec);
}

std::string LeftOut::why() const
{
    // Chooses between "it" and "them". Callers that speak of a single track rely on a count of 1.
    const bool one = count == 1;
    const std::string name(containerTitle(container));
    switch (reason) {
    case Reason::NotChosen:
        return "not chosen";
    case Reason::CannotHold:
        return name + " cannot hold " + (one ? "it" : "them");
    case Reason::CannotHoldAsItIs:
        return name + " cannot hold " + (one ? "it as it is" : "them as they are");
    case Reason::OneAudioTrack:
        return name + " keeps one: its players play the first";
    }
    return {};
}

std::string LeftOut::text() const
{
    // The plural is made by adding an "s", so `what` must be a singular whose last word takes one:
    // "left out: 2 audio tracks (not chosen)".
    return "left out: " + std::to_string(count) + " " + what + (count == 1 ? "" : "s") + " (" + why() + ")";
}

std::vector<std::string> TrackPlan::leftOutTexts() const
{
    std::vector<std::string> texts;
    for (const auto& l : leftOut)
        texts.push_back(l.text());
    return texts;
}

std::string TrackPlan::summary() const
{
    // Reads like "Audio: German, AC-3 5.1, copied. Subtitles: none. 3 chapters, 1 attached file.";
    // the last sentence is dropped when there is neither.
    std::string s = "Audio: ";
    for (std::size_t k = 0; k < audio.size(); ++k)
        s += (k > 0 ? "; " : "") + audio[k].label;
    s += audio.empty() ? "none." : ".";
    s += " Subtitles: ";
    for (std::size_t k = 0; k < subtitles.size(); ++k)
        s += (k > 0 ? "; " : "") + subtitles[k].label;
    s += subtitles.empty() ? "none." : ".";
    std::string more;
    if (!chapters.empty())
        more = std::to_string(chapters.size()) + (chapters.size() == 1 ? " chapter" : " chapters");
    if (!attachments.empty())
        more += (more.empty() ? "" : ", ") + std::to_string(attachments.size()) +
                (attachments.size() == 1 ? " attached file" : " attached files");
    if (!more.empty())
        s += " " + more + ".";
    return s;
}

std::variant<TrackPlan, std::string> planTracks(const ProbeInfo& info, const TrackRequest& r)
{
    // A wrong stream number stops the planning before anything is chosen, and the caller gets the
    // message in place of a plan.
    if (const auto problem = checkTrackChoice(r.audioTracks, TrackKind::Audio, info))
        return *problem;
    if (const auto problem = checkTrackChoice(r.subtitles, TrackKind::Subtitle, info))
        return *problem;
    TrackPlan plan;
    plan.container = r.container;
    const Container c = r.container;
    const bool avi = c == Container::Avi;

    // Audio: the chosen in the list's order; AVI keeps the first it can hold.
    auto audio =
        chosen(info.audio, r.audio == AudioMode::None ? TrackChoice{TrackChoice::Kind::None, {}} : r.audioTracks,
               plan.unmatched, TrackKind::Audio);
    // Notes, by stream number, why a chosen track was turned away. The loop after this one treats
    // a track that is neither kept nor noted here as not chosen.
    std::map<int, LeftOut::Reason> audioOut;
    for (const AudioInfo* a : audio) {
        // Tested before the limit of one track, so that a track AVI cannot copy does not take the
        // single place: the next chosen one gets it.
        if (r.audio == AudioMode::Copy && !containerTakesAudio(c, a->codec)) {
            audioOut[a->index] = LeftOut::Reason::CannotHoldAsItIs;
            continue;
        }
        if (avi && !plan.audio.empty()) {
            audioOut[a->index] = LeftOut::Reason::OneAudioTrack;
            continue;
        }
        KeptAudio k;
        k.source = a->index;
        k.copy = r.audio == AudioMode::Copy;
        k.codec = a->codec;
        k.channels = a->channels;
        k.sampleRate = a->sampleRate;
        if (!k.copy) {
            // MP3, which goes into AVI, has no more than two channels here and no rate above
            // 48,000 Hz; AAC gets up to eight and 96,000. A 5.1 track at 44,100 Hz thus becomes
            // stereo at 44,100 Hz in AVI. An unknown value of 0 stays 0, and streamArguments then
            // leaves the matter to ffmpeg.
            const int mostChannels = avi ? 2 : 8;
            const int mostRate = avi ? 48000 : 96000;
            k.outChannels = std::min(a->channels, mostChannels);
            k.outSampleRate = std::min(a->sampleRate, mostRate);
            // A bitrate of zero or below means none was asked for.
            k.kbps = r.audioKbps > 0 ? r.audioKbps : kDefaultEncodeAudioKbps;
        }
        k.language = a->language;
        k.title = a->title;
        k.isDefault = a->isDefault;
        k.forced = a->forced;
        // Comes last, as the label is made from the fields set above.
        k.label = audioLabel(k, c);
        plan.audio.push_back(std::move(k));
    }
    // Walks the film's tracks rather than the chosen ones, so that tracks nobody asked for are
    // accounted for as well.
    for (const auto& a : info.audio) {
        const auto out = audioOut.find(a.index);
        const bool kept =
            std::any_of(plan.audio.begin(), plan.audio.end(), [&](const KeptAudio& k) { return k.source == a.index; });
        if (kept)
            continue;
        if (out == audioOut.end())
            addLeftOut(plan.leftOut, "audio track", LeftOut::Reason::NotChosen, c);
        else if (out->second == LeftOut::Reason::CannotHoldAsItIs)
            addLeftOut(plan.leftOut, audioCodecName(a.codec) + " audio track", out->second, c);
        else
            addLeftOut(plan.leftOut, "audio track", out->second, c);
    }

    // Subtitles.
    const auto subtitles = chosen(info.subtitles, r.subtitles, plan.unmatched, TrackKind::Subtitle);
    // The streams that were chosen but have no way into the container, to tell them from those not
    // chosen when the left-out list is made below.
    std::set<int> subtitleCannot;
    for (const SubtitleInfo* s : subtitles) {
        const auto way = subtitleWay(c, *s);
        if (!way) {
            subtitleCannot.insert(s->index);
            continue;
        }
        KeptSubtitle k;
        k.source = s->index;
        k.way = *way;
        k.codec = s->codec;
        k.headerBytes = s->headerBytes;
        k.language = s->language;
        k.title = s->title;
        k.isDefault = s->isDefault;
        k.forced = s->forced;
        plan.subtitles.push_back(std::move(k));
    }
    // Names beside the film: unique and predictable, the language last.
    const auto beside = std::count_if(plan.subtitles.begin(), plan.subtitles.end(),
                                      [](const KeptSubtitle& k) { return k.way == SubtitleWay::Beside; });
    // Counts the files of each language so far, so that a second one gets a number.
    std::map<std::string, int> seen;
    int place = 0;
    for (auto& k : plan.subtitles) {
        if (k.way != SubtitleWay::Beside)
            continue;
        ++place;
        const std::string language = nameLanguage(k.language);
        // A single file takes the film's own name. Otherwise tracks tagged eng, eng, none and deu
        // get ".eng.srt", ".2.eng.srt", ".3.srt" and ".deu.srt": a repeated language is numbered
        // within itself, an untagged track by its place among all files beside the film.
        if (beside == 1)
            k.besideSuffix = ".srt";
        else if (language.empty())
            k.besideSuffix = "." + std::to_string(place) + ".srt";
        else if (const int n = ++seen[language]; n == 1)
            k.besideSuffix = "." + language + ".srt";
        else
            k.besideSuffix = "." + std::to_string(n) + "." + language + ".srt";
    }
    const std::string filmStem(stemOf(fileNamePart(r.output)));
    // A second pass, because a label shows the file's name, and that depends on how many files
    // there are in all.
    for (auto& k : plan.subtitles)
        k.label = subtitleLabel(k, filmStem);
    for (const auto& s : info.subtitles) {
        if (std::any_of(plan.subtitles.begin(), plan.subtitles.end(),
                        [&](const KeptSubtitle& k) { return k.source == s.index; }))
            continue;
        if (subtitleCannot.count(s.index))
            addLeftOut(plan.leftOut, subtitleCodecName(s.codec) + " subtitle track", LeftOut::Reason::CannotHold, c);
        else
            addLeftOut(plan.leftOut, "subtitle track", LeftOut::Reason::NotChosen, c);
    }

    // Chapters and attached files, as the container can hold them.
    if (avi) {
        if (!info.chapters.empty())
            addLeftOut(plan.leftOut, "chapter", LeftOut::Reason::CannotHold, c, static_cast<int>(info.chapters.size()));
    } else {
        plan.chapters = info.chapters;
    }
    // Attached files are passed on in Matroska alone; elsewhere they are listed as left out, with
    // their full count.
    if (c == Container::Mkv)
        plan.attachments = info.attachments;
    else if (!info.attachments.empty())
        addLeftOut(plan.leftOut, "attached file", LeftOut::Reason::CannotHold, c,
                   static_cast<int>(info.attachments.size()));
    return plan;
}

std::vector<std::string> streamArguments(const TrackPlan& plan)
{
    std::vector<std::string> a;
    // The order of these calls fixes the order of the output streams: audio, subtitles, attached
    // files. The options below count along in the same order within each type.
    const auto map = [&](int index) {
        a.insert(a.end(), {"-map", "0:" + std::to_string(index)});
    };
    for (const auto& k : plan.audio)
        map(k.source);
    // A subtitle written beside the film is no stream of it. The loop that sets the subtitle
    // codecs must skip the same ones, or its count would point at the wrong stream.
    for (const auto& s : plan.subtitles)
        if (s.way != SubtitleWay::Beside)
            map(s.source);
    for (const auto& t : plan.attachments)
        map(t.index);

    const bool avi = plan.container == Container::Avi;
    for (std::size_t n = 0; n < plan.audio.size(); ++n) {
        const KeptAudio& k = plan.audio[n];
        const std::string s = ":a:" + std::to_string(n);
        if (k.copy) {
            a.insert(a.end(), {"-c" + s, "copy"});
        } else {
            a.insert(a.end(), {"-c" + s, avi ? "libmp3lame" : "aac", "-b" + s, std::to_string(k.kbps) + "k"});
            // Written only for a real change. An unknown source value has an output value of 0, so
            // no option is given for it.
            if (k.outChannels > 0 && k.outChannels != k.channels)
                a.insert(a.end(), {"-ac" + s, std::to_string(k.outChannels)});
            if (k.outSampleRate > 0 && k.outSampleRate != k.sampleRate)
                a.insert(a.end(), {"-ar" + s, std::to_string(k.outSampleRate)});
            // AVI keeps no timestamps: late audio, or gaps, are filled with silence.
            if (avi)
                a.insert(a.end(), {"-filter" + s, "aresample=async=1:first_pts=0"});
        }
        trackTags(a, "a", n, k.language, k.title, k.isDefault, k.forced, plan.container);
    }
    // Counts the subtitles that are mapped, not their place in the plan.
    std::size_t n = 0;
    for (const auto& k : plan.subtitles) {
        if (k.way == SubtitleWay::Beside)
            continue;
        // What remains after the two named ways is ToSubRip, as Beside was skipped above.
        const std::string codec = k.way == SubtitleWay::Copy        ? "copy"
                                  : k.way == SubtitleWay::ToMovText ? "mov_text"
                                                                    : "srt";
        a.insert(a.end(), {"-c:s:" + std::to_string(n), codec});
        trackTags(a, "s", n, k.language, k.title, k.isDefault, k.forced, plan.container);
        ++n;
    }
    if (!plan.attachments.empty()) {
        a.insert(a.end(), {"-c:t", "copy"});
        for (std::size_t t = 0; t < plan.attachments.size(); ++t) {
            const AttachmentInfo& info = plan.attachments[t];
            const auto [name, type] = attachmentTags(info);
            const std::string s = "-metadata:s:t:" + std::to_string(t);
            // Only what the source lacks is filled in; a name or type it already has is not
            // written again.
            if (info.fileName.empty())
                a.insert(a.end(), {s, "filename=" + name});
            if (info.mimeType.empty())
                a.insert(a.end(), {s, "mimetype=" + type});
        }
    }
    // "-1" is needed to leave chapters out, since ffmpeg copies them of its own accord.
    a.insert(a.end(), {"-map_chapters", plan.chapters.empty() ? "-1" : "0", "-map_metadata", "0"});
    return a;
}

std::string besidePath(const std::string& filmPath, const KeptSubtitle& subtitle)
{
    const std::string_view name = fileNamePart(filmPath);
    // The folder is the path less its last part, so it keeps its closing separator, or is empty
    // for a bare file name.
    const std::string folder = filmPath.substr(0, filmPath.size() - name.size());
    return folder + std::string(stemOf(name)) + subtitle.besideSuffix;
}

std::vector<std::string> besideArguments(const std::string& ffmpeg, const std::string& source, int stream,
                                         const std::string& path, std::optional<Span> span)
{
    auto a = quietFfmpeg(ffmpeg);
    a.insert(a.end(), {"-i", fileArgument(source), "-map", "0:" + std::to_string(stream)});
    // After the input: ffmpeg reads up to the start and times what follows from it.
    if (span)
        a.insert(a.end(), {"-ss", secondsText(span->startMicros), "-t", secondsText(span->durationMicros)});
    // The format is named outright, so it does not hang on the file's ending.
    a.insert(a.end(), {"-c:s", "srt", "-f", "srt", fileArgument(path)});
    return a;
}

std::vector<std::vector<std::string>> besideArguments(const TrackPlan& plan, const std::string& ffmpeg,
                                                      const std::string& source, const std::string& filmPath,
                                                      std::optional<Span> span)
{
    // One ffmpeg run for each file beside the film; empty when the plan has none.
    std::vector<std::vector<std::string>> runs;
    for (const auto& k : plan.subtitles)
        if (k.way == SubtitleWay::Beside)
            runs.push_back(besideArguments(ffmpeg, source, k.source, besidePath(filmPath, k), span));
    return runs;
}

std::vector<std::string> packetSumArguments(const std::string& ffprobe, const std::string& file)
{
    return packetArguments(ffprobe, file);
}

bool needsPacketSums(const TrackPlan& plan)
{
    // Must agree with trackCost, which looks up sums for every subtitle and for copied audio.
    // Re-encoded audio is reckoned from its bitrate and needs no reading of the source.
    return !plan.subtitles.empty() ||
           std::any_of(plan.audio.begin(), plan.audio.end(), [](const KeptAudio& k) { return k.copy; });
}

std::variant<TrackCost, std::string> trackCost(const TrackPlan& plan, const PacketSums& sums,
                                               std::int64_t durationMicros)
{
    TrackCost cost;
    const auto measured = [&](int index) -> const StreamBytes* {
        // A missing stream gives null, which is not the same as a stream measured at zero bytes.
        // Either audio or subtitles then end the reckoning with a message, rather than a total
        // that is too low.
        const auto it = sums.find(index);
        return it == sums.end() ? nullptr : &it->second;
    };
    const auto unmeasured = [](int index) {
        return "stream " + std::to_string(index) + " was not measured";
    };
    const bool avi = plan.container == Container::Avi;
    for (std::size_t n = 0; n < plan.audio.size(); ++n) {
        const KeptAudio& k = plan.audio[n];
        std::uint64_t bytes = 0, frames = 0;
        if (k.copy) {
            const StreamBytes* m = measured(k.source);
            if (!m)
                return unmeasured(k.source);
            bytes = m->bytes;
            frames = m->packets;
        } else {
            // 192 kbps over 7200 seconds is 192 * 1000 / 8 * 7200 = 172,800,000 bytes. A negative
            // length counts as zero.
            bytes = static_cast<std::uint64_t>(std::llround(static_cast<long double>(k.kbps) * 1000 / 8 *
                                                            std::max<std::int64_t>(durationMicros, 0) / 1e6L));
            // An unknown sample rate is reckoned as 48,000 Hz.
            const int rate = k.outSampleRate > 0 ? k.outSampleRate : 48000;
            frames = frameCount(durationMicros, rate, samplesPerFrame(avi ? AudioStream::Mp3 : AudioStream::Aac));
        }
        cost.audioBytes += bytes;
        // The first track's frames are kept apart from those of the further ones, while the bytes
        // of all go into one sum.
        if (n == 0) {
            cost.audioFrames = frames;
        } else {
            ++cost.more.audioTracks;
            cost.more.audioFrames += frames;
        }
        ++cost.streams;
    }
    for (const auto& k : plan.subtitles) {
        const StreamBytes* m = measured(k.source);
        if (!m)
            return unmeasured(k.source);
        switch (k.way) {
        // For 1000 texts of 40,000 bytes together this adds 40,000 + 64 * 1000 = 104,000 bytes.
        case SubtitleWay::Beside:
            // A cue's number and times, and the marks SubRip keeps of ASS's styles.
            cost.besideBytes += m->bytes + 64 * m->packets;
            // Goes on with the next subtitle, past the counts after the switch: this file is no
            // stream of the film and adds nothing to its packets.
            continue;
        case SubtitleWay::Copy:
            // A copied track brings its header along besides its packets, so both are counted.
            cost.subtitleBytes += m->bytes + k.headerBytes;
            break;
        case SubtitleWay::ToMovText:
            // Each text gets a length, and each gap between texts an empty packet.
            cost.subtitleBytes += m->bytes + 4 * m->packets;
            break;
        case SubtitleWay::ToSubRip:
            cost.subtitleBytes += m->bytes;
            break;
        }
        ++cost.more.subtitleTracks;
        cost.more.subtitlePackets += m->packets;
        ++cost.streams;
    }
    cost.more.chapters = plan.chapters.size();
    for (const auto& c : plan.chapters)
        cost.more.chapterTitleBytes += c.title.size();
    for (const auto& t : plan.attachments) {
        // Uses the names and types as they will be written, made-up ones included, because their
        // length counts too.
        const auto [name, type] = attachmentTags(t);
        cost.attachmentBytes += t.bytes;
        ++cost.more.attachments;
        cost.more.attachmentTagBytes += name.size() + type.size();
        ++cost.streams;
    }
    return cost;
}

std::string leftOutSentence(const std::vector<std::string>& texts)
{
    constexpr std::string_view lead = "left out: ";
    std::string what;
    // Takes the lead off each text, so the caller can say it once: "left out: 1 chapter (not
    // chosen)" adds "1 chapter (not chosen)". Texts without the lead go in whole, and the parts
    // are joined by semicolons.
    for (const std::string& text : texts)
        what += (what.empty() ? "" : "; ") + (text.starts_with(lead) ? text.substr(lead.size()) : text);
    return what;
}

}  // namespace vennaro::encode

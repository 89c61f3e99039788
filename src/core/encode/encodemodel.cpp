/*
 * Holds the choices for one encode (target, container, codecs, height, picture, tracks) together
 * with what is known of the film, and turns them into texts, a forecast and a Request. The setters
 * store a choice and drop the last result when the choice differs; keepChoicesValid() then fits
 * the choices to the film and container. setFilm() comes first, then filmRead() or filmRefused(),
 * then pictureSampled() when samples are needed. forecast() goes through the same plans as an
 * encode without running one, and encodeEnded() feeds back what was measured. load() and
 * choicesToSave() carry the choices from one run to the next.
 */
#include "core/encode/encodemodel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/encode/budget.h"
#include "core/encode/progress.h"
#include "core/facts.h"
#include "core/format/ascii.h"
#include "core/format/numfmt.h"
#include "core/format/utf8.h"
#include "core/messages.h"

namespace vennaro::encode {

namespace {

// The most a custom size takes, in hundredths of its unit.
constexpr std::uint64_t kLargestCustomHundredths = 99999999;
// Kept from high to low, the order in which heights() offers them.
constexpr std::array<int, 5> kCommonHeights = {1080, 720, 576, 480, 360};

// "25.00 MB" for a size written "25 MB": the user's own unit.
std::string inWrittenUnit(std::uint64_t bytes, std::string_view written)
{
    const auto size = splitSize(written);
    if (!size || size->unit.bytes == 1)
        return binarySizeText(bytes);
    // 128 bits, as bytes times 100 can pass 64 bits. The division rounds down: one and a half
    // units give 150 hundredths, written 1.50.
    __extension__ typedef unsigned __int128 Wide;
    const auto hundredths = static_cast<std::uint64_t>(static_cast<Wide>(bytes) * 100 / size->unit.bytes);
    return decimalText(hundredths, 2) + " " + std::string(size->unit.name);
}

}  // namespace

// The list is built here already, so medium_ points at an entry from the start: with no earlier
// target text, setUserTargets() takes the default.
EncodeModel::EncodeModel() : audioKbps_(kDefaultEncodeAudioKbps)
{
    setUserTargets({});
}

// A changed choice makes the last result another encode's: it goes.
class EncodeModel::ChoiceChange {
public:
    explicit ChoiceChange(EncodeModel& m) : model_(m), before_(m.choicesKey()) {}
    // The keys are compared when the setter returns, whichever way it returns, so a refused value
    // or the same choice made again keeps the result. Setters that call one another each make
    // their own guard, which does no harm.
    ~ChoiceChange()
    {
        if (model_.choicesKey() != before_)
            model_.result_ = {};
    }
    ChoiceChange(const ChoiceChange&) = delete;
    ChoiceChange& operator=(const ChoiceChange&) = delete;

private:
    EncodeModel& model_;
    std::string before_;
};

std::string EncodeModel::choicesKey() const
{
    // The nul between the fields keeps the end of one from running into the start of the next, so
    // that different choices do not join into one key.
    return targetText() + '\0' + std::to_string(targetBytes()) + '\0' + std::string(containerName(container_)) + '\0' +
           std::string(videoCodecName(video_)) + '\0' + std::to_string(height_.value_or(0)) + '\0' +
           std::string(audioModeName(audio_)) + '\0' + std::to_string(audioKbps_) + '\0' +
           trackChoiceText(audioTracks) + '\0' + trackChoiceText(subtitles);
}

// ---- targets -------------------------------------------------------------

void EncodeModel::setUserTargets(UserTargets user)
{
    // The name is taken before the list is rebuilt, because medium_ is an index into the old one:
    // a new entry among the user's own moves every entry after it.
    const std::string before = targetText();
    user_ = std::move(user);
    targets_.clear();
    // One style for every entry: what --target takes, then its size.
    const auto add = [&](TargetGroup group, const Target& t, std::string name, std::string note, std::string size) {
        // Built before the push below, which moves the name away. Several parts are labelled by
        // count, medium and the size of each, a single one by its name and size.
        const std::string label = t.parts > 1 ? std::to_string(t.parts) + " \u00d7 " + t.medium + " (" + size + " each)"
                                              : name + " (" + size + ")";
        targets_.push_back({std::move(name), label, std::move(note), t.partBytes, t.parts, t.disc, group});
    };
    // The user's own first: they are what the user looks for.
    for (const NamedTarget& t : user_.targets) {
        const auto written = resolveTargetParts(t.note, presets());
        const Target target{t.parts, t.bytes, written ? written->medium : t.name, false};
        // The size is shown in the unit the user wrote it in; a note that does not resolve as a
        // target is tried as a size itself.
        const std::string size = inWrittenUnit(t.bytes, written ? written->medium : t.note);
        targets_.push_back({t.name,
                            t.parts > 1 ? t.name + " (" + std::to_string(t.parts) + " \u00d7 " + size + ")"
                                        : t.name + " (" + size + ")",
                            t.note, t.bytes, t.parts, false, TargetGroup::Own});
        (void)target;
    }
    const auto media = builtInTargets().first(7);  // the media, before the Bitrate page's presets
    const auto medium = [&](std::string_view name) {
        // The search result is dereferenced as it is, so a name passed here must be one of those
        // seven media: cd650, cd700, dvd5, dvd9, bd25, bd50 or fat32.
        return *std::find_if(media.begin(), media.end(), [&](const NamedTarget& m) { return m.name == name; });
    };
    // CDs: the media, then the Bitrate page's CDs one to three at a time.
    for (const char* name : {"cd650", "cd700"}) {
        const NamedTarget& m = medium(name);
        add(TargetGroup::Cds, {1, m.bytes, m.name, false}, m.name, m.note, binarySizeText(m.bytes));
    }
    // Going through the presets once for each count puts all single CDs first, then the pairs,
    // then the threes, whatever order the presets have.
    for (int parts = 1; parts <= 3; ++parts)
        for (const NamedTarget& p : presets()) {
            if (p.parts != parts)
                continue;
            const auto t = resolveTargetParts(p.name, builtInTargets());
            if (!t || (parts == 1 && !isdigit(static_cast<unsigned char>(t->medium.front()))))
                continue;  // one CD of a medium of its own is that medium
            const std::string name = parts == 1 ? t->medium : std::to_string(parts) + "x" + t->medium;
            add(TargetGroup::Cds, *t, name, p.note, binarySizeText(t->partBytes));
        }
    // A count of 0 means the plain medium: it is listed as "dvd5" with one part, while 2 gives
    // "2xdvd5" with two.
    for (const auto& [parts, name] :
         std::vector<std::pair<int, std::string>>{{0, "dvd5"}, {0, "dvd9"}, {2, "dvd5"}, {3, "dvd5"}, {2, "dvd9"}}) {
        const NamedTarget& m = medium(name);
        add(TargetGroup::Dvds, {std::max(parts, 1), m.bytes, m.name, true},
            parts ? std::to_string(parts) + "x" + m.name : m.name, m.note, binarySizeText(m.bytes));
    }
    for (const auto& [parts, name] : std::vector<std::pair<int, std::string>>{{0, "bd25"}, {0, "bd50"}, {2, "bd25"}}) {
        const NamedTarget& m = medium(name);
        add(TargetGroup::BluRays, {std::max(parts, 1), m.bytes, m.name, true},
            parts ? std::to_string(parts) + "x" + m.name : m.name, m.note, binarySizeText(m.bytes));
    }
    const NamedTarget& fat = medium("fat32");
    add(TargetGroup::Files, {1, fat.bytes, fat.name, false}, fat.name, fat.note, binarySizeText(fat.bytes));

    // Nothing chosen yet: the first CD, as before there were groups.
    defaultMedium_ =
        static_cast<std::size_t>(std::find_if(targets_.begin(), targets_.end(),
                                              [](const TargetEntry& t) { return t.group == TargetGroup::Cds; }) -
                                 targets_.begin());
    // Chosen again by name, since its place in the new list may differ. A custom size is kept as
    // text, not as an index, and needs nothing here.
    if (!custom_ && !before.empty())
        chooseTarget(before);
    // The first build has no earlier name and starts at the default; an index past the end of a
    // shorter list goes there too.
    if (medium_ >= targets_.size() || before.empty())
        medium_ = defaultMedium_;
}

std::string_view targetGroupTitle(TargetGroup group)
{
    switch (group) {
    case TargetGroup::Own:
        return "Your own";
    case TargetGroup::Cds:
        return "CDs";
    case TargetGroup::Dvds:
        return "DVDs";
    case TargetGroup::BluRays:
        return "Blu-rays";
    case TargetGroup::Files:
        return "Files";
    }
    return {};
}

void EncodeModel::chooseMedium(std::size_t index)
{
    const ChoiceChange change(*this);
    // An index outside the list changes nothing, chosen_ included.
    if (index >= targets_.size())
        return;
    medium_ = index;
    custom_ = false;
    chosen_ = true;
}

void EncodeModel::chooseCustomSize(std::uint64_t hundredths, std::string_view unit)
{
    const ChoiceChange change(*this);
    const auto units = sizeUnits();
    const auto known = std::find_if(units.begin(), units.end(), [&](const SizeUnit& u) { return u.name == unit; });
    if (known == units.end() || hundredths == 0)
        return;
    // A size above the limit is lowered to it, while an unknown unit or a size of zero was refused
    // above. The value counts hundredths: 2550 is 25.50 of the unit.
    customHundredths_ = std::min(hundredths, kLargestCustomHundredths);
    customUnit_ = std::string(known->name);
    customText_ = writtenSize(customHundredths_, customUnit_);
    // The count goes back to one, so a caller that wants several parts of this size must set it
    // again afterwards, as chooseTarget() does.
    customParts_ = 1;
    custom_ = true;
    chosen_ = true;
}

bool EncodeModel::chooseTarget(std::string_view text, std::string_view separator)
{
    const ChoiceChange change(*this);
    const std::string_view name = trimBlanks(text);
    // Three ways are tried in turn: an entry's name in any case, an entry with the same count and
    // part size, then a custom target. False comes back when the text does not resolve, and the
    // choice stays as it was.
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (!name.empty() && sameIgnoringCase(targets_[i].name, name)) {
            chooseMedium(i);
            return true;
        }
    }
    // So many of a medium: the list's entry where it has one.
    const auto parts = resolveTargetParts(text, allTargets(user_), separator);
    if (!parts)
        return false;
    // A plain size stays the user's own; so many of a medium is its entry.
    const bool plainSize = parts->parts == 1 && parseSize(parts->medium, separator);
    // Compared by count and bytes rather than by name, so another spelling of the same target
    // finds its entry. The first match wins, and the user's own entries stand first.
    for (std::size_t i = 0; i < targets_.size() && !plainSize; ++i) {
        if (targets_[i].parts == parts->parts && targets_[i].bytes == parts->partBytes) {
            chooseMedium(i);
            return true;
        }
    }
    const std::string written = parts->medium;
    customParts_ = parts->parts;
    const auto size = splitSize(written, separator);
    if (!size || !parseSize(written, separator)) {
        // So many of a named medium that has no entry ("2xmail"): kept by
        // its name, the box shows its size in MiB.
        customText_ = written;
        // These two values are for the size box alone. target() resolves customText_ by its name,
        // so rounding to hundredths does not touch the bytes asked for; the lower bound of 1 keeps
        // a tiny medium from showing as zero.
        customUnit_ = "MiB";
        customHundredths_ =
            std::clamp<std::uint64_t>(parts->partBytes * 100 / kBytesPerMB, 1, kLargestCustomHundredths);
        custom_ = true;
        chosen_ = true;
        return true;
    }
    // The number in hundredths, as the custom size box holds it, where it can.
    std::uint64_t whole = 0, part = 0;
    // -1 while the whole digits are read, then the number of decimals taken. "4.7" gives whole 4
    // and part 7 with one decimal; the padding below makes part 70, and the result is 470
    // hundredths.
    int decimals = -1;
    bool fits = true;
    std::string number;
    for (char c : size->number) {
        if (c < '0' || c > '9') {
            decimals = 0;
            // Whatever separator was typed becomes a point, because target() later resolves the
            // stored text without being told a separator.
            number += '.';
            continue;
        }
        number += c;
        if (decimals < 0) {
            // Tested before the multiplication, so whole stops growing at nine digits and can
            // overflow neither here nor when it is multiplied by 100 below.
            fits = fits && whole <= kLargestCustomHundredths;
            whole = fits ? whole * 10 + static_cast<unsigned>(c - '0') : whole;
        } else if (decimals < 2) {
            part = part * 10 + static_cast<unsigned>(c - '0');
            // From the third decimal on, zeros are let through and other digits are not: "4.700"
            // still fits the box, "4.705" does not.
            ++decimals;
        } else if (c != '0') {
            fits = false;  // more decimals than the box shows
        }
    }
    while (decimals > 0 && decimals < 2) {
        part *= 10;
        ++decimals;
    }
    const std::uint64_t hundredths = whole * 100 + part;
    if (fits && hundredths > 0 && hundredths <= kLargestCustomHundredths) {
        // chooseCustomSize() sets the count to one, so it is saved across the call; otherwise two
        // parts of a size would become one.
        const int keep = customParts_;
        chooseCustomSize(hundredths, size->unit.name);
        customParts_ = keep;
        return true;
    }
    // Beyond the box: kept as written (with a point), the box shows its largest.
    customHundredths_ = std::min(std::max<std::uint64_t>(hundredths, 1), kLargestCustomHundredths);
    customUnit_ = std::string(size->unit.name);
    // The text keeps the digits the box cannot hold, and target() counts its bytes from the text.
    // For 4.705 the box has 470 hundredths, while the text still says 4.705.
    customText_ = number + std::string(size->unit.name);
    custom_ = true;
    chosen_ = true;
    return true;
}

void EncodeModel::followBitrateTarget(std::string_view bitrateTarget)
{
    // Once the user has chosen a target here, the other page no longer changes it.
    if (chosen_ || bitrateTarget.empty())
        return;
    // The Bitrate page's CDs are media of their own here: "2x700MB" is two cd700.
    chooseTarget(bitrateTarget);
    // chooseTarget() marks the target as chosen. Taking the mark back lets the next change on the
    // Bitrate page be followed too, and has choicesToSave() store no target.
    chosen_ = false;
}

std::string EncodeModel::targetText() const
{
    if (!custom_)
        return medium_ < targets_.size() ? targets_[medium_].name : std::string();
    // Written in the form chooseTarget() reads, as the saved choices and a rebuilt list both pass
    // it back there: two parts of "700MB" become "2x700MB".
    return customParts_ > 1 ? std::to_string(customParts_) + "x" + customText_ : customText_;
}

Target EncodeModel::target() const
{
    if (!custom_) {
        if (medium_ >= targets_.size())
            return {};
        const TargetEntry& t = targets_[medium_];
        // Its medium by name, as the target the entry's name is.
        if (auto named = resolveTargetParts(t.name, allTargets(user_)))
            return *named;
        return {t.parts, t.bytes, t.name, t.disc};
    }
    // Resolved anew at each call, against the user's present targets. A name that is gone gives 0
    // bytes, which forecast() answers by asking for a target size.
    const auto t = resolveTargetParts(customText_, allTargets(user_));
    return {customParts_, t ? t->partBytes : 0, customText_, t && t->disc};
}

std::uint64_t EncodeModel::targetBytes() const
{
    return target().totalBytes();
}

// ---- the film --------------------------------------------------------------

void EncodeModel::setFilm(std::string path)
{
    // The same path again keeps the facts, the samples and the last result.
    if (path == film_)
        return;
    // Tracks chosen by their stream numbers were this film's: another
    // takes the user's words for them, their languages.
    if (info_) {
        // This needs the old film's tracks, so it must come before info_ is reset below.
        audioTracks = choiceInWords(audioTracks, TrackKind::Audio, *info_);
        subtitles = choiceInWords(subtitles, TrackKind::Subtitle, *info_);
    }
    film_ = std::move(path);
    info_.reset();
    samples_.reset();
    filmBytes_ = 0;
    problem_.clear();
    result_ = {};
    // With no film read, sound is taken to be there, so an audio mode that the last film could not
    // offer comes back until the new one is read.
    keepChoicesValid();
}

void EncodeModel::filmRead(const ProbeInfo& info, std::uint64_t fileBytes)
{
    info_ = info;
    samples_.reset();  // read again: it may have changed
    filmBytes_ = fileBytes;
    problem_.clear();
    keepChoicesValid();
}

void EncodeModel::filmRefused(std::string problem)
{
    info_.reset();
    // The path in film_ stays; filmFacts() then gives the problem as its single line.
    samples_.reset();
    problem_ = std::move(problem);
    keepChoicesValid();
}

std::vector<std::string> EncodeModel::filmFacts() const
{
    if (!problem_.empty())
        return {problem_};
    if (!info_)
        return {};
    std::vector<std::string> lines = sourceFacts(*info_, filmBytes_);
    // The picture as it is shown, and the language by its name.
    const PictureSize shown = shownSize(info_->video);
    // This counts on the order of sourceFacts(): the picture on its second line and, when there is
    // sound, the first audio track on its third. A change of order there has to be made here too.
    if (shown.width != info_->video.width || shown.height != info_->video.height)
        lines[1] += " (shown " + std::to_string(shown.width) + " x " + std::to_string(shown.height) + ")";
    if (!info_->audio.empty()) {
        const std::string& code = info_->audio.front().language;
        if (!code.empty() && code != "und") {
            // The comma and blank are searched for with the code, so that its letters inside
            // another word do not match; at + 2 steps over them, and the code alone is replaced.
            const auto at = lines[2].find(", " + code);
            if (at != std::string::npos)
                lines[2].replace(at + 2, code.size(), languageName(code));
        }
    }
    return lines;
}

// ---- the picture -------------------------------------------------------------

bool EncodeModel::needsPictureSamples() const
{
    return info_ && !samples_ && needsSamples(crop, deinterlace);
}

void EncodeModel::pictureSampled(const std::string& film, PictureSamples samples)
{
    // Samples are named by their film because they may arrive after another one was chosen; those
    // are dropped.
    if (film != film_ || !info_)
        return;
    samples_ = std::move(samples);
}

std::variant<PictureTreatment, std::string> EncodeModel::treatment() const
{
    // The film must have been read, which callers check first. Samples still to come count as
    // empty ones, so the treatment may change once they are there.
    return treatPicture(info_->video, crop, deinterlace, samples_.value_or(PictureSamples()), height_);
}

std::string EncodeModel::pictureText() const
{
    if (!info_)
        return {};
    const auto t = treatment();
    const auto* picture = std::get_if<PictureTreatment>(&t);
    // A refused treatment gives no line here; forecast() is where its reason is told.
    if (!picture)
        return {};
    // While both are still to be found, the black bars are the ones named.
    if (needsPictureSamples())
        return crop.mode == CropOption::Mode::Auto ? "Picture: looking for black bars\u2026"
                                                   : "Picture: looking for interlaced fields\u2026";
    return "Picture: " + picture->line;
}

// ---- the output -------------------------------------------------------------

void EncodeModel::chooseContainer(Container container)
{
    const ChoiceChange change(*this);
    // A codec the new container can hold is kept; otherwise the container's default takes its
    // place.
    const bool codecFits = containerHolds(container, video_);
    container_ = container;
    if (!codecFits)
        video_ = defaultVideoCodec(container);
    keepChoicesValid();
}

std::vector<VideoCodec> EncodeModel::videoCodecs() const
{
    // The container's default stands first, and is skipped in the loop so that it is not listed
    // twice.
    std::vector<VideoCodec> codecs = {defaultVideoCodec(container_)};
    for (VideoCodec c :
         {VideoCodec::X264, VideoCodec::X265, VideoCodec::Vp9, VideoCodec::Av1, VideoCodec::Divx4, VideoCodec::Divx3})
        if (c != codecs.front() && containerHolds(container_, c))
            codecs.push_back(c);
    return codecs;
}

bool EncodeModel::chooseVideoCodec(VideoCodec codec)
{
    const ChoiceChange change(*this);
    if (!containerHolds(container_, codec))
        return false;
    video_ = codec;
    return true;
}

std::vector<std::optional<int>> EncodeModel::heights() const
{
    // The empty entry keeps the film's own height. Only lower ones follow: a film shown at 720
    // lines gets 576, 480 and 360. With no film read, all of them are offered.
    std::vector<std::optional<int>> list = {std::nullopt};
    const int own = info_ ? shownSize(info_->video).height : 0;
    for (int h : kCommonHeights)
        if (own == 0 || h < own)
            list.push_back(h);
    return list;
}

void EncodeModel::chooseHeight(std::optional<int> lines)
{
    const ChoiceChange change(*this);
    // Any height within the limits is taken, not just those in heights(); one outside them leaves
    // the choice as it was.
    if (lines && (*lines < kEncodeHeightMin || *lines > kEncodeHeightMax))
        return;
    height_ = lines;
}

bool EncodeModel::audioOffered(AudioMode mode) const
{
    // Before a film is read it is taken to have sound, so that no mode disappears too early.
    const bool sound = !info_ || !info_->audio.empty();
    switch (mode) {
    case AudioMode::Encode:
        return sound;
    case AudioMode::Copy:
        // checkAudioCopy() gives a problem or nothing, so an empty answer means the copy works.
        // All tracks are asked about here; forecast() asks again for the chosen ones.
        return sound && (!info_ || !checkAudioCopy(container_, *info_));
    case AudioMode::None:
        return true;
    }
    return false;
}

void EncodeModel::chooseAudio(AudioMode mode)
{
    const ChoiceChange change(*this);
    // Only the wish is stored; keepChoicesValid() works out from it the mode that is used.
    wantedAudio_ = mode;
    keepChoicesValid();
}

void EncodeModel::chooseAudioKbps(int kbps)
{
    const ChoiceChange change(*this);
    audioKbps_ = std::clamp(kbps, kEncodeAudioKbpsMin, largestAudioKbps());
}

int EncodeModel::largestAudioKbps() const
{
    return encode::largestAudioKbps(container_);
}

void EncodeModel::keepChoicesValid()
{
    // What the user chose stays chosen; this film or container may offer
    // something else until it changes again.
    audio_ = audioOffered(wantedAudio_)        ? wantedAudio_
             : audioOffered(AudioMode::Encode) ? AudioMode::Encode
                                               : AudioMode::None;
    // The audio mode is worked out anew from wantedAudio_ each time, but the bitrate and the codec
    // are replaced in place: going back to the earlier container does not bring their old values
    // back.
    audioKbps_ = std::clamp(audioKbps_, kEncodeAudioKbpsMin, largestAudioKbps());
    if (!containerHolds(container_, video_))
        video_ = defaultVideoCodec(container_);
}

// ---- before and after -------------------------------------------------------

Forecast EncodeModel::forecast(std::string_view separator) const
{
    // The checks run from refusal to estimate: no target, a picture or track plan that is refused,
    // audio that leaves no room, then a measured size, an upper guess, and last the bits per
    // pixel. The first that applies is the answer.
    Forecast f;
    if (!info_)
        return f;
    const std::uint64_t target = targetBytes();
    if (target == 0)
        return {"Choose a target size.", false, false, true};
    // The picture as it will be encoded: a letterboxed film's bits go to its picture alone.
    const auto treated = treatment();
    if (const auto* refusal = std::get_if<std::string>(&treated))
        return {capitalised(*refusal) + ".", false};
    const PictureTreatment& treatedPicture = std::get<PictureTreatment>(treated);
    const ProbeInfo& p = *info_;
    // As the encode would: its track plan refuses first, then a copy no kept track allows.
    const auto planned = planTracks(p, trackRequest());
    if (const auto* problem = std::get_if<std::string>(&planned))
        return {capitalised(*problem) + ".", false};
    if (audio_ == AudioMode::Copy)
        if (const auto problem = checkAudioCopy(container_, p, audioTracks))
            return {capitalised(*problem) + ".", false};
    // Languages asked for that the film lacks, and what is kept instead: said first.
    std::string notes;
    for (const std::string& note : std::get<TrackPlan>(planned).unmatched)
        notes += capitalised(note) + ". ";
    // The results from here on pass through this, so the notes on missing languages are not lost
    // on any of them.
    const auto told = [&notes](Forecast f) {
        f.text = notes + f.text;
        return f;
    };
    // Every kept stream, as the encode counts them; what only their packets
    // tell (copied audio of no known bitrate, subtitles) counts nothing
    // until the encode measures it.
    PacketSums sums = estimatedSums(p);
    // try_emplace leaves the streams that have an estimate alone and adds empty sums for the
    // others, so each stream of the film has an entry.
    for (const AudioInfo& a : p.audio)
        sums.try_emplace(a.index);
    for (const SubtitleInfo& s : p.subtitles)
        sums.try_emplace(s.index);
    const auto cost = trackCost(std::get<TrackPlan>(planned), sums, p.durationMicros);
    // A cost that cannot be worked out counts as nothing: the forecast goes on with the video
    // alone instead of refusing.
    const TrackCost kept = std::holds_alternative<TrackCost>(cost) ? std::get<TrackCost>(cost) : TrackCost{};
    const Budget b = firstBudget(target, p.durationMicros, p.video.frameRate, container_,
                                 KeptStreams{kept.bytes(), kept.audioFrames, kept.more}, deliveredShare(video_));
    const std::uint64_t audioBytes = kept.bytes();
    // Said only when the audio by itself reaches the target. When the budget runs out for another
    // reason, the least video bitrate below is used and the estimate goes on.
    if (b.videoBitsPerSecond <= 0 && target <= audioBytes)
        return told({"The audio alone takes about " + sizeTextLike(audioBytes, target) + " of " +
                         sizeTextLike(target, target) + ": choose a larger target or less audio.",
                     false, false, true});
    const PictureSize picture = treatedPicture.output(height_);
    const int parts = this->target().parts;
    const std::string inParts = parts > 1 ? ", in " + std::to_string(parts) + " parts" : "";
    const std::int64_t bps = std::max(b.videoBitsPerSecond, kLeastVideoBitsPerSecond);
    const double bpp = bitsPerPixel(bps, picture, p.video.frameRate);
    // Short: the line has room for some 90 characters.
    const std::string once = parts > 1 ? "in up to " + std::to_string(parts) + " parts." : std::string("made once so.");
    // What an encode of this film with these choices found, rather than a guess.
    const bool measured = measured_ && measured_->film == film_ && measured_->choices.makeAlike(choices());
    // The measurement outlives a change of film, so it is used only while the path is the same and
    // the choices would make the same film.
    const std::string best = measured ? std::string(measured_->made ? "" : "about ") +
                                            sizeTextInUnitsOf(measured_->bytes, target) + " at the best quality (" +
                                            (measured_->made ? "measured" : "counted by a first pass") + ")"
                                      : std::string();
    if (measured && measured_->bytes <= target)
        return told({"The film takes " + best + ", " + once, true, true});
    if (!measured && bpp > highestBitsPerPixel(video_)) {
        // At most this much at the best quality: the bits per pixel that
        // heavy noise takes, so most films need far less.
        const long double pixels =
            static_cast<long double>(picture.width) * picture.height * p.video.frameRate.num / p.video.frameRate.den;
        // Pixels a second times bits per pixel, over 8, times seconds. 1920 x 1080 at 25 frames is
        // 51,840,000 pixels a second; at 0.1 bits each, that makes 648,000 bytes a second or
        // 2,332,800,000 an hour, before audio and overhead.
        const auto most = static_cast<std::uint64_t>(pixels * highestBitsPerPixel(video_) / 8 *
                                                     static_cast<long double>(p.durationMicros) / 1e6L) +
                          audioBytes + b.overheadBytes;
        return told({"Rough guess until measured: at most about " + sizeTextInUnitsOf(most, target) +
                         " at the best quality, " + once,
                     true, true});
    }
    Report r;
    r.video = video_;
    r.videoBitsPerSecond = bps;
    r.bitsPerPixel = bpp;
    r.picture = picture;
    r.shape = height_ ? picture : treatedPicture.shown;
    r.frameRate = p.video.frameRate;
    r.suggestedHeight = suggestedHeight(bps, r.shape, p.video.frameRate, video_);
    f.text = "About " + std::to_string(bps / 1000) + " kbps of video" + inParts + ". " +
             bitsPerPixelText(r, separator) + "." + (measured ? " The film takes " + best + "." : std::string());
    f.possible = true;
    return told(f);
}

TrackRequest EncodeModel::trackRequest() const
{
    // The real output name is known only at request(), so the suggested one is used for the plan.
    return trackRequestOf(choices(), suggestedOutput());
}

TrackList EncodeModel::trackList() const
{
    return info_ ? encode::trackList(*info_, trackRequest()) : TrackList{};
}

std::string EncodeModel::tracksSummary() const
{
    return info_ ? trackList().summary() : std::string();
}

void EncodeModel::chooseTracks(TrackChoice audio, TrackChoice subtitleChoice)
{
    const ChoiceChange change(*this);
    audioTracks = std::move(audio);
    subtitles = std::move(subtitleChoice);
}

Choices EncodeModel::choices() const
{
    Choices c;
    c.container = container_;
    c.video = video_;
    c.audio = audio_;
    c.audioKbps = audioKbps_;
    c.height = height_;
    c.crop = crop;
    c.deinterlace = deinterlace;
    c.audioTracks = audioTracks;
    c.subtitles = subtitles;
    return c;
}

Choices EncodeModel::wantedChoices() const
{
    Choices c = choices();
    // The user's wish instead of the mode in use: saving while a silent film is open must not turn
    // the sound off for the next one.
    c.audio = wantedAudio_;
    return c;
}

bool EncodeModel::customSizeTooSmall() const
{
    return custom_ && forecast().tooSmall;
}

Request EncodeModel::request(std::string output, bool replace) const
{
    Request r;
    r.source = film_;
    r.output = std::move(output);
    const Target t = target();
    // The bytes of one part, with the count beside it, unlike targetBytes(), which is the total
    // over all parts.
    r.targetBytes = t.partBytes;
    r.parts = t.parts;
    r.discParts = t.disc;
    r.partPattern = partPattern;
    r.choices = choices();
    r.replace = replace;
    // A long film is made in chunks, unless asked otherwise.
    r.chunks = ChunkMode::Auto;
    // Samples left from an earlier option are not passed on when the present ones do not need
    // them; needed ones not yet taken go as empty.
    if (needsSamples(crop, deinterlace))
        r.pictureSamples = samples_;
    return r;
}

std::string EncodeModel::suggestedOutput() const
{
    return suggestedOutputName(fileNamePart(film_), targetText(), container_);
}

void EncodeModel::encodeEnded(Outcome outcome, const Report& report, const std::string& message,
                              const std::string& output, std::string_view separator)
{
    // Cleared first, as the branches below fill only some fields: a cancelled encode must not show
    // the last one's file.
    result_ = {};
    // The forecast speaks of what was measured from now on.
    if (report.bestQualityBytes > 0)
        measured_ = Measured{film_, choices(), report.bestQualityBytes, report.bestQualityMade};
    result_.text = resultText(outcome, report);
    result_.tone = outcome == Outcome::Fits ? Tone::Good : Tone::Bad;
    if (outcome == Outcome::Fits || (outcome == Outcome::DoesNotFit && !report.tries.empty())) {
        result_.hint = bitsPerPixelText(report, separator);
        // A film cut for several media is never made in chunks: nothing to say.
        const bool expected =
            chunkable(report.video) && report.seconds >= kShortestChunkedSeconds && target().parts <= 1;
        if (report.chunks > 0 || expected)
            result_.chunks = "Chunks: " + chunksText(report);
    }
    if (outcome == Outcome::Fits && !report.parts.empty()) {
        // The first part's path, the others' names; a line for each part's
        // size and start, and the bits per pixel while there is room.
        result_.where = "Saved as " + validUtf8(report.parts.front().name);
        for (std::size_t k = 1; k < report.parts.size(); ++k)
            result_.where += "\n" + validUtf8(std::string(fileNamePart(report.parts[k].name)));
        if (!report.note.empty())
            result_.where += "\n" + capitalised(report.note) + ".";
        std::string lines;
        for (std::size_t k = 0; k < report.parts.size(); ++k) {
            const PartReport& p = report.parts[k];
            lines += (k ? "\n" : "") + std::string("Part ") + std::to_string(k + 1) + ": " +
                     sizeTextLike(p.bytes, p.mediumBytes) + ", from " + clockText(p.start);
        }
        // The hint still holds the bits per pixel at this point, so they are added before the part
        // lines replace it; with three parts or more they are left out.
        if (report.parts.size() <= 2)
            lines += "\n" + result_.hint;
        result_.hint = lines;
    } else if (outcome == Outcome::Fits) {
        // What was done to the picture, when anything was.
        if (report.pictureLine.find(',') != std::string::npos)
            result_.hint = "Picture: " + report.pictureLine + ".\n" + result_.hint;
        result_.where = "Saved as " + validUtf8(output);
        if (!report.note.empty())
            result_.where += "\n" + capitalised(report.note) + ".";
    } else if (outcome != Outcome::Cancelled) {
        result_.where = capitalised(message);
        result_.whereTone = Tone::Bad;
    }
    // What follows speaks of a film that was saved, so the other outcomes end here.
    if (outcome != Outcome::Fits)
        return;
    // What the film does not hold, and files beside it: never left without a
    // word. What became of a language the film lacks is a line of its own.
    std::vector<std::string> leftOut, notes;
    for (const std::string& text : report.leftOut)
        (text.starts_with("left out: ") ? leftOut : notes).push_back(text);
    if (!leftOut.empty())
        result_.where += "\nLeft out: " + validUtf8(leftOutSentence(leftOut)) + ".";
    for (const std::string& note : notes)
        result_.where += "\n" + capitalised(validUtf8(note)) + ".";
    if (!report.beside.empty()) {
        std::string names;
        // Nothing before the first name, " and " before the last, a comma before the rest: three
        // names read "a, b and c".
        for (std::size_t k = 0; k < report.beside.size(); ++k)
            names += (k == 0 ? "" : k + 1 == report.beside.size() ? " and " : ", ") +
                     validUtf8(std::string(fileNamePart(report.beside[k].name)));
        result_.where += "\nSubtitles beside it: " + names + ".";
    }
}

// ---- remembered -------------------------------------------------------------

void EncodeModel::load(const EncodeChoices& c)
{
    chosen_ = false;
    custom_ = false;
    // The default is set first, so a saved target that no longer resolves leaves a valid entry.
    // The user's own targets must have been set before, or their saved names are not found.
    medium_ = defaultMedium_;
    if (!c.target.empty() && !chooseTarget(c.target))
        chosen_ = false;
    container_ = c.choices.container;
    // Checked against the container just loaded, which therefore has to be set first.
    video_ = containerHolds(container_, c.choices.video) ? c.choices.video : defaultVideoCodec(container_);
    height_ = c.choices.height;
    crop = c.choices.crop;
    deinterlace = c.choices.deinterlace;
    audioTracks = c.choices.audioTracks;
    subtitles = c.choices.subtitles;
    wantedAudio_ = c.choices.audio;
    // Zero or less stands for no saved bitrate and gives the default; keepChoicesValid() then
    // brings it within the container's limits.
    audioKbps_ = c.choices.audioKbps > 0 ? c.choices.audioKbps : kDefaultEncodeAudioKbps;
    outputFolder = c.outputFolder;
    sourceFolder = c.sourceFolder;
    keepChoicesValid();
}

EncodeChoices EncodeModel::choicesToSave() const
{
    EncodeChoices c;
    // A target the user did not choose is saved as empty, so that after load() the Bitrate page's
    // target is followed again.
    c.target = chosen_ ? targetText() : std::string();
    c.choices = wantedChoices();
    // In words: stream numbers are one film's.
    const ProbeInfo none;
    c.choices.audioTracks = choiceInWords(audioTracks, TrackKind::Audio, info_ ? *info_ : none);
    c.choices.subtitles = choiceInWords(subtitles, TrackKind::Subtitle, info_ ? *info_ : none);
    c.outputFolder = outputFolder;
    c.sourceFolder = sourceFolder;
    return c;
}

}  // namespace vennaro::encode

/*
 * Lays a film's audio and subtitle tracks out as rows, and turns ticked rows back into a choice.
 * trackList plans the request once with planTracks; a track missing from that plan is planned
 * again as the sole choice, which tells how it would be kept or why it cannot be. Sizes come from
 * trackCost, fed with the rough sums of estimatedSums, so a row stays without a size where the
 * probe tells too little. choiceKeeping reads finished rows and so needs a list made for the same
 * film; choiceInWords swaps stream numbers for languages, to fit another film.
 */
#include "core/encode/tracklist.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/encode/languages.h"
#include "core/format/ascii.h"
#include "core/format/text.h"
#include "core/messages.h"

namespace vennaro::encode {

namespace {

constexpr std::size_t kLongestTitle = 40;

// What one kept track takes, as the encode's own reckoning has it; nothing
// when it needs packets the probe does not know.
std::optional<std::uint64_t> bytesOf(const TrackPlan& plan, TrackKind kind, std::size_t k, const PacketSums& sums,
                                     std::int64_t durationMicros)
{
    // A plan holding this track alone is costed, so the sum covers no other track, chapter or
    // attached file. `k` must be a valid position in the plan's vector of that kind.
    TrackPlan one;
    one.container = plan.container;
    if (kind == TrackKind::Audio)
        one.audio = {plan.audio[k]};
    else
        one.subtitles = {plan.subtitles[k]};
    const auto cost = trackCost(one, sums, durationMicros);
    // The other alternative is trackCost's message that a stream was not measured; here it just
    // means that the size is not known yet.
    if (const auto* c = std::get_if<TrackCost>(&cost))
        return c->bytes();
    return std::nullopt;
}

// The choice with stream numbers the film lacks taken out.
TrackChoice withoutStrangers(TrackChoice choice, const std::vector<int>& streams)
{
    if (choice.kind != TrackChoice::Kind::List)
        return choice;
    // Languages stay even when the film lacks them, as planTracks deals with those itself. With
    // streams 1 and 2, the list "7,eng" becomes "eng"; the list "7" becomes an empty list, which
    // keeps nothing.
    std::erase_if(choice.items, [&](const TrackChoice::Item& item) {
        return std::holds_alternative<int>(item) &&
               std::find(streams.begin(), streams.end(), std::get<int>(item)) == streams.end();
    });
    return choice;
}

bool ofKind(const LeftOut& l, TrackKind kind)
{
    // The end is compared because planTracks may put a codec's name in front, as in "PGS subtitle
    // track".
    return l.what.ends_with(kind == TrackKind::Audio ? "audio track" : "subtitle track");
}

struct Listed {
    TrackKind kind;
    int stream;
    std::string name;
    std::string title;
};

}  // namespace

std::string TrackRow::text(std::uint64_t target) const
{
    std::string line = label;
    if (!title.empty())
        line += ", \u201c" + title + "\u201d";
    // A row that cannot be kept ends with its reason; its size is not looked at.
    if (!keepable)
        return line + " \u2014 " + reason;
    line += " \u2014 " + (bytes ? sizeTextInUnitsOf(*bytes, target) : std::string("size measured when encoding"));
    if (!kept && !reason.empty())
        line += " (" + reason + ")";
    return line;
}

std::string TrackExtra::text(std::uint64_t target) const
{
    if (!kept)
        return label + " \u2014 " + reason;
    return label + ", kept" + (bytes ? " \u2014 " + sizeTextInUnitsOf(*bytes, target) : std::string());
}

std::size_t TrackList::count(TrackKind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const TrackRow& r) { return r.kind == kind; }));
}

std::size_t TrackList::kept(TrackKind kind) const
{
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const TrackRow& r) { return r.kind == kind && r.kept; }));
}

std::string TrackList::summary() const
{
    // With three tracks of which two are kept this gives "2 of 3 audio"; the count is dropped when
    // all are kept, and a kind the film lacks reads "no subtitles".
    const auto part = [&](TrackKind kind, const char* one, const char* many) {
        const std::size_t n = count(kind), k = kept(kind);
        const std::string noun = n == 1 ? one : many;
        if (n == 0)
            return "no " + std::string(many);
        if (k == n)
            return std::to_string(n) + " " + noun;
        return std::to_string(k) + " of " + std::to_string(n) + " " + noun;
    };
    return "Tracks: " + part(TrackKind::Audio, "audio", "audio") + ", " +
           part(TrackKind::Subtitle, "subtitle", "subtitles");
}

PacketSums estimatedSums(const ProbeInfo& info)
{
    PacketSums sums;
    // A negative length counts as zero. For 448,000 bits a second over 7,200,000,000 microseconds
    // the sum is 448,000 / 8 * 7200 = 403,200,000 bytes.
    const long double seconds = static_cast<long double>(std::max<std::int64_t>(info.durationMicros, 0)) / 1e6L;
    // A stream of unknown bitrate gets no entry rather than a zero one: trackCost then reports it
    // as unmeasured, and its row says so instead of showing a size of nothing.
    for (const AudioInfo& a : info.audio)
        if (a.bitsPerSecond > 0)
            sums[a.index].bytes = static_cast<std::uint64_t>(std::llround(a.bitsPerSecond / 8.0L * seconds));
    return sums;
}

TrackList trackList(const ProbeInfo& info, const TrackRequest& request)
{
    TrackList list;
    std::vector<int> audioStreams, subtitleStreams;
    for (const AudioInfo& a : info.audio)
        audioStreams.push_back(a.index);
    for (const SubtitleInfo& s : info.subtitles)
        subtitleStreams.push_back(s.index);
    // The request as given is checked, before the stream numbers the film lacks are taken out
    // below; afterwards there would be nothing left to report. The audio's problem goes first, and
    // one is enough.
    if (auto problem = checkTrackChoice(request.audioTracks, TrackKind::Audio, info))
        list.problem = std::move(*problem);
    else if (auto other = checkTrackChoice(request.subtitles, TrackKind::Subtitle, info))
        list.problem = std::move(*other);
    // planTracks refuses a whole request for one wrong stream number, so the rows are planned from
    // this cleaned copy.
    TrackRequest present = request;
    present.audioTracks = withoutStrangers(request.audioTracks, audioStreams);
    present.subtitles = withoutStrangers(request.subtitles, subtitleStreams);
    const auto planned = planTracks(info, present);
    if (!std::holds_alternative<TrackPlan>(planned))
        return list;  // cannot happen: every stream named is the film's
    const TrackPlan& plan = std::get<TrackPlan>(planned);
    list.oneAudio = plan.container == Container::Avi && request.audio != AudioMode::None;
    list.notes = plan.unmatched;
    const PacketSums sums = estimatedSums(info);

    std::vector<Listed> tracks;
    for (const AudioInfo& a : info.audio)
        tracks.push_back({TrackKind::Audio, a.index, trackName(a), a.title});
    for (const SubtitleInfo& s : info.subtitles)
        tracks.push_back({TrackKind::Subtitle, s.index, trackName(s), s.title});
    for (const Listed& t : tracks) {
        const bool audio = t.kind == TrackKind::Audio;
        TrackRow row;
        row.stream = t.stream;
        row.kind = t.kind;
        row.title = t.title.empty() ? std::string() : shown(t.title, kLongestTitle);
        // Found in a plan: its label and its bytes.
        const auto found = [&](const TrackPlan& p) -> std::optional<std::size_t> {
            if (audio) {
                for (std::size_t k = 0; k < p.audio.size(); ++k)
                    if (p.audio[k].source == t.stream)
                        return k;
            } else {
                for (std::size_t k = 0; k < p.subtitles.size(); ++k)
                    if (p.subtitles[k].source == t.stream)
                        return k;
            }
            return std::nullopt;
        };
        // The plan is a parameter because a track that is not kept takes its label and size from
        // its own single plan.
        const auto fill = [&](const TrackPlan& p, std::size_t k) {
            row.label = audio ? p.audio[k].label : p.subtitles[k].label;
            row.bytes = bytesOf(p, t.kind, k, sums, info.durationMicros);
        };
        if (const auto k = found(plan)) {
            row.kept = true;
            fill(plan, *k);
            list.rows.push_back(std::move(row));
            continue;
        }
        // Not kept now: how it would be kept alone, or why it cannot be.
        TrackRequest alone = present;
        // Both kinds are set, so that the track being asked about is the only one chosen. Whatever
        // the single plan leaves out for a reason other than "not chosen" must then be this track.
        const TrackChoice just{TrackChoice::Kind::List, {t.stream}};
        const TrackChoice nothing{TrackChoice::Kind::None, {}};
        alone.audioTracks = audio ? just : nothing;
        alone.subtitles = audio ? nothing : just;
        const auto single = planTracks(info, alone);
        const TrackPlan* p = std::get_if<TrackPlan>(&single);
        // `p` is null when planTracks gave a message instead of a plan, and `found` needs a plan.
        if (const auto k = p ? found(*p) : std::nullopt) {
            fill(*p, *k);
            // Alone, the track would fit; it is the one already kept that shuts it out. A LeftOut
            // is built just to borrow its wording, and its count of 1 makes no difference to it.
            if (audio && list.oneAudio && !plan.audio.empty())
                row.reason = LeftOut{"audio track", 1, LeftOut::Reason::OneAudioTrack, plan.container}.why();
        } else {
            row.keepable = false;
            row.label = t.name;
            if (audio && request.audio == AudioMode::None)
                row.reason = "the audio is set to None";
            if (p)
                for (const LeftOut& l : p->leftOut)
                    if (ofKind(l, t.kind) && l.reason != LeftOut::Reason::NotChosen)
                        row.reason = l.why();
            if (row.reason.empty())
                row.reason = std::string(containerTitle(plan.container)) + " cannot hold it";
        }
        list.rows.push_back(std::move(row));
    }

    // Chapters and attached files go as the container can hold them.
    const auto leftOutAs = [&](const std::string& what) {
        // Matches the very words planTracks hands to addLeftOut, "chapter" and "attached file"; a
        // change to them there would leave the reason here empty.
        for (const LeftOut& l : plan.leftOut)
            if (l.what == what)
                return l.why();
        return std::string();
    };
    if (!info.chapters.empty())
        list.more.push_back({counted(static_cast<int>(info.chapters.size()), "chapter", "chapters"),
                             !plan.chapters.empty(), leftOutAs("chapter"), std::nullopt});
    if (!info.attachments.empty()) {
        std::uint64_t bytes = 0;
        for (const AttachmentInfo& a : info.attachments)
            bytes += a.bytes;
        list.more.push_back({counted(static_cast<int>(info.attachments.size()), "attached file", "attached files"),
                             !plan.attachments.empty(), leftOutAs("attached file"), bytes});
    }
    return list;
}

TrackChoice choiceKeeping(const TrackList& list, TrackKind kind, const std::vector<int>& ticked,
                          const TrackChoice& present)
{
    // Sets drop the order and the repeats of `ticked`, and give std::includes below the sorted
    // ranges it needs.
    std::set<int> chosen(ticked.begin(), ticked.end()), kept, keepable, streams;
    std::vector<int> order;
    for (const TrackRow& r : list.rows) {
        if (r.kind != kind)
            continue;
        streams.insert(r.stream);
        if (r.kept)
            kept.insert(r.stream);
        if (r.keepable)
            keepable.insert(r.stream);
        // Taken from the rows, so the streams come in the film's order however they were ticked; a
        // ticked stream that cannot be kept, or is no row of this kind, is passed over.
        if (r.keepable && chosen.count(r.stream))
            order.push_back(r.stream);
    }
    // The user's own words stay while they keep what was ticked, unless
    // they name a stream this film does not have.
    const bool strangers = present.kind == TrackChoice::Kind::List &&
                           std::any_of(present.items.begin(), present.items.end(), [&](const TrackChoice::Item& item) {
                               return std::holds_alternative<int>(item) && !streams.count(std::get<int>(item));
                           });
    const std::set<int> ticks(order.begin(), order.end());
    if (ticks == kept && !strangers)
        return present;
    // Must come before the test for "all": when no track can be kept, both sets are empty and
    // std::includes would be true.
    if (ticks.empty())
        return {TrackChoice::Kind::None, {}};
    // Ticks are already limited to what can be kept, so this means both sets are equal. With
    // streams 1, 2 and 3, where 3 cannot be kept, ticking 1 and 2 gives "all"; ticking just 1
    // gives the list "1".
    if (std::includes(ticks.begin(), ticks.end(), keepable.begin(), keepable.end()))
        return {TrackChoice::Kind::All, {}};
    TrackChoice choice{TrackChoice::Kind::List, {}};
    for (int stream : order)
        choice.items.emplace_back(stream);
    return choice;
}

TrackChoice choiceInWords(const TrackChoice& choice, TrackKind kind, const ProbeInfo& info)
{
    if (choice.kind != TrackChoice::Kind::List)
        return choice;
    const TrackChoice all{TrackChoice::Kind::All, {}};
    TrackChoice words{TrackChoice::Kind::List, {}};
    for (const TrackChoice::Item& item : choice.items) {
        std::string language;
        if (const auto* named = std::get_if<std::string>(&item)) {
            language = *named;
        } else {
            // An optional keeps two cases apart: no track of this kind has the number, or it has
            // one whose language tag is empty.
            std::optional<std::string> tag;
            const int stream = std::get<int>(item);
            if (kind == TrackKind::Audio) {
                for (const AudioInfo& a : info.audio)
                    if (a.index == stream)
                        tag = a.language;
            } else {
                for (const SubtitleInfo& s : info.subtitles)
                    if (s.index == stream)
                        tag = s.language;
            }
            if (!tag)
                return all;
            if (tag->empty() || asciiLowered(*tag) == "und") {
                language = "und";
            } else {
                // As the choice's own text would read it, or nothing can say it.
                const auto parsed = parseTrackChoice(*tag);
                // A tag is taken only if it reads as exactly one language. "en-US" is refused,
                // "12" reads as a stream number, "all" is no list and "eng,deu" gives two items;
                // in each case the answer is "all".
                const auto* one = std::get_if<TrackChoice>(&parsed);
                if (!one || one->kind != TrackChoice::Kind::List || one->items.size() != 1 ||
                    !std::holds_alternative<std::string>(one->items.front()))
                    return all;
                language = std::get<std::string>(one->items.front());
            }
        }
        // Two English tracks become a single "eng", which on the next film stands for however many
        // English tracks it has. `words` holds strings alone, so std::get cannot throw here.
        if (std::none_of(words.items.begin(), words.items.end(), [&](const TrackChoice::Item& w) {
                return sameLanguageCode(std::get<std::string>(w), language);
            }))
            words.items.emplace_back(std::move(language));
    }
    return words;
}

}  // namespace vennaro::encode

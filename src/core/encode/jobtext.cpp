// What a request is refused for, and how a job's steps and end are said.
#include "core/encode/job.h"
#include "core/encode/jobtext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/encode/folder.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/format/numfmt.h"
#include "core/messages.h"
#include "core/settings/safefile.h"

namespace vennaro::encode {

namespace jobtext {

// x264 and x265 each leave two files per pass, the log and the tree data that goes with it, so
// whoever moves or removes one must handle both. A codec other than these two gets an empty list,
// not an error.
std::vector<std::string> statsSuffixes(VideoCodec codec)
{
    if (codec == VideoCodec::X264)
        return {"-0.log", "-0.log.mbtree"};
    if (codec == VideoCodec::X265)
        return {"-x265.log", "-x265.log.cutree"};
    return {};
}

std::string named(const std::string& path)
{
    return "'" + shownName(path) + "'";
}

// Splits the text at newlines, drops a carriage return at a line's end and skips blank lines, so
// those don't use up the count. Each kept line passes through shown with 400. With count 1,
// "a\r\n\nb\n" gives "b". Empty input gives empty text, which failedText and probeResult test for
// to leave out their colon.
std::string lastLines(const std::string& errors, std::size_t count)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < errors.size()) {
        auto eol = errors.find('\n', start);
        // A last line without a newline ends at the text's end; start then moves one past it,
        // which ends the loop.
        if (eol == std::string::npos)
            eol = errors.size();
        std::string line = errors.substr(start, eol - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(shown(line, 400));
        start = eol + 1;
    }
    // The size test must come first: with fewer lines than count, the subtraction would point
    // before the beginning.
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The signal is looked at before the exit code, so a crash is told as a crash whatever exitCode
// holds. Without a signal, a negative exit code means the program could not be run, and 0 or more
// is quoted as its status.
std::string failedText(const std::string& program, const StepEnd& end)
{
    const std::string lines = lastLines(end.errors);
    std::string how;
    if (end.signal > 0) {
        // strsignal may return null on some systems; the signal's number is then used.
        const char* name = ::strsignal(end.signal);
        how = " failed: it crashed (" + std::string(name ? name : "signal " + std::to_string(end.signal)) + ")";
    } else if (end.exitCode < 0) {
        how = " could not be run";
    } else {
        how = " failed (exit status " + std::to_string(end.exitCode) + ")";
    }
    return program + how + (lines.empty() ? std::string() : ":\n" + lines);
}


// Cuts off rather than rounds: 1259999 microseconds become 125 hundredths, "1.25". Negative times
// are raised to 0 before the cast, which would otherwise turn them into huge unsigned values.
std::string secondsText(std::int64_t micros)
{
    return decimalText(static_cast<std::uint64_t>(std::max<std::int64_t>(0, micros) / 10000), 2);
}

}  // namespace jobtext

using namespace jobtext;

std::string codecRefusal(Container container, VideoCodec codec)
{
    const std::string codecs = container == Container::Avi ? "divx4 or divx3" : "x264, x265, vp9 or av1";
    return std::string(videoCodecName(codec)) + " does not go in " + std::string(containerTitle(container)) +
           "; choose " + codecs;
}

// One side below the codec's least is enough to refuse; a side exactly at the least passes. With a
// least of 64 by 64, 64 by 48 is refused.
std::optional<std::string> pictureRefusal(VideoCodec codec, PictureSize picture)
{
    const PictureSize least = leastPicture(codec);
    if (picture.width >= least.width && picture.height >= least.height)
        return std::nullopt;
    const auto size = [](PictureSize p) {
        return std::to_string(p.width) + "\u00d7" + std::to_string(p.height);
    };
    return std::string(videoCodecName(codec)) + " makes no picture smaller than " + size(least) + ", and this one is " +
           size(picture) + "; choose x264, vp9 or av1";
}

// Gives the first problem found, or nothing when there is none. The part count is checked ahead of
// the part names because partNames makes one name for each part.
std::optional<std::string> checkRequest(const Request& r)
{
    // A measuring run aims at no size, so 0 is allowed there; it needs a statistics folder
    // instead.
    if (r.targetBytes == 0 && !r.measureOnly)
        return std::string("the target size must be larger than 0");
    if (r.measureOnly && r.statsFolder.empty())
        return std::string("a film is measured into a folder");
    if (!containerHolds(r.choices.container, r.choices.video))
        return codecRefusal(r.choices.container, r.choices.video);
    // The upper limit depends on the container. The bitrate is looked at only when audio is
    // encoded, so a copy passes with any number in that field.
    if (r.choices.audio == AudioMode::Encode &&
        (r.choices.audioKbps < kEncodeAudioKbpsMin || r.choices.audioKbps > largestAudioKbps(r.choices.container)))
        return "the audio bitrate must be from " + std::to_string(kEncodeAudioKbpsMin) + " to " +
               std::to_string(largestAudioKbps(r.choices.container)) + " kbps for " +
               std::string(audioCodecTitle(r.choices.container)) + " in " + std::string(containerTitle(r.choices.container));
    if (r.choices.height && (*r.choices.height < kEncodeHeightMin || *r.choices.height > kEncodeHeightMax))
        return "the height must be from " + std::to_string(kEncodeHeightMin) + " to " +
               std::to_string(kEncodeHeightMax) + " lines";
    if (r.parts < 1 || r.parts > kMaxParts)
        return "a target has from 1 to " + std::to_string(kMaxParts) + " parts";
    if (r.parts > 1) {
        // partNames is run for its refusal alone and the names are dropped. With a single part the
        // pattern isn't looked at here.
        std::string reason;
        if (!partNames(r.output, {r.parts, r.targetBytes, "", r.discParts}, r.partPattern, r.choices.container,
                       &reason))
            return reason;
    }
    return std::nullopt;
}

std::optional<std::string> checkAudioCopy(Container container, const ProbeInfo& info)
{
    return checkAudioCopy(container, info, TrackChoice{});
}

// Plans the tracks twice: first to learn which audio is wanted, then as a copy to see which of it
// the container keeps. The difference decides the refusal, and the track found that way is then
// checked for a late start.
std::optional<std::string> checkAudioCopy(Container container, const ProbeInfo& info, const TrackChoice& audioTracks)
{
    // A chosen track the container cannot hold as it is is left out and
    // named; only when every chosen one is, is the copy refused.
    TrackRequest asked;
    asked.container = container;
    asked.audioTracks = audioTracks;
    // Subtitles are kept out of both plans, as only the audio is judged here.
    asked.subtitles.kind = TrackChoice::Kind::None;
    const auto wanted = planTracks(info, asked);
    // With no plan, or no audio in it, there is nothing to copy and so no objection from this
    // check.
    if (!std::holds_alternative<TrackPlan>(wanted) || std::get<TrackPlan>(wanted).audio.empty())
        return std::nullopt;
    asked.audio = AudioMode::Copy;
    const auto copied = planTracks(info, asked);
    const auto& kept = std::get<TrackPlan>(copied).audio;
    // When no track is kept, the first wanted one is taken, so that the refusal can name a codec
    // the film really has.
    const int index = kept.empty() ? std::get<TrackPlan>(wanted).audio.front().source : kept.front().source;
    const auto found =
        std::find_if(info.audio.begin(), info.audio.end(), [&](const AudioInfo& a) { return a.index == index; });
    if (found == info.audio.end())
        return std::nullopt;
    const AudioInfo& a = *found;
    if (kept.empty())
        return std::string(containerTitle(container)) + " cannot hold " +
               (a.codec.empty() ? std::string("this") : a.codec) + " audio as it is; it takes " +
               std::string(audioCodecsTaken(container)) + ": re-encode the audio or choose another container";
    // Lateness is measured from the picture's start, not from zero; audio that starts before the
    // picture counts as 0.
    const std::int64_t late = std::max<std::int64_t>(0, a.startMicros - info.video.startMicros);
    // A delay of exactly 20000 microseconds still passes. The tests run from left to right, so
    // audioJoin is asked only about late, lossy audio bound for AVI, and only whether it has an
    // answer; what it returns is dropped.
    if (container == Container::Avi && late > kLateAudioMicros && !losslessAudio(a.codec) &&
        !audioJoin("ffmpeg", "x", a, late, "/tmp"))
        return "the audio starts " + secondsText(late) + " s after the picture, and AVI cannot move copied " + a.codec +
               " audio: re-encode it or choose MKV or MP4";
    return std::nullopt;
}

// The problem text has no subject, so that the overload taking a source can put the file's name in
// front. A nonzero exit code is reported before any parsing, as the output may then be incomplete.
std::variant<ProbeInfo, std::string> probeResult(const StepEnd& e)
{
    if (e.exitCode != 0) {
        const std::string lines = lastLines(e.errors, 2);
        return "cannot be read as a film" + (lines.empty() ? "" : ": " + lines);
    }
    auto parsed = parseProbe(e.output);
    if (auto* reason = std::get_if<std::string>(&parsed))
        return "cannot be encoded: " + *reason;
    return parsed;
}

std::variant<ProbeInfo, std::string> probeResult(const std::string& source, const StepEnd& e)
{
    auto result = probeResult(e);
    if (auto* problem = std::get_if<std::string>(&result))
        return named(source) + " " + *problem;
    return result;
}

// Sizes are written on the target's scale so that the two can be compared. A fit has three
// wordings, tried in this order: cut into parts, best quality reached, plain.
std::string resultText(Outcome outcome, const Report& r)
{
    const std::string of = sizeTextLike(r.bytes, r.targetBytes) + " of " + sizeTextLike(r.targetBytes, r.targetBytes);
    std::string runs = counted(r.passes, "pass", "passes");
    if (r.corrections > 0)
        runs += ", " + counted(r.corrections, "correction", "corrections");
    switch (outcome) {
    case Outcome::Fits:
        if (!r.parts.empty()) {
            // A film that fits on fewer media than were asked for says so.
            const std::uint64_t medium = r.parts.front().mediumBytes;
            // Whole media in the target: 1400 MB over 700 MB is 2, so a single part reads "Fits on
            // 1 of the 2 media". A medium of 0 skips the division and gives the plain "Fits: ".
            const std::uint64_t media = medium > 0 ? r.targetBytes / medium : 0;
            const std::string fits = r.parts.size() < media ? "Fits on " + std::to_string(r.parts.size()) + " of the " +
                                                                  std::to_string(media) + " media: "
                                                            : std::string("Fits: ");
            return fits + counted(static_cast<int>(r.parts.size()), "part", "parts") + " of " +
                   sizeTextLike(medium, medium) + ", " + sizeTextInUnitsOf(r.bytes, medium) + " in all \u2014 " + runs +
                   (r.bestQuality ? "; the film needs no more at the best quality" : "");
        }
        if (r.bestQuality) {
            // The film's size on its own scale both times (it may be far below
            // the target's), in the target's units.
            const std::string size = sizeTextInUnitsOf(r.bytes, r.targetBytes);
            return "Fits: the film needs only " + size + " at the best quality; " + size + " of " +
                   sizeTextLike(r.targetBytes, r.targetBytes) + " used";
        }
        return "Fits: " + of + " \u2014 " + runs;
    case Outcome::DoesNotFit:
        // The order matters: no pass run, then no try made, then no cut found. The last wording
        // relies on the three above being ruled out.
        if (r.passes == 0)
            return "Does not fit: the audio and the container alone take " + of + "; no file was written";
        if (r.tries.empty())
            return "Does not fit: no try could be made \u2014 " + runs + "; no file was written";
        if (r.uncut)
            return "Does not fit: the film took " + of + ", but no cut put it on its media \u2014 " + runs +
                   "; no file was written";
        return "Does not fit: " + of + " at best \u2014 " + runs + "; no file was written";
    case Outcome::Cancelled:
        return "Stopped; no file was written";
    case Outcome::Refused:
    case Outcome::Failed:
        return "Failed; no file was written";
    // Running has no result yet and gives empty text. Without a default label, compilers that
    // check enum switches can warn about an outcome left out.
    case Outcome::Running:
        break;
    }
    return {};
}

std::string bitsPerPixelText(const Report& r, std::string_view separator)
{
    std::string text = "Bits per pixel: " + thousandths(r.bitsPerPixel, separator);
    const double low = lowBitsPerPixel(r.video);
    // A value equal to the limit is not called low.
    if (r.bitsPerPixel >= low)
        return text;
    text += ", low for " + std::string(videoCodecTitle(r.video)) + " (below " + thousandths(low, separator) + ")";
    if (r.suggestedHeight) {
        const PictureSize smaller = scaledTo(r.shape, *r.suggestedHeight);
        // The same bitrate over fewer pixels gives more bits to each: going from 1920×1080 to
        // 1280×720 divides the pixels by 2.25, so 0.040 becomes 0.090.
        const double reached = bitsPerPixel(r.videoBitsPerSecond, smaller, r.frameRate);
        text += "; " + std::to_string(*r.suggestedHeight) + " lines reach " + thousandths(reached, separator);
    }
    return text;
}

}  // namespace vennaro::encode

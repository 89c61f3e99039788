#include "core/encode/job.h"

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

namespace {

// The files an encoder keeps its first pass's statistics in, after their name.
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
    return "'" + shown(path) + "'";
}

// The last few lines a program wrote on its standard error.
std::string lastLines(const std::string& errors, std::size_t count = 5)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < errors.size()) {
        auto eol = errors.find('\n', start);
        if (eol == std::string::npos)
            eol = errors.size();
        std::string line = errors.substr(start, eol - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(shown(line, 400));
        start = eol + 1;
    }
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string failedText(const std::string& program, const StepEnd& end)
{
    const std::string lines = lastLines(end.errors);
    std::string how;
    if (end.signal > 0) {
        const char* name = ::strsignal(end.signal);
        how = " failed: it crashed (" + std::string(name ? name : "signal " + std::to_string(end.signal)) + ")";
    } else if (end.exitCode < 0) {
        how = " could not be run";
    } else {
        how = " failed (exit status " + std::to_string(end.exitCode) + ")";
    }
    return program + how + (lines.empty() ? std::string() : ":\n" + lines);
}

// Copied audio this much later than the picture is padded in a container
// without timestamps; less is within what players forgive.
constexpr std::int64_t kLateAudioMicros = 20000;

// A first pass's statistics for a film of three hours at 60 frames a
// second take some 130 MB.
constexpr std::uintmax_t kLargestStatistics = std::uintmax_t{512} << 20;

std::string secondsText(std::int64_t micros)
{
    return decimalText(static_cast<std::uint64_t>(std::max<std::int64_t>(0, micros) / 10000), 2);
}

}  // namespace

std::string codecRefusal(Container container, VideoCodec codec)
{
    const std::string codecs = container == Container::Avi ? "divx4 or divx3" : "x264, x265, vp9 or av1";
    return std::string(videoCodecName(codec)) + " does not go in " + std::string(containerTitle(container)) +
           "; choose " + codecs;
}

std::optional<std::string> checkRequest(const Request& r)
{
    if (r.targetBytes == 0 && !r.measureOnly)
        return std::string("the target size must be larger than 0");
    if (r.measureOnly && r.statsFolder.empty())
        return std::string("a film is measured into a folder");
    if (!containerHolds(r.container, r.video))
        return codecRefusal(r.container, r.video);
    if (r.audio == AudioMode::Encode &&
        (r.audioKbps < kEncodeAudioKbpsMin || r.audioKbps > largestAudioKbps(r.container)))
        return "the audio bitrate must be from " + std::to_string(kEncodeAudioKbpsMin) + " to " +
               std::to_string(largestAudioKbps(r.container)) + " kbps for " +
               std::string(audioCodecTitle(r.container)) + " in " + std::string(containerTitle(r.container));
    if (r.height && (*r.height < kEncodeHeightMin || *r.height > kEncodeHeightMax))
        return "the height must be from " + std::to_string(kEncodeHeightMin) + " to " +
               std::to_string(kEncodeHeightMax) + " lines";
    if (r.parts < 1 || r.parts > kMaxParts)
        return "a target has from 1 to " + std::to_string(kMaxParts) + " parts";
    if (r.parts > 1) {
        std::string reason;
        const auto names = partNames(r.output, {r.parts, r.targetBytes, "", r.discParts}, r.partPattern, &reason);
        if (!names)
            return reason;
        // A part under another container's name plays nowhere it is expected to.
        for (const std::string& name : *names)
            if (const auto named = containerForName(name); named && *named != r.container)
                return "the part '" + shown(name) + "' is named for " + std::string(containerTitle(*named)) +
                       ", but holds " + std::string(containerTitle(r.container)) + "; name the parts ." +
                       std::string(containerName(r.container));
    }
    return std::nullopt;
}

std::optional<std::string> checkAudioCopy(Container container, const ProbeInfo& info)
{
    if (info.audio.empty())
        return std::nullopt;
    const AudioInfo& a = info.audio.front();
    if (!containerTakesAudio(container, a.codec))
        return std::string(containerTitle(container)) + " cannot hold " +
               (a.codec.empty() ? std::string("this") : a.codec) + " audio as it is; it takes " +
               std::string(audioCodecsTaken(container)) + ": re-encode the audio or choose another container";
    const std::int64_t late = info.audioDelayMicros();
    if (container == Container::Avi && late > kLateAudioMicros && !losslessAudio(a.codec) &&
        !audioJoin("ffmpeg", "x", a, late, "/tmp"))
        return "the audio starts " + secondsText(late) + " s after the picture, and AVI cannot move copied " + a.codec +
               " audio: re-encode it or choose MKV or MP4";
    return std::nullopt;
}

Job::Job(Request request, Tools tools, std::optional<ProbeInfo> probe)
    : request_(std::move(request)), tools_(std::move(tools)), probe_(std::move(probe))
{}

Job::~Job() = default;  // the workspace takes its temporary files along

const Step* Job::next()
{
    if (!started_) {
        started_ = true;
        start();
    }
    return outcome_ == Outcome::Running && step_ ? &*step_ : nullptr;
}

void Job::run(StepKind kind, std::vector<std::string> arguments, bool progress)
{
    step_ = Step{kind, std::move(arguments), stage(kind), progress};
}

void Job::start()
{
    report_.targetBytes = request_.targetBytes * static_cast<std::uint64_t>(std::max(1, request_.parts));
    report_.video = request_.video;
    if (const auto problem = checkRequest(request_)) {
        end(Outcome::Refused, *problem);
        return;
    }
    // One film for all the media: each part's own file costs its header and
    // index again, and keeps a margin for the container model's error.
    wholeTarget_ = request_.targetBytes;
    if (request_.parts > 1) {
        const auto parts = static_cast<std::uint64_t>(request_.parts);
        margin_ = partMargin(request_.container, request_.targetBytes);
        wholeTarget_ =
            parts * request_.targetBytes - (parts - 1) * containerOverhead(request_.container, 0, 0) - parts * margin_;
        partNames_ = *partNames(request_.output, {request_.parts, request_.targetBytes, "", request_.discParts},
                                request_.partPattern);
    }
    std::vector<std::string> outputs = partNames_.empty() ? std::vector<std::string>{request_.output} : partNames_;
    std::shared_ptr<const Folder> into = request_.outputFolder;
    if (!request_.statsFolder.empty()) {
        // Its names can be foreseen by anyone: only a folder no one else
        // can write into is used, and only through its handle.
        auto opened = Folder::open(request_.statsFolder, false, true);
        if (auto* refusal = std::get_if<std::string>(&opened)) {
            end(Outcome::Refused, "the statistics' folder " + *refusal);
            return;
        }
        stats_ = std::get<std::shared_ptr<const Folder>>(std::move(opened));
        keptStats_ = measureKey(absolutePath(request_.source));
        if (request_.measureOnly) {
            // The measure and the statistics, all renamed into place at the end.
            outputs = {keptStats_ + std::string(kMeasureExtension)};
            for (const std::string& suffix : statsSuffixes(request_.video))
                outputs.push_back(keptStats_ + suffix);
            into = stats_;
        } else if (auto m = keptMeasure(request_, *stats_); m && m->statsKept) {
            kept_ = std::move(m);
        }
    }
    auto opened = Workspace::open(request_.source, outputs, request_.replace || request_.measureOnly, into);
    if (auto* refusal = std::get_if<std::string>(&opened)) {
        end(Outcome::Refused, *refusal);
        return;
    }
    files_ = std::move(std::get<std::unique_ptr<Workspace>>(opened));
    if (probe_) {
        ProbeInfo known = std::move(*probe_);
        probe_.reset();
        plan(std::move(known));
        return;
    }
    run(StepKind::Probe, probeArguments(tools_.ffprobe, request_.source));
}

void Job::finished(const StepEnd& e)
{
    if (outcome_ != Outcome::Running || !step_)
        return;
    const StepKind kind = step_->kind;
    step_.reset();
    switch (kind) {
    case StepKind::Probe:
        afterProbe(e);
        break;
    case StepKind::PrepareAudio:
        afterPrepareAudio(e);
        break;
    case StepKind::CountAudio:
        afterCountAudio(e);
        break;
    case StepKind::FirstPass:
        afterFirstPass(e);
        break;
    case StepKind::SecondPass:
    case StepKind::BestQuality:
        afterFilePass(e);
        break;
    case StepKind::Measure:
        afterMeasure(e);
        break;
    case StepKind::ListPackets:
        afterListPackets(e);
        break;
    case StepKind::Cut:
        afterCut(e);
        break;
    case StepKind::MeasurePass:
        afterMeasurePass(e);
        break;
    }
}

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

void Job::afterProbe(const StepEnd& e)
{
    auto probed = probeResult(request_.source, e);
    if (auto* refusal = std::get_if<std::string>(&probed)) {
        end(Outcome::Refused, *refusal);
        return;
    }
    plan(std::get<ProbeInfo>(std::move(probed)));
}

void Job::plan(ProbeInfo probe)
{
    probe_ = std::move(probe);
    const ProbeInfo& p = *probe_;
    durationMicros_ = p.durationMicros;
    const long double frames = static_cast<long double>(p.durationMicros) / 1e6L * p.video.frameRate.value();
    if (request_.parts > 1 && frames < request_.parts) {
        end(Outcome::Refused,
            named(request_.source) + " is too short to be cut into " + std::to_string(request_.parts) + " parts");
        return;
    }

    recipe_.container = request_.container;
    recipe_.video = request_.video;
    recipe_.videoStream = p.video.index;
    recipe_.source = decodedSize(p.video);
    recipe_.frameRateNum = p.video.frameRate.num;
    recipe_.frameRateDen = p.video.frameRate.den;
    // A height is counted on the picture as it is shown, with square pixels.
    recipe_.output = request_.height ? scaledTo(shownSize(p.video), *request_.height) : evenSize(recipe_.source);
    recipe_.audio = request_.audio;
    recipe_.audioKbps = request_.audioKbps;
    report_.picture = recipe_.output;
    report_.shape = request_.height ? recipe_.output : shownSize(p.video);
    report_.frameRate = p.video.frameRate;
    report_.seconds = p.seconds();
    if (p.audio.empty()) {
        report_.sourceHasAudio = false;
        recipe_.audio = AudioMode::None;
    } else if (recipe_.audio != AudioMode::None) {
        const AudioInfo& a = p.audio.front();
        recipe_.audioStream = a.index;
        recipe_.audioChannels = a.channels;
        recipe_.audioSampleRate = a.sampleRate;
    }
    audio_.mode = recipe_.audio;
    audio_.kbps = recipe_.audioKbps;
    audio_.sampleRate = recipe_.audioSampleRate;
    if (recipe_.audio != AudioMode::Copy) {
        planFirstTry();
        return;
    }
    if (const auto problem = checkAudioCopy(request_.container, p)) {
        end(Outcome::Refused, *problem);
        return;
    }
    countedInput_ = request_.source;
    const AudioInfo& a = p.audio.front();
    const std::int64_t late = p.audioDelayMicros();
    if (request_.container == Container::Avi && late > kLateAudioMicros) {
        if (losslessAudio(a.codec)) {
            // PCM is made again, without loss, with silence before it.
            recipe_.audioLosslessCodec = a.codec;
        } else if (const auto join = audioJoin(tools_.ffmpeg, request_.source, a, late, files_->scratch())) {
            // Silence of the stream's own kind, then the stream, joined as they are.
            preparing_ = {join->silence, join->stream};
            recipe_.audioInput = join->input;
            countedInput_.clear();
            run(StepKind::PrepareAudio, preparing_.front());
            return;
        }
    }
    countAudio();
}

void Job::afterPrepareAudio(const StepEnd& e)
{
    if (e.exitCode != 0) {
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    preparing_.erase(preparing_.begin());
    if (!preparing_.empty()) {
        run(StepKind::PrepareAudio, preparing_.front());
        return;
    }
    countAudio();
}

void Job::countAudio()
{
    // The joined audio is counted as the file will hold it: silence and all.
    if (countedInput_.empty())
        step_ = Step{StepKind::CountAudio,
                     {tools_.ffprobe, "-v", "error", "-hide_banner", "-show_entries", "packet=stream_index,size", "-of",
                      "csv=p=0", recipe_.audioInput},
                     stage(StepKind::CountAudio),
                     false};
    else
        run(StepKind::CountAudio, packetArguments(tools_.ffprobe, countedInput_, recipe_.audioStream));
}

void Job::afterCountAudio(const StepEnd& e)
{
    const int stream = countedInput_.empty() ? 0 : recipe_.audioStream;
    const auto sum = e.exitCode == 0 ? sumPackets(e.output, stream) : std::nullopt;
    if (!sum) {
        end(Outcome::Failed, failedText("ffprobe", e));
        return;
    }
    audio_.copied = *sum;
    planFirstTry();
}

void Job::planFirstTry()
{
    if (request_.measureOnly) {
        measurePass();
        return;
    }
    const Budget b = firstBudget(wholeTarget_, durationMicros_, probe_->video.frameRate, request_.container, audio_,
                                 deliveredShare(recipe_.video));
    if (b.videoBitsPerSecond <= 0) {
        // Only audio that is larger than the target cannot fit; a target a
        // little above it gets the least video the encoder makes, measured.
        if (wholeTarget_ <= b.audioBytes) {
            report_.bytes = b.audioBytes + b.overheadBytes;
            end(Outcome::DoesNotFit, std::string(kStreamsExceedTargetMessage));
            return;
        }
        bitrate_ = kLeastVideoBitsPerSecond;
        firstPass();
        return;
    }
    bitrate_ = b.videoBitsPerSecond;
    // x264 and x265 take a first pass at a constant quality: at their best,
    // it counts what the film needs there before any bitrate is asked for.
    if (kept_)
        firstKind_ = FirstPassKind::Common;
    if (keepsFirstPass(recipe_.video) && !kept_) {
        plannedBitrate_ = bitrate_;
        measuringBest_ = true;
        firstKind_ = FirstPassKind::Best;
        firstPass();
        return;
    }
    // More than the codec can use: one pass at its best quality is the film
    // as good as it gets, and far smaller than the target.
    if (bitsPerPixel(bitrate_, recipe_.output, probe_->video.frameRate) > highestBitsPerPixel(recipe_.video) &&
        tries_.empty()) {
        bestQualityPass();
        return;
    }
    firstPass();
}

void Job::firstPass()
{
    // A film measured with these choices already has its first pass; the
    // cuts' keyframes ask for a new one.
    if (kept_ && recipe_.keyframes.empty() && !report_.keptFirstPass) {
        bool copied = true;
        for (const std::string& suffix : statsSuffixes(request_.video)) {
            ::unlink((files_->passLog() + suffix).c_str());
            copied = copied && copyRegularAt(stats_->fd(), keptStats_ + suffix, files_->passLog() + suffix, nullptr);
        }
        if (copied) {
            report_.keptFirstPass = true;
            if (std::llabs(kept_->durationMicros - durationMicros_) * 100 > durationMicros_) {
                durationMicros_ = kept_->durationMicros;
                report_.seconds = static_cast<double>(durationMicros_) / 1e6;
                const Budget b = firstBudget(wholeTarget_, durationMicros_, probe_->video.frameRate, request_.container,
                                             audio_, deliveredShare(recipe_.video));
                bitrate_ = std::max(b.videoBitsPerSecond, kLeastVideoBitsPerSecond);
            }
            secondPass();
            return;
        }
    }
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    ++report_.passes;
    statsKeyframes_ = recipe_.keyframes;
    // Made again (with keyframes), the first pass is of the same kind as
    // before: the second pass spreads the bytes over the film as it did.
    run(StepKind::FirstPass,
        firstKind_ == FirstPassKind::Bitrate
            ? firstPassArguments(recipe_, paths, bitrate_)
            : qualityFirstPassArguments(recipe_, paths, firstKind_ == FirstPassKind::Best),
        true);
}

void Job::afterFirstPass(const StepEnd& e)
{
    if (e.exitCode != 0) {
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    // The first pass has read the whole film: its length is now known for
    // certain, whatever the file's header said. A length off by more than
    // a hundredth changes the bitrate the target allows.
    const std::int64_t reached = e.reachedMicros;
    if (reached > 0 && std::llabs(reached - durationMicros_) * 100 > durationMicros_) {
        durationMicros_ = reached;
        report_.seconds = static_cast<double>(reached) / 1e6;
        const Budget b = firstBudget(wholeTarget_, durationMicros_, probe_->video.frameRate, request_.container, audio_,
                                     deliveredShare(recipe_.video));
        bitrate_ = std::max(b.videoBitsPerSecond, kLeastVideoBitsPerSecond);
        if (measuringBest_)
            plannedBitrate_ = bitrate_;
    }
    if (measuringBest_) {
        measuringBest_ = false;
        const std::string stats = files_->passLog() + statsSuffixes(recipe_.video).front();
        const FileRead read = readSmallFile(stats, kLargestStatistics);
        const auto video = read.status == ReadStatus::Read ? firstPassBytes(read.bytes) : std::nullopt;
        if (video) {
            const Budget b = firstBudget(wholeTarget_, durationMicros_, probe_->video.frameRate, request_.container,
                                         audio_, deliveredShare(recipe_.video));
            report_.bestQualityBytes = *video + b.audioBytes + b.overheadBytes;
            // The count is some 20 % off either way: a film that may fit at
            // its best is made so, and kept when it does.
            if (static_cast<long double>(*video) * 0.8L <=
                static_cast<long double>(std::max<std::int64_t>(0, b.videoBytes))) {
                bestQualityPass();
                return;
            }
        } else if (bitsPerPixel(bitrate_, recipe_.output, probe_->video.frameRate) >
                   highestBitsPerPixel(recipe_.video)) {
            // Nothing counted: more than the codec can use is still known.
            bestQualityPass();
            return;
        }
    }
    secondPass();
}

FilmMeasure choicesOf(const Request& request)
{
    FilmMeasure m;
    m.source = absolutePath(request.source);
    struct stat st {};
    if (::stat(request.source.c_str(), &st) == 0) {
        m.sourceBytes = static_cast<std::uint64_t>(st.st_size);
        m.sourceModified = static_cast<std::int64_t>(st.st_mtime);
    }
    m.container = request.container;
    m.video = request.video;
    m.audio = request.audio;
    m.audioKbps = request.audio == AudioMode::Encode ? request.audioKbps : 0;
    m.height = request.height.value_or(0);
    return m;
}

std::optional<FilmMeasure> keptMeasure(const Request& request, const Folder& stats)
{
    const FilmMeasure wanted = choicesOf(request);
    auto m = readMeasureAt(stats.fd(), measureKey(wanted.source) + std::string(kMeasureExtension));
    if (auto* measure = std::get_if<FilmMeasure>(&m); measure && measure->sameChoices(wanted))
        return std::move(*measure);
    return std::nullopt;
}

std::optional<FilmMeasure> keptMeasure(const Request& request)
{
    if (request.statsFolder.empty())
        return std::nullopt;
    auto opened = Folder::open(request.statsFolder, false, true);
    const auto* stats = std::get_if<std::shared_ptr<const Folder>>(&opened);
    return stats ? keptMeasure(request, **stats) : std::nullopt;
}

void Job::measurePass()
{
    std::string reason;
    const auto part = files_->newPart(&reason);
    if (!part) {
        end(Outcome::Failed, "cannot write in the statistics' folder: " + reason);
        return;
    }
    part_ = *part;
    ++report_.passes;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    run(StepKind::MeasurePass, measureArguments(recipe_, paths, part_), true);
}

void Job::afterMeasurePass(const StepEnd& e)
{
    const auto size = e.exitCode == 0 ? files_->sizeOf(part_) : std::nullopt;
    if (!size) {
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    files_->discard(part_);
    // The muxer's clock stops a few frames short of the end (at the last
    // frame's decoding time): only a header that is plainly wrong, one way
    // or the other, gives way to it.
    const std::int64_t reached = e.reachedMicros;
    if (reached > 0 &&
        (reached > durationMicros_ + durationMicros_ / 100 || reached < durationMicros_ - durationMicros_ / 20))
        durationMicros_ = reached;
    FilmMeasure m = choicesOf(request_);
    m.durationMicros = durationMicros_;
    m.frameRate = probe_->video.frameRate;
    m.picture = recipe_.output;
    m.shape = report_.shape;
    m.videoBytes = *size;
    m.copiedAudio = audio_.copied.bytes;
    m.copiedAudioPackets = audio_.copied.packets;
    m.sampleRate = recipe_.audioSampleRate;
    m.hasAudio = report_.sourceHasAudio;
    m.statsKept = keepsFirstPass(request_.video);
    // The measure and the statistics go into place together, or none.
    std::vector<std::string> files;
    std::string reason;
    const auto written = files_->newPart(&reason);
    if (written) {
        std::ofstream out(*written, std::ios::binary | std::ios::trunc);
        out << measureText(m);
        out.close();
        if (out)
            files.push_back(*written);
    }
    for (const std::string& suffix : statsSuffixes(request_.video)) {
        const auto copy = files_->newPart(&reason);
        std::error_code ec;
        if (copy)
            std::filesystem::copy_file(files_->passLog() + suffix, *copy,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        if (!copy || ec)
            break;
        files.push_back(*copy);
    }
    if (files.size() != 1 + statsSuffixes(request_.video).size() || !files_->commitAll(files, &reason)) {
        end(Outcome::Failed,
            "the measure could not be kept in " + named(request_.statsFolder) + (reason.empty() ? "" : ": " + reason));
        return;
    }
    report_.seconds = static_cast<double>(durationMicros_) / 1e6;
    report_.measure = std::move(m);
    report_.fits = true;
    end(Outcome::Fits);
}

void Job::bestQualityPass()
{
    std::string reason;
    const auto part = files_->newPart(&reason);
    if (!part) {
        end(Outcome::Failed, "cannot write in the output's folder: " + reason);
        return;
    }
    part_ = *part;
    // Should the film need more than the target after all, the two passes follow at this rate.
    if (bitrate_ > 0)
        plannedBitrate_ = bitrate_;
    bitrate_ = 0;
    ++report_.passes;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    run(StepKind::BestQuality, bestQualityArguments(recipe_, paths, part_), true);
}

void Job::secondPass()
{
    std::string reason;
    const auto part = files_->newPart(&reason);
    if (!part) {
        if (!best_.empty() || cuttable_) {
            stopped_ = true;
            failure_ = "cannot write in the output's folder: " + reason;
            report_.note = "a further try could not be written (" + reason + "); the best try so far was kept";
            finish();
        } else {
            end(Outcome::Failed, "cannot write in the output's folder: " + reason);
        }
        return;
    }
    part_ = *part;
    ++report_.passes;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    run(StepKind::SecondPass, secondPassArguments(recipe_, paths, bitrate_, part_), true);
}

void Job::nextTry()
{
    if (bitrate_ == 0) {
        bestQualityPass();
        return;
    }
    // A second pass needs a first pass that saw the same keyframes.
    const bool stats = (statsKeyframes_ && *statsKeyframes_ == recipe_.keyframes) ||
                       (report_.keptFirstPass && recipe_.keyframes.empty());
    if (stats)
        secondPass();
    else
        firstPass();
}

void Job::afterFilePass(const StepEnd& e)
{
    // ffmpeg 5.1 ends with status 0 when the disk fills while it writes
    // the file's end: what it says counts, or a cut file could pass as a fit.
    StepEnd end = e;
    for (const char* words :
         {"Error writing trailer", "Error closing file", "No space left on device", "av_interleaved_write_frame()"})
        if (end.exitCode == 0 && e.errors.find(words) != std::string::npos)
            end.exitCode = 1;
    afterFileWritten(end);
}

void Job::stopTrying(const std::string& why, const StepEnd& e)
{
    // A try that fits stays the film when a later one fails (a full disk, a
    // crash); nothing more is tried.
    stopped_ = true;
    failure_ = failedText("ffmpeg", e);
    const std::string line = lastLines(e.errors, 1);
    report_.note = why + (line.empty() ? std::string() : " (" + line + ")") + "; the best try so far was kept";
    finish();
}

void Job::afterFileWritten(const StepEnd& e)
{
    if (e.exitCode == 0) {
        run(StepKind::Measure, packetArguments(tools_.ffprobe, part_));
        return;
    }
    files_->discard(part_);
    part_.clear();
    // ffmpeg's own rate control can see from the first pass that a
    // bitrate is out of its reach, and refuses it with these words (MPEG-4
    // ASP may crash right after saying so).
    if (bitrate_ > 0 && (e.errors.find("bitrate is too low") != std::string::npos ||
                         e.errors.find("bitrate too low") != std::string::npos)) {
        tooLow();
        return;
    }
    // Kept statistics that were cut short or overwritten fail the first
    // second pass: they are set aside, and the film gets a first pass of its own.
    if (report_.keptFirstPass && tries_.empty() && best_.empty() && smallestOver_ == 0) {
        const std::string why = lastLines(e.errors, 1);
        kept_.reset();
        report_.keptFirstPass = false;
        report_.note = "the kept first pass could not be used" + (why.empty() ? std::string() : " (" + why + ")") +
                       "; the film had a first pass of its own";
        firstPass();
        return;
    }
    if (!best_.empty() || cuttable_) {
        stopTrying(keyframeRounds_ > 0 && tries_.empty() ? "making the film again with keyframes for the cuts failed"
                                                         : "a correction failed",
                   e);
        return;
    }
    end(Outcome::Failed, failedText("ffmpeg", e));
}

void Job::afterMeasure(const StepEnd& e)
{
    const auto video = e.exitCode == 0 ? sumPackets(e.output, 0) : std::nullopt;
    const auto audio = e.exitCode == 0 ? sumPackets(e.output, 1) : std::nullopt;
    const auto bytes = files_->sizeOf(part_);
    if (!video || !audio || !bytes || video->bytes == 0) {
        files_->discard(part_);
        part_.clear();
        const std::string failure =
            e.exitCode == 0 ? "the encoded file could not be measured" : failedText("ffprobe", e);
        if (!best_.empty() || cuttable_) {
            stopped_ = true;
            failure_ = failure;
            report_.note = "a further try could not be measured; the best try so far was kept";
            finish();
            return;
        }
        end(Outcome::Failed, failure);
        return;
    }
    const bool bestQuality = bitrate_ == 0;
    tries_.push_back({bitrate_, *bytes, video->bytes});
    report_.tries.push_back(*bytes);
    report_.tryBitrates.push_back(bitrate_);
    const std::uint64_t target = wholeTarget_;
    if (bestQuality) {
        report_.bestQualityBytes = *bytes;
        report_.bestQualityMade = true;
    }
    if (*bytes <= target) {
        if (best_.empty() || *bytes > bestBytes_) {
            if (!best_.empty())
                files_->discard(best_);
            best_ = part_;
            bestBytes_ = *bytes;
            bestVideo_ = video->bytes;
            bestBitrate_ = bestQuality ? static_cast<std::int64_t>(std::llround(static_cast<long double>(video->bytes) *
                                                                                8e6L / durationMicros_))
                                       : bitrate_;
            bestAudio_ = audio->bytes;
            bestIsBestQuality_ = bestQuality;
        } else {
            files_->discard(part_);
        }
    } else {
        files_->discard(part_);
        if (smallestOver_ == 0 || *bytes < smallestOver_)
            smallestOver_ = *bytes;
    }
    part_.clear();
    if (bestQuality) {
        // At its best the film fits: nothing better can be made. Too large:
        // the two passes at the target's bitrate follow.
        if (*bytes <= target) {
            finish();
            return;
        }
        bitrate_ = plannedBitrate_;
        tries_.clear();
        triedBestQuality_ = true;
        nextTry();
        return;
    }
    // An encoder that has reached its coarsest or finest picture barely
    // moves when asked: more tries would only cost time.
    const std::size_t n = tries_.size();
    const bool stuck = n > 1 && !correctionMoved(tries_[n - 2].bitrate, tries_[n - 1].bitrate, tries_[n - 2].videoBytes,
                                                 tries_[n - 1].videoBytes);
    const bool saturated = *bytes <= target && outOfPicture(*bytes, target);
    // With keyframes made for the cuts, a try that fits nearly is cut as it
    // is: where the parts end decides, not how near the whole comes. (VP9
    // and AV1 may spend far less once told where keyframes go.)
    const bool forCuts = keyframeRounds_ > 0 && *bytes <= target && static_cast<long double>(*bytes) >= 0.95L * target;
    if (closeEnough(*bytes, target) || correctionsLeft_ <= 0 || stuck || saturated || forCuts) {
        finish();
        return;
    }
    const std::int64_t corrected = nextBitrate(tries_, target);
    if (corrected <= 0) {
        finish();
        return;
    }
    ++report_.corrections;
    --correctionsLeft_;
    bitrate_ = corrected;
    secondPass();
}

void Job::tooLow()
{
    // A first pass at the common quality leaves the second pass less
    // room below it than one of its own at the bitrate wanted.
    if (kept_ && best_.empty() && smallestOver_ == 0) {
        kept_.reset();
        report_.keptFirstPass = false;
        firstKind_ = FirstPassKind::Bitrate;
        firstPass();
        return;
    }
    if (!best_.empty() || smallestOver_ != 0 || cuttable_) {
        finish();
        return;
    }
    report_.videoBitsPerSecond = bitrate_;
    end(Outcome::DoesNotFit, std::string(videoCodecTitle(recipe_.video)) + " cannot go as low as " +
                                 std::to_string(bitrate_ / 1000) + " kbps; ffmpeg refused the bitrate");
}

void Job::reportBest()
{
    report_.videoBitsPerSecond = bestBitrate_;
    report_.bitsPerPixel = bitsPerPixel(bestBitrate_, recipe_.output, probe_->video.frameRate);
    report_.suggestedHeight = suggestedHeight(bestBitrate_, report_.shape, probe_->video.frameRate, recipe_.video);
    report_.bytes = bestBytes_;
    report_.audioBytes = bestAudio_;
    report_.bestQuality = bestIsBestQuality_;
}

void Job::finish()
{
    if (best_.empty()) {
        if (cuttable_) {
            cutKept();
            return;
        }
        if (stopped_) {
            end(Outcome::Failed, failure_);
            return;
        }
        report_.videoBitsPerSecond = bitrate_;
        report_.bitsPerPixel = bitsPerPixel(bitrate_, recipe_.output, probe_->video.frameRate);
        report_.suggestedHeight = suggestedHeight(bitrate_, report_.shape, probe_->video.frameRate, recipe_.video);
        report_.bytes = smallestOver_;
        end(Outcome::DoesNotFit, keyframeRounds_ > 0 ? "no try with keyframes where the parts end fitted the media"
                                                     : "no try fitted the target");
        return;
    }
    reportBest();
    if (request_.parts > 1) {
        planParts();
        return;
    }
    commit();
}

void Job::commit()
{
    std::string reason;
    if (!files_->commit(best_, &reason)) {
        end(Outcome::Refused, "cannot write " + named(request_.output) + ": " + reason);
        return;
    }
    best_.clear();
    report_.fits = true;
    end(Outcome::Fits);
}

// ---- several media ------------------------------------------------------------

namespace {

// How full a cut leaves its media: the emptiest of the parts but the last.
double fullness(const std::vector<PartPlan>& parts, std::uint64_t partBytes)
{
    double least = 1;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k)
        least = std::min(least, static_cast<double>(parts[k].bytes) / static_cast<double>(partBytes));
    return least;
}

}  // namespace

std::uint64_t Job::cutMargin() const
{
    // What the encoded film's container holds beyond the model (x265's
    // settings in the header, some 2.5 KB) comes again in every part.
    std::uint64_t packetBytes = 0, video = 0, audio = 0;
    for (const Packet& p : packets_) {
        packetBytes += p.bytes;
        (p.stream == 0 ? video : audio) += 1;
    }
    const std::uint64_t modelled = packetBytes + containerOverhead(request_.container, video, audio);
    return margin_ + (bestBytes_ > modelled ? bestBytes_ - modelled : 0);
}

void Job::planParts()
{
    run(StepKind::ListPackets, packetListArguments(tools_.ffprobe, best_));
}

void Job::afterListPackets(const StepEnd& e)
{
    auto packets = e.exitCode == 0 ? parsePacketList(e.output) : std::nullopt;
    if (!packets) {
        end(Outcome::Failed,
            e.exitCode == 0 ? "the encoded film's packets could not be read" : failedText("ffprobe", e));
        return;
    }
    packets_ = std::move(*packets);
    cutParts();
}

void Job::cutParts()
{
    const CutPlan plan = planCuts(packets_, request_.parts, request_.targetBytes, request_.container, cutMargin());
    const bool roundsLeft = keyframeRounds_ < kMaxKeyframeRounds && !stopped_;
    if (!plan.parts.empty()) {
        // The fullest cut so far is kept while keyframes are made for a
        // fuller one: where they land, the encoder decides.
        const double fill = fullness(plan.parts, request_.targetBytes);
        if (!cuttable_ || fill > cuttable_->fill) {
            if (cuttable_)
                files_->discard(cuttable_->file);
            cuttable_ =
                Cuttable{best_, bestBytes_, bestVideo_, bestBitrate_, bestAudio_, bestIsBestQuality_, packets_, fill};
        } else {
            files_->discard(best_);
        }
        best_.clear();
        // Fuller media are worth one more round, no more.
        if (cuttable_->fill >= kPartLowestShare || !roundsLeft || plan.keyframesWanted.empty() || filling_) {
            cutKept();
            return;
        }
        filling_ = true;
        makeKeyframes(plan.keyframesWanted, 1);
        return;
    }
    // No cut of this try fits: the one kept meanwhile is the film.
    if (cuttable_) {
        files_->discard(best_);
        best_.clear();
        cutKept();
        return;
    }
    if (stopped_) {
        end(Outcome::Failed, failure_);
        return;
    }
    if (!plan.problem.empty()) {
        report_.uncut = true;
        end(Outcome::DoesNotFit, plan.problem);
        return;
    }
    // Keyframes where the parts must end, the video lowered only as far as
    // the last part needs; then, the keyframes there are with less video.
    if (roundsLeft && !plan.keyframesWanted.empty()) {
        makeKeyframes(plan.keyframesWanted, plan.videoShare);
        return;
    }
    if (plan.shareAsIs > 0 && correctionsLeft_ > 0) {
        ++report_.corrections;
        --correctionsLeft_;
        lowerVideo(plan.shareAsIs);
        files_->discard(best_);
        best_.clear();
        nextTry();
        return;
    }
    report_.uncut = true;
    end(Outcome::DoesNotFit,
        plan.shareAsIs > 0
            ? "the last part does not fit its medium, and no correction is left to lower the video"
            : "the last part does not fit its medium, and no keyframe can be made any more where the parts must end");
}

void Job::lowerVideo(double share)
{
    // The whole film aims that much lower: its video at `share`, the rest as it is.
    const auto less = static_cast<std::uint64_t>(std::llround((1 - share) * static_cast<long double>(bestVideo_)));
    wholeTarget_ = std::min(wholeTarget_, bestBytes_ > less ? bestBytes_ - less : 0);
    const std::int64_t scaled =
        std::max(kLeastVideoBitsPerSecond,
                 static_cast<std::int64_t>(std::llround(static_cast<long double>(bestBitrate_) * share)));
    const std::int64_t next = bestIsBestQuality_ || tries_.empty() ? 0 : nextBitrate(tries_, wholeTarget_);
    bitrate_ = next > 0 ? std::min(next, scaled) : scaled;
}

void Job::makeKeyframes(const std::vector<double>& times, double videoShare)
{
    ++keyframeRounds_;
    // Keyframes at the cuts and nowhere else: one made before that no cut
    // uses only costs bytes (a VP9 keyframe as much as eight pictures).
    recipe_.keyframes = times;
    std::sort(recipe_.keyframes.begin(), recipe_.keyframes.end());
    // The film made again at its bitrate (at its best quality, if that is
    // what it was), or lower where the last part needs it.
    if (videoShare < 1)
        lowerVideo(videoShare);
    else
        bitrate_ = bestIsBestQuality_ ? 0 : bestBitrate_;
    if (!best_.empty())
        files_->discard(best_);
    best_.clear();
    bestBytes_ = 0;
    // The tries before tell nothing of how the encoder answers with them.
    tries_.clear();
    nextTry();
}

void Job::cutKept()
{
    Cuttable& k = *cuttable_;
    best_ = std::move(k.file);
    bestBytes_ = k.bytes;
    bestVideo_ = k.video;
    bestBitrate_ = k.bitrate;
    bestAudio_ = k.audio;
    bestIsBestQuality_ = k.bestQuality;
    packets_ = std::move(k.packets);
    cuttable_.reset();
    reportBest();
    cuts_ = planCuts(packets_, request_.parts, request_.targetBytes, request_.container, cutMargin()).parts;
    cut();
}

void Job::cut()
{
    if (cuts_.empty()) {
        report_.uncut = true;
        end(Outcome::DoesNotFit, "no cut puts the film on its media");
        return;
    }
    // One medium holds the film: it is the one part, as it is.
    if (cuts_.size() == 1) {
        if (bestBytes_ > request_.targetBytes) {
            report_.uncut = true;
            end(Outcome::DoesNotFit, "the film came out over its medium");
            return;
        }
        std::string reason;
        if (!files_->commitAll({best_}, &reason)) {
            end(Outcome::Refused, "cannot write the parts: " + reason);
            return;
        }
        best_.clear();
        report_.parts = {{partNames_[0], bestBytes_, request_.targetBytes, 0, cuts_[0].end, cuts_[0].frames}};
        report_.fits = true;
        end(Outcome::Fits);
        return;
    }
    run(StepKind::Cut, cutArguments(tools_.ffmpeg, best_, cuts_, request_.container, files_->cutPattern()));
}

void Job::afterCut(const StepEnd& e)
{
    // As a pass: a full disk may end ffmpeg with status 0.
    int exitCode = e.exitCode;
    for (const char* words : {"Error writing trailer", "No space left on device", "av_interleaved_write_frame()",
                              "Failure occurred when ending segment"})
        if (exitCode == 0 && e.errors.find(words) != std::string::npos)
            exitCode = 1;
    if (exitCode != 0) {
        StepEnd failed = e;
        failed.exitCode = exitCode;
        end(Outcome::Failed, failedText("ffmpeg", failed));
        return;
    }
    report_.parts.clear();
    std::uint64_t over = 0, total = 0;
    std::vector<std::string> files;
    for (std::size_t k = 0; k < cuts_.size(); ++k) {
        files.push_back(files_->cutFile(static_cast<int>(k)));
        const auto bytes = files_->sizeOf(files.back());
        if (!bytes) {
            end(Outcome::Failed, "the cut made no part " + std::to_string(k + 1));
            return;
        }
        if (*bytes > request_.targetBytes)
            over = std::max(over, *bytes - request_.targetBytes);
        total += *bytes;
        report_.parts.push_back(
            {partNames_[k], *bytes, request_.targetBytes, cuts_[k].start, cuts_[k].end, cuts_[k].frames});
    }
    if (over > 0) {
        // The container model missed: cut again with more room, the film as it is.
        report_.parts.clear();
        if (++cutRounds_ > 3) {
            report_.uncut = true;
            end(Outcome::DoesNotFit, "a part came out over its medium, however the film was cut");
            return;
        }
        margin_ += over + std::max<std::uint64_t>(256, request_.targetBytes / 500);
        cutParts();
        return;
    }
    report_.bytes = total;
    // Each medium but the last that is left emptier than the rule is named.
    std::string which, shares;
    int emptier = 0;
    for (std::size_t k = 0; k + 1 < report_.parts.size(); ++k) {
        const PartReport& p = report_.parts[k];
        if (static_cast<long double>(p.bytes) >= static_cast<long double>(p.mediumBytes) * kPartLowestShare)
            continue;
        which += (emptier ? ", " : "") + std::to_string(k + 1);
        shares +=
            (emptier ? ", " : "") + decimalText(static_cast<std::uint64_t>(p.bytes * 10000 / p.mediumBytes), 2) + " %";
        ++emptier;
    }
    if (emptier > 0) {
        const std::string fills = emptier == 1
                                      ? "part " + which + " fills " + shares +
                                            " of its medium: it ends at the last keyframe before the medium is full"
                                      : "parts " + which + " fill " + shares +
                                            " of their media: each ends at the last keyframe before its medium is full";
        report_.note = report_.note.empty() ? fills : report_.note + "; " + fills;
    }
    std::string reason;
    if (!files_->commitAll(files, &reason)) {
        end(Outcome::Refused, "cannot write the parts: " + reason);
        return;
    }
    files_->discard(best_);
    best_.clear();
    report_.fits = true;
    end(Outcome::Fits);
}

void Job::cancel()
{
    if (outcome_ == Outcome::Running)
        end(Outcome::Cancelled, "stopped");
}

void Job::end(Outcome outcome, std::string message)
{
    outcome_ = outcome;
    message_ = std::move(message);
    // A note tells what the film that was written is made of: without one, none.
    if (outcome != Outcome::Fits)
        report_.note.clear();
    step_.reset();
    if (files_)
        files_->removeAll();
}

ProgressState Job::state(const std::optional<Progress>& running) const
{
    ProgressState s;
    s.outcome = outcome_;
    s.stage = step_ ? step_->stage : std::string();
    s.passReports = running.has_value();
    s.pass = running.value_or(Progress{});
    // A pass counts from when it starts; a step before it, as the pass to come.
    s.passNumber = running ? passNumber() : passNumber() + (step_ && step_->progress ? 0 : 1);
    s.passes = passesExpected();
    if (s.passes > 0) {
        const double done = std::max(0, s.passNumber - 1) +
                            (running && s.passNumber > 0 && !running->pastLengthSeconds ? running->fraction : 0);
        s.fraction = std::clamp(done / s.passes, 0.0, 1.0);
        // The passes to come take as long as this one at its speed.
        if (running && running->secondsLeft && running->speed > 0 && durationMicros_ > 0) {
            const double each = static_cast<double>(durationMicros_) / 1e6 / running->speed;
            s.secondsLeft = *running->secondsLeft + std::max(0, s.passes - s.passNumber) * each;
        }
    }
    if (outcome_ == Outcome::Fits)
        s.fraction = 1;
    return s;
}

int Job::passesExpected() const
{
    // One pass at the best quality is all, should the film fit that way.
    if (report_.passes == 1 && step_ && step_->kind == StepKind::BestQuality)
        return 1;
    return std::max(report_.passes, triedBestQuality_ ? 3 : 2);
}

std::string Job::stage(StepKind kind) const
{
    switch (kind) {
    case StepKind::Probe:
        return "Reading the source";
    case StepKind::PrepareAudio:
        return "Preparing the audio";
    case StepKind::CountAudio:
        return "Measuring the audio";
    case StepKind::Measure:
        return "Measuring";
    case StepKind::ListPackets:
        return "Finding where to cut";
    case StepKind::Cut:
        return "Cutting into " + std::to_string(request_.parts) + " parts";
    case StepKind::BestQuality:
        return "One pass at the best quality";
    case StepKind::FirstPass:
        return "Pass 1 of 2";
    case StepKind::MeasurePass:
        return "Measuring the film";
    case StepKind::SecondPass:
        break;
    }
    if (report_.corrections == 0)
        return "Pass 2 of 2";
    return "Pass 2, correction " + std::to_string(report_.corrections);
}

namespace {}  // namespace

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
    case Outcome::Running:
        break;
    }
    return {};
}

std::string bitsPerPixelText(const Report& r, std::string_view separator)
{
    std::string text = "Bits per pixel: " + thousandths(r.bitsPerPixel, separator);
    const double low = lowBitsPerPixel(r.video);
    if (r.bitsPerPixel >= low)
        return text;
    text += ", low for " + std::string(videoCodecTitle(r.video)) + " (below " + thousandths(low, separator) + ")";
    if (r.suggestedHeight) {
        const PictureSize smaller = scaledTo(r.shape, *r.suggestedHeight);
        const double reached = bitsPerPixel(r.videoBitsPerSecond, smaller, r.frameRate);
        text += "; " + std::to_string(*r.suggestedHeight) + " lines reach " + thousandths(reached, separator);
    }
    return text;
}

}  // namespace vennaro::encode

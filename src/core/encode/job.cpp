// One film: probed, its audio made ready, a first pass, tries at a bitrate
// corrected until the file fits its target, the best kept.
#include "core/encode/job.h"
#include "core/encode/jobtext.h"

#include <algorithm>
#include <thread>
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

using namespace jobtext;

namespace {

// The audio track that is made and counted as the film's one: the plan's first.
const AudioInfo* keptAudio(const ProbeInfo& p, const TrackPlan& plan)
{
    if (!plan.audio.empty())
        for (const AudioInfo& a : p.audio)
            if (a.index == plan.audio.front().source)
                return &a;
    return nullptr;
}

}  // namespace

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
    if (outcome_ != Outcome::Running)
        return nullptr;
    if (!step_ && (phase_ == ChunkPhase::Measuring || phase_ == ChunkPhase::Encoding))
        return nextChunkStep();
    return step_ ? &*step_ : nullptr;
}

void Job::run(StepKind kind, std::vector<std::string> arguments, bool progress)
{
    step_ = Step{kind, std::move(arguments), stage(kind), progress};
}

void Job::setRoom()
{
    // One film for all the media: each part's own file costs its header and
    // index again, and keeps a margin for the container model's error.
    wholeTarget_ = medium_;
    if (request_.parts > 1) {
        const auto parts = static_cast<std::uint64_t>(request_.parts);
        margin_ = partMargin(request_.choices.container, medium_);
        const std::uint64_t less = (parts - 1) * containerOverhead(request_.choices.container, 0, 0) + parts * margin_;
        wholeTarget_ = parts * medium_ > less ? parts * medium_ - less : 0;
    }
}

void Job::start()
{
    report_.targetBytes = request_.targetBytes * static_cast<std::uint64_t>(std::max(1, request_.parts));
    report_.video = request_.choices.video;
    if (const auto problem = checkRequest(request_)) {
        end(Outcome::Refused, *problem);
        return;
    }
    medium_ = request_.targetBytes;
    jobs_ = request_.jobs > 0 ? request_.jobs
                              : defaultJobs(request_.choices.video, static_cast<int>(std::thread::hardware_concurrency()));
    setRoom();
    if (request_.parts > 1)
        partNames_ = *partNames(request_.output, {request_.parts, request_.targetBytes, "", request_.discParts},
                                request_.partPattern, request_.choices.container);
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
            for (const std::string& suffix : statsSuffixes(request_.choices.video))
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
        prepare(std::move(known));
        return;
    }
    run(StepKind::Probe, probeArguments(tools_.ffprobe, request_.source));
}

void Job::finished(const StepEnd& e)
{
    if (e.kind == StepKind::ChunkMeasure || e.kind == StepKind::ChunkPass) {
        afterChunkStep(e);
        return;
    }
    if (outcome_ != Outcome::Running || !step_)
        return;
    const StepKind kind = step_->kind;
    step_.reset();
    switch (kind) {
    case StepKind::Probe:
        afterProbe(e);
        break;
    case StepKind::SamplePicture:
        afterSamplePicture(e);
        break;
    case StepKind::PrepareAudio:
        afterPrepareAudio(e);
        break;
    case StepKind::CountAudio:
        if (passEnd_)
            afterReadEnds(e);
        else
            afterCountAudio(e);
        break;
    case StepKind::FirstPass:
        afterFirstPass(e);
        break;
    case StepKind::SecondPass:
    case StepKind::BestQuality:
        afterFilePass(e);
        break;
    case StepKind::SizeTry:
        afterSizeTry(e);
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
    case StepKind::Beside:
        if (converting_ < converted_.size())
            afterConvertBeside(e);
        else
            afterBeside(e);
        break;
    case StepKind::PartChapters:
        afterPartChapters(e);
        break;
    case StepKind::Scenes:
        afterScenes(e);
        break;
    case StepKind::Join:
        afterFilePass(e);
        break;
    case StepKind::ChunkStreams:
        afterChunkStreams(e);
        break;
    case StepKind::CountStreams:
        afterCountStreams(e);
        break;
    case StepKind::FixedTrial:
        afterFixedTrial(e);
        break;
    case StepKind::ChunkMeasure:
    case StepKind::ChunkPass:
        break;
    }
}

void Job::afterProbe(const StepEnd& e)
{
    auto probed = probeResult(request_.source, e);
    if (auto* refusal = std::get_if<std::string>(&probed)) {
        end(Outcome::Refused, *refusal);
        return;
    }
    prepare(std::get<ProbeInfo>(std::move(probed)));
}

void Job::prepare(ProbeInfo probe)
{
    probe_ = std::move(probe);
    const ProbeInfo& p = *probe_;
    durationMicros_ = p.durationMicros;
    if (!planStreams())
        return;
    const Choices& c = request_.choices;
    // Bars and fields are looked for over the whole film before the first
    // pass, unless the caller looked already.
    if (needsSamples(c.crop, c.deinterlace)) {
        if (request_.pictureSamples) {
            samples_ = request_.pictureSamples;
            setUpRecipe();
            return;
        }
        sampling_ = pictureSampleRuns(tools_.ffmpeg, request_.source, p.video.index, p.durationMicros);
        samplePicture();
        return;
    }
    setUpRecipe();
}

bool Job::planStreams()
{
    // Everything the probe alone can refuse is refused here, before the
    // picture is looked at or anything else runs.
    const ProbeInfo& p = *probe_;
    const Choices& c = request_.choices;
    const long double frames = static_cast<long double>(p.durationMicros) / 1e6L * p.video.frameRate.value();
    if (request_.parts > 1 && frames < request_.parts) {
        end(Outcome::Refused,
            named(request_.source) + " is too short to be cut into " + std::to_string(request_.parts) + " parts");
        return false;
    }
    // The user's crop, and the picture the codec is given, need no look:
    // what a look may find is never larger.
    const auto unlooked = treatPicture(p.video, c.crop, DeinterlaceMode::Off, PictureSamples(), c.height);
    if (auto* refusal = std::get_if<std::string>(&unlooked)) {
        end(Outcome::Refused, "--crop: " + *refusal);
        return false;
    }
    if (const auto problem = pictureRefusal(c.video, std::get<PictureTreatment>(unlooked).output(c.height))) {
        end(Outcome::Refused, *problem);
        return false;
    }
    // The stages for other machines work on chunks alone.
    if (request_.chunkCommands || request_.onlyChunk) {
        if (!chunkable(c.video)) {
            end(Outcome::Refused, std::string(videoCodecName(c.video)) + " is not made in chunks");
            return false;
        }
        if (!chunksWanted()) {
            end(Outcome::Refused, "the film cannot be made in chunks with a kept measure (--stats)");
            return false;
        }
    }
    // The tracks kept beside the video, and what is left out.
    auto planned = planTracks(p, trackRequestOf(c, request_.output));
    if (auto* refusal = std::get_if<std::string>(&planned)) {
        end(Outcome::Refused, *refusal);
        return false;
    }
    if (c.audio == AudioMode::Copy)
        if (const auto problem = checkAudioCopy(c.container, p, c.audioTracks)) {
            end(Outcome::Refused, *problem);
            return false;
        }
    tracks_ = std::get<TrackPlan>(std::move(planned));
    const TrackPlan& plan = *tracks_;
    report_.tracks = plan.summary();
    report_.leftOut = plan.leftOutTexts();
    // A language asked for that no track has is named with them.
    report_.leftOut.insert(report_.leftOut.end(), plan.unmatched.begin(), plan.unmatched.end());
    report_.sourceHasAudio = !p.audio.empty();
    recipe_.container = c.container;
    recipe_.video = c.video;
    recipe_.audio = c.audio;
    recipe_.audioKbps = c.audioKbps;
    const AudioInfo* kept = keptAudio(p, plan);
    if (!kept) {
        recipe_.audio = AudioMode::None;
    } else {
        recipe_.audioStream = kept->index;
        recipe_.audioChannels = kept->channels;
        recipe_.audioSampleRate = kept->sampleRate;
    }
    audio_.mode = recipe_.audio;
    audio_.kbps = recipe_.audioKbps;
    audio_.sampleRate = recipe_.audioSampleRate;
    if (std::any_of(plan.subtitles.begin(), plan.subtitles.end(),
                    [](const KeptSubtitle& k) { return k.way == SubtitleWay::Beside; }) &&
        !reserveBeside())
        return false;
    // A target the kept streams fill by the probe's length alone does not
    // wait for the look (subtitles beside the film only take more).
    if (const auto least = leastStreams(); least && !request_.measureOnly && !request_.chunkCommands &&
                                           !request_.onlyChunk && wholeTarget_ <= least->audioBytes) {
        report_.bytes = least->audioBytes + least->overheadBytes;
        end(Outcome::DoesNotFit, std::string(kStreamsExceedTargetMessage));
        return false;
    }
    return true;
}

std::optional<Budget> Job::leastStreams() const
{
    // The count the first try makes, where nothing needs measuring first.
    const TrackPlan& plan = *tracks_;
    const Container c = request_.choices.container;
    const Rational rate = probe_->video.frameRate;
    const bool inFile = std::any_of(plan.subtitles.begin(), plan.subtitles.end(),
                                    [](const KeptSubtitle& k) { return k.way != SubtitleWay::Beside; });
    if (c != Container::Avi &&
        (plan.audio.size() > 1 || inFile || !plan.chapters.empty() || !plan.attachments.empty())) {
        if (needsPacketSums(plan))
            return std::nullopt;
        const auto cost = trackCost(plan, PacketSums(), durationMicros_);
        if (!std::holds_alternative<TrackCost>(cost))
            return std::nullopt;
        const TrackCost& t = std::get<TrackCost>(cost);
        return firstBudget(wholeTarget_, durationMicros_, rate, c, KeptStreams{t.bytes(), t.audioFrames, t.more},
                           deliveredShare(recipe_.video));
    }
    if (recipe_.audio == AudioMode::Copy)
        return std::nullopt;
    return firstBudget(wholeTarget_, durationMicros_, rate, c, audio_, deliveredShare(recipe_.video));
}

void Job::samplePicture()
{
    if (sampling_.empty()) {
        samples_ = sampled_;
        setUpRecipe();
        return;
    }
    std::vector<std::string> arguments = std::move(sampling_.front());
    sampling_.erase(sampling_.begin());
    run(StepKind::SamplePicture, std::move(arguments));
}

void Job::afterSamplePicture(const StepEnd& e)
{
    // A sample that could not be read is one fewer: its exit status does not matter.
    sampled_.add(e.errors);
    samplePicture();
}

void Job::setUpRecipe()
{
    const ProbeInfo& p = *probe_;
    const Choices& c = request_.choices;
    auto treated = treatPicture(p.video, c.crop, c.deinterlace, samples_.value_or(PictureSamples()), c.height);
    if (auto* refusal = std::get_if<std::string>(&treated)) {
        end(Outcome::Refused, "--crop: " + *refusal);
        return;
    }
    // Bars found that would leave the codec too small a picture are kept.
    if (pictureRefusal(c.video, std::get<PictureTreatment>(treated).output(c.height)))
        treated = treatPicture(p.video, {CropOption::Mode::None, {}}, c.deinterlace,
                               samples_.value_or(PictureSamples()), c.height);
    const PictureTreatment& picture = std::get<PictureTreatment>(treated);
    recipe_.pictureFilter = picture.filter;
    report_.pictureLine = picture.line;

    recipe_.videoStream = p.video.index;
    recipe_.source = picture.source;
    recipe_.frameRateNum = p.video.frameRate.num;
    recipe_.frameRateDen = p.video.frameRate.den;
    recipe_.output = picture.output(c.height);
    report_.picture = recipe_.output;
    report_.shape = c.height ? recipe_.output : picture.shown;
    report_.frameRate = p.video.frameRate;
    report_.seconds = p.seconds();
    const TrackPlan& plan = *tracks_;
    if (std::any_of(plan.subtitles.begin(), plan.subtitles.end(),
                    [](const KeptSubtitle& k) { return k.way == SubtitleWay::Beside; })) {
        convertBeside();
        return;
    }
    afterTracks();
}

void Job::convertBeside()
{
    // Each track is written whole first: what it became, not a guess, is
    // the room its medium keeps.
    if (converted_.empty())
        for (const KeptSubtitle& k : tracks_->subtitles)
            if (k.way == SubtitleWay::Beside) {
                std::string reason;
                const auto file = files_->newPart(&reason);
                if (!file) {
                    end(Outcome::Failed, "cannot write the subtitles: " + reason);
                    return;
                }
                converted_.push_back({k.source, *file});
            }
    if (converting_ < converted_.size()) {
        const Converted& c = converted_[converting_];
        run(StepKind::Beside, besideArguments(tools_.ffmpeg, request_.source, c.stream, c.file));
        return;
    }
    besideBytes_ = 0;
    for (const Converted& c : converted_) {
        const auto bytes = files_->sizeOf(c.file);
        if (!bytes) {
            end(Outcome::Failed, "the subtitles were not written");
            return;
        }
        besideBytes_ += *bytes;
    }
    // A film measured among several has no target of its own yet.
    if (!request_.measureOnly && besideBytes_ >= request_.targetBytes) {
        end(Outcome::DoesNotFit, "the subtitles beside the film take the whole target");
        return;
    }
    medium_ = request_.targetBytes > besideBytes_ ? request_.targetBytes - besideBytes_ : 0;
    setRoom();
    afterTracks();
}

void Job::afterConvertBeside(const StepEnd& e)
{
    if (e.exitCode != 0) {
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    ++converting_;
    convertBeside();
}

bool Job::reserveBeside()
{
    // Beside the film as the user named it: a name that is a link would
    // put them beside its target, in a folder the user did not name.
    for (const std::string& film : partNames_.empty() ? std::vector<std::string>{request_.output} : partNames_) {
        struct stat st {};
        if (!request_.outputFolder && ::lstat(film.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            end(Outcome::Refused, named(film) +
                                      " is a link; subtitles are written beside a film only where it is named "
                                      "itself (or choose --subtitles none)");
            return false;
        }
    }
    // Every file of the film gets its own, named after it.
    std::vector<std::string> names;
    const std::size_t films = files_->names().size();
    for (std::size_t f = 0; f < films; ++f)
        for (const KeptSubtitle& k : tracks_->subtitles)
            if (k.way == SubtitleWay::Beside) {
                const std::string& film = partNames_.empty() ? request_.output : partNames_[f];
                besideRuns_.push_back({f, films + names.size(), k.source, besidePath(film, k), {}, {}});
                names.push_back(besidePath(files_->names()[f], k));
            }
    std::string reason;
    if (!files_->addOutputs(names, &reason)) {
        end(Outcome::Refused, reason);
        return false;
    }
    return true;
}

void Job::afterTracks()
{
    const ProbeInfo& p = *probe_;
    const Choices& c = request_.choices;
    const TrackPlan& plan = *tracks_;
    const AudioInfo* kept = keptAudio(p, plan);
    // One audio track and nothing more is made and counted as it always
    // was (AVI holds no more); anything beyond is counted as a whole.
    const bool inFile = std::any_of(plan.subtitles.begin(), plan.subtitles.end(),
                                    [](const KeptSubtitle& k) { return k.way != SubtitleWay::Beside; });
    if (c.container != Container::Avi &&
        (plan.audio.size() > 1 || inFile || !plan.chapters.empty() || !plan.attachments.empty())) {
        recipe_.streams = streamArguments(plan);
        if (needsPacketSums(plan)) {
            run(StepKind::CountAudio, packetSumArguments(tools_.ffprobe, request_.source));
            return;
        }
        costTracks();
        return;
    }
    if (recipe_.audio != AudioMode::Copy) {
        firstTry();
        return;
    }
    countedInput_ = request_.source;
    const AudioInfo& a = *kept;
    const std::int64_t late = std::max<std::int64_t>(0, a.startMicros - p.video.startMicros);
    if (request_.choices.container == Container::Avi && late > kLateAudioMicros) {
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
    if (!recipe_.streams.empty()) {
        const auto sums = e.exitCode == 0 ? sumAllPackets(e.output) : std::nullopt;
        if (!sums) {
            end(Outcome::Failed, failedText("ffprobe", e));
            return;
        }
        sums_ = *sums;
        costTracks();
        return;
    }
    const int stream = countedInput_.empty() ? 0 : recipe_.audioStream;
    const auto sum = e.exitCode == 0 ? sumPackets(e.output, stream) : std::nullopt;
    if (!sum) {
        end(Outcome::Failed, failedText("ffprobe", e));
        return;
    }
    audio_.copied = *sum;
    firstTry();
}

void Job::costTracks()
{
    // Encoded tracks are reckoned over the film's length, which the first pass may correct.
    auto cost = trackCost(*tracks_, sums_, durationMicros_);
    if (auto* problem = std::get_if<std::string>(&cost)) {
        end(Outcome::Failed, "the kept streams could not be measured: " + *problem);
        return;
    }
    const TrackCost& t = std::get<TrackCost>(cost);
    const bool first = !keptStreams_;
    keptStreams_ = KeptStreams{t.bytes(), t.audioFrames, t.more};
    if (fixedMeasured_) {
        // Measured, subtitles and chapters cost what they took: the model's
        // reckoning of them and of their share of the container goes.
        keptStreams_->bytes = keptStreams_->bytes - t.subtitleBytes + *fixedMeasured_;
        keptStreams_->more.subtitleTracks = keptStreams_->more.subtitlePackets = 0;
        keptStreams_->more.chapters = keptStreams_->more.chapterTitleBytes = 0;
    }
    if (first && request_.parts > 1) {
        // Every part but the first holds the attached files and the further
        // tracks' headers again: the film is made that much smaller.
        MoreStreams headers = t.more;
        headers.audioFrames = headers.subtitlePackets = 0;
        const Container c = request_.choices.container;
        const std::uint64_t again =
            t.attachmentBytes + containerOverhead(c, 0, 0, headers) - containerOverhead(c, 0, 0);
        const std::uint64_t less = static_cast<std::uint64_t>(request_.parts - 1) * again;
        wholeTarget_ = wholeTarget_ > less ? wholeTarget_ - less : 0;
    }
    if (first)
        firstTry();
}

bool Job::wantsFixedTrial() const
{
    if (!keptStreams_ || fixedTried_ || request_.chunkCommands || request_.onlyChunk ||
        (!chunksTried_ && chunksWanted()))
        return false;
    const TrackPlan& plan = *tracks_;
    return !plan.chapters.empty() || std::any_of(plan.subtitles.begin(), plan.subtitles.end(),
                                                 [](const KeptSubtitle& k) { return k.way != SubtitleWay::Beside; });
}

void Job::fixedTrial()
{
    fixedTried_ = true;
    std::string reason;
    const auto with = files_->newPart(&reason);
    const auto without = with ? files_->newPart(&reason) : std::nullopt;
    if (!without) {
        // The model's reckoning stands in; the passes say whether the folder takes a file.
        if (with)
            files_->discard(*with);
        firstTry();
        return;
    }
    trialWith_ = *with;
    trialWithout_ = *without;
    TrackPlan alone = *tracks_;
    alone.audio.clear();
    alone.attachments.clear();
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    run(StepKind::FixedTrial, fixedTrialArguments(recipe_, paths, streamArguments(alone), trialWith_, trialWithout_));
}

void Job::afterFixedTrial(const StepEnd& e)
{
    const auto with = e.exitCode == 0 ? files_->sizeOf(trialWith_) : std::nullopt;
    const auto without = e.exitCode == 0 ? files_->sizeOf(trialWithout_) : std::nullopt;
    files_->discard(trialWith_);
    files_->discard(trialWithout_);
    trialWith_.clear();
    trialWithout_.clear();
    // Not measured: the model's reckoning stands (should the streams not
    // go into the container at all, the first pass says so).
    if (with && without && *without > 0 && *with >= *without) {
        fixedMeasured_ = *with - *without;
        costTracks();
        if (outcome_ != Outcome::Running)
            return;
    }
    firstTry();
}

Budget Job::budget() const
{
    // The video's bitrate is over its own length, which may end well before the sound.
    const std::int64_t video = videoLength();
    const Rational rate = probe_->video.frameRate;
    const Container c = request_.choices.container;
    if (keptStreams_)
        return firstBudget(wholeTarget_, video, rate, c, *keptStreams_, deliveredShare(recipe_.video));
    const Budget b = firstBudget(wholeTarget_, durationMicros_, rate, c, audio_, deliveredShare(recipe_.video));
    if (video == durationMicros_)
        return b;
    return firstBudget(wholeTarget_, video, rate, c, KeptStreams{b.audioBytes, b.audioFrames, {}},
                       deliveredShare(recipe_.video));
}

std::int64_t Job::videoLength() const
{
    return videoMicros_ > 0 ? videoMicros_ : durationMicros_;
}

std::int64_t Job::overFilm(std::int64_t videoBitsPerSecond) const
{
    if (videoMicros_ <= 0 || durationMicros_ <= 0)
        return videoBitsPerSecond;
    return static_cast<std::int64_t>(
        std::llround(static_cast<long double>(videoBitsPerSecond) * videoMicros_ / durationMicros_));
}

bool Job::readEnds(const StepEnd& pass, StepKind kind)
{
    // Without kept audio the video is the film, and the pass has said how long.
    if (endsRead_ || !tracks_ || tracks_->audio.empty())
        return false;
    endsRead_ = true;
    passEnd_ = pass;
    passKind_ = kind;
    run(StepKind::CountAudio, packetTimeArguments(tools_.ffprobe, request_.source));
    return true;
}

void Job::afterReadEnds(const StepEnd& e)
{
    // Unreadable, the ends say nothing: the pass's own end stands.
    const auto spans = e.exitCode == 0 ? readStreamSpans(e.output) : std::nullopt;
    const auto video = spans ? spans->find(probe_->video.index) : std::map<int, StreamSpan>::const_iterator();
    if (spans && video != spans->end()) {
        std::int64_t first = video->second.startMicros, last = video->second.endMicros;
        for (const KeptAudio& k : tracks_->audio)
            if (const auto a = spans->find(k.source); a != spans->end()) {
                first = std::min(first, a->second.startMicros);
                last = std::max(last, a->second.endMicros);
            }
        filmEnd_ = last - first;
        videoEnd_ = video->second.endMicros - video->second.startMicros;
    }
    const StepEnd pass = *passEnd_;
    passEnd_.reset();
    if (passKind_ == StepKind::MeasurePass)
        afterMeasurePass(pass);
    else
        afterFirstPass(pass);
}

std::int64_t Job::filmLength(std::int64_t reached)
{
    if (!filmEnd_)
        return reached;
    // The pass's clock stops a frame or two short of the video's end.
    const std::int64_t video = std::max(reached, videoEnd_);
    const std::int64_t film = std::max(video, *filmEnd_);
    videoMicros_ = video * 100 < film * 99 ? video : 0;
    return film;
}

void Job::firstTry()
{
    // Kept subtitles and chapters are measured before anything counts on
    // them (chunks make every kept stream, and measure it, themselves).
    if (wantsFixedTrial()) {
        fixedTrial();
        return;
    }
    if (request_.measureOnly) {
        measurePass();
        return;
    }
    // A stage for other machines only ever works on chunks: nothing else is made here.
    if ((request_.chunkCommands || request_.onlyChunk) && !chunksTried_) {
        if (!chunksWanted()) {
            end(Outcome::Refused, "the film cannot be made in chunks with a kept measure (--stats)");
            return;
        }
        bitrate_ = std::max(budget().videoBitsPerSecond, kLeastVideoBitsPerSecond);
        chunksTried_ = true;
        startChunks();
        return;
    }
    const Budget b = budget();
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
    if (!chunksTried_ && chunksWanted()) {
        chunksTried_ = true;
        startChunks();
        return;
    }
    // x264 and x265 take a first pass at a constant quality: near the one
    // the bitrate gives (its statistics serve the second pass best there),
    // it counts what the film needs at its best before any bitrate is asked for.
    if (kept_)
        firstKind_ = FirstPassKind::Common;
    if (keepsFirstPass(recipe_.video) && !kept_) {
        plannedBitrate_ = bitrate_;
        measuringBest_ = true;
        firstKind_ = FirstPassKind::Best;
        measureQuality_ =
            firstPassQuality(recipe_.video, bitsPerPixel(bitrate_, recipe_.output, probe_->video.frameRate));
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
        for (const std::string& suffix : statsSuffixes(request_.choices.video)) {
            ::unlink((files_->passLog() + suffix).c_str());
            copied = copied && copyRegularAt(stats_->fd(), keptStats_ + suffix, files_->passLog() + suffix, nullptr);
        }
        if (copied) {
            report_.keptFirstPass = true;
            if (std::llabs(kept_->durationMicros - durationMicros_) * 100 > durationMicros_) {
                durationMicros_ = kept_->durationMicros;
                if (keptStreams_)
                    costTracks();
                report_.seconds = static_cast<double>(durationMicros_) / 1e6;
                const Budget b = budget();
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
            : qualityFirstPassArguments(recipe_, paths, firstKind_ == FirstPassKind::Best, measureQuality_.value),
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
        // The video alone was read: the sound may run on past it.
        if (readEnds(e, StepKind::FirstPass))
            return;
        const std::int64_t length = filmLength(reached);
        if (std::llabs(length - durationMicros_) * 100 > durationMicros_) {
            durationMicros_ = length;
            if (keptStreams_)
                costTracks();
            report_.seconds = static_cast<double>(length) / 1e6;
        }
        const Budget b = budget();
        bitrate_ = std::max(b.videoBitsPerSecond, kLeastVideoBitsPerSecond);
        if (measuringBest_)
            plannedBitrate_ = bitrate_;
    }
    if (measuringBest_) {
        measuringBest_ = false;
        const std::string stats = files_->passLog() + statsSuffixes(recipe_.video).front();
        const FileRead read = readSmallFile(stats, kLargestStatistics);
        auto video = read.status == ReadStatus::Read ? firstPassBytes(read.bytes) : std::nullopt;
        // The film's bytes far from what it took at this quality: a first pass at the bitrate follows.
        const bool far =
            video && farFromMeasure(static_cast<std::uint64_t>(std::max<std::int64_t>(0, budget().videoBytes)), *video);
        // Counted coarser than the best: what the best takes, by the film's own fit.
        if (video && measureQuality_.stepsFromBest > 0) {
            const auto fit = sizeAtQualityFromStats(recipe_.video, read.bytes, *video);
            const SizeAtQuality at = fit.value_or(SizeAtQuality{0, *video, std::nullopt, 0});
            video = sizeFiner(std::span(&at, 1), measureQuality_.stepsFromBest);
        }
        if (video) {
            const Budget b = budget();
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
        if (far) {
            firstKind_ = FirstPassKind::Bitrate;
            firstPass();
            return;
        }
    }
    secondPass();
}

void Job::bestQualityPass()
{
    std::string reason;
    const auto part = files_->newPart(&reason);
    if (!part) {
        end(Outcome::Failed, "cannot write in the output's folder: " + reason);
        return;
    }
    tryFile_ = *part;
    // Should the film need more than the target after all, the two passes follow at this rate.
    if (bitrate_ > 0)
        plannedBitrate_ = bitrate_;
    bitrate_ = 0;
    ++report_.passes;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    run(StepKind::BestQuality, bestQualityArguments(recipe_, paths, tryFile_), true);
}

void Job::secondPass()
{
    if (chunked_) {
        correctChunks();
        return;
    }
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
    tryFile_ = *part;
    ++report_.passes;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    run(StepKind::SecondPass, secondPassArguments(recipe_, paths, bitrate_, tryFile_), true);
}

void Job::nextTry()
{
    if (chunked_ && bitrate_ > 0) {
        encodeChunks(static_cast<std::int64_t>(std::llround(static_cast<long double>(bitrate_) *
                                                            static_cast<long double>(durationMicros_) / 8e6L)));
        return;
    }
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
        run(StepKind::SizeTry, packetArguments(tools_.ffprobe, tryFile_));
        return;
    }
    files_->discard(tryFile_);
    tryFile_.clear();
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

void Job::afterSizeTry(const StepEnd& e)
{
    // The video is the file's stream 0; every other stream is the rest.
    const auto sums = e.exitCode == 0 ? sumAllPackets(e.output) : std::nullopt;
    std::optional<StreamBytes> video, audio;
    if (sums) {
        video = sums->count(0) ? sums->at(0) : StreamBytes{};
        audio = StreamBytes{};
        for (const auto& [stream, bytes] : *sums)
            if (stream != 0) {
                audio->bytes += bytes.bytes;
                audio->packets += bytes.packets;
            }
    }
    const auto bytes = files_->sizeOf(tryFile_);
    if (!video || !audio || !bytes || video->bytes == 0) {
        files_->discard(tryFile_);
        tryFile_.clear();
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
    // Chunks are asked for bytes each, and deliver them a little off: the
    // try stands for the video they hold, which corrections move from.
    if (chunked_ && !bestQuality)
        bitrate_ = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(std::llround(static_cast<long double>(video->bytes) * 8e6L /
                                                      static_cast<long double>(std::max<std::int64_t>(1, durationMicros_)))));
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
            best_ = tryFile_;
            bestBytes_ = *bytes;
            bestVideo_ = video->bytes;
            bestBitrate_ = bestQuality ? static_cast<std::int64_t>(std::llround(static_cast<long double>(video->bytes) *
                                                                                8e6L / videoLength()))
                                       : bitrate_;
            bestAudio_ = audio->bytes;
            bestIsBestQuality_ = bestQuality;
        } else {
            files_->discard(tryFile_);
        }
    } else {
        files_->discard(tryFile_);
        if (smallestOver_ == 0 || *bytes < smallestOver_)
            smallestOver_ = *bytes;
    }
    tryFile_.clear();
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
    // Chunks made again move the file by what they change: the joined
    // file's distance from the aim, taken off the chunks, lands it there.
    if (chunked_)
        chunkExcess_ = static_cast<std::int64_t>(*bytes) -
                       static_cast<std::int64_t>(aimBytes(target, *bytes - std::min(*bytes, video->bytes)));
    const std::int64_t corrected =
        chunked_ ? static_cast<std::int64_t>(std::floor(
                       static_cast<long double>(static_cast<std::int64_t>(video->bytes) - chunkExcess_) * 8e6L /
                       static_cast<long double>(std::max<std::int64_t>(1, durationMicros_))))
                 : nextBitrate(tries_, target);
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
    // Over the film, as its file spends it; bits per pixel over the pictures made.
    report_.videoBitsPerSecond = overFilm(bestBitrate_);
    report_.bitsPerPixel = bitsPerPixel(bestBitrate_, recipe_.output, probe_->video.frameRate);
    report_.suggestedHeight = suggestedHeight(bestBitrate_, report_.shape, probe_->video.frameRate, recipe_.video);
    report_.bytes = bestBytes_;
    report_.audioBytes = bestAudio_;
    report_.bestQuality = bestIsBestQuality_;
    // Made whole in one pass at the best quality: no chunk is in it.
    if (bestIsBestQuality_)
        report_.chunks = 0;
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
        // Chunks that never came under the target, each near the least its
        // encoder makes: the film made whole may, its rate control seeing
        // every picture at once.
        if (chunked_ && !request_.chunkCommands && !request_.onlyChunk) {
            tries_.clear();
            correctionsLeft_ = kMaxCorrections;
            wholeAfterAll("its chunks came out over the target");
            return;
        }
        report_.videoBitsPerSecond = overFilm(bitrate_);
        report_.bitsPerPixel = bitsPerPixel(bitrate_, recipe_.output, probe_->video.frameRate);
        report_.suggestedHeight = suggestedHeight(bitrate_, report_.shape, probe_->video.frameRate, recipe_.video);
        report_.bytes = smallestOver_;
        end(Outcome::DoesNotFit, keyframeRounds_ > 0 ? "no try with keyframes where the parts end fitted the media"
                                                     : "no try fitted the target");
        return;
    }
    reportBest();
    if (request_.parts > 1) {
        listPackets();
        return;
    }
    commit();
}

void Job::commit()
{
    place({best_});
}

void Job::place(std::vector<std::string> films)
{
    placing_ = std::move(films);
    besideDone_ = 0;
    // Each part's subtitles are those of its stretch, timed from its start;
    // media the film does not reach get none.
    std::size_t track = 0;  // the run's among its part's
    for (std::size_t i = 0; i < besideRuns_.size(); ++i) {
        BesideRun& r = besideRuns_[i];
        track = i > 0 && besideRuns_[i - 1].part == r.part ? track + 1 : 0;
        r.file.clear();
        r.arguments.clear();
        if (r.part >= placing_.size())
            continue;
        // One file of the film: the tracks written whole before are its own.
        if (placing_.size() == 1 && track < converted_.size()) {
            r.file = converted_[track].file;
            continue;
        }
        std::string reason;
        const auto file = files_->newPart(&reason);
        if (!file) {
            end(Outcome::Failed, "cannot write the subtitles: " + reason);
            return;
        }
        r.file = *file;
        std::optional<Span> span;
        if (placing_.size() > 1) {
            const PartCut& c = cuts_[r.part];
            const bool last = r.part + 1 == placing_.size();
            span = Span{std::llround(c.start * 1e6),
                        last ? std::max<std::int64_t>(durationMicros_, 1) : std::llround((c.end - c.start) * 1e6)};
        }
        r.arguments = besideArguments(tools_.ffmpeg, request_.source, r.stream, r.file, span);
    }
    nextBeside();
}

void Job::nextBeside()
{
    while (besideDone_ < besideRuns_.size() &&
           (besideRuns_[besideDone_].file.empty() || besideRuns_[besideDone_].arguments.empty()))
        ++besideDone_;
    if (besideDone_ == besideRuns_.size()) {
        placeAll();
        return;
    }
    run(StepKind::Beside, besideRuns_[besideDone_].arguments);
}

void Job::afterBeside(const StepEnd& e)
{
    if (e.exitCode != 0) {
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    ++besideDone_;
    nextBeside();
}

void Job::placeAll()
{
    const std::vector<std::string>& names = files_->names();
    std::vector<std::string> all(names.size());
    std::copy(placing_.begin(), placing_.end(), all.begin());
    report_.beside.clear();
    std::vector<std::uint64_t> onMedium(placing_.size());
    for (std::size_t k = 0; k < placing_.size(); ++k)
        onMedium[k] = report_.parts.empty() ? report_.bytes : report_.parts[k].bytes;
    for (BesideRun& r : besideRuns_) {
        if (r.file.empty())
            continue;
        const auto bytes = files_->sizeOf(r.file);
        if (!bytes) {
            end(Outcome::Failed, "the subtitles for " + named(names[r.name]) + " were not written");
            return;
        }
        all[r.name] = r.file;
        r.bytes = *bytes;
        onMedium[r.part] += *bytes;
        report_.beside.push_back({r.shownName, *bytes});
    }
    // Their room was kept at what the whole tracks became (a part's stretch
    // is no more); the promise holds anyway.
    for (const std::uint64_t bytes : onMedium)
        if (bytes > request_.targetBytes) {
            end(Outcome::DoesNotFit, "the subtitles beside the film came out larger than the room kept for them");
            return;
        }
    std::string reason;
    if (!files_->commitAll(all, &reason)) {
        const std::string what = placing_.size() > 1 || !partNames_.empty() ? "the parts" : named(request_.output);
        end(Outcome::Refused, "cannot write " + what + ": " + reason);
        return;
    }
    for (const BesideRun& r : besideRuns_)
        report_.bytes += r.bytes;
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
    phase_ = ChunkPhase::None;
    // Chunks are kept for a resume only when the encode failed (a full
    // disk, a crash of ffmpeg); a stop, a fit or a refusal takes them along.
    if (store_ && outcome != Outcome::Failed && !report_.stageOnly && !request_.onlyChunk)
        store_->removeAll();
    store_.reset();
    // The film in place has no use for chunks kept of it, nor of any other
    // encode into its name (another target's, a killed run's).
    if (outcome == Outcome::Fits && files_ && !report_.stageOnly && !request_.onlyChunk && !request_.chunkCommands &&
        !request_.measureOnly)
        ChunkStore::removeUnheld(files_->folderFd(), chunkStoreName());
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
    if (chunked_ && (phase_ == ChunkPhase::Measuring || phase_ == ChunkPhase::Encoding))
        chunkState(s);
    else if (chunked_)
        s.chunks = static_cast<int>(chunks_.size()), s.chunksDone = s.chunks;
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
    case StepKind::SamplePicture:
        return "Looking at the picture";
    case StepKind::PrepareAudio:
        return "Preparing the audio";
    case StepKind::CountAudio:
        return "Measuring the audio";
    case StepKind::SizeTry:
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
    case StepKind::Beside:
        return "Writing the subtitles";
    case StepKind::PartChapters:
        return "Adding each part's chapters";
    case StepKind::Scenes:
        return "Finding the scenes";
    case StepKind::ChunkMeasure:
        return "Pass 1 of 2, in chunks";
    case StepKind::ChunkPass:
        if (report_.corrections > 0)
            return "Pass 2, correction " + std::to_string(report_.corrections) + ", in chunks";
        return "Pass 2 of 2, in chunks";
    case StepKind::Join:
        return "Joining the chunks";
    case StepKind::ChunkStreams:
        return "Making the audio";
    case StepKind::CountStreams:
        return "Measuring the audio";
    case StepKind::FixedTrial:
        return "Measuring the subtitles and chapters";
    case StepKind::SecondPass:
        break;
    }
    if (report_.corrections == 0)
        return "Pass 2 of 2";
    return "Pass 2, correction " + std::to_string(report_.corrections);
}


}  // namespace vennaro::encode

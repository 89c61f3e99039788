// A film made in chunks: found scenes, each chunk measured at the best
// quality (its first pass), the video shared among them by need, made
// several at once with the last ones given what is still free, and joined
// with the audio and every kept stream. The chunks are kept beside the
// output until the film is placed, so that a run that was killed resumes.
#include "core/encode/job.h"
#include "core/encode/jobtext.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "core/encode/driver.h"
#include "core/settings/safefile.h"

namespace vennaro::encode {

using namespace jobtext;

bool Job::chunksWanted() const
{
    return request_.chunks == ChunkMode::Auto && !kept_ && !request_.measureOnly && recipe_.keyframes.empty() &&
           chunksPay(recipe_.video, static_cast<double>(durationMicros_) / 1e6, jobs_);
}

int Job::lanes() const
{
    return phase_ == ChunkPhase::Measuring || phase_ == ChunkPhase::Encoding ? jobs_ : 1;
}

void Job::startChunks()
{
    // Named after the output as given (the window asks about a resume by that name).
    const auto slash = request_.output.rfind('/');
    const std::string name = slash == std::string::npos ? request_.output : request_.output.substr(slash + 1);
    auto opened = ChunkStore::open(files_->folderFd(), name, chunkKey(request_));
    if (auto* refusal = std::get_if<std::string>(&opened)) {
        if (refusal->starts_with("another encode")) {
            end(Outcome::Refused, *refusal);
            return;
        }
        // Nowhere to keep them: the film is made whole.
        firstTry();
        return;
    }
    store_ = std::move(std::get<std::unique_ptr<ChunkStore>>(opened));
    chunked_ = true;
    report_.jobs = jobs_;
    if (auto kept = store_->chunks()) {
        chunks_ = std::move(*kept);
        setUpChunks();
        return;
    }
    phase_ = ChunkPhase::Scenes;
    run(StepKind::Scenes, scenesArguments(tools_.ffmpeg, request_.source, recipe_.videoStream));
}

void Job::leaveChunks()
{
    // The film is made whole after all; nothing kept is of use.
    if (store_)
        store_->removeAll();
    store_.reset();
    chunked_ = false;
    phase_ = ChunkPhase::None;
    chunks_.clear();
    chunkBytes_.clear();
    report_.chunks = 0;
    report_.chunksResumed = 0;
}

void Job::afterScenes(const StepEnd& e)
{
    const auto pictures = e.exitCode == 0 ? parseScenes(e.output) : std::nullopt;
    if (!pictures) {
        if (e.exitCode != 0 && e.signal != 0) {
            end(Outcome::Failed, failedText("ffmpeg", e));
            return;
        }
        leaveChunks();
        firstTry();
        return;
    }
    chunks_ = chooseChunks(*pictures, static_cast<double>(durationMicros_) / 1e6);
    if (chunks_.size() < 2 || !store_->keepChunks(chunks_)) {
        leaveChunks();
        firstTry();
        return;
    }
    setUpChunks();
}

void Job::setUpChunks()
{
    const std::size_t n = chunks_.size();
    report_.chunks = static_cast<int>(n);
    chunkBytes_.assign(n, {});
    measured_.assign(n, 0);
    measuring_.assign(n, 0);
    chunkDone_.assign(n, 0);
    int kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A measure counts with all its statistics; a made chunk with its bytes as recorded.
        if (const auto need = store_->need(i)) {
            bool whole = true;
            for (const std::string& suffix : statsSuffixes(recipe_.video))
                whole = whole && store_->sizeOf(ChunkStore::measureName(i) + suffix).value_or(0) > 0;
            if (whole) {
                chunkBytes_[i].need = *need;
                measured_[i] = 1;
            }
        }
        if (!measured_[i]) {
            store_->forget(i);
            continue;
        }
        if (const auto made = store_->made(i)) {
            chunkBytes_[i].done = chunkBytes_[i].started = true;
            chunkBytes_[i].made = made->bytes;
            chunkBytes_[i].asked = made->asked;
            ++kept;
        } else {
            store_->forget(i);
        }
    }
    report_.chunksResumed = kept;
    report_.passes = 1;
    phase_ = ChunkPhase::Measuring;
    phaseStarted_ = steadySeconds();
    if (std::all_of(measured_.begin(), measured_.end(), [](char m) { return m != 0; }))
        chunksMeasured();
}

const Step* Job::nextChunkStep()
{
    const std::size_t n = chunks_.size();
    const Paths paths{tools_.ffmpeg, request_.source, {}};
    for (std::size_t i = 0; i < n; ++i) {
        const Chunk& c = chunks_[i];
        const ChunkSpan span{c.seek, c.frames};
        Paths own = paths;
        own.passLog = store_->path(ChunkStore::measureName(i));
        if (phase_ == ChunkPhase::Measuring) {
            if (measured_[i] || measuring_[i])
                continue;
            measuring_[i] = 1;
            chunkDone_[i] = 0;
            chunkStep_ = Step{StepKind::ChunkMeasure,
                              chunkArguments(recipe_, own, span, 0, store_->path(ChunkStore::measureName(i) + ".mkv")),
                              stage(StepKind::ChunkMeasure), true};
        } else {
            ChunkBytes& b = chunkBytes_[i];
            if (b.started)
                continue;
            const std::uint64_t bytes = nextChunkBytes(chunkBytes_, i, chunkVideo_);
            const long double least = static_cast<long double>(kLeastVideoBitsPerSecond);
            const auto bitrate = static_cast<std::int64_t>(
                std::max(least, std::floor(static_cast<long double>(bytes) * 8 / std::max(c.seconds, 0.04))));
            b.started = true;
            b.asked = bytes;
            chunkDone_[i] = 0;
            store_->remove(ChunkStore::partName(i));
            chunkStep_ = Step{StepKind::ChunkPass,
                              chunkArguments(recipe_, own, span, bitrate, store_->path(ChunkStore::partName(i))),
                              stage(StepKind::ChunkPass), true};
        }
        chunkStep_.item = static_cast<int>(i);
        chunkStep_.durationMicros = std::max<std::int64_t>(1, std::llround(c.seconds * 1e6));
        return &chunkStep_;
    }
    return nullptr;
}

void Job::stepProgressed(int item, const Progress& progress)
{
    if (item >= 0 && static_cast<std::size_t>(item) < chunkDone_.size() && !progress.pastLengthSeconds)
        chunkDone_[static_cast<std::size_t>(item)] = std::clamp(progress.fraction, 0.0, 1.0);
}

void Job::afterChunkStep(const StepEnd& e)
{
    if (outcome_ != Outcome::Running || e.item < 0 || static_cast<std::size_t>(e.item) >= chunks_.size())
        return;
    const auto i = static_cast<std::size_t>(e.item);
    chunkDone_[i] = 1;
    if (e.kind == StepKind::ChunkMeasure) {
        measuring_[i] = 0;
        const std::string file = ChunkStore::measureName(i) + ".mkv";
        const auto bytes = store_->sizeOf(file);
        store_->remove(file);
        if (e.exitCode != 0 || !bytes || *bytes == 0) {
            end(Outcome::Failed, failedText("ffmpeg", e));
            return;
        }
        chunkBytes_[i].need = *bytes;
        measured_[i] = 1;
        if (!store_->keepNeed(i, *bytes)) {
            end(Outcome::Failed, "cannot keep the chunks beside the output");
            return;
        }
        const bool allMeasured = std::all_of(measured_.begin(), measured_.end(), [](char m) { return m != 0; });
        if (allMeasured)
            chunksMeasured();
        return;
    }
    ChunkBytes& b = chunkBytes_[i];
    if (e.exitCode != 0) {
        // ffmpeg's MPEG-4 refuses a bitrate it cannot reach: the least it takes is asked for.
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    std::string reason;
    if (!store_->keepMade(i, b.asked, &reason)) {
        end(Outcome::Failed, "cannot keep the chunks beside the output: " + reason);
        return;
    }
    b.made = store_->sizeOf(ChunkStore::chunkName(i)).value_or(0);
    b.done = true;
    if (std::all_of(chunkBytes_.begin(), chunkBytes_.end(), [](const ChunkBytes& c) { return c.done; }))
        joinChunks();
}

void Job::chunksMeasured()
{
    std::uint64_t need = 0;
    for (const ChunkBytes& b : chunkBytes_)
        need += b.need;
    const Budget b = budget();
    report_.bestQualityBytes = need + b.audioBytes + b.overheadBytes;
    // Made at the best quality, the film may fit: one pass so is all it
    // takes (should it not, the chunks follow at their shares).
    if (static_cast<long double>(need) * 0.8L <= static_cast<long double>(std::max<std::int64_t>(0, b.videoBytes)) &&
        !triedBestQuality_ && report_.chunksResumed == 0) {
        phase_ = ChunkPhase::None;
        plannedBitrate_ = bitrate_;
        bestQualityPass();
        return;
    }
    encodeChunks(std::max<std::int64_t>(0, b.videoBytes));
}

void Job::encodeChunks(std::int64_t videoBytes)
{
    chunkVideo_ = videoBytes;
    bitrate_ = std::max<std::int64_t>(kLeastVideoBitsPerSecond,
                                      static_cast<std::int64_t>(std::llround(static_cast<long double>(videoBytes) *
                                                                             8e6L / std::max<std::int64_t>(1, durationMicros_))));
    report_.passes = std::max(report_.passes, 2);
    phase_ = ChunkPhase::Encoding;
    phaseStarted_ = steadySeconds();
    if (std::all_of(chunkBytes_.begin(), chunkBytes_.end(), [](const ChunkBytes& c) { return c.done; }))
        joinChunks();
}

void Job::joinChunks()
{
    phase_ = ChunkPhase::Joining;
    std::string list;
    for (std::size_t i = 0; i < chunks_.size(); ++i)
        list += "file '" + store_->path(ChunkStore::chunkName(i)) + "'\n";
    const std::string listFile = files_->scratch() + "/chunks.txt";
    std::string reason;
    if (!replaceFileContents(listFile, list, &reason)) {
        end(Outcome::Failed, "cannot join the chunks: " + reason);
        return;
    }
    const auto part = files_->newPart(&reason);
    if (!part) {
        end(Outcome::Failed, "cannot write in the output's folder: " + reason);
        return;
    }
    tryFile_ = *part;
    // The video the chunks hold, as one bitrate: the try's, for corrections.
    std::uint64_t made = 0;
    for (const ChunkBytes& b : chunkBytes_)
        made += b.made;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    // AVI times pictures by their place: its video starts where the audio does.
    const double offset = request_.choices.container == Container::Avi ? 0 : chunks_.front().start;
    run(StepKind::Join, joinArguments(recipe_, paths, {listFile, offset}, tryFile_), true);
}

void Job::correctChunks()
{
    // The film's video at the corrected bitrate: the last chunks are made
    // again to move it there, the others stay as they are.
    const auto wanted = static_cast<std::int64_t>(
        std::llround(static_cast<long double>(bitrate_) * static_cast<long double>(durationMicros_) / 8e6L));
    std::vector<std::uint64_t> made;
    std::int64_t sum = 0;
    for (const ChunkBytes& b : chunkBytes_) {
        made.push_back(b.made);
        sum += static_cast<std::int64_t>(b.made);
    }
    const auto redo = chunksToRedo(made, sum - wanted);
    for (const std::size_t i : redo) {
        store_->forget(i);
        chunkBytes_[i].started = chunkBytes_[i].done = false;
        chunkBytes_[i].made = chunkBytes_[i].asked = 0;
    }
    report_.chunksRedone += static_cast<int>(redo.size());
    encodeChunks(std::max<std::int64_t>(0, wanted));
}

void Job::chunkState(ProgressState& s) const
{
    const std::size_t n = chunks_.size();
    s.chunks = static_cast<int>(n);
    double all = 0, done = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double seconds = chunks_[i].seconds;
        all += seconds;
        const bool finished = phase_ == ChunkPhase::Measuring ? measured_[i] != 0 : chunkBytes_[i].done;
        const bool running = phase_ == ChunkPhase::Measuring ? measuring_[i] != 0
                                                             : chunkBytes_[i].started && !chunkBytes_[i].done;
        if (chunkBytes_[i].done)
            ++s.chunksDone;
        if (running)
            ++s.chunksRunning;
        done += finished ? seconds : running ? chunkDone_[i] * seconds : 0;
    }
    const double phase = all > 0 ? std::clamp(done / all, 0.0, 1.0) : 0;
    // Several steps run at once: none is the job's step, so the phase names the stage.
    s.stage = stage(phase_ == ChunkPhase::Measuring ? StepKind::ChunkMeasure : StepKind::ChunkPass);
    s.passReports = true;
    s.pass = {};
    s.pass.fraction = phase;
    s.passNumber = phase_ == ChunkPhase::Measuring ? 1 : std::max(2, report_.passes);
    s.passes = std::max(s.passNumber, 2);
    s.fraction = std::clamp((s.passNumber - 1 + phase) / s.passes, 0.0, 1.0);
    // The phase so far tells how long the rest of it, and a pass to come, take.
    const double spent = steadySeconds() - phaseStarted_;
    if (phase > 0.02 && spent > 1) {
        const double whole = spent / phase;
        s.pass.secondsLeft = whole - spent;
        s.secondsLeft = whole - spent + (s.passes - s.passNumber) * whole;
        s.pass.speed = static_cast<double>(durationMicros_) / 1e6 / whole;
    }
}

std::string chunksText(const Report& r)
{
    if (r.chunks == 0)
        return "none, made whole";
    std::string text = std::to_string(r.chunks) + ", " + std::to_string(r.jobs) + " at a time";
    if (r.chunksResumed > 0)
        text += "; " + std::to_string(r.chunksResumed) + " kept from a run that stopped";
    if (r.chunksRedone > 0)
        text += "; " + std::to_string(r.chunksRedone) + " made again to fit";
    return text;
}

}  // namespace vennaro::encode

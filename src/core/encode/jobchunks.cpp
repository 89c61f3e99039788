// A film made in chunks: found scenes, each chunk measured at one
// quality near the film's (its first pass), the video shared among them by need, made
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

namespace {

// The least share a chunk is listed with and a stage takes: what the
// encoder goes down to (below it, the encoder makes it larger anyway).
std::uint64_t leastShare(const Chunk& c)
{
    return static_cast<std::uint64_t>(
        std::ceil(static_cast<double>(kLeastVideoBitsPerSecond) / 8 * std::max(c.seconds, 1.0)));
}

}  // namespace

std::string Job::chunkStoreName() const
{
    // Named after the output as given (the window asks about a resume by that name).
    const auto slash = request_.output.rfind('/');
    return slash == std::string::npos ? request_.output : request_.output.substr(slash + 1);
}

bool Job::chunksWanted() const
{
    if (request_.chunkCommands || request_.onlyChunk)
        return !kept_ && !request_.measureOnly;
    if (request_.chunks != ChunkMode::Auto || kept_ || request_.measureOnly || !recipe_.keyframes.empty() ||
        !chunkable(recipe_.video))
        return false;
    // Chunks kept of this very encode (made on other machines, or by a run
    // that was killed) are used on any machine.
    return chunksPay(recipe_.video, static_cast<double>(durationMicros_) / 1e6, jobs_) ||
           (files_ && ChunkStore::madeShare(files_->folderFd(), chunkStoreName(), chunkKey(request_)));
}

int Job::lanes() const
{
    return phase_ == ChunkPhase::Measuring || phase_ == ChunkPhase::Encoding ? jobs_ : 1;
}

void Job::startChunks()
{
    const std::string name = chunkStoreName();
    const bool stage = request_.chunkCommands || request_.onlyChunk;
    if (stage && !chunkable(recipe_.video)) {
        end(Outcome::Refused, std::string(videoCodecName(recipe_.video)) + " is not made in chunks");
        return;
    }
    auto opened = ChunkStore::open(files_->folderFd(), name, chunkKey(request_), request_.onlyChunk.has_value());
    if (auto* refusal = std::get_if<std::string>(&opened)) {
        if (refusal->starts_with("another encode") || stage) {
            end(Outcome::Refused, *refusal);
            return;
        }
        // Nowhere to keep them: the film is made whole.
        wholeAfterAll(*refusal);
        return;
    }
    store_ = std::move(std::get<std::unique_ptr<ChunkStore>>(opened));
    chunked_ = true;
    report_.jobs = jobs_;
    // The audio and the other kept streams first: with their real bytes
    // known, the chunks share exactly what is left.
    if (request_.onlyChunk) {
        findScenes();  // its share is given: the audio's bytes are not needed
        return;
    }
    std::string reason;
    const auto part = files_->newPart(&reason);
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    const auto streams = part ? streamsArguments(recipe_, paths, *part) : std::nullopt;
    if (!streams) {
        if (part)
            files_->discard(*part);
        streamBytes_ = 0;
        findScenes();
        return;
    }
    streamsFile_ = *part;
    run(StepKind::ChunkStreams, *streams, true);
}

void Job::afterChunkStreams(const StepEnd& e)
{
    StepEnd failed = e;
    for (const char* words : {"Error writing trailer", "Error closing file", "No space left on device"})
        if (failed.exitCode == 0 && e.errors.find(words) != std::string::npos)
            failed.exitCode = 1;
    if (failed.exitCode != 0) {
        // The film made whole says why, if it fails too.
        wholeAfterAll("its audio could not be made (" + lastLines(e.errors, 1) + ")");
        return;
    }
    run(StepKind::CountStreams, packetArguments(tools_.ffprobe, streamsFile_));
}

void Job::afterCountStreams(const StepEnd& e)
{
    const auto sums = e.exitCode == 0 ? sumAllPackets(e.output) : std::nullopt;
    if (!sums) {
        wholeAfterAll("its audio could not be measured");
        return;
    }
    std::uint64_t bytes = 0;
    for (const auto& [stream, b] : *sums)
        bytes += b.bytes;
    streamBytes_ = bytes;
    findScenes();
}

void Job::findScenes()
{
    if (auto kept = store_->chunks()) {
        chunks_ = std::move(*kept);
        setUpChunks();
        return;
    }
    if (request_.onlyChunk) {
        end(Outcome::Refused, "no chunks are kept for this encode; find them first with --chunk-commands");
        return;
    }
    phase_ = ChunkPhase::Scenes;
    run(StepKind::Scenes, scenesArguments(tools_.ffmpeg, request_.source, recipe_.videoStream));
}

void Job::wholeAfterAll(const std::string& why)
{
    // The stages for other machines print commands: a film they cannot
    // cut is refused, never made here instead.
    if (request_.chunkCommands || request_.onlyChunk) {
        end(Outcome::Refused, "the film cannot be made in chunks: " + why);
        return;
    }
    leaveChunks();
    firstTry();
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
    if (!streamsFile_.empty())
        files_->discard(streamsFile_);
    streamsFile_.clear();
    streamBytes_.reset();
}

void Job::afterScenes(const StepEnd& e)
{
    const auto pictures = e.exitCode == 0 ? parseScenes(e.output) : std::nullopt;
    if (!pictures) {
        wholeAfterAll("its pictures could not be read");
        return;
    }
    chunks_ = chooseChunks(*pictures, static_cast<double>(durationMicros_) / 1e6);
    if (chunks_.size() < 2) {
        wholeAfterAll("it is too short to cut");
        return;
    }
    if (!store_->keepChunks(chunks_)) {
        wholeAfterAll("its chunks cannot be kept beside the output");
        return;
    }
    setUpChunks();
}

std::string Job::chunkPassLogName(std::size_t i, bool again)
{
    // A first pass made anew at a share keeps its own statistics: the
    // measure's stay what the chunk's fit and a later share are read from.
    return ChunkStore::measureName(i) + (again ? "-again" : "");
}

std::string Job::chunkPassLog(std::size_t i, bool again) const
{
    // x264's and MPEG-4's statistics are read (x265 keeps its own kind).
    if (recipe_.video != VideoCodec::Divx4 && recipe_.video != VideoCodec::Divx3 && recipe_.video != VideoCodec::X264)
        return {};
    return store_->read(chunkPassLogName(i, again) + "-0.log").value_or("");
}

void Job::setUpChunks()
{
    const std::size_t n = chunks_.size();
    report_.chunks = static_cast<int>(n);
    chunkBytes_.assign(n, {});
    measured_.assign(n, 0);
    measuring_.assign(n, 0);
    chunkDone_.assign(n, 0);
    requested_.assign(n, 0);
    chunkRetries_.assign(n, 0);
    lastRequested_.assign(n, 0);
    lastMade_.assign(n, 0);
    olderRequested_.assign(n, 0);
    olderMade_.assign(n, 0);
    repassing_.assign(n, 0);
    leastAsk_.assign(n, 0);
    repassed_.assign(n, 0);
    // A stage holds its chunk: the same command run twice at once would
    // write the same files and remove what the other made.
    if (request_.onlyChunk && *request_.onlyChunk < n && !store_->lockChunk(*request_.onlyChunk)) {
        end(Outcome::Refused, "chunk " + std::to_string(*request_.onlyChunk) +
                                  " is being measured or made by another run of its command; run it again once "
                                  "that one has ended");
        return;
    }
    int kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A stage of one chunk leaves the others to their own commands.
        if (request_.onlyChunk && i != *request_.onlyChunk)
            continue;
        // A measure counts with all its statistics; a made chunk with its bytes as recorded.
        if (const auto need = store_->need(i)) {
            bool whole = true;
            for (const std::string& suffix : statsSuffixes(recipe_.video))
                whole = whole && store_->sizeOf(ChunkStore::measureName(i) + suffix).value_or(0) > 0;
            const std::string stats = whole ? chunkPassLog(i, false) : std::string();
            // x264's statistics hold every picture of the chunk, or its second pass refuses them.
            if (whole && recipe_.video == VideoCodec::X264)
                whole = statsPictures(stats) == chunks_[i].frames;
            if (whole) {
                chunkBytes_[i].need = *need;
                chunkBytes_[i].fit = sizeAtQualityFromStats(recipe_.video, stats, *need);
                chunkBytes_[i].least = leastChunkBytes(recipe_.video, {}, chunks_[i].seconds);
                measured_[i] = 1;
            }
        }
        if (!measured_[i]) {
            store_->forgetMeasure(i);
            continue;
        }
        if (const auto made = store_->made(i)) {
            chunkBytes_[i].done = chunkBytes_[i].started = true;
            chunkBytes_[i].made = made->bytes;
            chunkBytes_[i].asked = made->asked;
            requested_[i] = made->asked;
            ++kept;
        } else {
            store_->forget(i);
        }
    }
    report_.chunksResumed = kept;
    report_.passes = 1;
    // From the target alone, so that every stage and a resumed run measure alike.
    measureQuality_ = firstPassQuality(
        recipe_.video, bitsPerPixel(budget().videoBitsPerSecond, recipe_.output, probe_->video.frameRate));
    phaseStarted_ = steadySeconds();
    if (request_.chunkCommands) {
        listChunks();
        return;
    }
    if (request_.onlyChunk) {
        oneChunk(*request_.onlyChunk);
        return;
    }
    phase_ = ChunkPhase::Measuring;
    if (std::all_of(measured_.begin(), measured_.end(), [](char m) { return m != 0; }))
        chunksMeasured();
}

void Job::listChunks()
{
    const bool allMeasured = std::all_of(measured_.begin(), measured_.end(), [](char m) { return m != 0; });
    std::int64_t video = 0;
    if (allMeasured) {
        const Budget b = budget();
        video = b.videoBytes;
        if (streamBytes_)
            video += static_cast<std::int64_t>(b.audioBytes) - static_cast<std::int64_t>(*streamBytes_);
    }
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        Report::ChunkLine line;
        line.measured = measured_[i] != 0;
        line.made = chunkBytes_[i].done;
        // Shares of what the chunks made leave, by need; the run that joins them corrects the last.
        // Never less than the encoder takes: what is over, the join's correction takes back.
        if (allMeasured && !line.made)
            line.share = std::max<std::uint64_t>(nextChunkBytes(chunkBytes_, i, std::max<std::int64_t>(0, video)),
                                                 leastShare(chunks_[i]));
        report_.chunkLines.push_back(line);
    }
    report_.stageOnly = true;
    end(Outcome::Fits);
}

void Job::oneChunk(std::size_t k)
{
    // Other machines' work is in the store: nothing here removes it.
    report_.stageOnly = true;
    if (k >= chunks_.size()) {
        end(Outcome::Refused, "there is no chunk " + std::to_string(k) + "; the film has " +
                                  std::to_string(chunks_.size()));
        return;
    }
    report_.stageOnly = true;
    // Every other chunk is left to its own command: it counts as under way.
    for (std::size_t i = 0; i < chunks_.size(); ++i)
        if (i != k) {
            measuring_[i] = 1;
            chunkBytes_[i].started = true;
        }
    if (!measured_[k]) {
        phase_ = ChunkPhase::Measuring;
        return;
    }
    if (chunkBytes_[k].done) {
        end(Outcome::Fits);
        return;
    }
    if (request_.chunkBytes == 0) {
        end(Outcome::Refused, "a chunk is made at the share --chunk-commands gives it (--chunk-bytes)");
        return;
    }
    // A share no chunk of this film can be made at is refused before
    // anything runs: the encoder would fail, or make what no fit can use.
    const std::uint64_t least = leastShare(chunks_[k]);
    const std::uint64_t whole = request_.targetBytes * static_cast<std::uint64_t>(std::max(1, request_.parts));
    if (request_.chunkBytes < least || request_.chunkBytes > whole) {
        end(Outcome::Refused, "--chunk-bytes takes from " + std::to_string(least) + " (the least chunk " +
                                  std::to_string(k) + " is made in) to " + std::to_string(whole) +
                                  " (the whole target), not " + std::to_string(request_.chunkBytes));
        return;
    }
    chunkVideo_ = 0;
    phase_ = ChunkPhase::Encoding;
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
            // Never through whatever was left at its name.
            store_->remove(ChunkStore::measureName(i) + ".mkv");
            chunkStep_ = Step{StepKind::ChunkMeasure,
                              chunkArguments(recipe_, own, span, 0, store_->path(ChunkStore::measureName(i) + ".mkv"),
                                             2, measureQuality_.value),
                              stage(StepKind::ChunkMeasure), true};
        } else {
            ChunkBytes& b = chunkBytes_[i];
            if (b.started)
                continue;
            const std::uint64_t bytes =
                request_.onlyChunk ? request_.chunkBytes : nextChunkBytes(chunkBytes_, i, chunkVideo_);
            // The encoder delivers its chunks a little off what they ask
            // for (short ones more): a chunk made before tells by how much
            // for itself, else the chunks made so far do.
            long double made = 0, asked = 0;
            if (lastRequested_[i] > 0 && lastMade_[i] > 0) {
                made = static_cast<long double>(lastMade_[i]);
                asked = static_cast<long double>(lastRequested_[i]);
            } else {
                for (std::size_t k = 0; k < n; ++k)
                    if (chunkBytes_[k].done && requested_[k] > 0) {
                        made += static_cast<long double>(chunkBytes_[k].made);
                        asked += static_cast<long double>(requested_[k]);
                    }
                // A few short chunks say little about a long one: what they
                // tell counts as much as the chunk's own bytes.
                made += static_cast<long double>(bytes);
                asked += static_cast<long double>(bytes);
            }
            const long double delivered = asked > 0 ? std::clamp(made / asked, 0.5L, 1.5L) : 1.0L;
            long double ask = static_cast<long double>(bytes) / delivered;
            // Made twice before at different asks: the line through both
            // says where this one lands (an encoder near its coarsest bends).
            const long double r1 = static_cast<long double>(olderRequested_[i]), m1 = static_cast<long double>(olderMade_[i]);
            const long double r2 = static_cast<long double>(lastRequested_[i]), m2 = static_cast<long double>(lastMade_[i]);
            if (r1 > 0 && m1 > 0 && r2 > 0 && m2 > 0 && r1 != r2 && (m2 - m1) / (r2 - r1) > 0.1L) {
                const long double line = r2 + (static_cast<long double>(bytes) - m2) * (r2 - r1) / (m2 - m1);
                ask = std::clamp(line, ask * 0.5L, ask * 2.0L);
            }
            const long double least = static_cast<long double>(kLeastVideoBitsPerSecond);
            // Never below the least the encoder takes.
            ask = std::max(ask, static_cast<long double>(leastAsk_[i]));
            const auto bitrate =
                static_cast<std::int64_t>(std::max(least, std::ceil(ask * 8 / std::max(c.seconds, 0.04))));
            requested_[i] = static_cast<std::uint64_t>(static_cast<long double>(bitrate) * c.seconds / 8);
            b.started = true;
            b.asked = bytes;
            chunkDone_[i] = 0;
            // MPEG-4 takes no bitrate below what its first pass's coarsest
            // quantizer makes, and one at the best quality makes much: a
            // first pass at the chunk's share tells what it really takes.
            const bool belowLeast = !keepsFirstPass(recipe_.video) &&
                                    requested_[i] < leastChunkBytes(recipe_.video, chunkPassLog(i, false), c.seconds);
            // A share far from what the chunk took at its measure gets a
            // first pass at its share, as a plain two-pass does.
            const bool far = keepsFirstPass(recipe_.video) && farFromMeasure(requested_[i], b.need);
            if (!repassed_[i] && (belowLeast || far)) {
                repassed_[i] = repassing_[i] = 1;
                own.passLog = store_->path(chunkPassLogName(i, true));
                store_->remove(ChunkStore::measureName(i) + ".mkv");
                chunkStep_ = Step{StepKind::ChunkPass,
                                  chunkArguments(recipe_, own, span, bitrate,
                                                 store_->path(ChunkStore::measureName(i) + ".mkv"), 1),
                                  stage(StepKind::ChunkPass), true};
            } else {
                own.passLog = store_->path(chunkPassLogName(i, repassed_[i] != 0));
                store_->remove(ChunkStore::partName(i));
                chunkStep_ = Step{StepKind::ChunkPass,
                                  chunkArguments(recipe_, own, span, bitrate, store_->path(ChunkStore::partName(i))),
                                  stage(StepKind::ChunkPass), true};
            }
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
        chunkBytes_[i].fit = sizeAtQualityFromStats(recipe_.video, chunkPassLog(i, false), *bytes);
        chunkBytes_[i].least = leastChunkBytes(recipe_.video, {}, chunks_[i].seconds);
        measured_[i] = 1;
        if (!store_->keepNeed(i, *bytes)) {
            end(Outcome::Failed, "cannot keep the chunks beside the output");
            return;
        }
        if (request_.onlyChunk) {
            end(Outcome::Fits);
            return;
        }
        const bool allMeasured = std::all_of(measured_.begin(), measured_.end(), [](char m) { return m != 0; });
        if (allMeasured)
            chunksMeasured();
        return;
    }
    ChunkBytes& b = chunkBytes_[i];
    if (repassing_[i]) {
        // Its statistics anew: the chunk waits for its share again, and takes at least what they tell.
        repassing_[i] = 0;
        store_->remove(ChunkStore::measureName(i) + ".mkv");
        if (e.exitCode != 0) {
            // A stage keeps the measure; a run that joins drops it on such a failure.
            if (!request_.onlyChunk)
                store_->forgetMeasure(i);
            end(Outcome::Failed, failedText("ffmpeg", e));
            return;
        }
        leastAsk_[i] = std::max(leastAsk_[i], leastChunkBytes(recipe_.video, chunkPassLog(i, true), chunks_[i].seconds));
        b.least = std::max(b.least, leastAsk_[i]);
        b.started = false;
        b.asked = 0;
        return;
    }
    if (e.exitCode != 0) {
        // ffmpeg's MPEG-4 refuses (or crashes on) a bitrate it cannot reach:
        // the chunk is made again at more, and the others share the rest.
        const bool tooLow = e.errors.find("bitrate too low") != std::string::npos ||
                            e.errors.find("bitrate is too low") != std::string::npos;
        if (tooLow && ++chunkRetries_[i] <= kChunkRetries) {
            leastAsk_[i] = std::max(leastAsk_[i], requested_[i] + requested_[i] / 2);
            b.least = std::max(b.least, leastAsk_[i]);
            b.started = false;
            b.asked = 0;
            store_->remove(ChunkStore::partName(i));
            return;
        }
        // Its statistics may be what the encoder could not read: the next
        // run measures it anew. A stage leaves the measure to the run that
        // joins: a failure of its own (a share, a full disk) says nothing of it.
        if (!request_.onlyChunk)
            store_->forgetMeasure(i);
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    std::string reason;
    if (!store_->keepMade(i, requested_[i], &reason)) {
        end(Outcome::Failed, "cannot keep the chunks beside the output: " + reason);
        return;
    }
    b.made = store_->sizeOf(ChunkStore::chunkName(i)).value_or(0);
    // Asked for its least, it made what it makes there: the others share the rest of that.
    if (leastAsk_[i] > 0 && requested_[i] <= leastAsk_[i] + leastAsk_[i] / 1000)
        b.least = std::max(b.least, b.made);
    b.done = true;
    if (request_.onlyChunk) {
        end(Outcome::Fits);
        return;
    }
    if (std::all_of(chunkBytes_.begin(), chunkBytes_.end(), [](const ChunkBytes& c) { return c.done; }))
        joinChunks();
}

void Job::chunksMeasured()
{
    std::uint64_t need = 0;
    std::vector<SizeAtQuality> fits;
    for (const ChunkBytes& c : chunkBytes_) {
        need += c.need;
        fits.push_back(c.fit.value_or(SizeAtQuality{0, c.need, std::nullopt, 0}));
    }
    // Measured coarser than the best: what the best takes, by the chunks' fits.
    if (measureQuality_.stepsFromBest > 0)
        need = sizeFiner(fits, measureQuality_.stepsFromBest);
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
    // What the budget reckoned for the audio and streams, and what they took.
    std::int64_t video = b.videoBytes;
    if (streamBytes_)
        video += static_cast<std::int64_t>(b.audioBytes) - static_cast<std::int64_t>(*streamBytes_);
    encodeChunks(std::max<std::int64_t>(0, video));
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
    run(StepKind::Join, joinArguments(recipe_, paths, {listFile, offset, streamsFile_}, tryFile_), true);
}

void Job::correctChunks()
{
    // The last chunks are made again to take the joined file's distance
    // from its aim off (or on); the others stay as they are.
    std::int64_t sum = 0;
    for (const ChunkBytes& b : chunkBytes_)
        sum += static_cast<std::int64_t>(b.made);
    const std::int64_t wanted = sum - chunkExcess_;
    const auto redo = chunksToRedo(chunkBytes_, chunkExcess_);
    for (const std::size_t i : redo) {
        olderRequested_[i] = lastRequested_[i];
        olderMade_[i] = lastMade_[i];
        lastRequested_[i] = requested_[i];
        lastMade_[i] = chunkBytes_[i].made;
        // DivX's new share may be below what the last first pass allows;
        // x264's moves too little for its statistics to be far.
        if (!keepsFirstPass(recipe_.video))
            repassed_[i] = 0;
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
        text += "; " + std::to_string(r.chunksResumed) + " made by an earlier run";
    if (r.chunksRedone > 0)
        text += "; " + std::to_string(r.chunksRedone) + " made again to fit";
    return text;
}

}  // namespace vennaro::encode

// Several media: the film that fits them cut into parts, with keyframes
// made where the cuts must be.
#include "core/encode/job.h"
#include "core/encode/jobtext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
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

// ---- several media ------------------------------------------------------------

namespace {

// How full a cut leaves its media: the emptiest of the parts but the last.
double fullness(const std::vector<PartCut>& parts, std::uint64_t partBytes)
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
    const std::uint64_t modelled = packetBytes + containerOverhead(request_.choices.container, video, audio);
    return margin_ + (bestBytes_ > modelled ? bestBytes_ - modelled : 0);
}

void Job::listPackets()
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
    const CutPoints plan = findCuts(packets_, request_.parts, medium_, request_.choices.container, cutMargin());
    const bool roundsLeft = keyframeRounds_ < kMaxKeyframeRounds && !stopped_;
    if (!plan.parts.empty()) {
        // The fullest cut so far is kept while keyframes are made for a
        // fuller one: where they land, the encoder decides.
        const double fill = fullness(plan.parts, medium_);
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
    // Keyframes where the parts end: the film is made again whole.
    if (chunked_)
        leaveChunks();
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
    cuts_ = findCuts(packets_, request_.parts, medium_, request_.choices.container, cutMargin()).parts;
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
        if (bestBytes_ > medium_) {
            report_.uncut = true;
            end(Outcome::DoesNotFit, "the film came out over its medium");
            return;
        }
        report_.parts = {{partNames_[0], bestBytes_, request_.targetBytes, 0, cuts_[0].end, cuts_[0].frames}};
        place({best_});
        return;
    }
    run(StepKind::Cut, cutArguments(tools_.ffmpeg, best_, cuts_, request_.choices.container, files_->cutPattern()));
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
    std::vector<std::string> files;
    for (std::size_t k = 0; k < cuts_.size(); ++k)
        files.push_back(files_->cutFile(static_cast<int>(k)));
    // The cut keeps no chapters: each part gets those of its stretch, timed from its start.
    if (tracks_ && !tracks_->chapters.empty() && request_.choices.container != Container::Avi) {
        chapterRuns_.clear();
        chaptered_.clear();
        for (std::size_t k = 0; k < cuts_.size(); ++k) {
            const bool last = k + 1 == cuts_.size();
            const std::int64_t from = std::llround(cuts_[k].start * 1e6);
            const std::int64_t to =
                last ? std::numeric_limits<std::int64_t>::max() : std::llround(cuts_[k].end * 1e6);
            const std::string text = partChapterText(tracks_->chapters, from, to);
            if (text.empty()) {
                chaptered_.push_back(files[k]);
                continue;
            }
            std::string reason;
            const auto metadata = files_->newPart(&reason);
            const auto part = metadata ? files_->newPart(&reason) : std::nullopt;
            if (!part || !(std::ofstream(*metadata, std::ios::binary | std::ios::trunc) << text)) {
                end(Outcome::Failed, "cannot write the parts' chapters: " + (part ? std::string("write error") : reason));
                return;
            }
            chapterRuns_.push_back(chapterArguments(tools_.ffmpeg, files[k], *metadata, request_.choices.container, *part));
            chaptered_.push_back(*part);
        }
        nextPartChapters();
        return;
    }
    measureCut(std::move(files));
}

void Job::nextPartChapters()
{
    if (chapterRuns_.empty()) {
        measureCut(chaptered_);
        return;
    }
    run(StepKind::PartChapters, chapterRuns_.front());
}

void Job::afterPartChapters(const StepEnd& e)
{
    if (e.exitCode != 0 || e.errors.find("No space left on device") != std::string::npos) {
        StepEnd failed = e;
        failed.exitCode = e.exitCode != 0 ? e.exitCode : 1;
        end(Outcome::Failed, failedText("ffmpeg", failed));
        return;
    }
    chapterRuns_.erase(chapterRuns_.begin());
    nextPartChapters();
}

void Job::measureCut(std::vector<std::string> files)
{
    report_.parts.clear();
    std::uint64_t over = 0, total = 0;
    for (std::size_t k = 0; k < cuts_.size(); ++k) {
        const auto bytes = files_->sizeOf(files[k]);
        if (!bytes) {
            end(Outcome::Failed, "the cut made no part " + std::to_string(k + 1));
            return;
        }
        if (*bytes > medium_)
            over = std::max(over, *bytes - medium_);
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
        margin_ += over + std::max<std::uint64_t>(256, medium_ / 500);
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
    files_->discard(best_);
    best_.clear();
    place(std::move(files));
}

}  // namespace vennaro::encode

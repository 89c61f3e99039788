#include "core/encode/job.h"

#include <algorithm>
#include <cmath>

#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/format/numfmt.h"
#include "core/messages.h"

namespace vennaro::encode {

namespace {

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
    const std::string how =
        end.exitCode < 0 ? " was stopped" : " failed (exit status " + std::to_string(end.exitCode) + ")";
    return program + how + (lines.empty() ? std::string() : ":\n" + lines);
}

}  // namespace

std::optional<std::string> checkRequest(const Request& r)
{
    if (r.targetBytes == 0)
        return std::string("the target size must be larger than 0");
    if (!containerHolds(r.container, r.video)) {
        const std::string codecs = r.container == Container::Avi ? "divx4 or divx3" : "x264, x265, vp9 or av1";
        return std::string(videoCodecName(r.video)) + " does not go in " + std::string(containerTitle(r.container)) +
               "; choose " + codecs;
    }
    if (r.audio == AudioMode::Encode &&
        (r.audioKbps < kEncodeAudioKbpsMin || r.audioKbps > largestAudioKbps(r.container)))
        return "the audio bitrate must be from " + std::to_string(kEncodeAudioKbpsMin) + " to " +
               std::to_string(largestAudioKbps(r.container)) + " kbps for " +
               std::string(audioCodecTitle(r.container)) + " in " + std::string(containerTitle(r.container));
    if (r.height && (*r.height < kEncodeHeightMin || *r.height > kEncodeHeightMax))
        return "the height must be from " + std::to_string(kEncodeHeightMin) + " to " +
               std::to_string(kEncodeHeightMax) + " lines";
    return std::nullopt;
}

Job::Job(Request request, Tools tools) : request_(std::move(request)), tools_(std::move(tools)) {}

Job::~Job() = default;  // the workspace takes its temporary files along

const Step* Job::next()
{
    if (!started_) {
        started_ = true;
        start();
    }
    return outcome_ == Outcome::Running && step_ ? &*step_ : nullptr;
}

void Job::start()
{
    report_.targetBytes = request_.targetBytes;
    report_.video = request_.video;
    if (const auto problem = checkRequest(request_)) {
        end(Outcome::Refused, *problem);
        return;
    }
    auto opened = Workspace::open(request_.source, request_.output, request_.replace);
    if (auto* refusal = std::get_if<std::string>(&opened)) {
        end(Outcome::Refused, *refusal);
        return;
    }
    files_ = std::move(std::get<std::unique_ptr<Workspace>>(opened));
    step_ = Step{StepKind::Probe, probeArguments(tools_.ffprobe, request_.source), "Reading the source", false};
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
    case StepKind::CountAudio:
        afterCountAudio(e);
        break;
    case StepKind::FirstPass:
        if (e.exitCode != 0)
            end(Outcome::Failed, failedText("ffmpeg", e));
        else
            secondPass();
        break;
    case StepKind::SecondPass:
        if (e.exitCode != 0) {
            files_->discard(part_);
            part_.clear();
            // ffmpeg's own rate control can see from the first pass that a
            // bitrate is out of its reach, and refuses it with these words.
            if (e.errors.find("bitrate is too low") != std::string::npos)
                tooLow();
            else
                end(Outcome::Failed, failedText("ffmpeg", e));
        } else {
            step_ = Step{StepKind::Measure, packetArguments(tools_.ffprobe, part_), "Measuring", false};
        }
        break;
    case StepKind::Measure:
        afterMeasure(e);
        break;
    }
}

void Job::afterProbe(const StepEnd& e)
{
    if (e.exitCode != 0) {
        const std::string lines = lastLines(e.errors, 2);
        end(Outcome::Refused,
            named(request_.source) + " cannot be read as a film" + (lines.empty() ? "" : ": " + lines));
        return;
    }
    auto parsed = parseProbe(e.output);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        end(Outcome::Refused, named(request_.source) + " cannot be encoded: " + *reason);
        return;
    }
    probe_ = std::get<ProbeInfo>(std::move(parsed));
    const ProbeInfo& p = *probe_;

    recipe_.container = request_.container;
    recipe_.video = request_.video;
    recipe_.videoStream = p.video.index;
    recipe_.source = {p.video.width, p.video.height};
    recipe_.frameRateNum = p.video.frameRate.num;
    recipe_.frameRateDen = p.video.frameRate.den;
    recipe_.output = request_.height ? scaledTo(recipe_.source, *request_.height) : evenSize(recipe_.source);
    recipe_.audio = request_.audio;
    recipe_.audioKbps = request_.audioKbps;
    report_.picture = recipe_.output;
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
    if (recipe_.audio == AudioMode::Copy) {
        step_ = Step{StepKind::CountAudio, packetArguments(tools_.ffprobe, request_.source, recipe_.audioStream),
                     "Measuring the audio", false};
        return;
    }
    planFirstTry();
}

void Job::afterCountAudio(const StepEnd& e)
{
    const auto sum = e.exitCode == 0 ? sumPackets(e.output, recipe_.audioStream) : std::nullopt;
    if (!sum) {
        end(Outcome::Failed, failedText("ffprobe", e));
        return;
    }
    audio_.copied = *sum;
    planFirstTry();
}

void Job::planFirstTry()
{
    const Budget b = firstBudget(request_.targetBytes, probe_->durationMicros, probe_->video.frameRate,
                                 request_.container, audio_, deliveredShare(recipe_.video));
    if (b.videoBitsPerSecond <= 0) {
        report_.bytes = b.audioBytes + b.overheadBytes;
        end(Outcome::DoesNotFit, std::string(kStreamsExceedTargetMessage));
        return;
    }
    bitrate_ = b.videoBitsPerSecond;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    step_ = Step{StepKind::FirstPass, firstPassArguments(recipe_, paths, bitrate_), stage(), true};
}

void Job::secondPass()
{
    std::string reason;
    const auto part = files_->newPart(&reason);
    if (!part) {
        end(Outcome::Failed, "cannot write in the output's folder: " + reason);
        return;
    }
    part_ = *part;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    step_ = Step{StepKind::SecondPass, secondPassArguments(recipe_, paths, bitrate_, part_), stage(), true};
}

void Job::afterMeasure(const StepEnd& e)
{
    const auto video = e.exitCode == 0 ? sumPackets(e.output, 0) : std::nullopt;
    const auto audio = e.exitCode == 0 ? sumPackets(e.output, 1) : std::nullopt;
    const auto bytes = files_->sizeOf(part_);
    if (!video || !audio || !bytes || video->bytes == 0) {
        files_->discard(part_);
        end(Outcome::Failed, e.exitCode == 0 ? "the encoded file could not be measured" : failedText("ffprobe", e));
        return;
    }
    ++tries_;
    report_.tries.push_back(*bytes);
    const std::uint64_t target = request_.targetBytes;
    if (*bytes <= target) {
        if (best_.empty() || *bytes > bestBytes_) {
            if (!best_.empty())
                files_->discard(best_);
            best_ = part_;
            bestBytes_ = *bytes;
            bestBitrate_ = bitrate_;
            bestAudio_ = audio->bytes;
        } else {
            files_->discard(part_);
        }
    } else {
        files_->discard(part_);
        if (smallestOver_ == 0 || *bytes < smallestOver_)
            smallestOver_ = *bytes;
    }
    part_.clear();
    // An encoder that has reached its coarsest or finest picture barely
    // moves when asked: more tries would only cost time.
    const bool stuck = tries_ > 1 && !correctionMoved(previousBitrate_, bitrate_, previousVideo_, video->bytes);
    previousBitrate_ = bitrate_;
    previousVideo_ = video->bytes;
    const bool saturated = *bytes <= target && outOfPicture(*bytes, target);
    if (closeEnough(*bytes, target) || report_.corrections >= kMaxCorrections || stuck || saturated) {
        finish();
        return;
    }
    const std::int64_t corrected = correctedBitrate(bitrate_, video->bytes, *bytes, target);
    if (corrected <= 0 || corrected == bitrate_) {
        finish();
        return;
    }
    ++report_.corrections;
    bitrate_ = corrected;
    secondPass();
}

void Job::tooLow()
{
    if (!best_.empty() || smallestOver_ != 0) {
        finish();
        return;
    }
    report_.passes = 1 + tries_;
    report_.videoBitsPerSecond = bitrate_;
    end(Outcome::DoesNotFit, std::string(videoCodecTitle(recipe_.video)) + " cannot go as low as " +
                                 std::to_string(bitrate_ / 1000) + " kbps; ffmpeg refused the bitrate");
}

void Job::finish()
{
    report_.passes = 1 + tries_;
    const std::int64_t shownBitrate = best_.empty() ? bitrate_ : bestBitrate_;
    report_.videoBitsPerSecond = shownBitrate;
    report_.bitsPerPixel = bitsPerPixel(shownBitrate, recipe_.output, probe_->video.frameRate);
    report_.suggestedHeight = suggestedHeight(shownBitrate, recipe_.output, probe_->video.frameRate, recipe_.video);
    if (best_.empty()) {
        report_.bytes = smallestOver_;
        end(Outcome::DoesNotFit, "no try fitted the target");
        return;
    }
    report_.bytes = bestBytes_;
    report_.audioBytes = bestAudio_;
    std::string reason;
    if (!files_->commit(best_, &reason)) {
        end(Outcome::Refused, "cannot write " + named(request_.output) + ": " + reason);
        return;
    }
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
    step_.reset();
    if (files_)
        files_->removeAll();
}

std::string Job::stage() const
{
    if (!files_ || part_.empty())
        return "Pass 1 of 2";
    if (report_.corrections == 0)
        return "Pass 2 of 2";
    return "Pass 2, correction " + std::to_string(report_.corrections);
}

namespace {

std::string counted(int n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string thousandths(double v, std::string_view separator)
{
    return decimalText(static_cast<std::uint64_t>(std::llround(v * 1000)), 3, separator);
}

}  // namespace

std::string resultText(Outcome outcome, const Report& r)
{
    const std::string of = sizeTextLike(r.bytes, r.targetBytes) + " of " + sizeTextLike(r.targetBytes, r.targetBytes);
    std::string runs = counted(r.passes, "pass", "passes");
    if (r.corrections > 0)
        runs += ", " + counted(r.corrections, "correction", "corrections");
    switch (outcome) {
    case Outcome::Fits:
        return "Fits: " + of + " \u2014 " + runs;
    case Outcome::DoesNotFit:
        if (r.passes == 0)
            return "Does not fit: the audio and the container alone take " + of + "; no file was written";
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
        const PictureSize smaller = scaledTo(r.picture, *r.suggestedHeight);
        const double reached = bitsPerPixel(r.videoBitsPerSecond, smaller, r.frameRate);
        text += "; " + std::to_string(*r.suggestedHeight) + " lines reach " + thousandths(reached, separator);
    }
    return text;
}

}  // namespace vennaro::encode

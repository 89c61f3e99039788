// The measuring pass of several films, and the measures and first-pass
// statistics kept for a later second pass.
#include "core/encode/job.h"
#include "core/encode/jobtext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

FilmMeasure choicesOf(const Request& request)
{
    FilmMeasure m;
    m.source = absolutePath(request.source);
    struct stat st {};
    if (::stat(request.source.c_str(), &st) == 0) {
        m.sourceBytes = static_cast<std::uint64_t>(st.st_size);
        m.sourceModified = static_cast<std::int64_t>(st.st_mtime);
    }
    m.choices = request.choices;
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
    tryFile_ = *part;
    ++report_.passes;
    const Paths paths{tools_.ffmpeg, request_.source, files_->passLog()};
    run(StepKind::MeasurePass, measureArguments(recipe_, paths, tryFile_), true);
}

void Job::afterMeasurePass(const StepEnd& e)
{
    const auto size = e.exitCode == 0 ? files_->sizeOf(tryFile_) : std::nullopt;
    if (!size) {
        end(Outcome::Failed, failedText("ffmpeg", e));
        return;
    }
    // The muxer's clock stops a few frames short of the end (at the last
    // frame's decoding time): only a header that is plainly wrong, one way
    // or the other, gives way to it, or to the sound that runs on past the video.
    const auto far = [&](std::int64_t length) {
        return length > 0 &&
               (length > durationMicros_ + durationMicros_ / 100 || length < durationMicros_ - durationMicros_ / 20);
    };
    if (far(e.reachedMicros)) {
        if (readEnds(e, StepKind::MeasurePass))
            return;
        if (const std::int64_t length = filmLength(e.reachedMicros); far(length))
            durationMicros_ = length;
    }
    files_->discard(tryFile_);
    FilmMeasure m = choicesOf(request_);
    m.durationMicros = durationMicros_;
    m.frameRate = probe_->video.frameRate;
    m.picture = recipe_.output;
    m.shape = report_.shape;
    m.videoBytes = *size;
    m.copiedAudio = audio_.copied.bytes;
    m.copiedAudioPackets = audio_.copied.packets;
    m.sampleRate = recipe_.audioSampleRate;
    // Audio the file will hold: none when no track is kept, whatever the film has.
    m.hasAudio = report_.sourceHasAudio && recipe_.audio != AudioMode::None;
    m.statsKept = keepsFirstPass(request_.choices.video);
    m.streams = keptStreams_;
    m.besideBytes = besideBytes_;
    // A second measure from the first pass's statistics, so the films are shared for equal quality.
    if (m.statsKept) {
        std::ifstream stats(files_->passLog() + "-0.log", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(stats)), std::istreambuf_iterator<char>());
        m.fit = sizeAtQualityFromStats(request_.choices.video, text, m.videoBytes);
    }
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
    for (const std::string& suffix : statsSuffixes(request_.choices.video)) {
        const auto copy = files_->newPart(&reason);
        std::error_code ec;
        if (copy)
            std::filesystem::copy_file(files_->passLog() + suffix, *copy,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        if (!copy || ec)
            break;
        files.push_back(*copy);
    }
    if (files.size() != 1 + statsSuffixes(request_.choices.video).size() || !files_->commitAll(files, &reason)) {
        end(Outcome::Failed,
            "the measure could not be kept in " + named(request_.statsFolder) + (reason.empty() ? "" : ": " + reason));
        return;
    }
    report_.seconds = static_cast<double>(durationMicros_) / 1e6;
    report_.measure = std::move(m);
    report_.fits = true;
    end(Outcome::Fits);
}

}  // namespace vennaro::encode

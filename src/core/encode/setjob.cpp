/*
 * Takes a set of films from source files to outputs that share one target: each film is probed,
 * then measured by a measure-only Job, the measures are divided into shares by planFilmSet, and
 * each planned film is encoded by a Job of its own. The caller loops: next() gives a step, the
 * caller runs it, finished() takes its result. A null step means that the set has ended or that it
 * waits for answer() or follow(). current_ is the shared cursor: it counts in films_ while reading
 * and measuring, but in order_ while encoding. The free functions at the end turn this state into
 * text.
 */
#include "core/encode/setjob.h"

#include <algorithm>
#include <sys/stat.h>

#include "core/encode/probe.h"
#include "core/encode/targets.h"
#include "core/encode/workspace.h"
#include "core/format/ascii.h"
#include "core/format/numfmt.h"
#include "core/messages.h"

namespace vennaro::encode {

namespace {

// A film as its lines, its messages and the progress line name it.
std::string nameOf(const std::string& path)
{
    return shownName(fileNamePart(path));
}

// A measure that kept its first pass: the encode adds only its second.
bool measureKeepsFirstPass(const SetFilm& f)
{
    return f.measure && f.measure->statsKept;
}

}  // namespace

SetJob::SetJob(SetRequest request, Tools tools) : request_(std::move(request)), tools_(std::move(tools))
{
    // Each film's file is named before any is left out; the names are
    // settled with the files beside the films once every film is read.
    const auto names = setOutputFileNames(request_.films, request_.choices.container);
    for (std::size_t i = 0; i < request_.films.size(); ++i) {
        SetFilm f;
        f.source = request_.films[i];
        f.name = names[i];
        films_.push_back(std::move(f));
    }
}

SetJob::~SetJob() = default;

// The probe's step is handed out by its address in probe_, and the same one is returned until
// finished() or cancel() clears it, so the pointer must not be kept beyond that.
const Step* SetJob::next()
{
    // True only before anything has begun. A question about the first film sets the stage to
    // Asking, and answer() moves current_ on, so reading is not started twice.
    if (stage_ == Stage::Reading && current_ == 0 && !probe_ && outcome_ == Outcome::Running && !job_) {
        if (films_.empty()) {
            end(Outcome::Refused, "no film was given");
            return nullptr;
        }
        readNext();
    }
    while (outcome_ == Outcome::Running) {
        if (job_) {
            // A job without a next step is over. filmEnded() takes its result and may already have
            // put the next film's job in job_, so the loop goes round again instead of returning.
            if (const Step* step = job_->next())
                return step;
            filmEnded();
            continue;
        }
        if (probe_)
            return &*probe_;
        return nullptr;  // a question waits
    }
    return nullptr;
}

// Moves on to the next film that needs a probe and stops there, or goes over to measuring when
// none is left. finished() calls it after each good probe, and answer() after a film that could
// not be read is left out.
void SetJob::readNext()
{
    probe_.reset();
    while (current_ < films_.size()) {
        SetFilm& f = films_[current_];
        if (f.leftOut || f.probe) {
            ++current_;
            continue;
        }
        // Found without running ffprobe: probe_ stays empty, so next() returns null until answer()
        // is called.
        if (auto problem = sourceProblem(f.source)) {
            f.why = *problem;
            question_ = f.why;
            stage_ = Stage::Asking;
            return;
        }
        probe_ = Step{StepKind::Probe, probeArguments(tools_.ffprobe, f.source), "Reading the film", false};
        return;
    }
    // On false the set has already been ended with its message, so nothing more may be started
    // here.
    if (!settleNames())
        return;
    stage_ = Stage::Measuring;
    current_ = 0;
    measureNext();
}

// Runs once every film is read and before any is measured, since the names of subtitle files
// depend on the probes. Returns false only after ending the set.
bool SetJob::settleNames()
{
    // The subtitles beside a film are named after it: each film's name is
    // settled with theirs, so that no file of one film takes another's.
    std::vector<std::vector<std::string>> beside(films_.size());
    for (std::size_t i = 0; i < films_.size(); ++i) {
        // A film passed over keeps its empty entry, so `beside` stays aligned by index with films_
        // and with the names made from it.
        if (films_[i].leftOut || !films_[i].probe)
            continue;
        const auto planned = planTracks(*films_[i].probe, trackRequestOf(request_.choices, films_[i].name));
        if (const auto* plan = std::get_if<TrackPlan>(&planned))
            for (const KeptSubtitle& k : plan->subtitles)
                if (k.way == SubtitleWay::Beside)
                    beside[i].push_back(k.besideSuffix);
    }
    const auto names = setOutputFileNames(request_.films, request_.choices.container, beside);
    for (std::size_t i = 0; i < films_.size(); ++i)
        films_[i].name = names[i];
    if (!request_.outputFolder)
        return true;
    // Every file of every film is checked before any pass: a name that
    // cannot be written stops the set before anything is made.
    const Folder& folder = *request_.outputFolder;
    for (std::size_t i = 0; i < films_.size(); ++i) {
        const SetFilm& f = films_[i];
        struct stat source {};
        if (f.leftOut || !f.probe || ::stat(f.source.c_str(), &source) != 0)
            continue;
        std::vector<std::string> files = {f.name};
        for (const std::string& suffix : beside[i])
            files.push_back(std::string(stemOf(f.name)) + suffix);
        for (const std::string& file : files)
            if (auto problem = outputNameProblem(folder.fd(), folder.path(), file, request_.replace, source)) {
                end(Outcome::Refused, *problem);
                return false;
            }
    }
    return true;
}

// Takes the end of the step that next() gave. A running job gets it first; otherwise it belongs to
// the probe. A result that arrives after the set has ended, as after cancel(), is dropped.
void SetJob::finished(const StepEnd& e)
{
    if (outcome_ != Outcome::Running)
        return;
    if (job_) {
        job_->finished(e);
        return;
    }
    if (!probe_)
        return;
    // Cleared before the result is looked at: if the film raises a question, next() must find
    // neither probe nor job and return null.
    probe_.reset();
    SetFilm& f = films_[current_];
    auto probed = probeResult(f.source, e);
    if (auto* refusal = std::get_if<std::string>(&probed)) {
        f.why = *refusal;
        question_ = f.why;
        stage_ = Stage::Asking;
        return;
    }
    f.probe = std::get<ProbeInfo>(std::move(probed));
    // Choices that cannot be kept for this film stop the set before any pass.
    auto kept = tracksLeftOut(*f.probe, request_.choices);
    // Unlike an unreadable film, this is no question that leaving the film out could answer: the
    // whole set is refused, and the message names the source.
    if (auto* problem = std::get_if<std::string>(&kept)) {
        end(Outcome::Refused, "'" + shown(f.source) + "': " + *problem);
        return;
    }
    f.tracksLeftOut = std::get<std::vector<std::string>>(std::move(kept));
    if (request_.choices.audio == AudioMode::Copy)
        if (const auto problem = checkAudioCopy(request_.choices.container, *f.probe, request_.choices.audioTracks)) {
            end(Outcome::Refused, "'" + shown(f.source) + "': " + *problem);
            return;
        }
    ++current_;
    readNext();
}

void SetJob::answer(bool leaveOut)
{
    if (stage_ != Stage::Asking)
        return;
    SetFilm& f = films_[current_];
    question_.clear();
    if (!leaveOut) {
        end(Outcome::Refused, f.why);
        return;
    }
    // Set together with the step of current_, so that neither readNext() nor measureNext() comes
    // back to this film and asks again.
    f.leftOut = true;
    ++current_;
    // Back to where the question came from: a film that could not be read
    // has no probe, one that could not be measured has.
    if (!f.probe) {
        stage_ = Stage::Reading;
        readNext();
    } else {
        stage_ = Stage::Measuring;
        measureNext();
    }
}

// Finds the next film without a measure and starts a job for it; once each film is measured or
// left out, goes on to makePlan(). A run of kept measures is taken in one call, with no step for
// the caller.
void SetJob::measureNext()
{
    while (current_ < films_.size()) {
        SetFilm& f = films_[current_];
        if (f.leftOut || f.measure) {
            ++current_;
            continue;
        }
        Request r;
        r.choices = request_.choices;
        r.replace = request_.replace;
        r.source = f.source;
        // A measure comes before the target is shared out, so the request names no output and no
        // size. The same request serves to look up a kept measure and, when there is none, to make
        // one.
        r.output.clear();
        r.outputFolder.reset();
        r.targetBytes = 0;
        r.parts = 1;
        r.statsFolder = request_.statsFolder;
        if (auto kept = keptMeasure(r)) {
            f.measure = std::move(*kept);
            // Lets state() count this measure as no work, so that the progress does not start with
            // a leap.
            f.measuredBefore = true;
            ++current_;
            continue;
        }
        r.measureOnly = true;
        job_ = std::make_unique<Job>(r, tools_, f.probe);
        return;
    }
    makePlan();
}

void SetJob::filmEnded()
{
    // Moved out first, which leaves job_ empty for the next film's job and for end(), while the
    // finished job lives on here for its outcome, report and message to be read.
    const std::unique_ptr<Job> job = std::move(job_);
    SetFilm& f = stage_ == Stage::Encoding ? films_[order_[current_]] : films_[current_];
    if (stage_ == Stage::Measuring) {
        if (job->outcome() == Outcome::Fits && job->report().measure) {
            f.measure = job->report().measure;
            ++current_;
            measureNext();
            return;
        }
        if (job->outcome() == Outcome::Cancelled) {
            end(Outcome::Cancelled, "stopped");
            return;
        }
        if (job->outcome() == Outcome::Refused) {
            f.why = job->message();
            question_ = f.why;
            stage_ = Stage::Asking;
            return;
        }
        // Whatever is left, such as a failed run or one that fits without giving a measure, ends
        // the whole set, not this film alone.
        end(job->outcome(), nameOf(f.source) + ": " + job->message());
        return;
    }
    if (stage_ != Stage::Encoding)
        return;
    f.outcome = job->outcome();
    f.report = job->report();
    if (f.outcome != Outcome::Fits)
        f.why = job->message();
    if (f.outcome == Outcome::Cancelled) {
        // The films made stay; nothing of the one in work.
        end(Outcome::Cancelled, "stopped");
        return;
    }
    // An encode that failed or did not fit does not stop the set: the other films are still made,
    // and encodeNext() reports the worst outcome at the end.
    ++current_;
    encodeNext();
}

// Shares the target out among the measured films, then ends the set, waits for follow(), or starts
// encoding at once, as the request asks.
void SetJob::makePlan()
{
    if (request_.measureOnly) {
        const bool any = std::any_of(films_.begin(), films_.end(), [](const SetFilm& f) { return f.measure; });
        end(any ? Outcome::Fits : Outcome::Refused, any ? std::string() : "no film could be read");
        return;
    }
    std::vector<FilmMeasure> measures;
    order_.clear();
    for (std::size_t i = 0; i < films_.size(); ++i)
        if (!films_[i].leftOut && films_[i].measure) {
            // A film's plan is its place in order_, and so in the measures and in plan_.films,
            // which are read with the same index. With films 0, 1 and 2 and film 1 left out,
            // order_ is {0, 2} and film 2 has plan 1. A film without a plan is left out of the
            // encoding.
            films_[i].plan = static_cast<int>(order_.size());
            order_.push_back(i);
            measures.push_back(*films_[i].measure);
        }
    if (measures.empty()) {
        end(Outcome::Refused, "no film could be read");
        return;
    }
    plan_ = planFilmSet(measures, request_.target);
    if (!plan_.problem.empty()) {
        end(Outcome::DoesNotFit, plan_.problem);
        return;
    }
    if (!request_.outputFolder) {
        end(Outcome::Fits);  // the plan was all that was asked for
        return;
    }
    // There is no job or probe in this stage, so next() returns null until follow() is called.
    stage_ = Stage::Planned;
    if (request_.followPlan)
        follow(true);
}

void SetJob::follow(bool yes)
{
    if (stage_ != Stage::Planned)
        return;
    if (!yes) {
        end(Outcome::Cancelled, "the plan was not followed; no film was made");
        return;
    }
    stage_ = Stage::Encoding;
    // From here on current_ counts in order_, no longer in films_.
    current_ = 0;
    encodeNext();
}

// Starts the encode of the planned film at current_, or ends the set when all of them have been
// tried.
void SetJob::encodeNext()
{
    if (current_ >= order_.size()) {
        Outcome worst = Outcome::Fits;
        for (const std::size_t i : order_) {
            const Outcome o = films_[i].outcome;
            const auto rank = [](Outcome x) {
                // Failed outweighs DoesNotFit, which outweighs Refused. Films that ended as Fits,
                // Refused and DoesNotFit give a set that ends as DoesNotFit.
                return x == Outcome::Failed ? 3 : x == Outcome::DoesNotFit ? 2 : x == Outcome::Refused ? 1 : 0;
            };
            if (rank(o) > rank(worst))
                worst = o;
        }
        end(worst, worst == Outcome::Fits ? std::string() : "not every film was made");
        return;
    }
    const SetFilm& f = films_[order_[current_]];
    const FilmShare& share = plan_.films[current_];
    Request r;
    r.choices = request_.choices;
    r.replace = request_.replace;
    r.source = f.source;
    r.output = f.name;
    r.outputFolder = request_.outputFolder;
    // The bytes of one part, not of the film: shareLines() multiplies them by the parts to get the
    // film's whole share.
    r.targetBytes = share.targetBytes;
    r.parts = share.parts;
    r.discParts = request_.target.disc;
    r.partPattern.clear();
    r.statsFolder = request_.statsFolder;
    r.measureOnly = false;
    job_ = std::make_unique<Job>(r, tools_, f.probe);
}

void SetJob::cancel()
{
    if (outcome_ != Outcome::Running)
        return;
    if (job_) {
        job_->cancel();
        // The job is dropped below without passing through filmEnded(), so its film is marked
        // here. Planned films not yet begun stay Running, and filmLines() shows them as not made.
        if (stage_ == Stage::Encoding) {
            SetFilm& f = films_[order_[current_]];
            f.outcome = Outcome::Cancelled;
            f.why = "stopped";
        }
        job_.reset();
    }
    end(Outcome::Cancelled, "stopped");
}

// The one way to Stage::Done. The message is taken by value, so a caller may pass a film's own
// text. films_, order_ and plan_ are kept, because the result texts are made from them afterwards.
void SetJob::end(Outcome outcome, std::string message)
{
    outcome_ = outcome;
    message_ = std::move(message);
    probe_.reset();
    job_.reset();
    question_.clear();
    stage_ = Stage::Done;
}

std::int64_t SetJob::durationMicros() const
{
    return job_ ? job_->durationMicros() : 0;
}

// For a film of 5400 seconds a measure is 5400 of work. Its encode is 10800, or 5400 when the
// measure kept its first pass. A film not yet probed counts as 0.
double SetJob::work(const SetFilm& f, bool measuring) const
{
    // A pass over the film is its length in seconds of work.
    const double seconds = f.probe ? static_cast<double>(f.probe->durationMicros) / 1e6 : 0;
    if (measuring)
        return seconds;
    return seconds * (measureKeepsFirstPass(f) ? 1 : 2);
}

// Starts from the running job's own state, then replaces its fraction and time left with those of
// the whole set. Two films of 100 seconds whose measures kept their first pass make 400 of work:
// with both measured, one encoded and the other half done, 350 is done, a fraction of 0.875, and
// at speed 2 some 25 seconds are left.
ProgressState SetJob::state(const std::optional<Progress>& running) const
{
    ProgressState s;
    if (job_)
        s = job_->state(running);
    else if (probe_)
        s.stage = probe_->stage;
    s.outcome = outcome_;
    // The whole set's work: a measuring pass over each film not measured
    // before, and each film's encode; what is done of it, and how fast the
    // running pass goes.
    double total = 0, done = 0;
    // After the end, a set that has a plan still counts its finished encodes, so a stopped set
    // does not fall back to its measures alone.
    const bool encoding = stage_ == Stage::Encoding || (stage_ == Stage::Done && !order_.empty());
    const double running_ = job_ ? s.fraction : 0;
    for (std::size_t i = 0; i < films_.size(); ++i) {
        const SetFilm& f = films_[i];
        if (f.leftOut)
            continue;
        // A measure kept from before cost nothing here.
        const double measureWork = f.measuredBefore ? 0 : work(f, true);
        total += measureWork;
        if (f.measure)
            done += measureWork;
        else if (stage_ == Stage::Measuring && i == current_)
            done += measureWork * running_;
        const double encodeWork = work(f, false);
        total += encodeWork;
        if (encoding && f.plan >= 0) {
            const auto at = static_cast<std::size_t>(f.plan);
            // An encode that has ended counts in full whatever its outcome, since its work will
            // not be done again.
            if (f.outcome != Outcome::Running)
                done += encodeWork;
            else if (at == current_)
                done += encodeWork * running_;
        }
    }
    const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0;
    s.secondsLeft.reset();
    if (running && running->speed > 0 && total > 0)
        s.secondsLeft = (total - done) / running->speed;
    s.fraction = outcome_ == Outcome::Fits ? 1 : fraction;
    // The film in work: among all while they are read and measured, among the planned ones after.
    if (stage_ == Stage::Encoding && current_ < order_.size()) {
        s.film = static_cast<int>(current_) + 1;
        s.films = static_cast<int>(order_.size());
        s.filmName = nameOf(films_[order_[current_]].source);
    } else if (stage_ == Stage::Reading || stage_ == Stage::Measuring || stage_ == Stage::Asking) {
        s.film = static_cast<int>(std::min(current_, films_.size() - 1)) + 1;
        s.films = static_cast<int>(films_.size());
        s.filmName = nameOf(films_[std::min(current_, films_.size() - 1)].source);
        s.filmStage = stage_ == Stage::Measuring ? "measuring" : "reading";
    } else {
        s.films = static_cast<int>(order_.empty() ? films_.size() : order_.size());
    }
    return s;
}

// In the order of the plan, so that index k here goes with plan().films[k]. The pointers lead into
// films_ and are good only while the SetJob lives.
std::vector<const SetFilm*> SetJob::planned() const
{
    std::vector<const SetFilm*> films;
    for (const std::size_t i : order_)
        films.push_back(&films_[i]);
    return films;
}

std::uint64_t SetJob::bytes() const
{
    std::uint64_t sum = 0;
    for (const std::size_t i : order_)
        if (films_[i].outcome == Outcome::Fits)
            sum += films_[i].report.bytes;
    return sum;
}

// Stricter than an outcome of Fits, which a set that only measured or only planned has too: files
// must have been asked for, and each planned film must have been made to fit.
bool SetJob::fits() const
{
    return outcome_ == Outcome::Fits && !order_.empty() && request_.outputFolder &&
           std::all_of(order_.begin(), order_.end(), [&](std::size_t i) { return films_[i].outcome == Outcome::Fits; });
}

// The last disc is counted in: a share that starts on disc 2 with 3 parts gives "discs 2-4".
std::string discsText(const FilmShare& share)
{
    return share.parts > 1 ? "discs " + std::to_string(share.disc) + "-" + std::to_string(share.disc + share.parts - 1)
                           : "disc " + std::to_string(share.disc);
}

std::string filmEndText(const SetFilm& f, std::uint64_t unitOf)
{
    std::string line = nameOf(f.source);
    if (f.leftOut)
        return line + " \u2014 left out";
    if (f.outcome == Outcome::Fits)
        return line + " \u2014 " + sizeTextLike(f.report.bytes, unitOf) + ", fits";
    if (f.outcome != Outcome::Running)
        return line + " \u2014 not made";
    return line;
}

// Two parts of 700 million bytes each in a target of 2800 million make 1400 million, or 50 %. The
// total is raised to at least 1 so that an empty target does not divide by zero, and the loop also
// stops at the plan's end, as a plan with a problem may hold fewer films than were measured.
std::vector<std::string> shareLines(const SetJob& set)
{
    std::vector<std::string> lines;
    const auto planned = set.planned();
    const Target& target = set.target();
    for (std::size_t k = 0; k < planned.size() && k < set.plan().films.size(); ++k) {
        const FilmShare& s = set.plan().films[k];
        const std::uint64_t bytes = s.targetBytes * static_cast<std::uint64_t>(s.parts);
        std::string line = nameOf(planned[k]->source) + ": " + sizeTextLike(bytes, target.partBytes) + " (" +
                           formatFixed2(static_cast<long double>(bytes) * 100 /
                                        static_cast<long double>(std::max<std::uint64_t>(target.totalBytes(), 1))) +
                           " %)";
        if (target.parts > 1)
            line += ", " + discsText(s);
        lines.push_back(line);
    }
    return lines;
}

// One line for each film of the request, in its order. What has happened to a film goes before
// what was planned for it: its end, then its share, then its measure, then its bare name.
std::vector<std::string> filmLines(const SetJob& set)
{
    std::vector<std::string> lines;
    const auto shares = shareLines(set);
    const bool stopped = set.stage() == SetJob::Stage::Done && set.outcome() != Outcome::Fits;
    for (const SetFilm& f : set.films()) {
        if (f.leftOut || f.outcome != Outcome::Running) {
            lines.push_back(filmEndText(f, set.target().partBytes));
            continue;
        }
        // Planned but never encoded: the set ended before it.
        if (f.plan >= 0 && stopped)
            lines.push_back(nameOf(f.source) + " \u2014 not made");
        else if (f.plan >= 0 && static_cast<std::size_t>(f.plan) < shares.size())
            lines.push_back(shares[static_cast<std::size_t>(f.plan)]);
        else if (f.measure)
            lines.push_back(nameOf(f.source) + " \u2014 measured");
        else
            lines.push_back(nameOf(f.source));
    }
    return lines;
}

// A set that ended without fitting as a whole still tells what it made, so its message is shown
// only when no film was made. A set that was only planned has neither, and gives an empty text.
std::string setResultText(const SetJob& set)
{
    const Outcome o = set.outcome();
    const auto planned = set.planned();
    const std::uint64_t total = set.target().totalBytes();
    std::size_t made = 0;
    for (const SetFilm* f : planned)
        made += f->outcome == Outcome::Fits ? 1 : 0;
    const std::string of = sizeTextLike(set.bytes(), total) + " of " + sizeTextLike(total, total);
    const std::string count = std::to_string(made) + " of " + std::to_string(planned.size()) + " films";
    if (o == Outcome::Cancelled)
        return made == 0 ? "Stopped; no film was made" : "Stopped: " + count + " made, " + of;
    if (o == Outcome::Fits && set.fits())
        return "Fits: " + count + ", " + of;
    if (made > 0)
        return "Made: " + count + ", " + of;
    return set.message().empty() ? std::string() : capitalised(set.message()) + ".";
}

}  // namespace vennaro::encode

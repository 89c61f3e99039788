/*
 * Takes a list of films to one shared target as a chain of single jobs, none of which it starts
 * itself: next() hands out a request, and the caller runs it and reports back through ended(). The
 * films are measured first, planFilms() divides the target among them, and after go() the planned
 * films are encoded in turn. Both rounds count with current_, which moves on in next(), so the
 * caller has to ask once more after a round's last job to reach the plan or the end. A refused
 * film holds the chain until answer().
 */
#include "core/encode/setrun.h"

#include <algorithm>

#include "core/encode/targets.h"
#include "core/format/ascii.h"
#include "core/format/numfmt.h"

namespace vennaro::encode {

namespace {

std::string nameOf(const std::string& path)
{
    return std::string(fileNamePart(path));
}

}  // namespace

FilmSetRun::FilmSetRun(std::vector<std::string> films, const Request& choices, Target target, std::string outputFolder,
                       std::string statsFolder, bool replace)
    : choices_(choices), target_(std::move(target)), outputFolder_(std::move(outputFolder)),
      statsFolder_(std::move(statsFolder)), replace_(replace)
{
    // The parameter was moved into outputFolder_ above, so only the member still holds the folder
    // here.
    const auto outputs = setOutputNames(films, outputFolder_, choices.container);
    for (std::size_t i = 0; i < films.size(); ++i) {
        Film f;
        f.source = films[i];
        f.output = outputs[i];
        films_.push_back(std::move(f));
    }
}

std::optional<Request> FilmSetRun::next()
{
    if (running_ || stopped_)
        return std::nullopt;
    if (stage_ == Stage::Measuring) {
        // The film just measured or left out is passed here and not in ended(), which leaves
        // current_ on a refused film for answer() to find.
        while (current_ < films_.size() && (films_[current_].measure || films_[current_].leftOut))
            ++current_;
        if (current_ == films_.size()) {
            planFilms();
            return std::nullopt;
        }
        Request r = choices_;
        r.source = films_[current_].source;
        r.output.clear();
        r.targetBytes = 0;
        r.parts = 1;
        r.statsFolder = statsFolder_;
        r.measureOnly = true;
        running_ = true;
        return r;
    }
    if (stage_ == Stage::Encoding) {
        while (current_ < planned_.size() && films_[planned_[current_]].done)
            ++current_;
        if (current_ == planned_.size()) {
            stage_ = Stage::Done;
            return std::nullopt;
        }
        const Film& f = films_[planned_[current_]];
        // plan_.films goes by place in the plan, films_ by place in the list, and planned_ leads
        // from one to the other. With the first of three films left out, planned_ is {1, 2}, and
        // current_ 0 encodes films_[1] at share 0.
        const FilmShare& share = plan_.films[current_];
        Request r = choices_;
        r.source = f.source;
        r.output = f.output;
        r.targetBytes = share.targetBytes;
        r.parts = share.parts;
        r.discParts = target_.disc;
        r.partPattern.clear();
        r.statsFolder = statsFolder_;
        r.measureOnly = false;
        r.replace = replace_;
        running_ = true;
        return r;
    }
    return std::nullopt;
}

void FilmSetRun::ended(Outcome outcome, const Report& report, const std::string& message,
                       const std::optional<ProbeInfo>& probe)
{
    // stop() clears running_, so the end of a job stopped that way is ignored when it arrives
    // afterwards.
    if (!running_)
        return;
    running_ = false;
    if (outcome == Outcome::Cancelled) {
        cancelled_ = true;
        stop();
        return;
    }
    if (stage_ == Stage::Measuring) {
        Film& f = films_[current_];
        // Success without a measure ends the set like a failure, since the plan needs a measure to
        // give the film a share. Only a refusal becomes a question.
        if (outcome == Outcome::Fits && report.measure) {
            f.measure = report.measure;
            f.probe = probe;
        } else if (outcome == Outcome::Refused) {
            f.why = message;
            question_ = message + ".\nLeave it out and encode the other films?";
            stage_ = Stage::Asking;
        } else {
            problem_ = nameOf(f.source) + ": " + message;
            stage_ = Stage::Done;
        }
        return;
    }
    if (stage_ == Stage::Encoding) {
        Film& f = films_[planned_[current_]];
        // A failed encode does not end the set: the film counts as done and next() goes on to the
        // following one.
        f.done = true;
        f.fits = outcome == Outcome::Fits;
        f.bytes = f.fits ? report.bytes : 0;
        if (!f.fits)
            f.why = message;
    }
}

std::optional<ProbeInfo> FilmSetRun::probe() const
{
    // Between ended() and next(), current_ still stands on the film just encoded, so ask for the
    // probe after next() has given the request.
    if (stage_ != Stage::Encoding || current_ >= planned_.size())
        return std::nullopt;
    return films_[planned_[current_]].probe;
}

void FilmSetRun::stop()
{
    stopped_ = true;
    running_ = false;
    stage_ = Stage::Done;
}

void FilmSetRun::answer(bool leaveOut)
{
    if (stage_ != Stage::Asking)
        return;
    question_.clear();
    if (!leaveOut) {
        problem_ = films_[current_].why;
        stage_ = Stage::Done;
        stopped_ = true;
        return;
    }
    films_[current_].leftOut = true;
    stage_ = Stage::Measuring;
}

void FilmSetRun::planFilms()
{
    std::vector<FilmMeasure> measures;
    planned_.clear();
    for (std::size_t i = 0; i < films_.size(); ++i)
        if (films_[i].measure) {
            // The two lists grow together, so share k of the plan belongs to films_[planned_[k]].
            // Films left out have no measure and take no share.
            planned_.push_back(i);
            measures.push_back(*films_[i].measure);
        }
    if (measures.empty()) {
        problem_ = "no film could be read";
        stage_ = Stage::Done;
        return;
    }
    plan_ = planFilmSet(measures, target_);
    if (!plan_.problem.empty()) {
        problem_ = plan_.problem;
        stage_ = Stage::Done;
        return;
    }
    for (std::size_t k = 0; k < planned_.size(); ++k)
        films_[planned_[k]].plan = k;
    stage_ = Stage::Planned;
}

void FilmSetRun::go()
{
    if (stage_ != Stage::Planned)
        return;
    stage_ = Stage::Encoding;
    // From here current_ counts places in planned_, no longer in films_, so it has to start again.
    current_ = 0;
}

std::vector<std::string> FilmSetRun::planLines() const
{
    std::vector<std::string> lines;
    if (stage_ == Stage::Measuring || stage_ == Stage::Asking || plan_.films.empty())
        return lines;
    for (std::size_t k = 0; k < planned_.size(); ++k) {
        const FilmShare& s = plan_.films[k];
        // targetBytes is for one part, so a film on two discs takes twice that; starting on disc
        // 2, it reads "discs 2-3" below.
        const std::uint64_t bytes = s.targetBytes * static_cast<std::uint64_t>(s.parts);
        std::string line = nameOf(films_[planned_[k]].source) + ": " + sizeTextLike(bytes, target_.partBytes) + " (" +
                           formatFixed2(static_cast<long double>(bytes) * 100 /
                                        static_cast<long double>(std::max<std::uint64_t>(target_.totalBytes(), 1))) +
                           " %)";
        if (target_.parts > 1)
            line += s.parts > 1 ? ", discs " + std::to_string(s.disc) + "-" + std::to_string(s.disc + s.parts - 1)
                                : ", disc " + std::to_string(s.disc);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FilmSetRun::filmLines() const
{
    std::vector<std::string> lines;
    // These lines are empty until there is a plan, which keeps f.plan from being used below while
    // it still holds its default 0.
    const auto plan = planLines();
    for (const Film& f : films_) {
        std::string line = nameOf(f.source);
        if (f.leftOut)
            line += " \u2014 left out";
        else if (f.done && f.fits)
            line += " \u2014 " + sizeTextLike(f.bytes, target_.partBytes) + ", fits";
        else if (f.done)
            line += " \u2014 not made";
        else if (f.measure && !plan.empty())
            line = plan[f.plan];
        else if (f.measure)
            line += " \u2014 measured";
        lines.push_back(line);
    }
    return lines;
}

bool FilmSetRun::fits() const
{
    // all_of is true for an empty list, so a set without planned films has to be ruled out first.
    if (stage_ != Stage::Done || !problem_.empty() || planned_.empty())
        return false;
    return std::all_of(planned_.begin(), planned_.end(), [&](std::size_t i) { return films_[i].fits; });
}

std::string FilmSetRun::resultText() const
{
    if (!problem_.empty())
        return capitalised(problem_) + ".";
    if (cancelled_ && planned_.empty())
        return "Stopped; no film was made";
    if (stage_ != Stage::Done || planned_.empty())
        return {};
    std::uint64_t bytes = 0;
    std::size_t made = 0;
    for (const std::size_t i : planned_)
        if (films_[i].fits) {
            bytes += films_[i].bytes;
            ++made;
        }
    const std::string of =
        sizeTextLike(bytes, target_.totalBytes()) + " of " + sizeTextLike(target_.totalBytes(), target_.totalBytes());
    if (cancelled_)
        return "Stopped: " + std::to_string(made) + " of " + std::to_string(planned_.size()) + " films made, " + of;
    // One film of three that did not fit gives "Made: 2 of 3 films".
    return (fits() ? "Fits: " : "Made: ") + std::to_string(made) + " of " + std::to_string(planned_.size()) +
           " films, " + of;
}

double FilmSetRun::fraction(double jobFraction) const
{
    // A measuring pass is one of three parts of a film's work, its encode two.
    const double films = static_cast<double>(std::max<std::size_t>(films_.size(), 1));
    // Halfway through the second of three films, measuring gives 1.5 / 3 / 3, about 0.17, and
    // encoding 1/3 + 1.5 / 3 * 2 / 3, about 0.67.
    double done = 0;
    if (stage_ == Stage::Measuring || stage_ == Stage::Asking)
        done = (static_cast<double>(current_) + jobFraction) / films / 3;
    else if (stage_ == Stage::Planned)
        done = 1.0 / 3;
    else if (stage_ == Stage::Encoding)
        done = 1.0 / 3 + (static_cast<double>(current_) + jobFraction) /
                             static_cast<double>(std::max<std::size_t>(planned_.size(), 1)) * 2 / 3;
    else
        done = 1;
    return std::clamp(done, 0.0, 1.0);
}

std::string FilmSetRun::stageText() const
{
    if (stage_ == Stage::Measuring || stage_ == Stage::Asking)
        return "Film " + std::to_string(current_ + 1) + " of " + std::to_string(films_.size()) + ", measuring";
    // planned_ is not empty in this stage, as planFilms() ends the set when there are no measures,
    // so its size less one cannot wrap.
    if (stage_ == Stage::Encoding)
        return "Film " + std::to_string(current_ + 1) + " of " + std::to_string(planned_.size()) + ", " +
               nameOf(films_[planned_[std::min(current_, planned_.size() - 1)]].source);
    return {};
}

}  // namespace vennaro::encode

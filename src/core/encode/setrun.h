// Several films from the window: the jobs to run one after another - each
// film measured, then each encoded at its share of the plan - and what the
// page shows of them. The caller runs each request's job however it likes
// and says how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/encode/filmset.h"
#include "core/encode/job.h"

namespace vennaro::encode {

class FilmSetRun {
public:
    // `choices`: the page's request, for its container, codecs, audio and height.
    FilmSetRun(std::vector<std::string> films, const Request& choices, Target target, std::string outputFolder,
               std::string statsFolder, bool replace);

    enum class Stage { Measuring, Asking, Planned, Encoding, Done };
    Stage stage() const { return stage_; }

    // The next job's request; nothing while a question waits or at the end.
    std::optional<Request> next();
    // How the job of the last request ended, and what it read of its film.
    void ended(Outcome outcome, const Report& report, const std::string& message,
               const std::optional<ProbeInfo>& probe = std::nullopt);
    // What the measuring read of the next request's film, so it is not read again.
    std::optional<ProbeInfo> probe() const;
    // The job in work was stopped: nothing more runs.
    void stop();

    // A film that cannot be read: whether to leave it out and go on.
    const std::string& question() const { return question_; }
    void answer(bool leaveOut);
    // Once every film is measured: the plan, for the user to see before
    // any film is encoded; go() starts the encodes.
    std::vector<std::string> planLines() const;
    void go();

    // One line a film for the list: its name, then its share, then its end.
    std::vector<std::string> filmLines() const;
    std::string resultText() const;
    bool fits() const;
    // How far the whole set is, from 0 to 1, with `jobFraction` of the job in work.
    double fraction(double jobFraction) const;
    // "Film 2 of 3, measuring" ...
    std::string stageText() const;
    const std::string& problem() const { return problem_; }

private:
    struct Film {
        std::string source;
        std::string output;
        std::optional<FilmMeasure> measure;
        std::optional<ProbeInfo> probe;
        bool leftOut = false;
        std::string why;  // left out, or not made
        bool done = false;
        bool fits = false;
        std::uint64_t bytes = 0;
        std::size_t plan = 0;  // its place in the plan
    };
    void planFilms();

    std::vector<Film> films_;
    Request choices_;
    Target target_;
    std::string outputFolder_;
    std::string statsFolder_;
    bool replace_ = false;
    Stage stage_ = Stage::Measuring;
    std::size_t current_ = 0;
    bool running_ = false;
    std::string question_;
    std::string problem_;
    SetPlan plan_;
    std::vector<std::size_t> planned_;  // the films in the plan, by index
    bool stopped_ = false;
    bool cancelled_ = false;  // by the user, in the middle of a job
};

}  // namespace vennaro::encode

// Several films on one target, as one job the window and vennaro-calc
// both run through the same driver: every film is read first (its choices
// checked before any pass), then measured (or its kept measure taken),
// the target shared by the plan, and each film encoded at its share with
// its own audio. A film that cannot be read, and the plan before anything
// is encoded, are questions the job waits on; the window answers with its
// dialogs, the command line with its options.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/encode/filmset.h"
#include "core/encode/job.h"

namespace vennaro::encode {

struct SetRequest {
    std::vector<std::string> films;
    // What every film is made with.
    Choices choices;
    bool replace = false;  // outputs there may be replaced
    Target target;
    // Where the films go, held open; nothing: the plan is all that is wanted.
    std::shared_ptr<const Folder> outputFolder;
    std::string statsFolder;  // where measures and first passes are kept
    // The plan is followed without being asked about.
    bool followPlan = false;
    // Only measure each film, into the stats folder: no target, no plan.
    bool measureOnly = false;
};

// One film of the set, from its name to its end.
struct SetFilm {
    std::string source;
    // Its file's name in the output folder: settled once every film is
    // read, with the files beside it (subtitles into AVI), before any pass.
    std::string name;
    std::optional<ProbeInfo> probe;
    std::optional<FilmMeasure> measure;
    bool measuredBefore = false;  // its measure was kept from an earlier run
    bool leftOut = false;
    std::string why;                     // why it was left out, or not made
    std::vector<std::string> tracksLeftOut;  // what its file will not hold, and why
    int plan = -1;                       // its place in the plan; -1: not in it
    Outcome outcome = Outcome::Running;  // of its encode
    Report report;
};

class SetJob : public Runnable {
public:
    SetJob(SetRequest request, Tools tools);
    ~SetJob() override;

    enum class Stage { Reading, Measuring, Asking, Planned, Encoding, Done };
    Stage stage() const { return stage_; }

    const Step* next() override;
    void finished(const StepEnd& end) override;
    void cancel() override;
    bool waiting() const override { return stage_ == Stage::Asking || stage_ == Stage::Planned; }
    Outcome outcome() const override { return outcome_; }
    std::int64_t durationMicros() const override;
    ProgressState state(const std::optional<Progress>& running) const override;

    // A film cannot be read: why, and whether to leave it out and go on.
    const std::string& question() const { return question_; }
    void answer(bool leaveOut);
    // The plan is there (stage Planned): encode by it, or stop.
    void follow(bool yes);

    const std::vector<SetFilm>& films() const { return films_; }
    const SetPlan& plan() const { return plan_; }
    // The films in the plan, in its order.
    std::vector<const SetFilm*> planned() const;
    const Target& target() const { return request_.target; }
    // Why the set stopped or failed, when it did.
    const std::string& message() const { return message_; }
    // What the encodes made: all of it, and whether every planned film fits.
    std::uint64_t bytes() const;
    bool fits() const;
    // The film in work, for its measure or its encode.
    const Job* job() const { return job_.get(); }

private:
    void readNext();
    bool settleNames();
    void measureNext();
    void makePlan();
    void encodeNext();
    void filmEnded();
    void end(Outcome outcome, std::string message = {});
    double work(const SetFilm& f, bool measuring) const;

    SetRequest request_;
    Tools tools_;
    std::vector<SetFilm> films_;
    Stage stage_ = Stage::Reading;
    Outcome outcome_ = Outcome::Running;
    std::string message_;
    std::string question_;
    std::size_t current_ = 0;    // the film read, measured or encoded now
    std::optional<Step> probe_;  // reading: the probe of the current film
    std::unique_ptr<Job> job_;
    SetPlan plan_;
    std::vector<std::size_t> order_;  // the films in the plan, by index
};

// The plan, a line a planned film: "moving.mkv: 1.21 MiB (40.33 %)", with ", disc 2" on several media.
std::vector<std::string> shareLines(const SetJob& set);
// A line for every film given, for a list: its name, then its share once
// planned, then how it ended; a film stopped or never started says it was not made.
std::vector<std::string> filmLines(const SetJob& set);
// "disc 2", "discs 2-3": where a film of a plan goes on several media.
std::string discsText(const FilmShare& share);
// How each film ends in a line: "moving.mkv — 1.21 MiB, fits", "— left out", "— not made".
std::string filmEndText(const SetFilm& film, std::uint64_t unitOf);
// "Fits: 3 of 3 films, 2.93 MiB of 3.00 MiB", "Stopped: 1 of 3 films made, …", or why it failed.
std::string setResultText(const SetJob& set);

}  // namespace vennaro::encode

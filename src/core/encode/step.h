// What every encode job is made of, whatever it encodes - one film, or a
// set of them: steps (a program to run), how each ended, and where the
// whole job stands. A driver runs any such job the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/encode/progress.h"

namespace vennaro::encode {

struct Tools {
    std::string ffmpeg;
    std::string ffprobe;
};

enum class StepKind {
    Probe,
    SamplePicture,  // a point of the film: black bars and fields
    PrepareAudio,
    CountAudio,
    FirstPass,
    SecondPass,
    BestQuality,
    SizeTry,  // a try's file: its streams' real bytes
    ListPackets,
    Cut,
    MeasurePass,  // several films: what the film takes at a common quality
    Beside,       // a subtitle track written beside the film as SubRip
    PartChapters,  // a cut part written again with its own chapters
    Scenes,        // every picture's time and how far it differs from the one before
    ChunkMeasure,  // a chunk at one constant quality: its need, and statistics for its second pass
    ChunkPass,     // a chunk's second pass, at its share
    Join,          // the chunks joined, with the audio and every kept stream
    ChunkStreams,  // the audio and every kept stream, made once for the chunks
    CountStreams,  // their real bytes
    FixedTrial,    // kept subtitles and chapters made alone, for what they take
};

struct Step {
    StepKind kind;
    std::vector<std::string> arguments;  // the program first
    std::string stage;                   // "Pass 2 of 2", for progress
    bool progress = false;               // its standard output is -progress lines
    // Several steps may run at once (a film's chunks): which one this is,
    // and the length its progress counts against (0: the job's).
    int item = -1;
    std::int64_t durationMicros = 0;
    int run = 0;  // given by the driver: the runner names the step by it
};

struct StepEnd {
    int exitCode = 0;    // -1: it did not exit (see signal), or could not be run
    std::string output;  // standard output (not needed for the passes)
    std::string errors;  // the end of its standard error
    int signal = 0;      // the signal that ended it, when one did
    // For a pass: how far into the film its progress reached (0: not known).
    std::int64_t reachedMicros = 0;
    // The step it ends: its kind and item.
    StepKind kind = StepKind::Probe;
    int item = -1;
};

enum class Outcome { Running, Fits, DoesNotFit, Refused, Failed, Cancelled };

// Where a job stands, as one value: the window's bar and lines, the
// command line's progress line and its JSON all show this, never a text
// made elsewhere.
struct ProgressState {
    std::string stage;         // the running step's: "Pass 2 of 2", "Measuring the film"
    bool passReports = false;  // the running step tells how far it is
    Progress pass;             // how far, when it does
    int passNumber = 0;        // the running pass (from 1), and how many the film is expected to take
    int passes = 0;
    double fraction = 0;                // of the whole job - one film, or the whole set - from 0 to 1, never going back
    std::optional<double> secondsLeft;  // of the whole job, once a pass says how fast it goes
    int film = 0;                       // a set: the film in work (from 1) of `films`; 0 for one film
    int films = 0;
    std::string filmName;
    std::string filmStage;  // "reading", "measuring" before the films are encoded
    int chunksDone = 0;     // a film made in chunks: how many are made, of how many
    int chunks = 0;
    int chunksRunning = 0;
    Outcome outcome = Outcome::Running;
};
// "Pass 2 of 2: 45 %, 3.1x, 0:42 left", or "Reading the source…" for a step that says nothing.
std::string passLine(const ProgressState& state);
// "In all: 72 %, 1:10 left": the figure is the whole job's fraction, the bar's.
std::string wholeLine(const ProgressState& state);
// "Film 2 of 3, moving.mkv" ("Film 2 of 3, measuring moving.mkv"); empty for one film.
std::string filmLine(const ProgressState& state);

// A job: it decides which program runs next, and what comes of each.
class Runnable {
public:
    virtual ~Runnable() = default;
    // The step to run now; nothing when the job has ended or waits for an answer.
    virtual const Step* next() = 0;
    virtual void finished(const StepEnd& end) = 0;
    // Stops here: every temporary file goes.
    virtual void cancel() = 0;
    // It asks something of the user (a film to leave out, a plan to agree
    // to) and runs nothing until it is answered.
    virtual bool waiting() const { return false; }
    virtual Outcome outcome() const = 0;
    // The length the running step's progress counts against.
    virtual std::int64_t durationMicros() const = 0;
    // How many steps may run at once now; next() is asked again while
    // fewer run.
    virtual int lanes() const { return 1; }
    // How far one of several steps running at once has come.
    virtual void stepProgressed(int /*item*/, const Progress& /*progress*/) {}
    // Where the whole job stands, the running step this far (`running`
    // for a step that reports its progress).
    virtual ProgressState state(const std::optional<Progress>& running) const = 0;
};

}  // namespace vennaro::encode

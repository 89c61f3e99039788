// One encode to fit, as a sequence of programs to run: probe the source,
// count copied audio, the first pass, then second passes, each measured,
// until a file lands close under the target (at most kMaxCorrections
// corrections). x264's and x265's first pass runs at their best quality
// and so counts what the film needs there; a target that may hold that,
// or (other codecs) one beyond what the codec can use, is first tried in
// one pass at the best quality. The caller runs each step's program
// however it likes (and may stop it); the job decides what comes next. No
// file above the target ever takes the output's name, and a try that fits
// is kept until a better one is complete.
//
// Several media: the film is made once for all of them and cut at
// keyframes. Where the parts cannot end near enough their media's ends,
// it is made again (at most kMaxKeyframeRounds times) with keyframes
// there, and its video lowered only as far as the last part needs; a cut
// that fits is kept while a fuller one is tried. A film that fits on
// fewer media than asked for is cut for that many.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/encode/chunks.h"
#include "core/encode/chunkstore.h"
#include "core/encode/filmset.h"
#include "core/encode/folder.h"
#include "core/encode/parts.h"
#include "core/encode/picture.h"
#include "core/encode/budget.h"
#include "core/encode/probe.h"
#include "core/encode/recipe.h"
#include "core/encode/step.h"
#include "core/encode/workspace.h"

namespace vennaro::encode {

struct Request {
    std::string source;
    std::string output;
    std::uint64_t targetBytes = 0;  // one medium's bytes
    int parts = 1;                  // media: the film is cut into one file for each
    bool discParts = false;         // parts named disc1, disc2 ... (else cd1, cd2 ...)
    std::string partPattern;        // names of the parts, "%n" their number; empty: from output
    Choices choices;
    bool replace = false;       // an existing output may be replaced
    // Several films: each film's measure and first-pass statistics are
    // kept in this folder; a second pass with the same choices uses them.
    std::string statsFolder;
    bool measureOnly = false;  // only measure the film, into statsFolder
    // Several films: the folder they are made in, held open; `output` is
    // then a file name in it.
    std::shared_ptr<const Folder> outputFolder;
    // What sampling this very file found already (the Encode page looks
    // before Start): the encode takes it instead of looking again.
    std::optional<PictureSamples> pictureSamples;
    // A long film is made in chunks, several at once (`jobs`; 0: what
    // pays for the codec on this machine), kept for a resume.
    ChunkMode chunks = ChunkMode::Off;
    int jobs = 0;
    // The chunks' stages as commands, for other machines: only find the
    // chunks and say what each still needs (`chunkCommands`), or only
    // measure or make one chunk (`onlyChunk`, made at `chunkBytes`). The
    // chunks stay kept for the run that joins them.
    bool chunkCommands = false;
    std::optional<std::size_t> onlyChunk;
    std::uint64_t chunkBytes = 0;
};

// "x264 does not go in AVI; choose divx4 or divx3".
std::string codecRefusal(Container container, VideoCodec codec);
// "x265 makes no picture smaller than 16×16, and this one is 2×2; ...",
// or nothing when the codec makes a picture of this size.
std::optional<std::string> pictureRefusal(VideoCodec codec, PictureSize picture);
// What is wrong with a request before anything runs; nothing when it is fine.
std::optional<std::string> checkRequest(const Request& request);
// What is wrong with copying the film's audio into the container as it is.
std::optional<std::string> checkAudioCopy(Container container, const ProbeInfo& info);
// The same for the audio tracks chosen: refused only when none of them can be copied.
std::optional<std::string> checkAudioCopy(Container container, const ProbeInfo& info, const TrackChoice& audioTracks);

// Several films: the choices of a request as its measure records them,
// and the measure kept for it in its stats folder, when the choices and
// the film are still the same.
FilmMeasure choicesOf(const Request& request);
std::optional<FilmMeasure> keptMeasure(const Request& request);
std::optional<FilmMeasure> keptMeasure(const Request& request, const Folder& stats);

// What ffprobe's run said of a film: what it holds, or why it cannot be
// encoded ("'film.mkv' cannot be read as a film: ..."; without the name
// where the film is named already).
std::variant<ProbeInfo, std::string> probeResult(const std::string& source, const StepEnd& end);
std::variant<ProbeInfo, std::string> probeResult(const StepEnd& end);

// One file of a film cut for several media.
struct PartReport {
    std::string name;
    std::uint64_t bytes = 0;
    std::uint64_t mediumBytes = 0;
    double start = 0;  // seconds into the film
    double end = 0;
    std::size_t frames = 0;
};

struct Report {
    std::uint64_t targetBytes = 0;  // all media together
    std::uint64_t bytes = 0;        // the file (all parts); without a fit, the smallest try
    bool fits = false;
    std::int64_t videoBitsPerSecond = 0;
    std::uint64_t audioBytes = 0;
    int passes = 0;
    int corrections = 0;
    std::vector<std::uint64_t> tries;       // each try's size, in order
    std::vector<std::int64_t> tryBitrates;  // and the video bitrate it asked for (0: the best quality)
    double seconds = 0;
    double bitsPerPixel = 0;
    std::optional<int> suggestedHeight;
    VideoCodec video = VideoCodec::X264;
    PictureSize picture;  // the output's
    PictureSize shape;    // the picture as shown, for the hint's heights
    Rational frameRate;
    // "1920×800 of 1920×1080, black bars cropped"; the picture as encoded.
    std::string pictureLine;
    bool sourceHasAudio = true;
    // The streams kept beside the video, in one line, and each kind left out and why.
    std::string tracks;
    std::vector<std::string> leftOut;
    // Made in one pass at the codec's best quality: the film needs no more.
    bool bestQuality = false;
    // What the film takes at the codec's best quality, all streams and the
    // container: a file made so measured it (`bestQualityMade`), or a first
    // pass counted it, roughly; 0 when neither ran.
    std::uint64_t bestQualityBytes = 0;
    bool bestQualityMade = false;
    // A correction that could not be made, when an earlier try was kept instead.
    std::string note;
    std::vector<PartReport> parts;       // for several media: each file
    // Subtitles written beside the film (AVI): each file, in its part's
    // order. They share the film's media: their bytes are in `bytes`
    // (not in a part's, which is its film file's).
    struct BesideFile {
        std::string name;
        std::uint64_t bytes = 0;
    };
    std::vector<BesideFile> beside;
    bool uncut = false;                  // the film fitted the media together, but no cut did
    std::optional<FilmMeasure> measure;  // what a measuring job found
    bool keptFirstPass = false;          // the first pass's statistics came from the measure
    // Made in chunks: how many, how many at once, and how many were kept
    // from a run that stopped; 0 chunks: made whole.
    int chunks = 0;
    int jobs = 1;
    int chunksResumed = 0;
    int chunksRedone = 0;  // made again by corrections
    // A stage of the chunks alone: each chunk, what it has and its share
    // (once every chunk is measured); the film itself was not made.
    struct ChunkLine {
        bool measured = false;
        bool made = false;
        std::uint64_t share = 0;
    };
    std::vector<ChunkLine> chunkLines;
    bool stageOnly = false;
};

class Job : public Runnable {
public:
    // `probe`: what ffprobe already said of the source, so it is not asked again.
    Job(Request request, Tools tools, std::optional<ProbeInfo> probe = std::nullopt);
    ~Job();

    // The step to run now; nothing when the job has ended.
    const Step* next() override;
    void finished(const StepEnd& end) override;
    // Stops here: every temporary file goes, the output is left as it was.
    void cancel() override;

    Outcome outcome() const override { return outcome_; }
    const std::string& message() const { return message_; }  // why it was refused or failed
    const Report& report() const { return report_; }
    const std::optional<ProbeInfo>& probe() const { return probe_; }
    // What the picture's samples found, once all were read (or given);
    // nothing when the choices needed none.
    const std::optional<PictureSamples>& pictureSamples() const { return samples_; }
    // For a running pass: the length its progress counts against (what
    // the first pass found, once it has run).
    std::int64_t durationMicros() const override { return durationMicros_; }
    ProgressState state(const std::optional<Progress>& running) const override;
    // The pass that runs or ran last (1 for the first), and how many the
    // encode is expected to take in all, corrections as they come.
    int passNumber() const { return report_.passes; }
    int passesExpected() const;
    int lanes() const override;
    void stepProgressed(int item, const Progress& progress) override;

private:
    void start();
    void afterProbe(const StepEnd& end);
    void prepare(ProbeInfo probe);
    bool planStreams();
    std::optional<Budget> leastStreams() const;
    void samplePicture();
    void afterSamplePicture(const StepEnd& end);
    void setUpRecipe();
    void afterPrepareAudio(const StepEnd& end);
    void countAudio();
    void costTracks();
    bool wantsFixedTrial() const;
    void fixedTrial();
    void afterFixedTrial(const StepEnd& end);
    Budget budget() const;
    void afterCountAudio(const StepEnd& end);
    void firstTry();
    void firstPass();
    void afterFirstPass(const StepEnd& end);
    bool readEnds(const StepEnd& pass, StepKind kind);
    void afterReadEnds(const StepEnd& end);
    std::int64_t filmLength(std::int64_t reached);
    std::int64_t videoLength() const;
    std::int64_t overFilm(std::int64_t videoBitsPerSecond) const;
    void bestQualityPass();
    void secondPass();
    void nextTry();
    void afterFilePass(const StepEnd& end);
    void afterFileWritten(const StepEnd& end);
    void afterSizeTry(const StepEnd& end);
    void tooLow();
    void finish();
    void measurePass();
    void afterMeasurePass(const StepEnd& end);
    void reportBest();
    void stopTrying(const std::string& why, const StepEnd& end);
    std::uint64_t cutMargin() const;
    void listPackets();
    void afterListPackets(const StepEnd& end);
    void cutParts();
    void makeKeyframes(const std::vector<double>& times, double videoShare);
    void lowerVideo(double share);
    void cutKept();
    void cut();
    void afterCut(const StepEnd& end);
    void nextPartChapters();
    void afterPartChapters(const StepEnd& end);
    void measureCut(std::vector<std::string> files);
    void commit();
    void setRoom();
    void afterTracks();
    bool reserveBeside();
    void convertBeside();
    void afterConvertBeside(const StepEnd& end);
    void place(std::vector<std::string> films);
    void nextBeside();
    void afterBeside(const StepEnd& end);
    void placeAll();
    void end(Outcome outcome, std::string message = {});
    std::string stage(StepKind kind) const;
    // Chunks.
    bool chunksWanted() const;
    std::string chunkStoreName() const;
    void startChunks();
    void leaveChunks();
    void wholeAfterAll(const std::string& why);
    void afterScenes(const StepEnd& e);
    void afterChunkStreams(const StepEnd& e);
    void afterCountStreams(const StepEnd& e);
    void findScenes();
    void setUpChunks();
    static std::string chunkPassLogName(std::size_t i, bool again);
    std::string chunkPassLog(std::size_t i, bool again) const;
    void listChunks();
    void oneChunk(std::size_t k);
    const Step* nextChunkStep();
    void afterChunkStep(const StepEnd& e);
    void chunksMeasured();
    void encodeChunks(std::int64_t videoBytes);
    void joinChunks();
    void correctChunks();
    void chunkState(ProgressState& s) const;
    void run(StepKind kind, std::vector<std::string> arguments, bool progress = false);

    Request request_;
    Tools tools_;
    std::unique_ptr<Workspace> files_;
    std::optional<ProbeInfo> probe_;
    Recipe recipe_;
    AudioBudget audio_;
    // The streams kept beside the video; several (or subtitles, chapters,
    // attached files) are counted as one whole.
    std::optional<TrackPlan> tracks_;
    PacketSums sums_;
    // Kept subtitles and chapters as a file made of them took them (their
    // bytes and the container's for them): they stand for what the model
    // reckons of them. Nothing until measured, or when they could not be.
    std::optional<std::uint64_t> fixedMeasured_;
    bool fixedTried_ = false;
    std::string trialWith_, trialWithout_;
    // AVI: subtitles beside the film. Each track is written whole before
    // the first pass, and each medium keeps room for what they became; a
    // film on one medium takes those files, each part of several has its
    // own run for its stretch. All are put in place with the film.
    std::uint64_t besideBytes_ = 0;
    struct Converted {
        int stream = 0;
        std::string file;
    };
    std::vector<Converted> converted_;
    std::size_t converting_ = 0;  // the track being written; converted_.size() once all are
    std::uint64_t medium_ = 0;  // one medium's room for the film's own file
    struct BesideRun {
        std::size_t part = 0;  // the film's file it goes with
        std::size_t name = 0;  // its place among the workspace's names
        int stream = 0;        // the subtitle track's, in the source
        std::string shownName;  // as the film's own name is written
        std::vector<std::string> arguments;
        std::string file;  // the temporary file written
        std::uint64_t bytes = 0;
    };
    std::vector<BesideRun> besideRuns_;
    std::size_t besideDone_ = 0;
    std::vector<std::string> placing_;  // the film's files, by the workspace's names
    std::optional<KeptStreams> keptStreams_;
    Outcome outcome_ = Outcome::Running;
    std::string message_;
    Report report_;
    std::optional<Step> step_;
    bool started_ = false;

    std::int64_t durationMicros_ = 0;
    // A pass that read the video to an end far from the length known waits
    // while every stream is read to its end (once): the film is as long as
    // its longest kept stream, and a video that ends well before it has its
    // own length (its bitrate is over that); 0 when it is the film's.
    std::optional<StepEnd> passEnd_;
    StepKind passKind_ = StepKind::FirstPass;
    bool endsRead_ = false;
    std::optional<std::int64_t> filmEnd_;  // what the streams' ends say, when they could be read
    std::int64_t videoEnd_ = 0;
    std::int64_t videoMicros_ = 0;
    std::vector<std::vector<std::string>> sampling_;  // picture samples still to run
    PictureSamples sampled_;                          // what the runs so far found
    std::optional<PictureSamples> samples_;           // all of them
    std::vector<std::vector<std::string>> preparing_;  // audio steps still to run
    std::string countedInput_;                         // the copied audio as counted
    std::int64_t bitrate_ = 0;                         // of the running try; 0 for the best quality
    std::int64_t plannedBitrate_ = 0;                  // the target's, while the best quality is tried
    std::string tryFile_;                                 // the running try's file
    std::vector<Try> tries_;                           // measured, in order (the best quality's bitrate is 0)
    std::string best_;                                 // the largest try that fits
    std::uint64_t bestBytes_ = 0;
    std::uint64_t bestVideo_ = 0;
    std::int64_t bestBitrate_ = 0;
    std::uint64_t bestAudio_ = 0;
    bool bestIsBestQuality_ = false;
    bool triedBestQuality_ = false;  // and the film needed more
    bool measuringBest_ = false;     // the first pass running counts the best quality's need
    // x264 and x265 take a first pass at a constant quality: their best, or
    // (a film measured among several) the common one.
    enum class FirstPassKind { Bitrate, Best, Common };
    FirstPassKind firstKind_ = FirstPassKind::Bitrate;
    // The keyframes the first pass's statistics were made with; nothing
    // before a first pass.
    std::optional<std::vector<double>> statsKeyframes_;
    // A try failed (a full disk, a crash): what there is is the film.
    bool stopped_ = false;
    std::string failure_;
    // Several media: the whole film aims at all of them less each part's
    // own container and margin; the encoded film's packets decide the cuts.
    std::uint64_t wholeTarget_ = 0;
    std::uint64_t margin_ = 0;
    std::vector<std::string> partNames_;
    std::vector<Packet> packets_;
    std::vector<PartCut> cuts_;
    // Each cut part written again with its chapters: the runs still to go, and the parts made.
    std::vector<std::vector<std::string>> chapterRuns_;
    std::vector<std::string> chaptered_;
    int keyframeRounds_ = 0;
    int cutRounds_ = 0;
    // A try with a cut that fits, kept while one with fuller media is made.
    struct Cuttable {
        std::string file;
        std::uint64_t bytes = 0;
        std::uint64_t video = 0;
        std::int64_t bitrate = 0;
        std::uint64_t audio = 0;
        bool bestQuality = false;
        std::vector<Packet> packets;
        double fill = 0;  // of the emptiest medium but the last
    };
    std::optional<Cuttable> cuttable_;
    bool filling_ = false;  // keyframes were made for fuller media (a cut that fits was kept)
    int correctionsLeft_ = kMaxCorrections;
    std::uint64_t smallestOver_ = 0;
    // Several films: the measure this film's first pass may be taken from.
    std::optional<FilmMeasure> kept_;
    std::shared_ptr<const Folder> stats_;
    std::string keptStats_;  // their name in the stats folder, without extension

    // A film made in chunks: cut at its scenes, measured, made at each
    // chunk's share several at once, and joined.
    enum class ChunkPhase { None, Scenes, Measuring, Encoding, Joining };
    ChunkPhase phase_ = ChunkPhase::None;
    bool chunked_ = false;
    bool chunksTried_ = false;
    int jobs_ = 1;
    std::unique_ptr<ChunkStore> store_;
    std::vector<Chunk> chunks_;
    std::vector<ChunkBytes> chunkBytes_;
    std::vector<char> measured_, measuring_;
    std::vector<double> chunkDone_;  // how far each running chunk is, 0 to 1
    std::vector<std::uint64_t> requested_;  // the bytes each chunk's bitrate asked the encoder for
    std::vector<int> chunkRetries_;         // made again at more after the encoder refused its bitrate
    // What a chunk made again asked and made the time before: how its encoder delivers.
    std::vector<std::uint64_t> lastRequested_, lastMade_, olderRequested_, olderMade_;
    // MPEG-4: a first pass made anew at the chunk's share (running, or done for this make).
    std::vector<char> repassing_, repassed_;
    // The least each chunk's encoder is asked for (`ChunkBytes::least` is what it makes there).
    std::vector<std::uint64_t> leastAsk_;
    static constexpr int kChunkRetries = 4;
    std::int64_t chunkVideo_ = 0;     // the video bytes the chunks share
    MeasureQuality measureQuality_;  // what the first pass, or every chunk, is measured at
    std::int64_t chunkExcess_ = 0;    // how far the joined file was over its aim (under: negative)
    double phaseStarted_ = 0;
    Step chunkStep_;
    std::string streamsFile_;                  // the kept streams, made once
    std::optional<std::uint64_t> streamBytes_;  // and their real bytes
};

// "Fits: 9.87 MiB of 10.00 MiB — 2 passes, 1 correction", or why not.
std::string resultText(Outcome outcome, const Report& report);
// How the film was made: "12, 2 at a time; 7 made by an earlier run",
// or "none, made whole".
std::string chunksText(const Report& report);
// "Bits per pixel: 0.031, low for H.264 (below 0.050); 720 lines reach 0.069".
std::string bitsPerPixelText(const Report& report, std::string_view decimalSeparator);

}  // namespace vennaro::encode

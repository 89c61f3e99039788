// vennaro-calc encode: a file at or under the target, made with ffmpeg,
// measured and corrected until it fits; or several films sharing a target.
#include <charconv>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <set>
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/encoding.h"
#include "cli/run.h"
#include "core/encode/folder.h"
#include "core/encode/job.h"
#include "core/encode/setjob.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/format/numfmt.h"

namespace vennaro::cli {

namespace {

using namespace vennaro::encode;

// Turns the options of encode into jobs for ffmpeg, runs them to their end and reports the outcome
// as text or JSON. runEncode sends --output-dir or --plan to encodeFilms, which shares a target
// among films through a SetJob; other calls go to encodeFilm, which runs one Job and may end in
// chunkStage, where commands for other machines are printed. Options are checked before a job is
// built, so a refusal there costs no encoding. Report lines and JSON go to out, errors to err, and
// the return value is the exit status.
constexpr int kMostJobs = 64;

// The number is how many values follow the option: 1 for --target SIZE, 0 for a switch such as
// --force. runEncode gives this one table both to Options and to withJsonRefusals, so a new option
// is entered once.
constexpr OptionSpec kEncodeOptions[] = {
    {"target", 1},    {"container", 1},       {"video-codec", 1}, {"audio", 1}, {"audio-kbps", 1},  {"height", 1},
    {"part-name", 1}, {"force", 0},           {"json", 0},        {"help", 0},  {"output-dir", 1},  {"plan", 0},
    {"stats", 1},     {"skip-unreadable", 0}, {"make-folder", 0}, {"crop", 1},  {"deinterlace", 1}, {"audio-tracks", 1},
    {"subtitles", 1}, {"chunks", 1}, {"jobs", 1}, {"chunk-commands", 0}, {"chunk", 1}, {"chunk-bytes", 1},
    {"null", 0},
};

std::string n(long long v)
{
    return std::to_string(v);
}

// "left out: 2 audio tracks (not chosen)" as a line of its own: "Left out: ...";
// "no audio track is in fra": "No audio track is in fra".
std::string leftOutLine(const std::string& text)
{
    // Works on a copy and changes one ASCII letter at most: 'l' minus 'a' plus 'A' is 'L'. An
    // empty text, a digit, a capital or the first byte of a UTF-8 letter is left as it is.
    std::string line = text;
    if (!line.empty() && line.front() >= 'a' && line.front() <= 'z')
        line.front() = static_cast<char>(line.front() - 'a' + 'A');
    return line;
}

// The limits are put in from the constants, so they follow a change there; the option names,
// codecs and exit statuses are plain text and must be kept in step with the code by hand. lround
// is needed because 1 minus a share is seldom exact in binary: a share of 0.98 gives a hair over
// 2, another might give a hair under a whole number, and cutting off the fraction would then print
// one percent too few.
std::string encodeHelp()
{
    return "Usage: vennaro-calc encode SOURCE OUTPUT --target SIZE [options]\n"
           "\n"
           "Encodes SOURCE into OUTPUT at the bitrate that fills SIZE, measures the file,\n"
           "and corrects the bitrate until the file is at most SIZE and no more than " +
           n(std::lround((1 - kFitLowestShare) * 100)) +
           " %\n"
           "under it (at most " +
           n(kMaxCorrections) +
           " corrections). A file above SIZE never takes OUTPUT's name.\n"
           "\n"
           "  --target SIZE       a number with a unit: B, kB, MB, GB (powers of 1000),\n"
           "                      KiB, MiB, GiB (powers of 1024); no unit means bytes.\n"
           "                      Or a name: cd650, cd700, dvd5, dvd9, bd25, bd50, fat32,\n"
           "                      the Bitrate page's 1x650MB ... 3x702MB, or one of your\n"
           "                      own (see vennaro-calc targets). Several media: 2xcd700,\n"
           "                      3xdvd5, 2x4.7GB (1 to 9): the film is encoded once and cut\n"
           "                      at keyframes into one file for each, film.cd1.avi,\n"
           "                      film.cd2.avi (film.disc1.mkv ... for DVDs and Blu-rays);\n"
           "                      where a part must end without a keyframe, it is encoded\n"
           "                      again with keyframes there (at most " +
           n(kMaxKeyframeRounds) +
           " times, the video\n"
           "                      lowered if the last part needs it). A film that fits\n"
           "                      fewer media at its best quality takes only those.\n"
           "  --part-name PATTERN the parts' names instead, %n their number\n"
           "  --container C       mkv, mp4 or avi (default: from OUTPUT's extension)\n"
           "  --video-codec V     mkv, mp4: x264 (default), x265, vp9, av1;\n"
           "                      avi: divx4 (MPEG-4 ASP, default), divx3 (MS-MPEG-4 v3)\n"
           "  --audio-kbps K      re-encode each audio track kept at K kbps (default " +
           n(kDefaultEncodeAudioKbps) +
           "):\n"
           "                      AAC in mkv and mp4, " +
           n(kEncodeAudioKbpsMin) + "-" + n(kEncodeAudioKbpsMaxAac) + "; MP3 in avi, " + n(kEncodeAudioKbpsMin) + "-" +
           n(kEncodeAudioKbpsMaxMp3) +
           "\n"
           "  --audio copy        keep the audio tracks as they are (their real bytes count)\n"
           "  --audio none        no audio\n"
           "  --height H          scale to H lines, keeping the shape (even sizes), " +
           n(kEncodeHeightMin) + "-" + n(kEncodeHeightMax) +
           "\n"
           "  --crop auto         crop black bars, found over the whole film (default);\n"
           "                      the largest picture any part shows is kept\n"
           "  --crop none         keep the whole frame; --crop W:H:X:Y crops that\n"
           "  --deinterlace M     auto (default): make frames of an interlaced film's\n"
           "                      fields (bwdif); on: always; off: never\n"
           "  --audio-tracks T    all (default), none, or a list of languages as tagged\n"
           "                      and stream numbers, kept in its order: deu,eng or 1,3\n"
           "  --subtitles T       the same for subtitle tracks (default all)\n"
           "  --force             replace OUTPUT if it exists\n"
           "  --make-folder       make OUTPUT's folder when only its last part is missing\n"
           "  --chunks auto|off   auto (default): a film of a minute or more is cut at its\n"
           "                      scenes into chunks of 10 to 60 seconds, made several at\n"
           "                      once at shares for equal quality, and joined; chunks\n"
           "                      made are kept beside OUTPUT until the end, so the same\n"
           "                      command after a crash or kill resumes from them; they\n"
           "                      live in .OUTPUT.vennaro-chunks-... (this user's only),\n"
           "                      and a finished encode into OUTPUT removes all of these\n"
           "                      that no run holds\n"
           "  --jobs N            chunks made at once (default: what pays for the codec\n"
           "                      on this machine)\n"
           "  --chunk-commands    for other machines (GNU parallel --sshlogin): find the\n"
           "                      chunks and print one command for each that is still to\n"
           "                      measure, or, once all are measured, to make (--null:\n"
           "                      NUL-ended, for parallel -0); the same encode without\n"
           "                      it then joins them. OUTPUT's folder must be one all the\n"
           "                      machines see at the same path\n"
           "  --chunk K           (from those commands) measure or make chunk K only;\n"
           "  --chunk-bytes B     its share\n"
           "  --json              print one JSON object at the end\n"
           "\n"
           "Several films: vennaro-calc encode FILM... --target SIZE --output-dir DIR\n"
           "measures each film (its first pass, at a common quality), shares SIZE among\n"
           "them by what each needs, and encodes each into DIR at its share, as above.\n"
           "With several media (2xdvd5) films stay whole, each on one medium. Every film\n"
           "is read before any pass; DIR is made when only its last part is missing.\n"
           "  --plan              print the plan only: each film's need, share and medium\n"
           "                      (--output-dir is then not needed)\n"
           "  --stats DIR         keep the measures there (analyze and plan use them too);\n"
           "                      a folder no other user can write into\n"
           "  --skip-unreadable   leave out a film that cannot be read, instead of refusing\n"
           "\n"
           "The first video stream is kept, and every audio track, subtitle track, chapter\n"
           "and attached file the container can hold (AVI: one audio track); all count\n"
           "against SIZE, and what is left out is named.\n"
           "Progress shows on stderr when it is a terminal. Ctrl+C stops the encode and\n"
           "removes every temporary file.\n"
           "Exit status: 0 the file fits; 2 input refused (also: no ffmpeg, a source that\n"
           "cannot be read); 3 no try fitted, no file written; 4 ffmpeg failed; 130 stopped.\n";
}

// Builds the request for one film, throwing a refusal at the first wrong option. The model takes
// film, target and encoding; what belongs to the run itself, such as chunks, jobs and statistics,
// is set on the request afterwards, and checkRequest judges the finished whole.
Request readRequest(const Options& o, std::string_view sep)
{
    // Exactly two names are wanted. More than two most likely means several films, so that message
    // points to --output-dir instead of repeating the basic form.
    if (o.operands().size() != 2)
        throw optionRefusal(o.operands().size() > 2 ? "several films need --output-dir (see encode --help)"
                                                    : "encode needs SOURCE and OUTPUT (see encode --help)");
    const std::string& output = o.operands()[1];
    EncodeModel model;
    model.setFilm(o.operands()[0]);
    // Must come before the --part-name check, which reads the number of parts from the target
    // chosen here.
    chooseTargetOption(model, o, sep);
    if (o.has("part-name")) {
        if (model.target().parts < 2)
            throw optionRefusal("--part-name is for a target of several media, such as 2xcd700");
        model.partPattern = o.value("part-name");
    }
    // OUTPUT is passed along because its extension decides the container when --container is not
    // given.
    chooseEncoding(model, o, output);
    // The model's choices are turned into a request here, so a change to the model below this line
    // would no longer reach r.
    Request r = model.request(output, o.has("force"));
    if (o.has("stats"))
        r.statsFolder = o.value("stats");
    if (o.has("chunks")) {
        const auto mode = chunkModeNamed(o.value("chunks"));
        if (!mode)
            throw optionRefusal("--chunks takes auto or off, not '" + shown(o.value("chunks")) + "'");
        r.chunks = *mode;
    }
    if (o.has("jobs")) {
        const std::string& v = o.value("jobs");
        int jobs = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), jobs);
        // The whole text must be the number: "8x" leaves end before the x, an empty value gives an
        // error code, and so does one too large for int. "0", "-2" and "65" parse well and are
        // caught by the range.
        if (ec != std::errc() || end != v.data() + v.size() || jobs < 1 || jobs > kMostJobs)
            throw optionRefusal("--jobs takes a number from 1 to " + n(kMostJobs) + ", not '" + shown(v) + "'");
        r.jobs = jobs;
    }
    // Reads a whole number from 0 up to most. The type is unsigned, so from_chars takes no minus
    // sign and "-1" is refused instead of wrapping round to a huge value. Trailing characters and
    // overflow are refused as in --jobs, and a number above the limit gets the same message.
    const auto count = [&](const char* option, std::uint64_t most) {
        const std::string& v = o.value(option);
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        if (ec != std::errc() || end != v.data() + v.size() || value > most)
            throw optionRefusal(std::string("--") + option + " takes a whole number, not '" + shown(v) + "'");
        return value;
    };
    // The first stage lists the commands, the second is what one of those commands runs, so a
    // single call cannot be both. The two checks after this one refuse options that would have no
    // effect without their stage.
    if (o.has("chunk-commands") && o.has("chunk"))
        throw optionRefusal("--chunk-commands and --chunk are separate stages");
    if (o.has("null") && !o.has("chunk-commands"))
        throw optionRefusal("--null is for --chunk-commands");
    if (o.has("chunk-bytes") && !o.has("chunk"))
        throw optionRefusal("--chunk-bytes is for --chunk");
    r.chunkCommands = o.has("chunk-commands");
    // Chunks count from 0, as chunkStage prints them. onlyChunk is optional, so chunk 0 still
    // differs from no chunk asked for; the tests on it ask whether it is set, not whether it is
    // nonzero.
    if (o.has("chunk"))
        r.onlyChunk = static_cast<std::size_t>(count("chunk", 1'000'000));
    // The limit is 2 to the power 50, or 1,125,899,906,842,624 bytes. The braces make the 1 a
    // 64-bit value, since shifting a 32-bit int that far is undefined.
    if (o.has("chunk-bytes"))
        r.chunkBytes = count("chunk-bytes", std::uint64_t{1} << 50);
    if ((r.chunkCommands || r.onlyChunk) && r.chunks == ChunkMode::Off)
        throw optionRefusal("--chunks off makes no chunks");
    // Comes last because it looks at the request as a whole, with the chunk and job settings
    // already in place.
    if (const auto problem = checkRequest(r))
        throw optionRefusal(*problem);
    return r;
}

// Whether the report is of a file made or tried: without one its sizes and
// bitrates would be of nothing.
bool tried(const Report& r)
{
    return r.fits || !r.tries.empty();
}

// Writes the "beside" array, empty when there are no such files. The caller's path function turns
// a report's bare name into the one to show: one film leaves it as it is, a set puts its folder in
// front.
void writeBesideJson(JsonWriter& j, const Report& r, const std::function<std::string(const std::string&)>& path)
{
    j.beginArray("beside");
    for (const Report::BesideFile& b : r.beside) {
        j.beginObject();
        j.fileName("name", path(b.name));
        j.field("bytes", b.bytes);
        j.endObject();
    }
    j.endArray();
}

// One film's end as one JSON object, with the same fields whatever the end:
// null (or empty) where there is nothing - no job ran, no try was made.
void writeEncodeJson(std::ostream& out, const std::string& output, const Job* job, const Ended& ended,
                     const std::vector<std::string>& lines, std::optional<double> elapsed, double firstTry)
{
    JsonWriter j(out);
    j.beginObject();
    j.field("command", "encode");
    j.fileNameOrNull("output", output);
    // Null when the command was refused before a job existed. Each use below therefore tests r
    // first, so that a refusal still gives the full set of fields.
    const Report* r = job ? &job->report() : nullptr;
    const bool made = r && tried(*r);
    // Both arguments are worked out before the call, even when known is false. That is why the
    // callers below still write "r ? ... : 0": a plain r->bytes would go through a null pointer.
    const auto when = [](bool known, auto value) {
        return known ? std::optional(value) : std::nullopt;
    };
    j.field("fits", r && r->fits);
    j.field("exit", static_cast<std::int64_t>(ended.exit));
    j.textOrNull("error", ended.error);
    j.field("target_bytes", when(r, r ? r->targetBytes : 0));
    j.field("bytes", when(made, r ? r->bytes : 0));
    j.field("video_kbps", when(made, r ? static_cast<double>(r->videoBitsPerSecond) / 1000 : 0));
    j.field("audio_bytes", when(made, r ? r->audioBytes : 0));
    j.field("passes", r ? r->passes : 0);
    j.field("corrections", r ? r->corrections : 0);
    j.field("chunks", r ? r->chunks : 0);
    // Stays null when no chunks were made, since a number of jobs would then describe nothing; the
    // chunk counts around it are plain 0 in that case.
    j.field("jobs", when(r && r->chunks > 0, r ? r->jobs : 0));
    j.field("chunks_resumed", r ? r->chunksResumed : 0);
    j.field("chunks_redone", r ? r->chunksRedone : 0);
    j.beginArray("tries");
    // Mixing the report's vector with a temporary one makes the whole expression a copy. The
    // range-for keeps that copy alive until the loop ends, and without a report the array is
    // simply empty.
    for (const std::uint64_t bytes : r ? r->tries : std::vector<std::uint64_t>())
        j.field("", bytes);
    j.endArray();
    j.beginArray("try_kbps");
    // Bits per second become kbps: 1,500,000 is written as 1500. Dividing by 1000 after the cast
    // to double keeps the fraction, so 1,234,500 gives 1234.5.
    for (const std::int64_t bps : r ? r->tryBitrates : std::vector<std::int64_t>())
        j.field("", static_cast<double>(bps) / 1000);
    j.endArray();
    j.field("best_quality", r && r->bestQuality);
    j.textOrNull("note", r ? r->note : "");
    j.field("seconds", when(r && r->seconds > 0, r ? r->seconds : 0));
    // Kept to three decimals by scaling, rounding and scaling back: 0.12345 becomes 123.45, then
    // 123, then 0.123. The seconds further down are rounded in the same way, to hundredths or
    // thousandths.
    j.field("bits_per_pixel", when(made, r ? std::round(r->bitsPerPixel * 1000) / 1000 : 0));
    j.textOrNull("picture", r ? r->pictureLine : "");
    j.textOrNull("tracks", r ? r->tracks : "");
    j.field("left_out", r ? std::span<const std::string>(r->leftOut) : std::span<const std::string>());
    j.field("elapsed_seconds", elapsed ? std::optional(std::round(*elapsed * 100) / 100) : std::nullopt);
    j.field("first_try_seconds", when(made, std::round(firstTry * 100) / 100));
    j.field("suggested_height", r ? r->suggestedHeight : std::nullopt);
    // An empty report to point at when there is none. As both arms of the conditional below are
    // then const Report objects, it yields a reference and copies nothing, and "beside" comes out
    // as an empty array.
    static const Report nothing;
    writeBesideJson(j, r ? *r : nothing, [](const std::string& name) { return name; });
    j.beginArray("parts");
    for (const PartReport& p : r ? r->parts : std::vector<PartReport>()) {
        j.beginObject();
        j.fileName("name", p.name);
        j.field("bytes", p.bytes);
        j.field("medium_bytes", p.mediumBytes);
        j.field("start_seconds", std::round(p.start * 1000) / 1000);
        j.field("end_seconds", std::round(p.end * 1000) / 1000);
        j.field("frames", static_cast<std::uint64_t>(p.frames));
        j.endObject();
    }
    j.endArray();
    j.field("lines", std::span<const std::string>(lines));
    j.endObject();
    out << '\n';
}

// Several films' end as one JSON object, the same fields whatever the end;
// `set` null when none ran. Films never started are not in `films`.
void writeSetJson(std::ostream& out, const std::string& folder, const SetJob* set, const Ended& ended,
                  std::optional<std::uint64_t> bytes, std::span<const std::string> outputs,
                  const std::vector<std::string>& lines, std::optional<double> elapsed)
{
    JsonWriter j(out);
    j.beginObject();
    j.field("command", "encode");
    j.fileNameOrNull("output", folder);
    // Taken from the exit status and not from the set, so the caller must pass the worst status of
    // its films; one film that failed makes this false.
    j.field("fits", ended.exit == kExitOk);
    j.field("exit", static_cast<std::int64_t>(ended.exit));
    j.textOrNull("error", ended.error);
    j.field("target_bytes", set ? std::optional(set->target().totalBytes()) : std::nullopt);
    j.field("bytes", bytes);
    j.field("elapsed_seconds", elapsed ? std::optional(std::round(*elapsed * 100) / 100) : std::nullopt);
    j.beginArray("films");
    const auto planned = set ? set->planned() : std::vector<const SetFilm*>();
    // planned, outputs and the plan's films share one index, so they must be in the same order.
    // The second bound matters when the set ended early: the caller passes no outputs then, and
    // the array stays empty without the plan being touched.
    for (std::size_t i = 0; i < planned.size() && i < outputs.size(); ++i) {
        const SetFilm& f = *planned[i];
        if (f.outcome == Outcome::Running)
            continue;
        // Each film has its own outcome, so its exit and error may differ from those of the whole
        // set above.
        const Ended e = endedOf(f.outcome, f.why, outputs[i]);
        const FilmShare& share = set->plan().films[i];
        const bool made = tried(f.report);
        j.beginObject();
        j.fileName("source", f.source);
        j.fileName("output", outputs[i]);
        j.field("fits", e.exit == kExitOk);
        j.field("exit", static_cast<std::int64_t>(e.exit));
        j.textOrNull("error", e.error);
        // targetBytes is for one part: a film of 2 parts at 4,000,000,000 bytes has a share of
        // 8,000,000,000. The cast has the product worked out in 64 bits.
        j.field("share_bytes", share.targetBytes * static_cast<std::uint64_t>(share.parts));
        j.field("bytes", made ? std::optional(f.report.bytes) : std::nullopt);
        j.field("disc", static_cast<std::int64_t>(share.disc));
        j.field("passes", f.report.passes);
        j.field("kept_first_pass", f.report.keptFirstPass);
        j.beginArray("tries");
        for (const std::uint64_t b : f.report.tries)
            j.field("", b);
        j.endArray();
        j.field("video_kbps",
                made ? std::optional(static_cast<double>(f.report.videoBitsPerSecond) / 1000) : std::nullopt);
        j.field("left_out", std::span<const std::string>(f.report.leftOut));
        // Reports hold bare file names, while "output" above already has its folder. This makes
        // them match: "a.mkv" in folder "out" becomes "out/a.mkv", and without a folder the name
        // stays bare.
        const auto inFolder = [&](const std::string& name) {
            return folder.empty() ? name : folder + "/" + name;
        };
        writeBesideJson(j, f.report, inFolder);
        j.beginArray("parts");
        for (const PartReport& p : f.report.parts) {
            j.beginObject();
            j.fileName("name", inFolder(p.name));
            j.field("bytes", p.bytes);
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.field("lines", std::span<const std::string>(lines));
    j.endObject();
    out << '\n';
}

// ---- several films ------------------------------------------------------------

// Refuses the same film twice (by what it is, not how it is named).
void refuseTwice(std::span<const std::string> films)
{
    // Device and inode together name one file on the machine. stat follows links, so a film given
    // once by its own name and once through a symbolic link, or by two hard links, gives the same
    // pair.
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& film : films) {
        struct stat st {};
        if (::stat(film.c_str(), &st) != 0)
            continue;  // named when it is read
        // insert reports false in second when the pair was already there, so looking up and adding
        // are one step.
        if (!seen.insert({st.st_dev, st.st_ino}).second)
            throw optionRefusal("'" + shownName(film) + "' is given twice");
    }
}

// The set's folder, opened once: every film is written through this
// handle, so a folder swapped for a link meanwhile changes nothing. Made
// when only its last part is missing (each machine of a farm may start
// without it). A film's file that is the film itself, or that exists
// without --force, is refused.
std::shared_ptr<const Folder> openOutputFolder(const std::string& path, std::span<const std::string> films,
                                               std::span<const std::string> names, bool force)
{
    // Gives either a text saying why the folder cannot be used, which is shown after the option's
    // name, or the open folder itself.
    auto opened = Folder::open(path, true, false);
    if (auto* refusal = std::get_if<std::string>(&opened))
        throw optionRefusal("--output-dir " + *refusal);
    auto folder = std::get<std::shared_ptr<const Folder>>(std::move(opened));
    for (std::size_t i = 0; i < films.size(); ++i) {
        // names[i] must be the output of films[i], since the two are compared as a pair.
        struct stat at {
        }, film{};
        // Looked up through the folder's handle and not through its path, so it is this very
        // folder that is asked. AT_SYMLINK_NOFOLLOW looks at a link itself, so a link under that
        // name counts as existing even when it points nowhere.
        if (::fstatat(folder->fd(), names[i].c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Stands before the test of force on purpose: --force allows replacing an older result,
        // but not a film by its own encode.
        if (::stat(films[i].c_str(), &film) == 0 && at.st_dev == film.st_dev && at.st_ino == film.st_ino)
            throw optionRefusal("'" + shownName(path + "/" + names[i]) +
                                "' would be written over its own film; choose another --output-dir");
        if (!force)
            throw optionRefusal("'" + shownName(path + "/" + names[i]) + "' exists; add --force to replace it");
    }
    return folder;
}

// Runs several films, or the plan of one or more, as a set. Options are checked first, then the
// tools and the folder; after the run, the result is either a plan or an ending before any encode,
// handled in the !encoded block, or a report on the films that were encoded.
int encodeFilms(const Options& o, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const auto& films = o.operands();
    if (films.empty())
        throw optionRefusal("encode needs at least one film before --output-dir (see encode --help)");
    if (o.has("part-name"))
        throw optionRefusal("--part-name is for one film; the films' parts are named after them");
    const bool planOnly = o.has("plan");
    if (!planOnly && !o.has("output-dir"))
        throw optionRefusal("several films need --output-dir (see encode --help)");
    EncodeModel model;
    chooseTargetOption(model, o, sep);
    // There is no single OUTPUT here, so no extension can suggest a container.
    chooseEncoding(model, o, "");
    model.setFilm(films.front());
    refuseTwice(films);
    // Looked up before the output folder is opened, so that a failure here leaves no newly made
    // folder behind.
    const Tools tools = findTools();
    SetRequest request;
    request.films = films;
    request.choices = model.wantedChoices();
    request.replace = o.has("force");
    request.target = model.target();
    request.followPlan = true;
    // A copy for messages and JSON, needed because the request is moved into the set below. It is
    // empty for a plan without --output-dir, and names are then shown bare.
    const std::string folderPath = o.has("output-dir") ? o.value("output-dir") : std::string();
    const auto shownPath = [&](const std::string& name) {
        return folderPath.empty() ? name : folderPath + "/" + name;
    };
    // The plan alone writes nothing: it needs no folder.
    if (!planOnly)
        request.outputFolder =
            openOutputFolder(folderPath, films, setOutputFileNames(films, request.choices.container), o.has("force"));
    // Declared before set and so destroyed after it: the folder object lasts for as long as the
    // set may use its path.
    StatsFolder stats(o.has("stats") ? o.value("stats") : "");
    request.statsFolder = stats.path();

    // request is given away here and must not be read again; the code below asks the set for its
    // target and plan instead.
    SetJob set(std::move(request), tools);
    Interrupts interrupts;
    ProgressLine line;
    const double started = steadySeconds();
    runToEnd(set, interrupts, line, [&] {
        // A film that cannot be read: left out when asked to, else the set stops.
        if (set.stage() == SetJob::Stage::Asking) {
            if (o.has("skip-unreadable"))
                err << "vennaro-calc: " << set.question() << " (left out)\n";
            // The options give the answer, so the run does not wait for anyone at the keyboard.
            // True goes on without the film, false ends the set; the question is echoed on err
            // only in the first case.
            set.answer(o.has("skip-unreadable"));
        }
    });
    const bool json = o.has("json");
    // These are pointers to films the set owns, so set must outlive them. The three vectors filled
    // below get one entry for each, in the same order, which lets one index serve all of them and
    // the plan.
    const auto planned = set.planned();
    std::vector<FilmMeasure> measures;
    std::vector<std::string> outputs;
    std::vector<std::vector<std::string>> leftOut;
    for (const SetFilm* f : planned) {
        // Relies on a planned film having a measure: the optional is read without a test.
        measures.push_back(*f->measure);
        outputs.push_back(shownPath(f->name));
        leftOut.push_back(f->tracksLeftOut);
    }
    // True once the set is done and at least one film has an end of its own. After --plan the
    // films are all still Running, so a finished plan takes the branch below.
    const bool encoded =
        set.stage() == SetJob::Stage::Done && !planned.empty() &&
        std::any_of(planned.begin(), planned.end(), [](const SetFilm* f) { return f->outcome != Outcome::Running; });
    if (!encoded) {
        // Ended before any film was encoded: refused, stopped, no plan - or the plan was all.
        if (set.outcome() != Outcome::Fits) {
            Ended e = endedOf(set.outcome(), set.message(), folderPath);
            // Replaces the text endedOf gave, since what was stopped here is the whole set and not
            // one film.
            if (set.outcome() == Outcome::Cancelled)
                e.error = "stopped; every temporary file was removed";
            // The JSON follows what was asked for: a plan object for --plan, otherwise the encode
            // object with no films in it. Without --json nothing goes to out, and the error goes
            // to err in either case.
            if (json && planOnly)
                writePlanJson(out, {.exit = e.exit, .error = e.error, .output = folderPath, .target = &set.target()});
            else if (json)
                writeSetJson(out, folderPath, &set, e, std::nullopt, {}, {}, steadySeconds() - started);
            err << "vennaro-calc: " << e.error << '\n';
            return e.exit;
        }
        if (json) {
            // Films skipped as unreadable are not in planned, so they are gathered from the full
            // list, each with its reason, for the plan's JSON to name.
            std::vector<MeasureProblem> unread;
            for (const SetFilm& f : set.films())
                if (f.leftOut)
                    unread.push_back({f.source, f.why});
            writePlanJson(out, {.exit = kExitOk,
                                .output = folderPath,
                                .target = &set.target(),
                                .films = measures,
                                .plan = &set.plan(),
                                .outputs = folderPath.empty() ? std::span<const std::string>() : outputs,
                                .tracksLeftOut = leftOut,
                                .leftOut = unread});
        } else {
            writeLines(out, planLines(measures, set.plan(), set.target(), sep, leftOut));
        }
        return kExitOk;
    }

    int exit = kExitOk;
    std::uint64_t bytes = 0;
    int fitting = 0;
    for (const SetFilm* f : planned) {
        if (f->outcome == Outcome::Running)
            continue;
        // Keeps the worst status seen, so one film that failed shows in the exit status even when
        // the films after it fit. Only films that fit add to bytes and fitting.
        exit = worse(exit, endedOf(f->outcome, f->why, shownPath(f->name)).exit);
        if (f->outcome == Outcome::Fits) {
            bytes += f->report.bytes;
            ++fitting;
        }
    }
    const Target& target = set.target();
    std::vector<std::string> lines;
    // The second number counts the planned films, also those that failed or were not started: with
    // three planned and one failed the line begins "Fits in part: 2 of 3 films".
    lines.push_back((exit == kExitOk ? "Fits: " : "Fits in part: ") + std::to_string(fitting) + " of " +
                    std::to_string(planned.size()) + (planned.size() == 1 ? " film" : " films") + ", " +
                    bytesOf(bytes, target.totalBytes(), sep) + " on " + targetLabel(target));
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const SetFilm& f = *planned[i];
        if (f.outcome == Outcome::Running)
            continue;  // never started: the set was stopped before it
        const FilmShare& share = set.plan().films[i];
        const std::uint64_t shareBytes = share.targetBytes * static_cast<std::uint64_t>(share.parts);
        // Numbered by place in the plan, not by lines printed, so a skipped film leaves a gap and
        // the numbers still match the plan.
        std::string text = "Film " + std::to_string(i + 1) + ": " + shownName(outputs[i]) + ", ";
        if (f.outcome == Outcome::Fits)
            text += bytesOf(f.report.bytes, shareBytes, sep) + ", " + counted(f.report.passes, "pass", "passes") +
                    (target.parts > 1 ? ", " + discsText(share) : "");
        else
            text += "not made: " + endedOf(f.outcome, f.why, outputs[i]).error;
        lines.push_back(text);
        for (std::size_t k = 0; k < f.report.parts.size(); ++k) {
            const PartReport& p = f.report.parts[k];
            // Parts lie on discs one after the other, so a film of two parts whose share starts at
            // disc 3 is listed with discs 3 and 4.
            lines.push_back("  Part " + std::to_string(k + 1) + ": " + shownName(shownPath(p.name)) + ", " +
                            std::to_string(p.bytes) + " bytes, disc " +
                            std::to_string(share.disc + static_cast<int>(k)));
        }
        for (const Report::BesideFile& b : f.report.beside)
            lines.push_back("  Beside: " + shownName(shownPath(b.name)) + ", " + std::to_string(b.bytes) + " bytes");
        // A film that was not made has no tracks left out worth naming; its line already gives the
        // reason.
        if (f.outcome == Outcome::Fits)
            for (const std::string& text : f.report.leftOut)
                lines.push_back("  " + leftOutLine(text));
    }
    if (json) {
        // The set's own error is left empty, as each film in the array carries its own. bytes is
        // null and not 0 when no film fitted.
        writeSetJson(out, folderPath, &set, {exit, {}}, fitting > 0 ? std::optional(bytes) : std::nullopt, outputs,
                     lines, steadySeconds() - started);
    } else {
        writeLines(out, lines);
    }
    // Failures are repeated on err for both forms of output, so they are still seen when out goes
    // into a file or a pipe.
    for (std::size_t i = 0; i < planned.size(); ++i)
        if (planned[i]->outcome != Outcome::Running && planned[i]->outcome != Outcome::Fits)
            err << "vennaro-calc: " << shownName(outputs[i]) << ": "
                << endedOf(planned[i]->outcome, planned[i]->why, outputs[i]).error << '\n';
    // Comes after the folding of the films' statuses and overrides it: a stopped run must report
    // 130 even if each film that had ended by then fitted.
    if (set.outcome() == Outcome::Cancelled)
        exit = kExitInterrupted;
    return exit;
}

// ---- one film ---------------------------------------------------------------------

// A stage of the chunks: the commands still to run, or what one chunk's command did.
int chunkStage(const Options& o, std::ostream& out, std::ostream& err, const Request& request, const Report& r)
{
    // Stays empty when a single chunk was run, so the JSON then has an empty "commands" array.
    std::vector<std::string> lines;
    if (!request.onlyChunk) {
        // Decided for all chunks together, because the shares needed for making come from
        // measuring every one. If chunks 0 and 2 of three are measured, only chunk 1 gets a
        // command now; once it is measured too, the next call lists those still to be made.
        const bool measuring =
            std::any_of(r.chunkLines.begin(), r.chunkLines.end(), [](const Report::ChunkLine& c) { return !c.measured; });
        for (std::size_t k = 0; k < r.chunkLines.size(); ++k) {
            const Report::ChunkLine& c = r.chunkLines[k];
            if (measuring ? c.measured : c.made)
                continue;
            // Its options first, absolute names after "--": another machine starts elsewhere.
            std::vector<std::string> words = {"vennaro-calc", "encode", "--target"};
            // Written as bytes with the unit, so no rounding or named size has to be understood
            // elsewhere: two parts of 700,000,000 bytes become 2x700000000B.
            const std::string bytes = std::to_string(request.targetBytes) + "B";
            words.push_back(request.parts > 1 ? std::to_string(request.parts) + "x" + bytes : bytes);
            for (std::string& word : choiceOptions(request.choices))
                words.push_back(std::move(word));
            // k counts from 0 and is the number readRequest takes back through --chunk, so
            // commands and chunks must keep the same order.
            words.insert(words.end(), {"--chunk", std::to_string(k)});
            // A share is passed only when making; a chunk still to be measured has none to give.
            if (!measuring)
                words.insert(words.end(), {"--chunk-bytes", std::to_string(c.share)});
            if (request.replace)
                words.push_back("--force");
            words.insert(words.end(), {"--", absolutePath(request.source), absolutePath(request.output)});
            std::string line;
            // Each word is quoted by itself and then joined with spaces, so the shell splits the
            // line back into exactly these words, even with spaces or quotes in a film's name.
            for (const std::string& w : words)
                line += (line.empty() ? "" : " ") + shellWord(w);
            // Quoting keeps a line end whole for the shell, but a tool that reads one command per
            // line would cut it in two. With --null the commands end in NUL, which no word can
            // hold because shellWord refuses it.
            if (!o.has("null") && line.find_first_of("\n\r\v\f") != std::string::npos)
                throw optionRefusal("the film's or OUTPUT's name holds a line end; write the commands with --null");
            lines.push_back(std::move(line));
        }
        // Goes to err so that out stays empty: a program reading commands from there gets none and
        // not a sentence to run.
        if (lines.empty())
            err << "vennaro-calc: every chunk is made; the same encode without --chunk-commands joins them\n";
    }
    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "encode");
        j.field("exit", static_cast<std::int64_t>(kExitOk));
        j.field("output", request.output);
        // Counts the listed chunks, not the commands printed; when the report has no list, its own
        // count is used instead.
        j.field("chunks", static_cast<std::int64_t>(r.chunkLines.empty() ? r.chunks : r.chunkLines.size()));
        if (request.onlyChunk)
            j.field("chunk", static_cast<std::int64_t>(*request.onlyChunk));
        j.field("commands", std::span<const std::string>(lines));
        j.endObject();
        out << '\n';
    } else if (request.onlyChunk) {
        out << "Chunk " << *request.onlyChunk << ": done\n";
    } else {
        // Both arms are single characters, so the NUL is really written as a byte; as a C string
        // it would be empty and write nothing.
        for (const std::string& line : lines)
            out << line << (o.has("null") ? '\0' : '\n');
    }
    return kExitOk;
}

// Encodes one film: options, tools, an optional folder, the job, then the report. The request is
// kept in the caller's variable and holds a value from the readRequest call on.
int encodeFilm(const Options& o, std::ostream& out, std::ostream& err, std::string_view sep,
               std::optional<Request>& request)
{
    if (o.has("skip-unreadable"))
        throw optionRefusal("--skip-unreadable is for several films, with --output-dir");
    // Before the tools are looked for and the folder is made, so a wrong option changes nothing on
    // disk.
    request = readRequest(o, sep);
    const Tools tools = findTools();
    // A plan's commands may run on machines that do not have the output's
    // folder yet: asked to, it is made when only its last part is missing.
    if (const auto slash = request->output.rfind('/');
        o.has("make-folder") && slash != std::string::npos && slash > 0) {
        // For "/films/new/a.mkv" this is "/films/new". A name without a slash, or with just the
        // one at the front, has no folder to make and does not get here.
        const std::string folder = request->output.substr(0, slash);
        // Only a folder that is not there is made; any other error of stat is left for the job to
        // meet. One mkdir makes one level, and the umask narrows the 0777.
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT)
            ::mkdir(folder.c_str(), 0777);  // a failure is named when the file cannot be written
    }

    Job job(*request, tools);
    Interrupts interrupts;
    const double started = steadySeconds();
    ProgressLine line;
    // Drives the job until it ends. The value returned is used for first_try_seconds in the JSON
    // alone.
    const double firstTry = runToEnd(job, interrupts, line);

    const Report& r = job.report();
    const Ended ended = endedOf(job.outcome(), job.message(), request->output);
    // A chunk stage that went well has no finished film to describe and leaves here. One that
    // failed goes on below, so its error and exit status come out as for a whole encode.
    if (r.stageOnly && ended.exit == kExitOk)
        return chunkStage(o, out, err, *request, r);
    const bool fits = job.outcome() == Outcome::Fits;
    std::vector<std::string> lines;
    // Other ends, such as a stop or a failure of ffmpeg, have no size to judge; they show through
    // the error on err.
    if (fits || job.outcome() == Outcome::DoesNotFit)
        lines.push_back(resultText(job.outcome(), r));
    // Sizes and bitrates need something that was really encoded: the file that fitted, or else a
    // try, which is then labelled so that nobody takes it for a finished file.
    if (fits || !r.tries.empty()) {
        if (fits && !r.beside.empty())
            lines.push_back("Files: " + bytesOf(r.bytes, r.targetBytes, sep) + ", the film and " +
                            n(static_cast<long long>(r.beside.size())) + " subtitle file" +
                            (r.beside.size() == 1 ? "" : "s"));
        else
            lines.push_back((fits ? "File: " : "Smallest Try: ") + bytesOf(r.bytes, r.targetBytes, sep));
        lines.push_back("Video Bitrate: " + kbpsText(r.videoBitsPerSecond, sep));
        // Left out for a mere try. A silent film reads "Audio: none in the source, 0 bytes" when
        // no audio was written.
        if (fits)
            lines.push_back("Audio: " + std::string(r.sourceHasAudio ? "" : "none in the source, ") +
                            n(static_cast<long long>(r.audioBytes)) + " bytes");
        lines.push_back("Length: " + formatFixed2(r.seconds, sep) + " seconds");
        if (!r.pictureLine.empty())
            lines.push_back("Picture: " + r.pictureLine);
        if (!r.tracks.empty())
            lines.push_back("Kept: " + r.tracks);
        for (const std::string& text : r.leftOut)
            lines.push_back(leftOutLine(text));
        // A suggested height is added in the form it would be typed, such as "(--height 720)".
        std::string bpp = bitsPerPixelText(r, sep);
        if (r.suggestedHeight)
            bpp += " (--height " + n(*r.suggestedHeight) + ")";
        lines.push_back(bpp);
        lines.push_back("Chunks: " + chunksText(r));
        if (!r.note.empty())
            lines.push_back("Note: " + r.note);
    }
    // Outside the block above, and needs no test: without parts the loop does nothing. Each part
    // is set against the size of its own medium, not against the whole target.
    for (std::size_t k = 0; k < r.parts.size(); ++k) {
        const PartReport& p = r.parts[k];
        lines.push_back("Part " + n(static_cast<long long>(k + 1)) + ": " + shownName(p.name) + ", " +
                        bytesOf(p.bytes, p.mediumBytes, sep) + ", from " + clockText(p.start) + " to " +
                        clockText(p.end) + ", " + n(static_cast<long long>(p.frames)) + " frames");
    }
    // A lone film's extra files are compared with the target. With several media there is no
    // single size to compare with, so the plain number of bytes is given.
    for (const Report::BesideFile& b : r.beside)
        lines.push_back(
            "Beside: " + shownName(b.name) + ", " +
            (r.parts.empty() ? bytesOf(b.bytes, r.targetBytes, sep) : n(static_cast<long long>(b.bytes)) + " bytes"));
    if (o.has("json"))
        writeEncodeJson(out, request->output, &job, ended, lines, steadySeconds() - started, firstTry);
    else
        writeLines(out, lines);
    // Written after the report and also with --json, where the object holds the same text in
    // "error".
    if (ended.exit != kExitOk)
        err << "vennaro-calc: " << ended.error << '\n';
    return ended.exit;
}

}  // namespace

// Hands withJsonRefusals two functions: one does the work, the other writes the JSON object for a
// refusal that came before any job ran. The exit status is whatever withJsonRefusals returns.
int runEncode(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    return withJsonRefusals(
        args, kEncodeOptions, out, err,
        [&] {
            // Up to kMostFilms names are accepted here, because one film or several is decided
            // further on; readRequest then insists on two names.
            const Options o(args, kEncodeOptions, kMostFilms);
            if (o.has("help")) {
                out << encodeHelp();
                // The cast makes this return an int like the two calls below; a lambda without a
                // stated return type needs all its returns to agree.
                return static_cast<int>(kExitOk);
            }
            // The plan of several films (or of one) needs no folder: it writes nothing.
            if (o.has("output-dir") || o.has("plan"))
                return encodeFilms(o, out, err, sep);
            std::optional<Request> request;
            return encodeFilm(o, out, err, sep, request);
        },
        // Refused before anything ran: the object the command would have ended in.
        [&](std::ostream& out, const Ended& ended, const std::string& output) {
            // Looks at the raw arguments, since reading them into Options may be the very step
            // that was refused. --plan is tested first because it also wins inside encodeFilms
            // when both are given; the object then has the same shape as after a run.
            if (hasOption(args, "plan"))
                writePlanJson(out, {.exit = ended.exit, .error = ended.error, .output = output});
            else if (hasOption(args, "output-dir"))
                writeSetJson(out, output, nullptr, ended, std::nullopt, {}, {}, std::nullopt);
            else
                writeEncodeJson(out, output, nullptr, ended, {}, std::nullopt, 0);
        });
}

}  // namespace vennaro::cli

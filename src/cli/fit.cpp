// vennaro-calc fit: the bitrate at which the whole file fits, container
// included, and the ffmpeg commands that make it.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/run.h"
#include "core/encode/recipe.h"
#include "core/fit/container.h"
#include "core/format/numfmt.h"
#include "core/format/utf8.h"
#include "core/messages.h"

namespace vennaro::cli {

// A word for a POSIX shell: as it is when that is safe, else in single
// quotes. What a terminal would act on (an escape, a bell, a byte of no
// character, a mark that turns the text) is written as printf's octal
// escapes instead, so the line can be shown and still gives the same
// bytes; a line end stays as it is, for callers that refuse it or end
// their lines with NUL.
std::string shellWord(const std::string& word)
{
    // No argument of a program holds a NUL, and a reader of NUL-ended
    // commands (parallel -0) would take the rest for another command.
    if (word.find('\0') != std::string::npos)
        throw optionRefusal("'" + shown(word) + "' holds a NUL byte and cannot be a word of a command");
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./:=+-,@%") == std::string::npos;
    if (plain)
        return word;
    std::string quoted, octal;
    bool open = false;
    const auto close = [&] {
        if (open)
            quoted += '\'';
        open = false;
        if (!octal.empty())
            quoted += "\"$(printf '" + octal + "')\"";
        octal.clear();
    };
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t length = std::max<std::size_t>(1, utf8SequenceLength(std::string_view(word).substr(i)));
        const std::string_view character = std::string_view(word).substr(i, length);
        i += length;
        if (character != "\n" && shown(character) != character) {
            if (open)
                close();
            for (const unsigned char c : character)
                octal += {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                          static_cast<char>('0' + (c & 7))};
            continue;
        }
        if (!open) {
            close();
            quoted += '\'';
            open = true;
        }
        quoted += character == "'" ? std::string("'\\''") : std::string(character);
    }
    close();
    return quoted.empty() ? "''" : quoted;
}

namespace {

constexpr OptionSpec kFitOptions[] = {
    {"minutes", 1}, {"seconds", 1}, {"preset", 1},    {"size", 1},        {"divx3", 0},      {"divx4", 0},
    {"fps", 1},     {"exact", 0},   {"audio", 1},     {"audio-index", 1}, {"audio-kbps", 1}, {"audio-file", 1},
    {"json", 0},    {"help", 0},    {"container", 1}, {"margin", 1},      {"ffmpeg", 2},
};

std::string fitHelp()
{
    return "Usage: vennaro-calc fit --container avi|mkv|mp4 [--margin P] [--ffmpeg SOURCE OUTPUT]\n"
           "                        [every option of vennaro-calc bitrate]\n"
           "\n"
           "The bitrate at which the whole file, streams and container, fits the target.\n"
           "  --container C        avi (MPEG-4 with MP3), mkv or mp4 (H.264 with AAC)\n"
           "  --margin P           keep P percent of the target free (default 0)\n"
           "  --ffmpeg SRC OUT     also print a two-pass ffmpeg command pair that encodes SRC into OUT\n"
           "The container's bytes are estimated from the frame counts: per video frame,\n"
           "per audio frame (MP3 1152 samples, AC-3 1536, AAC 1024) and a fixed part.\n"
           "The bitrate is cut down, never rounded up, and allows for what the encoder\n"
           "usually delivers (MPEG-4 ASP " +
           decimalText(
               static_cast<std::uint64_t>(std::lround((encode::deliveredShare(encode::VideoCodec::Divx4) - 1) * 1000)),
               1, ".", true) +
           " % more than it is asked for), so the file\n"
           "lands at or under the target.\n"
           "Exit status 3: the audio and the container alone are larger than the target.\n";
}

// A command line of words, each quoted as it needs; `passlog` words stand
// for the pass log in the temporary folder the first printed line makes.
struct Word {
    std::string text;
    bool passlog = false;
};

std::string shellCommand(const std::vector<Word>& words)
{
    std::string line;
    for (const auto& w : words)
        line += (line.empty() ? "" : " ") + (w.passlog ? std::string("\"$passlog/pass\"") : shellWord(w.text));
    return line;
}

// ffmpeg reads a name starting with "-" as an option and one holding ":"
// as a protocol; through its file protocol any name is just a file.
Word fileWord(const std::string& path)
{
    return {"file:" + path};
}

struct FitAudio {
    AudioStream stream = AudioStream::None;
    AudioFormat format{0, 0};
};

// What the file will carry: an audio file as it is; otherwise MP3 in AVI
// (WMA too, as an estimate) and AAC in Matroska and MP4, at the sample rate
// the preset's caption names (44.1 kHz for a typed bitrate).
FitAudio fitAudio(const AudioChoice& audio, Container container)
{
    FitAudio a;
    if (audio.source == "file") {
        const bool ac3 = audio.kind == AudioKind::Ac3;
        a.stream = ac3 ? AudioStream::Ac3 : AudioStream::Mp3;
        a.format = {ac3 ? 48000u : 44100u, 2};
        return a;
    }
    if (audio.source == "custom")
        a.format = {44100, 2};
    else
        a.format = audioFormatFromCaption(sampleRateCaption(audio.kind, audio.index)).value_or(AudioFormat{44100, 2});
    if (a.format.sampleRate == 0 || audio.kbps == 0)
        return {};
    a.stream = container == Container::Avi ? AudioStream::Mp3 : AudioStream::Aac;
    return a;
}

// Two passes with the pass log in a private temporary folder (not beside
// the output, where it could meet other files), which goes afterwards.
std::vector<std::string> ffmpegCommands(const BitrateSetup& b, const Fit& fit, Container container,
                                        const FitAudio& audio, const std::string& source, const std::string& output)
{
    const std::string bits = std::to_string(fit.videoBitsPerSecond);
    const std::vector<Word> video =
        container == Container::Avi
            ? std::vector<Word>{{"-c:v"}, {"mpeg4"}, {"-vtag"}, {"DIVX"}, {"-b:v"}, {bits}}
            : std::vector<Word>{{"-c:v"}, {"libx264"}, {"-preset"}, {"medium"}, {"-b:v"}, {bits}};
    const bool file = b.audio.source == "file";
    const Word passlog{{}, true};

    std::vector<Word> first = {{"ffmpeg"}, {"-y"}, {"-i"}, fileWord(source), {"-map"}, {"0:v:0"}};
    first.insert(first.end(), video.begin(), video.end());
    first.insert(first.end(), {{"-pass"}, {"1"}, {"-passlogfile"}, passlog, {"-an"}, {"-f"}, {"null"}, {"/dev/null"}});

    std::vector<Word> second = {{"ffmpeg"}, {"-y"}, {"-i"}, fileWord(source)};
    if (file)
        second.insert(second.end(), {{"-i"}, fileWord(b.audio.path)});
    second.insert(second.end(), {{"-map"}, {"0:v:0"}});
    if (audio.stream != AudioStream::None)
        second.insert(second.end(), {{"-map"}, {file ? "1:a:0" : "0:a:0"}});
    second.insert(second.end(), video.begin(), video.end());
    second.insert(second.end(), {{"-pass"}, {"2"}, {"-passlogfile"}, passlog});
    if (audio.stream == AudioStream::None) {
        second.push_back({"-an"});
    } else if (file) {
        second.insert(second.end(), {{"-c:a"}, {"copy"}});
    } else {
        second.insert(second.end(), {{"-c:a"},
                                     {container == Container::Avi ? "libmp3lame" : "aac"},
                                     {"-b:a"},
                                     {std::to_string(b.audio.kbps) + "k"},
                                     {"-ar"},
                                     {std::to_string(audio.format.sampleRate)},
                                     {"-ac"},
                                     {std::to_string(audio.format.channels)}});
    }
    second.push_back(fileWord(output));
    return {"passlog=$(mktemp -d)", shellCommand(first), shellCommand(second), "rm -r -- \"$passlog\""};
}

double readMargin(const Options& o, std::string_view separator)
{
    if (!o.has("margin"))
        return 0;
    const std::string& text = o.value("margin");
    const auto v = parseDecimal(text, separator);
    if (!v || !(*v >= 0 && *v < 100))
        throw optionRefusal("--margin must be a percentage from 0 up to 100 (got '" + shown(text) + "')");
    return *v;
}

}  // namespace

int runFit(std::span<const std::string> args, std::ostream& out, std::ostream& err, std::string_view sep)
{
    const Options o(args, kFitOptions);
    if (o.has("help")) {
        out << fitHelp();
        return kExitOk;
    }
    if (!o.has("container"))
        throw optionRefusal("--container is needed: avi, mkv or mp4");
    const auto container = containerNamed(o.value("container"));
    if (!container)
        throw optionRefusal("--container must be one of avi, mkv, mp4 (got '" + shown(o.value("container")) + "')");
    const double margin = readMargin(o, sep);
    const BitrateSetup b(o, std::string(sep));
    const BitrateModel& page = b.page();

    const FitAudio audio = fitAudio(b.audio, *container);
    const std::uint64_t videoFrames = videoFrameCount(page.totalSeconds(), page.frameRate());
    const std::uint64_t audioFrames = audioFrameCount(page.totalSeconds(), audio.format.sampleRate, audio.stream);
    const std::uint64_t overhead = containerOverhead(*container, videoFrames, audioFrames);
    // The commands' encoder: MPEG-4 ASP in AVI, x264 otherwise.
    const double delivered =
        encode::deliveredShare(*container == Container::Avi ? encode::VideoCodec::Divx4 : encode::VideoCodec::X264);
    const Fit fit = computeFit(page.totalSeconds(), page.targetMB(), margin, page.audioBytes(), overhead, b.divx4(),
                               page.roundValues(), delivered);

    std::vector<std::string> lines = {bitrateText(fit.bitrate, page.roundValues(), sep),
                                      "Container Overhead: " + std::to_string(overhead) + " bytes",
                                      "Predicted File Size: " + std::to_string(fit.predictedFileSize) + " bytes"};
    for (auto& line : b.reportLines(fit.bitrate, sep))
        lines.push_back(std::move(line));
    std::vector<std::string> commands;
    if (o.has("ffmpeg")) {
        // One command per line: a name that would break the line is refused.
        std::vector<std::string> names = o.values("ffmpeg");
        if (b.audio.source == "file")
            names.push_back(b.audio.path);
        for (const auto& name : names)
            for (unsigned char c : name)
                if (c < 0x20 || c == 0x7f)
                    throw optionRefusal("--ffmpeg: file names with control characters are not supported");
    }
    if (o.has("ffmpeg") && !fit.bitrate.audioExceedsTarget)
        commands = ffmpegCommands(b, fit, *container, audio, o.values("ffmpeg")[0], o.values("ffmpeg")[1]);

    if (o.has("json")) {
        JsonWriter j(out);
        j.beginObject();
        j.field("command", "fit");
        j.field("container", o.value("container"));
        j.field("margin_percent", margin);
        writeSetupJson(j, b);
        j.field("budget_bytes", fit.budgetBytes);
        j.field("video_frames", videoFrames);
        j.field("audio_frames", audioFrames);
        j.field("audio_sample_rate", audio.format.sampleRate);
        j.field("container_overhead_bytes", overhead);
        j.field("encoder_share", delivered);
        j.field("video_bits_per_second", fit.videoBitsPerSecond);
        j.field("predicted_file_size", fit.predictedFileSize);
        writeBitrateJson(j, fit.bitrate);
        j.field("lines", std::span<const std::string>(lines));
        if (!commands.empty())
            j.field("ffmpeg", std::span<const std::string>(commands));
        j.endObject();
        out << '\n';
    } else {
        writeLines(out, lines);
        writeLines(out, commands);
    }
    if (fit.bitrate.audioExceedsTarget) {
        err << kStreamsExceedTargetMessage << '\n';
        return kExitDoesNotFit;
    }
    return kExitOk;
}

}  // namespace vennaro::cli

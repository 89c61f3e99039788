// For encode_tracks.sh: plans a film's tracks with the core and runs the
// ffmpeg argument vectors it builds, printing the plan, each run and what
// the budget expected of the file.
//   tracks_tool film FFMPEG FFPROBE CONTAINER AUDIO-MODE AUDIO-TRACKS SUBTITLES SOURCE OUTPUT
//   tracks_tool beside FFMPEG FFPROBE CONTAINER AUDIO-MODE AUDIO-TRACKS SUBTITLES SOURCE OUTPUT START DURATION
// (beside: only the subtitle files beside OUTPUT, for START seconds on, DURATION long.)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/encode/choices.h"
#include "core/encode/recipe.h"
#include "core/encode/tracks.h"

// Drives the core's track planning from end to end with real programs. The source is probed, the
// probe and the command-line choices become a plan, and the plan supplies the arguments for the
// later ffmpeg runs. A film run works out the track cost before encoding, then measures only the
// video in the finished file and adds the two to the container overhead. Any failed step ends the
// process with status 1, so later steps can rely on earlier results.
extern char** environ;

using namespace vennaro;
using namespace vennaro::encode;

namespace {

[[noreturn]] void die(const std::string& why)
{
    std::cerr << "tracks_tool: " << why << "\n";
    std::exit(1);
}

// Runs a program; its output when asked for, else it goes to ours.
std::string run(const std::vector<std::string>& args, bool capture)
{
    std::cout << "run:";
    for (const auto& a : args)
        std::cout << " " << a;
    // The flush matters: a child that is not captured writes to the same stdout, and its output
    // could otherwise appear ahead of this line.
    std::cout << std::endl;
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        if (pipe(pipeFds) != 0)
            die("no pipe");
        // The copy onto descriptor 1 must come before the closes, since the actions run in the
        // order they were added. Only stdout is captured; stderr still goes to ours.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which outlive the spawn call; the list must end
    // with a null pointer.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        die("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    std::string out;
    if (capture) {
        // Our copy of the write end has to go, or the pipe would still have a writer and the read
        // loop would never see its end.
        close(pipeFds[1]);
        char buffer[65536];
        ssize_t n;
        // The pipe is drained before waitpid, because a child with more output than the pipe holds
        // would block and never exit.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        close(pipeFds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure too, so a returned string always comes from a run that
    // exited with 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(args[0] + " failed");
    return out;
}

TrackChoice choiceOf(const char* text)
{
    auto parsed = parseTrackChoice(text);
    if (auto* why = std::get_if<std::string>(&parsed))
        die(*why);
    return std::get<TrackChoice>(parsed);
}

// Rounds to the nearest microsecond instead of cutting off, as a decimal fraction may land just
// under the whole number: "1.5" gives 1500000.
std::int64_t micros(const char* seconds)
{
    return static_cast<std::int64_t>(std::llround(std::strtod(seconds, nullptr) * 1e6));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // The counts include the program name and the mode, so film has eight arguments of its own and
    // beside two more, START and DURATION.
    if (!((mode == "film" && argc == 10) || (mode == "beside" && argc == 12)))
        die("usage: see the file's head");
    const std::string ffmpeg = argv[2], ffprobe = argv[3], source = argv[8], output = argv[9];
    const auto container = containerNamed(argv[4]);
    AudioMode audio = AudioMode::Encode;
    for (AudioMode m : {AudioMode::Encode, AudioMode::Copy, AudioMode::None})
        if (audioModeName(m) == argv[5])
            audio = m;
    if (!container)
        die("no such container");

    const auto probed = parseProbe(run(probeArguments(ffprobe, source), true));
    if (auto* why = std::get_if<std::string>(&probed))
        die(*why);
    const ProbeInfo& info = std::get<ProbeInfo>(probed);
    const auto planned = planTracks(info, {*container, audio, 96, choiceOf(argv[6]), choiceOf(argv[7]), output});
    if (auto* why = std::get_if<std::string>(&planned))
        die(*why);
    const TrackPlan& plan = std::get<TrackPlan>(planned);
    std::cout << "plan: " << plan.summary() << "\n";
    for (const auto& text : plan.leftOutTexts())
        std::cout << text << "\n";
    for (const auto& text : plan.unmatched)
        std::cout << text << "\n";

    if (mode == "beside") {
        // Only this mode passes a span; it returns before any cost is worked out or film written.
        for (const auto& args : besideArguments(plan, ffmpeg, source, output, Span{micros(argv[10]), micros(argv[11])}))
            run(args, false);
        return 0;
    }

    // Stays empty when the plan needs no sums, which spares listing the packets of the whole
    // source.
    PacketSums sums;
    if (needsPacketSums(plan)) {
        const auto listed = sumAllPackets(run(packetSumArguments(ffprobe, source), true));
        if (!listed)
            die("the packets cannot be read");
        sums = *listed;
    }
    const auto costed = trackCost(plan, sums, info.durationMicros);
    if (auto* why = std::get_if<std::string>(&costed))
        die(*why);
    const TrackCost& cost = std::get<TrackCost>(costed);

    // The second pass's shape: the video first, then the kept streams.
    auto args = quietFfmpeg(ffmpeg);
    // Mapped by its index in the source, and first, so the video becomes stream 0 of the output
    // whatever its place was before. The measuring at the end relies on that.
    args.insert(args.end(), {"-i", fileArgument(source), "-map", "0:" + std::to_string(info.video.index)});
    // Both branches encode at a fixed quality with no target size, which is why the video's bytes
    // have to be measured afterwards.
    if (*container == Container::Avi)
        args.insert(args.end(), {"-c:v", "mpeg4", "-vtag", "DIVX", "-q:v", "4"});
    else
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "30"});
    const auto streams = streamArguments(plan);
    args.insert(args.end(), streams.begin(), streams.end());
    // Naming the format keeps ffmpeg from choosing it by the output's extension.
    switch (*container) {
    case Container::Avi:
        args.insert(args.end(), {"-avoid_negative_ts", "disabled", "-f", "avi"});
        break;
    case Container::Mkv:
        args.insert(args.end(), {"-f", "matroska"});
        break;
    case Container::Mp4:
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
        break;
    }
    // ffmpeg applies options to the output that follows them, so the output goes last.
    args.push_back(fileArgument(output));
    run(args, false);
    for (const auto& beside : besideArguments(plan, ffmpeg, source, output))
        run(beside, false);

    // What the budget expects of the file, with the video as it came out.
    const auto made = sumAllPackets(run(packetSumArguments(ffprobe, output), true));
    // Key 0 is the video, the first stream mapped above.
    if (!made || !made->count(0))
        die("the film cannot be measured");
    const StreamBytes video = made->at(0);
    // Only the video's bytes and packets come from the finished file; the track part was worked
    // out beforehand, so comparing this sum with the real size tests the estimate.
    const std::uint64_t expected =
        video.bytes + cost.bytes() + containerOverhead(*container, video.packets, cost.audioFrames, cost.more);
    std::cout << "streams: " << cost.streams << "\n";
    std::cout << "expected bytes: " << expected << "\n";
    std::cout << "beside bytes at most: " << cost.besideBytes << "\n";
    return 0;
}

// The command line and the formulas over any input: never a crash, never a
// wrapped or negative figure, exit codes as documented.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "core/bitrate/bitratecalc.h"
#include "core/diskspace/diskspacecalc.h"
#include "core/fit/container.h"

namespace {

// Names the broken property before stopping, so a crash report says which.
#define check(ok) ((ok) ? void() : fail(#ok, __LINE__))
[[noreturn]] void fail(const char* what, int line)
{
    std::fprintf(stderr, "property broken at line %d: %s\n", line, what);
    std::abort();
}

bool plainFigures(const std::string& text)
{
    // No negative number, no NAN or INF anywhere in a report.
    for (std::size_t i = text.find('-'); i != std::string::npos; i = text.find('-', i + 1))
        if ((i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' || text[i - 1] == '\n') && i + 1 < text.size() &&
            text[i + 1] >= '0' && text[i + 1] <= '9')
            return false;  // a sign, not the dash of "Layer-3"
    return text.find("NAN") == std::string::npos && text.find("INF") == std::string::npos;
}

template <class T> T take(const std::uint8_t*& data, std::size_t& size)
{
    T v{};
    const std::size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

void formulas(const std::uint8_t* data, std::size_t size)
{
    // Every input the pages can hold, and the audio rates of every list.
    const auto minutes = 1 + take<std::uint16_t>(data, size) % 400;
    const auto seconds = take<std::uint8_t>(data, size) % 60;
    const auto total = static_cast<std::uint32_t>(seconds + minutes * 60);
    const auto target = 1 + static_cast<std::int32_t>(take<std::uint16_t>(data, size) % 4096);
    const auto rate = static_cast<std::int32_t>(take<std::uint32_t>(data, size) % 81921);
    const bool divx4 = take<std::uint8_t>(data, size) & 1;
    const auto audio = static_cast<std::uint64_t>(total) * static_cast<std::uint64_t>(rate);

    const vennaro::Bitrate b = vennaro::computeBitrate(total, target, audio, divx4);
    const std::uint64_t targetBytes = static_cast<std::uint64_t>(target) * vennaro::kBytesPerMB;
    check(b.videoBytes <= targetBytes);
    check(b.audioExceedsTarget == (audio > targetBytes));
    check(b.kbps >= 0 && b.rounded >= 0 && b.exact >= 0);
    check(plainFigures(vennaro::bitrateText(b, true, ".") + vennaro::bitrateText(b, false, ".")));
    const auto report = vennaro::bitrateReport(total, audio, b.videoBytes, 29.97, rate, target, ",");
    for (const auto& line : report.memo)
        check(plainFigures(line));

    const auto kbps = static_cast<std::int32_t>(take<std::uint16_t>(data, size) % 6001);
    const bool kb = take<std::uint8_t>(data, size) & 1;
    const vennaro::DiskSpace d = vennaro::computeDiskSpace(total, rate, kbps, divx4);
    check(d.totalBytes >= static_cast<long double>(d.audioBytes) && d.videoBits >= 0);
    check(plainFigures(vennaro::diskSpaceText(d, kb, ".")));
    for (const auto& line : vennaro::diskSpaceStreams(d, kbps, divx4, rate, "."))
        check(plainFigures(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    formulas(data, size);

    // The same bytes as arguments, split at NUL.
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    if (args.size() > 32)
        return 0;

    std::ostringstream out, err;
    const int code = vennaro::cli::run(args, out, err, ".");
    check(code == 0 || code == 2 || code == 3);
    const std::string o = out.str(), e = err.str();
    // With --json every end of an encode is one object on stdout, refusals too.
    const bool json = !o.empty() && o.front() == '{';
    if (code == 2) {
        check(o.empty() || (json && o.find("\"exit\":2") != std::string::npos));
        check(!e.empty() && e.back() == '\n');
    }
    if (code == 3 && !json)
        check(e == std::string(vennaro::kAudioExceedsTargetMessage) + "\n" ||
              e == std::string(vennaro::kStreamsExceedTargetMessage) + "\n");
    const bool help = o.rfind("Usage:", 0) == 0;
    if (code != 2 && !help && !json) {
        check(!o.empty());
        // Every report line; the ffmpeg commands carry the caller's own words.
        std::istringstream lines(o);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("ffmpeg ", 0) != 0)
                check(plainFigures(line));
    }
    return 0;
}

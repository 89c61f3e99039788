// ffmpeg's -progress output (key=value lines, a block ending in
// "progress=continue" or "progress=end") as how far a pass is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vennaro::encode {

struct Progress {
    double fraction = 0;                // of the pass, 0 to 1
    double speed = 0;                   // times real time; 0 while unknown
    std::optional<double> secondsLeft;  // of the pass
    // Past the length the file claims: how far it is, as the share is not known.
    std::optional<double> pastLengthSeconds;
};

class ProgressReader {
public:
    explicit ProgressReader(std::int64_t durationMicros) : durationMicros_(durationMicros) {}

    // Takes output as it comes, in pieces of any size; true when a block
    // ended, so current() is new.
    bool feed(std::string_view chunk);
    const Progress& current() const { return progress_; }
    // How far into the film the output has reached.
    std::int64_t reachedMicros() const { return outMicros_; }

private:
    void line(std::string_view text);

    std::int64_t durationMicros_;
    std::string partial_;
    std::int64_t outMicros_ = 0;
    double speed_ = 0;
    bool blockEnded_ = false;
    Progress progress_;
};

// "1:02:03", "4:05".
std::string clockText(double seconds);

// "Pass 2 of 2: 45 %, 3.1x, 0:42 left".
std::string progressText(std::string_view stage, const Progress& progress);

}  // namespace vennaro::encode

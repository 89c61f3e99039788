/*
 * Turns ffmpeg's key=value progress output into a share done, a speed and a time left, and words
 * these for display. Bytes gather in feed() until a line is whole; line() stores the latest time
 * and speed, and the "progress" key that closes a block builds a new Progress from them. Both
 * values outlive a block, so one that lacks a key reuses the earlier figure.
 */
#include "core/encode/progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/format/numfmt.h"

namespace vennaro::encode {

bool ProgressReader::feed(std::string_view chunk)
{
    // Speaks for this call alone; when one chunk closes several blocks, current() holds the last.
    blockEnded_ = false;
    partial_.append(chunk);
    std::size_t start = 0;
    while (true) {
        const auto eol = partial_.find('\n', start);
        if (eol == std::string::npos)
            break;
        line(std::string_view(partial_).substr(start, eol - start));
        start = eol + 1;
    }
    // Erased only after the loop, since start and the views given to line() point into this
    // buffer. The unfinished tail waits for the next chunk.
    partial_.erase(0, start);
    // A line that never ends is not progress output; do not hoard it.
    if (partial_.size() > 4096)
        partial_.clear();
    return blockEnded_;
}

void ProgressReader::line(std::string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view key = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    if (key == "out_time_us" || key == "out_time_ms") {  // both are microseconds
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // The whole value must be a number: "N/A" or a negative time leaves the last good one
        // standing.
        if (ec == std::errc() && end == value.data() + value.size() && v >= 0)
            outMicros_ = v;
    } else if (key == "speed") {
        std::string_view number = value;
        while (!number.empty() && number.front() == ' ')
            number.remove_prefix(1);
        if (!number.empty() && number.back() == 'x')
            number.remove_suffix(1);
        double v = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
        // Unlike the time, an unreadable speed resets to 0, which leaves secondsLeft unset.
        speed_ = ec == std::errc() && end == number.data() + number.size() && v > 0 && std::isfinite(v) ? v : 0;
    } else if (key == "progress") {
        blockEnded_ = true;
        Progress p;
        if (value == "end") {
            p.fraction = 1;
            p.secondsLeft = 0;
        } else if (durationMicros_ > 0 && outMicros_ > durationMicros_) {
            p.pastLengthSeconds = static_cast<double>(outMicros_) / 1e6;
        } else if (durationMicros_ > 0) {
            // With 40 s of 100 s reached at speed 2, the fraction is 0.4 and 30 s are left.
            p.fraction = std::clamp(static_cast<double>(outMicros_) / static_cast<double>(durationMicros_), 0.0, 1.0);
            if (speed_ > 0)
                p.secondsLeft = std::max<double>(0, static_cast<double>(durationMicros_ - outMicros_) / 1e6 / speed_);
        }
        p.speed = speed_;
        progress_ = p;
    }
}

std::string clockText(double seconds)
{
    // Rounded before the split, so 59.6 gives "1:00" and not "0:60"; negative input counts as 0.
    const auto total = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds)));
    const auto h = total / 3600;
    const auto m = total / 60 % 60;
    const auto s = total % 60;
    const auto two = [](std::int64_t v) {
        return (v < 10 ? "0" : "") + std::to_string(v);
    };
    return h > 0 ? std::to_string(h) + ":" + two(m) + ":" + two(s) : std::to_string(m) + ":" + two(s);
}

std::string progressText(std::string_view stage, const Progress& progress)
{
    std::string text(stage);
    // The percentage is rounded down: 0.999 shows as 99.
    if (progress.pastLengthSeconds)
        text += ": " + clockText(*progress.pastLengthSeconds) + " done";
    else
        text += ": " + std::to_string(static_cast<int>(std::floor(progress.fraction * 100))) + " %";
    if (progress.speed > 0) {
        const auto tenths = static_cast<std::int64_t>(std::llround(progress.speed * 10));
        text += ", " + decimalText(static_cast<std::uint64_t>(tenths), 1) + "x";
    }
    if (progress.secondsLeft)
        text += ", " + clockText(*progress.secondsLeft) + " left";
    return text;
}

}  // namespace vennaro::encode

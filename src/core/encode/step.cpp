/*
 * Writes a job's ProgressState as lines of text: the running step, the whole job, and the film in
 * work when there is a set. Each function reads only the state it is given.
 */
#include "core/encode/step.h"

#include <cmath>

namespace vennaro::encode {

std::string passLine(const ProgressState& s)
{
    if (!s.passReports)
        return s.stage + "\u2026";
    return progressText(s.stage, s.pass);
}

std::string wholeLine(const ProgressState& s)
{
    // Rounded down, so 0.999 shows as 99 % and 100 % waits for the end.
    std::string text = "In all: " + std::to_string(static_cast<int>(std::floor(s.fraction * 100))) + " %";
    if (s.chunks > 0)
        text += ", " + std::to_string(s.chunksDone) + " of " + std::to_string(s.chunks) + " chunks made";
    if (s.secondsLeft)
        text += ", " + clockText(*s.secondsLeft) + " left";
    return text;
}

std::string filmLine(const ProgressState& s)
{
    if (s.films == 0)
        return {};
    return "Film " + std::to_string(s.film) + " of " + std::to_string(s.films) +
           (s.filmName.empty() ? std::string() : ", " + (s.filmStage.empty() ? "" : s.filmStage + " ") + s.filmName);
}

}  // namespace vennaro::encode

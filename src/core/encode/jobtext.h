// Words and limits the job's files share: how a program's failure and a
// file are named, and the sizes a job trusts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/encode/recipe.h"
#include "core/encode/step.h"

namespace vennaro::encode::jobtext {

// The files an encoder keeps its first pass's statistics in, after their name.
std::vector<std::string> statsSuffixes(VideoCodec codec);
// A path as messages quote it.
std::string named(const std::string& path);
// The last few lines a program wrote on its standard error.
std::string lastLines(const std::string& errors, std::size_t count = 5);
// "ffmpeg failed (exit status 1):" and its last lines; a crash or a program that could not run said so.
std::string failedText(const std::string& program, const StepEnd& end);
// Hundredths of a second: "1.25".
std::string secondsText(std::int64_t micros);

// Copied audio this much later than the picture is padded in a container
// without timestamps; less is within what players forgive.
inline constexpr std::int64_t kLateAudioMicros = 20000;

// A first pass's statistics for a film of three hours at 60 frames a
// second take some 130 MB.
inline constexpr std::uintmax_t kLargestStatistics = std::uintmax_t{512} << 20;

}  // namespace vennaro::encode::jobtext

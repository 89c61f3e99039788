// Every message the program shows or prints about the figures.
#pragma once

#include <string>
#include <string_view>

namespace vennaro {

// The warnings of the pages (and vennaro-calc's for the same input).
std::string minutesRangeMessage();     // "Value must be between 1 and 400!"
std::string secondsRangeMessage();     // "Value must be between 0 and 59!"
std::string customSizeRangeMessage();  // "Custom filesize must be between 1 and 4096 MBytes!"
inline constexpr std::string_view kAudioFileTooLargeMessage = "Audio filesize can't be larger than media size.";
// The same, after choosing the file again with the small button.
inline constexpr std::string_view kAudioFileTooLargeAgainMessage = "Audio filesize can't be larger than media size!";

// When no bitrate can make the streams fit.
inline constexpr std::string_view kAudioExceedsTargetMessage = "Audio is larger than the target size.";
inline constexpr std::string_view kStreamsExceedTargetMessage =
    "Audio and container overhead are larger than the target size.";

// Encoding needs ffmpeg (and its ffprobe) on PATH.
inline constexpr std::string_view kEncoderMissingMessage = "ffmpeg was not found; install the ffmpeg package";

// A value of the user's as a message shows it: on one line (control
// characters escaped: "\n", "\x01"; a line separator or a mark that turns
// the text's direction by its number, "\u202e") and shortened in the
// middle when very long.
// At most `longest` bytes (a little more with escapes).
std::string shown(std::string_view value, std::size_t longest = 67);
// A file's name as every line and message shows it: escaped as above, and
// whole - a shortened name could be another file's.
std::string shownName(std::string_view path);

}  // namespace vennaro

/*
 * Holds the sample-rate and channel captions that sampleRateCaption in audio.cpp looks up by
 * preset index.
 */
#include "core/audio/funcs.h"

namespace vennaro {

// Each row belongs to the MP3 bitrate at the same index: 8 is 64 kbps in mono, 9 is 56 kbps in
// stereo at 22KHz.
const std::array<std::string_view, 15> MP3Freqs = {
    "48KHz, Stereo",   "48KHz, Stereo",   "48KHz, Stereo",   "48KHz, Stereo", "44.1KHz, Stereo",
    "44.1KHz, Stereo", "44.1KHz, Stereo", "44.1KHz, Stereo", "44.1KHz, Mono", "22KHz, Stereo",
    "22KHz, Stereo",   "22KHz, Stereo",   "22KHz, Mono",     "11KHz, Mono",   "0KHz, No Audio",
};

// These captions tell equal bitrates apart: rows 0 and 1 are both 160 kbps, at 48KHz and 44.1KHz.
const std::array<std::string_view, 14> WMA1Freqs = {
    "48KHz, Stereo",   "44.1KHz, Stereo", "48KHz, Stereo",   "44.1KHz, Stereo", "44.1KHz, Stereo",
    "44.1KHz, Stereo", "44.1KHz, Stereo", "44.1KHz, Stereo", "44.1KHz, Stereo", "44.1KHz, Mono",
    "44.1KHz, Mono",   "22KHz, Mono",     "16KHz, Mono",     "0KHz, No Audio",
};

// The first three entries really do spell "kHz" with a small k.
const std::array<std::string_view, 14> WMA2Freqs = {
    "48kHz, Stereo",   "44.1kHz, Stereo", "48kHz, Stereo",   "44.1KHz, Stereo", "44.1KHz, Stereo",
    "44.1KHz, Stereo", "44.1KHz, Stereo", "44.1KHz, Stereo", "32KHz, Stereo",   "32KHz, Stereo",
    "32KHz, Mono",     "22KHz, Mono",     "11KHz, Mono",     "0KHz, No Audio",
};

}  // namespace vennaro

// The two flags both calculator pages read and write.
#pragma once

struct SharedFlags {
    // Set: 1 kbit of video is 1000 bits (DivX 4.xx); clear: 1024 bits (DivX 3.xx).
    bool DivX4Codec = false;
    // The audio rate comes from a typed custom bitrate.
    bool CustomAudio = false;
};

// The program's pictures, drawn in code so they stay sharp at any scale.
#pragma once

#include <QIcon>

namespace icons {

enum class Kind {
    Codec,     // a strip of film
    Clock,     // movie length
    Disc,      // file size on CD
    Speaker,   // audio
    Frames,    // frame rate
    Info,      // additional information, about
    Gauge,     // the calculated bitrate
    Drive,     // projected size on disk
    Document,  // the readme
    Folder,    // choose an audio file
    Encode,    // a film going onto a disc
    App,       // the program's own icon
};

QIcon icon(Kind kind);

}  // namespace icons

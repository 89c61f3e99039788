// Both calculator pages' models and the flags they share: what the window
// holds, and what vennaro-calc drives.
#pragma once

#include <string>

#include "core/bitrate/bitratemodel.h"
#include "core/diskspace/diskspacemodel.h"
#include "core/model/controls.h"

namespace vennaro {

struct Calculators {
    Calculators(Asker& asker, const std::string& decimalSeparator)
        : bitrate(flags, asker, decimalSeparator), disk(flags, asker, decimalSeparator)
    {}

    SharedFlags flags;
    BitrateModel bitrate;
    DiskSpaceModel disk;
};

}  // namespace vennaro

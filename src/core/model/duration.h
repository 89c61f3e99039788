// The film's length as both pages check it: minutes, then seconds; a bad
// value warns and is written back to the last accepted one (the write runs
// the box's own handler at once, before the check goes on).
#pragma once

#include <cstdint>

#include "core/bitrate/bitratecalc.h"
#include "core/messages.h"
#include "core/model/controls.h"

namespace vennaro {

template <class WriteMinutes, class WriteSeconds>
void checkDuration(const SpinControl& minutes, const SpinControl& seconds, std::int32_t& acceptedMinutes,
                   std::int32_t& acceptedSeconds, std::uint32_t& totalSeconds, Asker& asker, WriteMinutes writeMinutes,
                   WriteSeconds writeSeconds)
{
    const int m = minutes.value();
    if (m < kMinutesMin || m > kMinutesMax) {
        asker.warning(minutesRangeMessage());
        writeMinutes(acceptedMinutes);
    } else {
        acceptedMinutes = m;
    }

    // The last accepted seconds go back, not the whole duration clamped to 59.
    const int s = seconds.value();
    if (s < kSecondsMin || s > kSecondsMax) {
        asker.warning(secondsRangeMessage());
        writeSeconds(acceptedSeconds);
    } else {
        acceptedSeconds = s;
        totalSeconds = vennaro::totalSeconds(acceptedMinutes, s);
    }
}

}  // namespace vennaro

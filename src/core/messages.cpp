#include "core/messages.h"

#include "core/facts.h"

namespace vennaro {

namespace {

std::string between(int lo, int hi)
{
    return "between " + std::to_string(lo) + " and " + std::to_string(hi);
}

}  // namespace

std::string minutesRangeMessage()
{
    return "Value must be " + between(kMinutesMin, kMinutesMax) + "!";
}

std::string secondsRangeMessage()
{
    return "Value must be " + between(kSecondsMin, kSecondsMax) + "!";
}

std::string customSizeRangeMessage()
{
    return "Custom filesize must be " + between(kCustomSizeMin, kCustomSizeMax) + " MBytes!";
}

}  // namespace vennaro

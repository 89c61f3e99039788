// Sample rate and channel captions, indexed like the MP3 and WMA preset lists.
#pragma once

#include <array>
#include <string_view>

namespace vennaro {

extern const std::array<std::string_view, 15> MP3Freqs;
extern const std::array<std::string_view, 14> WMA1Freqs;
extern const std::array<std::string_view, 14> WMA2Freqs;

}  // namespace vennaro

// How sizes and counts read in the program's messages: a size in the unit
// that suits it or another size, a count with its noun, a figure to three
// decimals, a message as a sentence starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vennaro {

// The size in the largest binary unit that keeps it a number of at least
// 1, cut (never rounded up) to two decimals: "9.87 MiB". With `unitOf`, in
// that size's unit instead, so two sizes compare on the same scale, unless
// it would read as 0.00 there.
std::string binarySizeText(std::uint64_t bytes, std::optional<std::uint64_t> unitOf = std::nullopt);

// The same on the scale of `target`, in decimal units (kB, MB, GB) when the
// target is a whole number of thousands and no whole number of KiB, so a
// "5MB" limit reads "4.94 MB of 5.00 MB".
std::string sizeTextLike(std::uint64_t bytes, std::uint64_t target);
// In the units `target` reads in, on the scale of `bytes` itself: a film far
// below a 5 MB limit reads "318.76 kB", never beside it in KiB.
std::string sizeTextInUnitsOf(std::uint64_t bytes, std::uint64_t target);
// A message as a sentence starts: "ffmpeg" keeps its own spelling.
std::string capitalised(std::string text);
// "1 pass", "3 passes".
std::string counted(int n, std::string_view one, std::string_view many);
// A figure to three decimals: "0.227".
std::string thousandths(double v, std::string_view separator);

}  // namespace vennaro

namespace vennaro::encode {
using vennaro::binarySizeText;
using vennaro::capitalised;
using vennaro::counted;
using vennaro::sizeTextInUnitsOf;
using vennaro::sizeTextLike;
using vennaro::thousandths;
}  // namespace vennaro::encode

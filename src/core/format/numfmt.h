// Number formatting and rounding shared by every figure the program prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vennaro {

// Fixed notation with exactly two decimals. Exact halves of the binary value
// round away from zero (printf's "%.2Lf" would round them to even).
// No thousands separator; `decimalSeparator` goes between the two parts.
std::string formatFixed2(long double value, std::string_view decimalSeparator = ".");

// A count of 10^-decimals units written out: decimalText(4700, 3) is
// "4.700"; with `trimZeros` "4.7", and "4" for 4000.
std::string decimalText(std::uint64_t scaled, int decimals, std::string_view decimalSeparator = ".",
                        bool trimZeros = false);

// Nearest integer, exact halves to the even neighbour. Values outside the
// int64 range saturate; NaN gives 0.
std::int64_t roundHalfEven(long double value);

// Drops the fraction (toward zero), saturating like roundHalfEven.
std::int64_t truncateToInt(long double value);

}  // namespace vennaro

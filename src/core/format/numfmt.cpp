#include "core/format/numfmt.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vennaro {

namespace {

__extension__ typedef unsigned __int128 u128;

std::string digitsOf(u128 v)
{
    char buf[48];
    int pos = sizeof buf;
    do {
        buf[--pos] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(buf + pos, sizeof buf - pos);
}

std::int64_t saturate(long double integral)
{
    // 2^63 is exact in long double; anything at or beyond it does not fit.
    constexpr long double limit = 9223372036854775808.0L;
    if (std::isnan(integral))
        return 0;
    if (integral >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (integral < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(integral);
}

}  // namespace

std::string formatFixed2(long double value, std::string_view decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";

    const bool negative = std::signbit(value);
    const long double magnitude = std::fabs(value);

    // From 2^61 up the spacing of long doubles is at least 1/4, so two
    // decimals show such values exactly and printf needs no rounding.
    if (magnitude >= 0x1p61L) {
        char buf[8192];
        std::snprintf(buf, sizeof buf, "%.2Lf", magnitude);
        std::string text(buf);
        // printf writes the C library locale's separator; put ours in its place.
        const auto point = text.find_first_not_of("0123456789");
        if (point != std::string::npos)
            text.replace(point, text.size() - point - 2, decimalSeparator);
        return negative ? "-" + text : text;
    }

    // magnitude = mantissa * 2^exponent with a 64-bit mantissa, so
    // magnitude * 100 is the exact fraction (mantissa * 100) / 2^-exponent.
    int exponent = 0;
    const long double fraction = std::frexp(magnitude, &exponent);  // [0.5, 1)
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    exponent -= 64;  // always negative here
    const u128 scaled = static_cast<u128>(mantissa) * 100u;
    const int shift = -exponent;

    u128 cents = 0;
    if (mantissa != 0 && shift < 72) {
        const u128 whole = scaled >> shift;
        const u128 rest = scaled & ((static_cast<u128>(1) << shift) - 1);
        const u128 half = static_cast<u128>(1) << (shift - 1);
        cents = whole + (rest >= half ? 1 : 0);
    }
    // shift >= 72 means scaled < 2^71 / 2^72: below half a cent.

    std::string text;
    if (negative && cents != 0)
        text += '-';
    text += digitsOf(cents / 100);
    text += decimalSeparator;
    const auto c = static_cast<int>(cents % 100);
    text += static_cast<char>('0' + c / 10);
    text += static_cast<char>('0' + c % 10);
    return text;
}

std::int64_t roundHalfEven(long double value)
{
    if (std::isnan(value))
        return 0;
    const long double lower = std::floor(value);
    const long double diff = value - lower;  // exact
    long double result = lower;
    if (diff > 0.5L || (diff == 0.5L && std::fmod(lower, 2.0L) != 0))
        result = lower + 1;
    return saturate(result);
}

std::int64_t truncateToInt(long double value)
{
    return saturate(std::trunc(value));
}

std::string decimalText(std::uint64_t scaled, int decimals, std::string_view decimalSeparator, bool trimZeros)
{
    if (decimals <= 0)
        return std::to_string(scaled);
    std::uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    std::string part = std::to_string(scaled % unit);
    part.insert(0, static_cast<std::size_t>(decimals) - part.size(), '0');
    while (trimZeros && !part.empty() && part.back() == '0')
        part.pop_back();
    std::string text = std::to_string(scaled / unit);
    if (!part.empty())
        text.append(decimalSeparator).append(part);
    return text;
}

}  // namespace vennaro

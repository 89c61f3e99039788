// The two-decimal formatter against a slow exact reference that writes out
// every decimal digit of the binary value and rounds on the digit string.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/format/numfmt.h"

namespace {

// A non-negative integer in base 10^9 limbs, least significant first.
struct Decimal {
    std::vector<std::uint32_t> limbs;

    explicit Decimal(std::uint64_t v)
    {
        do {
            limbs.push_back(static_cast<std::uint32_t>(v % 1000000000));
            v /= 1000000000;
        } while (v);
    }

    void multiplyBy(std::uint32_t factor)  // factor < 2^30
    {
        std::uint64_t carry = 0;
        for (auto& limb : limbs) {
            const std::uint64_t v = static_cast<std::uint64_t>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(v % 1000000000);
            carry = v / 1000000000;
        }
        while (carry) {
            limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
            carry /= 1000000000;
        }
    }

    // Multiplies by base^count, in steps that keep every factor below 2^30.
    void multiplyByPower(std::uint32_t base, int count, int step, std::uint32_t stepFactor)
    {
        for (; count >= step; count -= step)
            multiplyBy(stepFactor);
        for (; count > 0; --count)
            multiplyBy(base);
    }

    std::string digits() const
    {
        std::string text = std::to_string(limbs.back());
        for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
            const std::string part = std::to_string(*it);
            text += std::string(9 - part.size(), '0') + part;
        }
        return text;
    }
};

// Read straight from the 80 bits (sign, 15-bit exponent, 64-bit mantissa
// with its explicit integer bit): value = mantissa * 2^exponent exactly, and
// its decimal expansion is mantissa * 5^-exponent with the point -exponent
// places from the right.
std::string reference(long double value, const std::string& separator)
{
    unsigned char bits[16] = {};
    std::memcpy(bits, &value, 10);
    const bool negative = bits[9] & 0x80;
    const int biased = ((bits[9] & 0x7f) << 8) | bits[8];
    std::uint64_t mantissa = 0;
    std::memcpy(&mantissa, bits, 8);
    if (biased == 0x7fff)
        return (mantissa << 1) != 0 ? "NAN" : (negative ? "-INF" : "INF");
    if (mantissa == 0)
        return "0" + separator + "00";
    int exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
    if (exponent + 64 < -12)  // below 2^-12 < 0.005: rounds to nothing
        return "0" + separator + "00";

    Decimal d(mantissa);
    std::size_t decimals = 0;
    if (exponent >= 0) {
        d.multiplyByPower(2, exponent, 29, 1u << 29);
    } else {
        d.multiplyByPower(5, -exponent, 12, 244140625);  // 5^12
        decimals = static_cast<std::size_t>(-exponent);
    }
    std::string digits = d.digits();
    if (digits.size() <= decimals)
        digits.insert(0, decimals + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - decimals);
    std::string rest = digits.substr(digits.size() - decimals);
    rest.resize(std::max<std::size_t>(rest.size(), 3), '0');

    // Keep two decimals; a third digit of 5 or more rounds away from zero.
    std::string kept = whole + rest.substr(0, 2);
    if (rest[2] >= '5') {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
            kept[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<std::size_t>(i)];
    }
    whole = kept.substr(0, kept.size() - 2);
    const std::size_t firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
    const std::string text = whole + separator + kept.substr(kept.size() - 2);
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    return negative && !zero ? "-" + text : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 10)
        return 0;
    long double value = 0;
    std::memcpy(&value, data, 10);  // the 80 bits of an x87 extended value
    // Encodings no arithmetic produces (the integer bit not matching the
    // exponent) are not values.
    const bool integerBit = data[7] & 0x80;
    const bool zeroExponent = ((data[9] & 0x7f) | data[8]) == 0;
    if (integerBit == zeroExponent)
        return 0;
    if (size >= 11 && (data[10] & 3)) {
        // Values like the figures the program prints, exact halves included.
        std::int64_t whole = 0;
        std::memcpy(&whole, data, 8);
        whole %= 100000000000;
        value = (data[10] & 1) ? static_cast<long double>(whole) / 1000 : static_cast<long double>(whole) / 8;
    }
    const std::string separator = size >= 12 && (data[11] & 1) ? "," : ".";
    if (vennaro::formatFixed2(value, separator) != reference(value, separator))
        std::abort();
    return 0;
}

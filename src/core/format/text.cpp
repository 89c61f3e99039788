#include "core/format/text.h"

#include <array>
#include <cmath>
#include <span>

#include "core/format/numfmt.h"

namespace vennaro {

namespace {

struct Unit {
    std::string_view name;
    std::uint64_t bytes;
};

__extension__ typedef unsigned __int128 Wide;  // room for a size times a hundred

std::string cutText(std::uint64_t bytes, std::uint64_t measure, std::span<const Unit> units)
{
    std::size_t u = 0;
    while (u + 1 < units.size() && measure >= units[u + 1].bytes)
        ++u;
    // Less than a hundredth of the unit reads in a smaller one: never "0.00 GiB".
    while (u > 0 && bytes > 0 && static_cast<Wide>(bytes) * 100 < units[u].bytes)
        --u;
    if (u == 0)
        return std::to_string(bytes) + " B";
    const Wide hundredths = static_cast<Wide>(bytes) * 100 / units[u].bytes;
    return decimalText(static_cast<std::uint64_t>(hundredths), 2) + " " + std::string(units[u].name);
}

constexpr std::array<Unit, 4> kBinary = {{{"B", 1}, {"KiB", 1024}, {"MiB", 1024 * 1024}, {"GiB", 1024 * 1024 * 1024}}};
constexpr std::array<Unit, 4> kDecimal = {{{"B", 1}, {"kB", 1000}, {"MB", 1000 * 1000}, {"GB", 1000 * 1000 * 1000}}};

}  // namespace

std::string binarySizeText(std::uint64_t bytes, std::optional<std::uint64_t> unitOf)
{
    return cutText(bytes, unitOf.value_or(bytes), kBinary);
}

namespace {

std::span<const Unit> unitsOf(std::uint64_t target)
{
    // A limit someone wrote as "8 MB" reads best in MB; anything else in the binary units.
    const bool decimal = target % 1000 == 0 && target % 1024 != 0;
    return decimal ? std::span<const Unit>(kDecimal) : std::span<const Unit>(kBinary);
}

}  // namespace

std::string sizeTextLike(std::uint64_t bytes, std::uint64_t target)
{
    return cutText(bytes, target, unitsOf(target));
}

std::string sizeTextInUnitsOf(std::uint64_t bytes, std::uint64_t target)
{
    return cutText(bytes, bytes, unitsOf(target));
}

std::string capitalised(std::string text)
{
    // A program's name keeps its own spelling.
    if (!text.empty() && !text.starts_with("ff") && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string counted(int n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string thousandths(double v, std::string_view separator)
{
    return decimalText(static_cast<std::uint64_t>(std::llround(v * 1000)), 3, separator);
}

}  // namespace vennaro

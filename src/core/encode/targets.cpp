#include "core/encode/targets.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/settings/profile.h"

namespace vennaro::encode {

namespace {

constexpr std::array<SizeUnit, 7> kUnits = {{
    {"B", 1},
    {"kB", 1000},
    {"MB", 1000 * 1000},
    {"GB", 1000 * 1000 * 1000},
    {"KiB", 1024},
    {"MiB", 1024 * 1024},
    {"GiB", 1024 * 1024 * 1024},
}};

// The Bitrate page's CDs are MB of 1,048,576 bytes; the discs' own sizes
// are their user data areas; FAT32 holds files of up to 4 GiB less a byte.
const std::vector<NamedTarget> kBuiltIn = {
    {"cd650", "CD, 74 minutes", 681574400, true},
    {"cd700", "CD, 80 minutes", 734003200, true},
    {"dvd5", "DVD, one layer", 4700372992, true},
    {"dvd9", "DVD, two layers", 8543666176, true},
    {"bd25", "Blu-ray, one layer", 25025314816, true},
    {"bd50", "Blu-ray, two layers", 50050629632, true},
    {"fat32", "the largest file on FAT32", 4294967295, true},
};

__extension__ typedef unsigned __int128 Wide;  // room for a size times its unit

constexpr std::uint64_t kLargest = std::uint64_t{1} << 63;

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::span<const SizeUnit> sizeUnits()
{
    return kUnits;
}

std::optional<std::uint64_t> parseSize(std::string_view text, std::string_view decimalSeparator)
{
    text = trimmed(text);
    std::size_t i = 0;
    Wide whole = 0;
    while (i < text.size() && isDigit(text[i])) {
        whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
        if (whole > kLargest)
            return std::nullopt;
        ++i;
    }
    const std::size_t wholeDigits = i;
    Wide fraction = 0;
    Wide scale = 1;
    bool point = false;
    for (std::string_view sep : {std::string_view("."), decimalSeparator}) {
        if (!point && !sep.empty() && text.substr(i).starts_with(sep)) {
            point = true;
            i += sep.size();
        }
    }
    const std::size_t fractionStart = i;
    while (point && i < text.size() && isDigit(text[i])) {
        // Digits past the 18th cannot change a whole byte of any unit here.
        if (i - fractionStart < 18) {
            fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
            scale *= 10;
        }
        ++i;
    }
    if (wholeDigits == 0 && i == fractionStart)
        return std::nullopt;  // no digits at all
    const std::string_view unitText = trimmed(text.substr(i));
    std::uint64_t unit = 0;
    if (unitText.empty()) {
        unit = 1;
    } else {
        for (const auto& u : kUnits)
            if (sameIgnoringCase(unitText, u.name))
                unit = u.bytes;
    }
    if (unit == 0)
        return std::nullopt;
    const Wide bytes = whole * unit + fraction * unit / scale;
    if (bytes == 0 || bytes > kLargest)
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

std::span<const NamedTarget> builtInTargets()
{
    return kBuiltIn;
}

UserTargets userTargets(const ProfileFile& profile)
{
    UserTargets user;
    for (const auto& entry : profile.entries(kTargetsSection)) {
        const std::string& name = entry.first;
        const std::string& size = entry.second;
        const bool builtIn = std::any_of(kBuiltIn.begin(), kBuiltIn.end(),
                                         [&](const NamedTarget& t) { return sameIgnoringCase(t.name, name); });
        const auto bytes = parseSize(size);
        if (builtIn)
            user.problems.push_back(name + ": a built-in target keeps its size");
        else if (parseSize(name))
            user.problems.push_back(name + ": a name cannot be a size");
        else if (!bytes)
            user.problems.push_back(name + ": '" + size + "' is not a size");
        else
            user.targets.push_back({name, size, *bytes, false});
    }
    return user;
}

std::vector<NamedTarget> allTargets(const UserTargets& user)
{
    std::vector<NamedTarget> all(kBuiltIn.begin(), kBuiltIn.end());
    all.insert(all.end(), user.targets.begin(), user.targets.end());
    return all;
}

std::optional<std::uint64_t> resolveTarget(std::string_view text, std::span<const NamedTarget> targets,
                                           std::string_view decimalSeparator)
{
    const std::string_view name = trimmed(text);
    for (const auto& t : targets)
        if (sameIgnoringCase(t.name, name))
            return t.bytes;
    return parseSize(text, decimalSeparator);
}

namespace {

std::string cutText(std::uint64_t bytes, std::uint64_t measure, std::span<const SizeUnit> units)
{
    std::size_t u = 0;
    while (u + 1 < units.size() && measure >= units[u + 1].bytes)
        ++u;
    if (u == 0)
        return std::to_string(bytes) + " B";
    const Wide hundredths = static_cast<Wide>(bytes) * 100 / units[u].bytes;
    const auto whole = static_cast<std::uint64_t>(hundredths / 100);
    const auto part = static_cast<unsigned>(hundredths % 100);
    return std::to_string(whole) + "." + (part < 10 ? "0" : "") + std::to_string(part) + " " +
           std::string(units[u].name);
}

constexpr std::array<SizeUnit, 4> kBinary = {
    {{"B", 1}, {"KiB", 1024}, {"MiB", 1024 * 1024}, {"GiB", 1024 * 1024 * 1024}}};
constexpr std::array<SizeUnit, 4> kDecimal = {
    {{"B", 1}, {"kB", 1000}, {"MB", 1000 * 1000}, {"GB", 1000 * 1000 * 1000}}};

}  // namespace

std::string binarySizeText(std::uint64_t bytes, std::optional<std::uint64_t> unitOf)
{
    return cutText(bytes, unitOf.value_or(bytes), kBinary);
}

std::string sizeTextLike(std::uint64_t bytes, std::uint64_t target)
{
    // A limit someone wrote as "8 MB" reads best in MB; anything else in the binary units.
    const bool decimal = target % 1000 == 0 && target % 1024 != 0;
    return cutText(bytes, target, decimal ? std::span<const SizeUnit>(kDecimal) : std::span<const SizeUnit>(kBinary));
}

}  // namespace vennaro::encode

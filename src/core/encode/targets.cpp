#include "core/encode/targets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "core/bitrate/bitratecalc.h"
#include "core/facts.h"
#include "core/format/ascii.h"
#include "core/format/numfmt.h"
#include "core/settings/profile.h"
#include "core/settings/settingkeys.h"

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
std::vector<NamedTarget> builtIns()
{
    std::vector<NamedTarget> all = {
        {"cd650", "CD, 74 minutes", kCd650MB * kBytesPerMB, true},
        {"cd700", "CD, 80 minutes", kCd700MB * kBytesPerMB, true},
        {"dvd5", "DVD, one layer", 4700372992, true, 1, true},
        {"dvd9", "DVD, two layers", 8543666176, true, 1, true},
        {"bd25", "Blu-ray, one layer", 25025314816, true, 1, true},
        {"bd50", "Blu-ray, two layers", 50050629632, true, 1, true},
        {"fat32", "the largest file on FAT32", 4294967295, true},
    };
    // The Bitrate page's presets, as that page counts them.
    for (const TargetPreset& p : targetPresets) {
        const int parts = p.text[0] - '0';
        const std::int64_t each = p.megabytes / parts;
        all.push_back({std::string(p.text),
                       parts == 1 ? "a CD of " + std::to_string(each) + " MB"
                                  : std::to_string(parts) + " CDs of " + std::to_string(each) + " MB",
                       static_cast<std::uint64_t>(each * kBytesPerMB), true, parts, false});
    }
    return all;
}

// Made on first use, after the presets it is made from.
const std::vector<NamedTarget>& builtInList()
{
    static const std::vector<NamedTarget> all = builtIns();
    return all;
}

__extension__ typedef unsigned __int128 Wide;  // room for a size times its unit

constexpr std::uint64_t kLargest = std::uint64_t{1} << 63;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::span<const SizeUnit> sizeUnits()
{
    return kUnits;
}

std::optional<WrittenSize> splitSize(std::string_view text, std::string_view decimalSeparator)
{
    text = trimBlanks(text);
    std::size_t i = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    const std::size_t wholeDigits = i;
    for (std::string_view sep : {std::string_view("."), decimalSeparator}) {
        if (!sep.empty() && text.substr(i).starts_with(sep)) {
            i += sep.size();
            break;
        }
    }
    const std::size_t fractionStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (wholeDigits == 0 && i == fractionStart)
        return std::nullopt;  // no digits at all
    const std::string_view unitText = trimBlanks(text.substr(i));
    const auto unit =
        unitText.empty() ? kUnits.begin() : std::find_if(kUnits.begin(), kUnits.end(), [&](const SizeUnit& u) {
            return sameIgnoringCase(unitText, u.name);
        });
    if (unit == kUnits.end())
        return std::nullopt;
    return WrittenSize{text.substr(0, i), *unit};
}

std::optional<std::uint64_t> parseSize(std::string_view text, std::string_view decimalSeparator)
{
    const auto written = splitSize(text, decimalSeparator);
    if (!written)
        return std::nullopt;
    const std::string_view number = written->number;
    std::size_t i = 0;
    Wide whole = 0;
    while (i < number.size() && isDigit(number[i])) {
        whole = whole * 10 + static_cast<unsigned>(number[i] - '0');
        if (whole > kLargest)
            return std::nullopt;
        ++i;
    }
    // Past the separator: the fraction's digits.
    while (i < number.size() && !isDigit(number[i]))
        ++i;
    Wide fraction = 0;
    Wide scale = 1;
    for (std::size_t digits = 0; i < number.size(); ++i, ++digits) {
        // Digits past the 18th cannot change a whole byte of any unit here.
        if (digits < 18) {
            fraction = fraction * 10 + static_cast<unsigned>(number[i] - '0');
            scale *= 10;
        }
    }
    const std::uint64_t unit = written->unit.bytes;
    const Wide bytes = whole * unit + fraction * unit / scale;
    if (bytes == 0 || bytes > kLargest)
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

std::string writtenSize(std::uint64_t hundredths, std::string_view unit)
{
    return decimalText(hundredths, 2, ".", true) + std::string(unit);
}

std::span<const NamedTarget> builtInTargets()
{
    return builtInList();
}

UserTargets userTargets(const ProfileFile& profile)
{
    UserTargets user;
    std::unordered_set<std::string> seen;  // lowered: names ignore case
    for (const auto& entry : profile.allEntries(settingkeys::TargetsSection)) {
        const std::string& name = entry.first;
        const std::string& size = entry.second;
        const bool builtIn = std::any_of(builtInList().begin(), builtInList().end(),
                                         [&](const NamedTarget& t) { return sameIgnoringCase(t.name, name); });
        if (name.empty()) {
            user.problems.push_back("'=" + size + "': a target needs a name");
            continue;
        }
        if (!seen.insert(asciiLowered(name)).second) {
            user.problems.push_back(name + ": named twice; the first counts");
            continue;
        }
        // A size, or several media of one size ("2x700MB", the Bitrate page's
        // preset as anywhere else); never another name.
        const auto target = resolveTargetParts(size, presets());
        if (builtIn)
            user.problems.push_back(name + ": a built-in target keeps its size");
        else if (parseSize(name))
            user.problems.push_back(name + ": a name cannot be a size");
        else if (isDigit(name.front()))
            user.problems.push_back(name + ": a name cannot start with a number (2xmail is two of mail)");
        else if (!target)
            user.problems.push_back(name + ": '" + size + "' is not a size");
        else
            user.targets.push_back({name, size, target->partBytes, false, target->parts});
    }
    return user;
}

std::vector<NamedTarget> allTargets(const UserTargets& user)
{
    std::vector<NamedTarget> all(builtInList().begin(), builtInList().end());
    all.insert(all.end(), user.targets.begin(), user.targets.end());
    return all;
}

namespace {

// What one medium of a built-in target is called: "cd700" for the Bitrate
// page's 700 MB CDs, else its size in MiB as a target takes it ("654MiB").
std::string mediumOf(const NamedTarget& t)
{
    if (t.parts == 1 && !isDigit(t.name.front()))
        return t.name;
    for (const NamedTarget& m : builtInList())
        if (m.parts == 1 && !isDigit(m.name.front()) && m.bytes == t.bytes)
            return m.name;
    return writtenSize(t.bytes * 100 / (1024 * 1024), "MiB");
}

// "2 x 700 MB" and "2×700MB" as the preset's name is written: "2x700MB".
std::string compact(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with("\u00d7")) {
            out += 'x';
            i += std::string_view("\u00d7").size() - 1;
        } else if (!isBlank(text[i])) {
            out += text[i];
        }
    }
    return out;
}

// A name or a size, one medium or a preset of several.
std::optional<Target> singleTarget(std::string_view text, std::span<const NamedTarget> targets,
                                   std::string_view decimalSeparator)
{
    const std::string_view name = trimBlanks(text);
    if (name.empty())
        return std::nullopt;
    const std::string tight = compact(name);
    for (const auto& t : targets) {
        // The presets' names are sizes to the eye: written any way, they are the preset.
        const bool preset = t.builtIn && isDigit(t.name.front());
        if (sameIgnoringCase(t.name, name) || (preset && sameIgnoringCase(t.name, tight))) {
            if (t.builtIn)
                return Target{t.parts, t.bytes, mediumOf(t), t.disc};
            // A user's own: named by it, one medium of it by its size as written.
            const auto written = t.parts > 1 ? resolveTargetParts(t.note, presets()) : std::nullopt;
            return Target{t.parts, t.bytes, written ? written->medium : t.name, t.disc, t.name};
        }
    }
    if (const auto bytes = parseSize(name, decimalSeparator))
        return Target{1, *bytes, std::string(name), false};
    return std::nullopt;
}

}  // namespace

std::span<const NamedTarget> presets()
{
    return std::span<const NamedTarget>(builtInList()).subspan(7);
}

std::string targetLabel(const Target& t)
{
    const std::string size = binarySizeText(t.partBytes);
    if (t.parts > 1)
        return (t.name.empty() ? std::string() : t.name + ": ") + std::to_string(t.parts) + " \u00d7 " + t.medium +
               " (" + size + " each)";
    return (t.name.empty() ? t.medium : t.name) + " (" + size + ")";
}

std::optional<Target> resolveTargetParts(std::string_view text, std::span<const NamedTarget> targets,
                                         std::string_view decimalSeparator, std::string* problem)
{
    if (auto whole = singleTarget(text, targets, decimalSeparator))
        return whole;
    // "2x", "2 x", "2×" before a name or a size.
    std::string_view rest = trimBlanks(text);
    std::size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits]))
        ++digits;
    if (digits == 0)
        return std::nullopt;
    const std::string_view count = rest.substr(0, digits);
    rest = trimBlanks(rest.substr(digits));
    if (rest.starts_with("x") || rest.starts_with("X"))
        rest.remove_prefix(1);
    else if (rest.starts_with("\u00d7"))
        rest.remove_prefix(std::string_view("\u00d7").size());
    else
        return std::nullopt;
    auto one = singleTarget(rest, targets, decimalSeparator);
    if (!one || one->parts != 1)
        return std::nullopt;
    const int parts = count.size() > 2 ? 100 : std::stoi(std::string(count));
    if (parts < 1 || parts > kMaxParts) {
        if (problem)
            *problem = "a target has from 1 to " + std::to_string(kMaxParts) + " parts";
        return std::nullopt;
    }
    if (static_cast<Wide>(one->partBytes) * static_cast<unsigned>(parts) > kLargest)
        return std::nullopt;
    one->parts = parts;
    one->name.clear();  // so many of it, no longer the target of that name
    return one;
}

std::optional<std::uint64_t> resolveTarget(std::string_view text, std::span<const NamedTarget> targets,
                                           std::string_view decimalSeparator)
{
    const auto target = resolveTargetParts(text, targets, decimalSeparator);
    return target ? std::optional<std::uint64_t>(target->totalBytes()) : std::nullopt;
}

}  // namespace vennaro::encode

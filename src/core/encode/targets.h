// Target sizes: a number with a unit ("700MB", "4.7 GB", "10MiB"), or the
// name of a medium ("dvd5"), built in or the user's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vennaro {
class ProfileFile;
}

namespace vennaro::encode {

struct SizeUnit {
    std::string_view name;  // as shown: "MiB"
    std::uint64_t bytes;
};
// B, kB, MB, GB (powers of 1000), KiB, MiB, GiB (powers of 1024).
std::span<const SizeUnit> sizeUnits();

// A whole or decimal number (a point, or `decimalSeparator`), blanks
// allowed before the unit; no unit means bytes. Units ignore case, except
// that MB is never MiB. A part of a byte is dropped, as it cannot be
// stored; nothing for text that is no size, for 0 and beyond 2^63 bytes.
std::optional<std::uint64_t> parseSize(std::string_view text, std::string_view decimalSeparator = ".");

// A size as written: its number (digits, perhaps one separator) and its
// unit, B when none was written. Nothing when it is no size's shape.
struct WrittenSize {
    std::string_view number;
    SizeUnit unit;
};
std::optional<WrittenSize> splitSize(std::string_view text, std::string_view decimalSeparator = ".");

// How a size is written back: "4.7GB" for 470 hundredths of a GB, with a
// point and no needless zeros.
std::string writtenSize(std::uint64_t hundredths, std::string_view unit);

struct NamedTarget {
    std::string name;
    std::string note;  // what a built-in one is; a user's size as written
    std::uint64_t bytes = 0;
    bool builtIn = false;
};

// cd650, cd700, dvd5, dvd9, bd25, bd50, fat32.
std::span<const NamedTarget> builtInTargets();

struct UserTargets {
    std::vector<NamedTarget> targets;
    std::vector<std::string> problems;  // lines that were left out, and why
};
// The settings file's [Targets], in file order; a line whose size cannot
// be read, or that names a built-in target, is left out with a problem.
UserTargets userTargets(const ProfileFile& profile);

// Built-in targets, then the user's.
std::vector<NamedTarget> allTargets(const UserTargets& user);

// A target's bytes: a name (ignoring case) or a size.
std::optional<std::uint64_t> resolveTarget(std::string_view text, std::span<const NamedTarget> targets,
                                           std::string_view decimalSeparator = ".");

// The size in the largest binary unit that keeps it a number of at least
// 1, cut (never rounded up) to two decimals: "9.87 MiB". With `unitOf`, in
// that size's unit instead, so two sizes compare on the same scale, unless
// it would read as 0.00 there.
std::string binarySizeText(std::uint64_t bytes, std::optional<std::uint64_t> unitOf = std::nullopt);

// The same on the scale of `target`, in decimal units (kB, MB, GB) when the
// target is a whole number of thousands and no whole number of KiB, so a
// "5MB" limit reads "4.94 MB of 5.00 MB".
std::string sizeTextLike(std::uint64_t bytes, std::uint64_t target);

}  // namespace vennaro::encode

// Target sizes: a number with a unit ("700MB", "4.7 GB", "10MiB"), or the
// name of a medium ("dvd5"), built in or the user's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/format/text.h"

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
    std::string note;         // what a built-in one is; a user's size as written
    std::uint64_t bytes = 0;  // one medium's
    bool builtIn = false;
    int parts = 1;      // the Bitrate page's presets are one to three CDs
    bool disc = false;  // a DVD or Blu-ray: its parts are discs, not CDs
};

// cd650, cd700, dvd5, dvd9, bd25, bd50, fat32, then the Bitrate page's
// twelve presets, "1x650MB" to "3x702MB" (their MB are 1,048,576 bytes).
std::span<const NamedTarget> builtInTargets();
// Only the Bitrate page's presets.
std::span<const NamedTarget> presets();

// A target: so many media, each of so many bytes; the film is cut into one
// part for each.
inline constexpr int kMaxParts = 9;
struct Target {
    int parts = 1;
    std::uint64_t partBytes = 0;
    std::string medium;     // one medium's name ("cd700") or its size as written ("4.7GB")
    bool disc = false;      // parts named disc1, disc2 ...; else cd1, cd2 ...
    std::string name = {};  // a user's own target's name ("cds"), when it was chosen by it
    std::uint64_t totalBytes() const { return static_cast<std::uint64_t>(parts) * partBytes; }
};
// A name or a size, or so many of one: "2x700MB" (a preset), "3xcd700",
// "2 x dvd5", "2×4.7GB", "2xmail". Blanks and "×" change nothing: "2 x
// 700 MB" is the preset "2x700MB" too. Nothing for anything else;
// `problem` (when given) says why when the number of parts is the fault.
std::optional<Target> resolveTargetParts(std::string_view text, std::span<const NamedTarget> targets,
                                         std::string_view decimalSeparator = ".", std::string* problem = nullptr);

struct UserTargets {
    std::vector<NamedTarget> targets;
    std::vector<std::string> problems;  // lines that were left out, and why
};
// The settings file's [Targets], in file order; a line whose size cannot
// be read, or that names a built-in target, is left out with a problem.
UserTargets userTargets(const ProfileFile& profile);

// Built-in targets, then the user's.
std::vector<NamedTarget> allTargets(const UserTargets& user);

// "2 × cd700 (700.00 MiB each)", "cds: 2 × 700MB (667.57 MiB each)", "4.7GB (4.37 GiB)".
std::string targetLabel(const Target& target);

// A target's bytes, all its media together: a name (ignoring case), a
// size, or so many of one.
std::optional<std::uint64_t> resolveTarget(std::string_view text, std::span<const NamedTarget> targets,
                                           std::string_view decimalSeparator = ".");

}  // namespace vennaro::encode

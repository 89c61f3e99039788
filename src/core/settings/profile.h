// A settings file of the Windows profile kind:
//
//   [Section Name]
//   Key Name=value
//
// Reading a missing file, section or key gives the default. Writing a key
// replaces its value in place, adds a missing key at the end of its section
// and a missing section at the end of the file; every other line, comment
// and unknown text stays as it was, byte for byte. Names match without
// regard to case or surrounding blanks. When a section or key appears more
// than once, the first one counts, for reading and for writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings/safefile.h"

namespace vennaro {

class ProfileFile {
public:
    static constexpr std::size_t kMaxTextLength = 2047;

    ProfileFile() = default;
    static ProfileFile parse(std::string_view text);
    // A file that is missing or cannot be read gives an empty profile;
    // `read` (when given) tells which, and why.
    static ProfileFile load(const std::filesystem::path& path, FileRead* read = nullptr);

    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    // Every key of the section and its value, in file order; a key that
    // appears again is left out, as the first one counts.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;
    // The same with the keys that appear again, for telling the user so.
    std::vector<std::pair<std::string, std::string>> allEntries(std::string_view section) const;
    // At most kMaxTextLength bytes.
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal, or hexadecimal after "0x"; anything else gives the fallback.
    std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    // An integer; non-zero means set.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;

    // A value holding a line break cannot be stored and is written empty.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int64_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    std::string text() const;

    // Writes the text to the file (see replaceFileContents: through links,
    // keeping owner, mode and attributes, never half written where the
    // folder allows a replace). Returns false and a reason when nothing
    // could be written.
    bool save(const std::filesystem::path& path, std::string* reason = nullptr) const;

private:
    struct Span {
        std::size_t header;  // index of the section's header line
        std::size_t end;     // one past its last line
    };
    std::optional<Span> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(const Span& span, std::string_view key) const;

    std::vector<std::string> lines_;  // without their "\n"
    std::string cr_;                  // "\r" when the file ends its lines with CR LF
    bool finalEol_ = true;
    bool bom_ = false;  // the file starts with a UTF-8 byte-order mark
};

// Parses an integer the way the profile reader does; nothing when unreadable.
std::optional<std::int32_t> parseProfileInteger(std::string_view text);

}  // namespace vennaro

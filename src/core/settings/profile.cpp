/*
 * Keeps a settings file as its raw lines and edits those, instead of building a table of keys, so
 * untouched lines come back as they were. parse splits the text and notes the byte-order mark, the
 * line-end style and whether the last line was ended; text joins it all again. Reads and writes
 * find their line through findSection and findKey, which scan afresh on each call, so no index has
 * to follow an insertion. The typed readers and writers are thin layers over find and writeString.
 * Changes stay in memory until save.
 */
#include "core/settings/profile.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "core/format/ascii.h"

namespace vennaro {

namespace {

std::string_view trim(std::string_view s)
{
    return trimBlanks(s);
}

bool sameName(std::string_view a, std::string_view b)
{
    return sameIgnoringCase(trim(a), trim(b));
}

// The name of a "[Section]" line, or nothing.
std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    // The first "]" ends the name and the rest of the line is ignored, so "[Film] note" opens
    // Film. A "[" line without "]" is no header and, as keyValue refuses it too, no key either: it
    // stays an inert line of the section above.
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// Key and value of a "key=value" line; comments and lines without "=" have none.
std::optional<std::pair<std::string_view, std::string_view>> keyValue(std::string_view line)
{
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
        return std::nullopt;
    // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::pair{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

}  // namespace

// The whole text must be a number: "12abc" and an empty text give nothing. A sign goes with
// decimal only; "-0x10" fails because decimal reading stops at the "x".
std::optional<std::int32_t> parseProfileInteger(std::string_view text)
{
    text = trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
        // Read into 64 bits so that 0x100000000 is seen as too large; narrowed unchecked, it would
        // become 0.
        if (ec != std::errc() || end != digits.data() + digits.size() || v > 0xFFFFFFFFull)
            return std::nullopt;
        // Eight hex digits cover the whole 32 bits: 0xFFFFFFFF is -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        // The sign is taken off by hand, as from_chars does not accept a "+".
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. The
    // negation below is done in 64 bits, where that lowest value cannot overflow.
    if (negative ? v > 2147483648ull : v > 2147483647ull)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v));
}

ProfileFile ProfileFile::parse(std::string_view text)
{
    ProfileFile p;
    // A byte-order mark is not part of the first line; it is written back.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) {
        p.bom_ = true;
        text.remove_prefix(bom.size());
    }
    // text.back() below needs at least one character. A profile left empty here keeps the
    // defaults: added lines end in a plain "\n", the last one included.
    if (text.empty())
        return p;
    // Lines keep any "\r" of their own, so the file reads back byte for byte;
    // lines we add follow the style of the first line.
    const auto firstNewline = text.find('\n');
    if (firstNewline != std::string_view::npos && firstNewline > 0 && text[firstNewline - 1] == '\r')
        p.cr_.push_back('\r');
    // "a\nb" and "a\nb\n" both split into the two lines "a" and "b", as the loop adds no empty
    // line after a final newline; this flag alone tells them apart.
    p.finalEol_ = text.back() == '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos)
            nl = text.size();
        p.lines_.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return p;
}

ProfileFile ProfileFile::load(const std::filesystem::path& path, FileRead* read)
{
    FileRead r = readSmallFile(path);
    ProfileFile p = r.status == ReadStatus::Read ? parse(r.bytes) : ProfileFile{};
    // Moved out only now that parse has copied its lines from r.bytes.
    if (read)
        *read = std::move(r);
    return p;
}

// The span runs to the next header or the end of the file, trailing blank lines and comments
// included. Lines above the first header belong to no section and are never found. The indices
// hold only until a line is inserted.
std::optional<ProfileFile::Span> ProfileFile::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = sectionName(lines_[i]);
        if (!name || !sameName(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines_.size() && !sectionName(lines_[end]))
            ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> ProfileFile::findKey(const Span& span, std::string_view key) const
{
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        const auto kv = keyValue(lines_[i]);
        if (kv && sameName(kv->first, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> ProfileFile::find(std::string_view section, std::string_view key) const
{
    const auto span = findSection(section);
    if (!span)
        return std::nullopt;
    const auto line = findKey(*span, key);
    if (!line)
        return std::nullopt;
    // keyValue cannot come back empty here, since findKey returns only lines that have a key.
    return std::string(keyValue(lines_[*line])->second);
}

std::vector<std::pair<std::string, std::string>> ProfileFile::allEntries(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> found;
    const auto span = findSection(section);
    if (!span)
        return found;
    for (std::size_t i = span->header + 1; i < span->end; ++i)
        if (const auto kv = keyValue(lines_[i]))
            found.emplace_back(std::string(kv->first), std::string(kv->second));
    return found;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::entries(std::string_view section) const
{
    // One pass, remembering the names seen: a long section reads in linear time.
    std::vector<std::pair<std::string, std::string>> found;
    std::unordered_set<std::string> seen;
    for (auto& entry : allEntries(section))
        if (seen.insert(asciiLowered(entry.first)).second)
            found.push_back(std::move(entry));
    return found;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    // Only a missing section or key gives the fallback; "key=" is found and reads as an empty
    // string. The length limit applies to the fallback as well.
    std::string value = find(section, key).value_or(std::string(fallback));
    if (value.size() > kMaxTextLength)
        value.resize(kMaxTextLength);
    return value;
}

std::int32_t ProfileFile::readInteger(std::string_view section, std::string_view key, std::int32_t fallback) const
{
    const auto text = find(section, key);
    if (!text)
        return fallback;
    return parseProfileInteger(*text).value_or(fallback);
}

bool ProfileFile::readBool(std::string_view section, std::string_view key, bool fallback) const
{
    // A word such as "true" or "no" is not an integer, so it gives the fallback whatever it says.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

void ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    // A line break inside a value would make the rest of it a line of its own, which the next
    // parse could take for another key or a section header.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        value = {};
    // Stored lines carry their own "\r", so a new one must bring it along; text adds only the
    // "\n".
    std::string line(key);
    line.append("=").append(value).append(cr_);
    const auto span = findSection(section);
    if (!span) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one. Writing k=1 to section A of an empty profile gives just "[A]" and "k=1".
        if (!lines_.empty() && !trim(lines_.back()).empty())
            lines_.push_back(cr_);
        std::string header("[");
        header.append(section).append("]").append(cr_);
        lines_.push_back(header);
        lines_.push_back(line);
        finalEol_ = true;
        return;
    }
    if (const auto at = findKey(*span, key)) {
        // Only the value changes: the name as the file spells it, the blanks
        // around the value and the line end stay.
        std::string& old = lines_[*at];
        const auto blank = [](char c) {
            return c == ' ' || c == '\t';
        };
        // For "Name = old \r" the "\r" at index 11 is left out, begin moves from 6 to 7 and end
        // from 11 back to 10, so only "old" is replaced and the result is "Name = new \r". If the
        // value is all blanks, begin meets lineEnd and the new text goes in after them.
        const std::size_t lineEnd = !old.empty() && old.back() == '\r' ? old.size() - 1 : old.size();
        std::size_t begin = old.find('=') + 1;
        while (begin < lineEnd && blank(old[begin]))
            ++begin;
        std::size_t end = lineEnd;
        while (end > begin && blank(old[end - 1]))
            --end;
        if (std::string_view(old).substr(begin, end - begin) != value)
            old.replace(begin, end - begin, value);
        return;
    }
    // After the section's last non-blank line, so blank separators stay put.
    std::size_t insertAt = span->end;
    // Stopping at header + 1 keeps the key below its header even when the section holds only blank
    // lines. With the header at 0, a key at 1, a blank at 2 and the next header at 3, insertAt
    // goes from 3 to 2 and the blank moves down.
    while (insertAt > span->header + 1 && trim(lines_[insertAt - 1]).empty())
        --insertAt;
    // The new line becomes the file's last and gets a line end; an insertion further up leaves a
    // missing final newline missing.
    if (insertAt == lines_.size())
        finalEol_ = true;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

void ProfileFile::writeInteger(std::string_view section, std::string_view key, std::int64_t value)
{
    writeString(section, key, std::to_string(value));
}

void ProfileFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

std::string ProfileFile::text() const
{
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        // Between lines the "\n" is always needed; after the last one it depends on how the file
        // ended. A profile without lines adds none, even though finalEol_ starts out true.
        if (i + 1 < lines_.size() || finalEol_)
            out += '\n';
    }
    return out;
}

bool ProfileFile::save(const std::filesystem::path& path, std::string* reason) const
{
    // With nothing changed the text equals what was loaded, and replaceFileContents returns true
    // without writing when the file already holds those bytes.
    return replaceFileContents(path, text(), reason);
}

}  // namespace vennaro

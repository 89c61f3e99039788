// Plain ASCII text helpers for names, units and keys: what the settings
// file and the command line compare without caring for case or blanks.
// Bytes above 127 are left as they are (they may be any code page).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vennaro {

inline char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    return lowered;
}

inline bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Without blanks (spaces, tabs, a stray CR) at either end.
inline std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The last part of a path: "/films/a.mkv" gives "a.mkv".
inline std::string_view fileNamePart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file's name without its extension: "a.b.mkv" gives "a.b"; ".mkv" stays.
inline std::string_view stemOf(std::string_view fileName)
{
    const auto dot = fileName.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// A system message in the middle of a sentence: "No such file" → "no such file".
inline std::string lowerFirst(std::string text)
{
    if (!text.empty())
        text[0] = asciiLower(text[0]);
    return text;
}

}  // namespace vennaro

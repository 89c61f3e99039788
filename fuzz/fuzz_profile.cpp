// Any bytes as a settings file: reading never fails, a written key reads
// back, and every other line survives byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/profile.h"

using vennaro::ProfileFile;

namespace {

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos)
            nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Names the broken property before stopping, so a crash report says which.
#define check(ok) ((ok) ? void() : fail(#ok, __LINE__))
[[noreturn]] void fail(const char* what, int line)
{
    std::fprintf(stderr, "property broken at line %d: %s\n", line, what);
    std::abort();
}

// `after` is `before` with one key written: at most one old line replaced
// and at most three new lines (blank, header, key) added, all in one place.
void checkOneChange(std::string_view before, std::string_view after)
{
    const auto a = splitLines(before);
    const auto b = splitLines(after);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    check(a.size() - head - tail <= 1);
    check(b.size() - head - tail <= 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ProfileFile p = ProfileFile::parse(text);
    check(p.text() == text);  // read as is, written back as is

    // Reads of the program's own keys never fail.
    (void)p.readInteger("Movie Length", "Minutes", 90);
    (void)p.readBool("Movie Codec", "DivX4", true);
    check(p.readString("Audio Options", "Last Dir", "").size() <= ProfileFile::kMaxTextLength);

    const std::string before = p.text();
    p.writeInteger("Page 2 Settings", "Kbps", 2345);
    checkOneChange(before, p.text());
    check(p.readInteger("Page 2 Settings", "Kbps", -1) == 2345);
    check(ProfileFile::parse(p.text()).readInteger("Page 2 Settings", "Kbps", -1) == 2345);

    const std::string middle = p.text();
    p.writeString("Audio Options", "Last Dir", "/home/me/music/");
    checkOneChange(middle, p.text());
    check(ProfileFile::parse(p.text()).readString("Audio Options", "Last Dir", "") == "/home/me/music/");
    check(p.readInteger("Page 2 Settings", "Kbps", -1) == 2345);
    return 0;
}

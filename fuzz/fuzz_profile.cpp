// Any bytes as a settings file: reading never fails, a written key reads
// back, and every other line survives byte for byte; also through a real
// file, loaded and saved as the program does on every run.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/settings/profile.h"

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

struct Key {
    const char* section;
    const char* name;
};

// Every key a run of the program writes, in its order.
constexpr Key kProgramKeys[] = {
    {"Movie Codec", "DivX4"},           {"Movie Length", "Minutes"},
    {"Movie Length", "Seconds"},        {"File Size", "Custom Size"},
    {"File Size", "File Size"},         {"Presets Index", "Presets"},
    {"Audio Options", "Bitrate Index"}, {"Audio Options", "Codec Index"},
    {"Audio Options", "Custom"},        {"Audio Options", "Custom Bitrate"},
    {"Audio Options", "Last Dir"},      {"Save Settings", "Save"},
    {"Round Values", "Round"},          {"Page 2 Settings", "Show KB"},
    {"Page 2 Settings", "Kbps"},        {"Page 2 Settings", "Minutes"},
    {"Page 2 Settings", "Seconds"},
};

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b)
{
    a = trimmed(a);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Lines a run may write: its keys, its section headers, blank separators.
bool programMayOwn(std::string_view line)
{
    const std::string_view t = trimmed(line);
    if (t.empty())
        return true;
    if (t.front() == '[') {
        for (const Key& k : kProgramKeys)
            if (t.size() >= 2 && t.find(']') != std::string_view::npos &&
                sameName(t.substr(1, t.find(']') - 1), k.section))
                return true;
        return false;
    }
    if (t.front() == ';' || t.front() == '#')
        return false;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    for (const Key& k : kProgramKeys)
        if (sameName(line.substr(0, eq), k.name))
            return true;
    return false;
}

std::vector<std::string_view> othersLines(std::string_view text)
{
    std::vector<std::string_view> kept;
    for (auto line : splitLines(text))
        if (!programMayOwn(line))
            kept.push_back(line);
    return kept;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's run on a real file: load, write every key, save.
void checkRealFile(std::string_view bytes)
{
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz-profile-XXXXXX";
        return std::string(::mkdtemp(dir)) + "/vennaro.ini";
    }();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ProfileFile p = ProfileFile::load(path);
    int value = 0;
    for (const Key& k : kProgramKeys)
        p.writeInteger(k.section, k.name, ++value);
    check(p.save(path));
    const std::string saved = slurp(path);
    check(saved == p.text());
    // Whatever is not the program's stays, byte for byte and in order.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    const bool hadBom = bytes.substr(0, 3) == bom;
    check((std::string_view(saved).substr(0, 3) == bom) == hadBom);
    check(othersLines(hadBom ? bytes.substr(3) : bytes) ==
          othersLines(hadBom ? std::string_view(saved).substr(3) : std::string_view(saved)));
    const ProfileFile again = ProfileFile::load(path);
    value = 0;
    for (const Key& k : kProgramKeys)
        check(again.readInteger(k.section, k.name, -1) == ++value);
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

    checkRealFile(text);
    return 0;
}

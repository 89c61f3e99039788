/*
 * Checks the settings file parser and writer, and the choice of where that file lives. The profile
 * tests parse text held in memory, read or change values by section and key, and compare the whole
 * resulting text, so that a change to an unrelated byte shows up. The save test goes through a
 * real file in a temporary folder. The location tests pass program folder, configuration folder
 * and install state as arguments and compare the paths that come back, and one goes through the
 * process environment, which it restores afterwards.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "core/settings/location.h"
#include "core/settings/profile.h"

using namespace vennaro;

namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Owns a fresh folder and deletes it with everything inside when it goes out of scope. Keep it as
// a local and do not copy it: the first copy destroyed would remove the folder under the other.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/vennaro-profile-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

}  // namespace

TEST(Profile, IntegersAreDecimalOrHexAndAnythingElseIsTheDefault)
{
    struct Case {
        const char* text;
        std::int32_t value;  // 77 is the default
    };
    // Both ends of the 32-bit range are covered: 2147483647 is kept, one more gives the default.
    // Hex is taken as a bit pattern, so 0xFFFFFFFF is -1, while 0x100000000 needs a 33rd bit and
    // gives the default.
    const Case cases[] = {
        {"90", 90},
        {"0x10", 16},
        {"0X1f", 31},
        {"abc", 77},
        {"999", 999},
        {"-5", -5},
        {"+7", 7},
        {"  42  ", 42},
        {"007", 7},
        {"", 77},
        {"0x", 77},
        {"12abc", 77},
        {"1.5", 77},
        {"0x-1", 77},
        {"--1", 77},
        {"2147483647", 2147483647},
        {"2147483648", 77},
        {"-2147483648", INT32_MIN},
        {"0xFFFFFFFF", -1},
        {"0x100000000", 77},
        {"99999999999999999999999", 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = ProfileFile::parse(std::string("[S]\nk=") + c.text + "\n");
        EXPECT_EQ(p.readInteger("S", "k", 77), c.value);
    }
    const auto p = ProfileFile::parse("[S]\non=1\noff=0\nweird=x\n");
    // The defaults for "on" and "off" are the opposite of the stored values, so falling back to
    // the default would fail here. "weird" holds neither 0 nor 1 and does give its default.
    EXPECT_TRUE(p.readBool("S", "on", false));
    EXPECT_FALSE(p.readBool("S", "off", true));
    EXPECT_TRUE(p.readBool("S", "weird", true));
    EXPECT_FALSE(p.readBool("S", "missing", false));
}

TEST(Profile, ReadsWhateverTheLineEndsAndNamesMatchWithoutCase)
{
    for (const char* text :
         {"[Movie Length]\nMinutes=120\nSeconds=5\n", "[Movie Length]\r\nMinutes=120\r\nSeconds=5\r\n",
          "[Movie Length]\nMinutes=120\nSeconds=5", "  [ movie length ]  \n  MINUTES = 120 \nseconds=5"}) {
        SCOPED_TRACE(text);
        const auto p = ProfileFile::parse(text);
        EXPECT_EQ(p.readInteger("Movie Length", "Minutes", 90), 120);
        EXPECT_EQ(p.readInteger("Movie Length", "Seconds", 0), 5);
        EXPECT_EQ(p.readInteger("Movie Length", "Hours", 3), 3);
        EXPECT_EQ(p.readInteger("Other", "Minutes", 90), 90);
    }
    // Keys before any section, comments and lines without "=" are not keys.
    const auto p = ProfileFile::parse("Minutes=1\n[A]\n;Minutes=2\nMinutes\n#x=1\nx=2\n");
    EXPECT_FALSE(p.find("A", "Minutes"));
    EXPECT_EQ(p.readString("A", "x", ""), "2");
}

TEST(Profile, TheFirstOfDuplicatesCountsForReadingAndWriting)
{
    auto p = ProfileFile::parse("[A]\nk=1\nk=2\n[B]\nk=3\n[A]\nk=4\nj=5\n");
    EXPECT_EQ(p.readInteger("A", "k", 0), 1);
    EXPECT_EQ(p.readInteger("A", "j", 0), 0);  // only in the second [A]
    p.writeInteger("A", "k", 9);
    // Only the first k of the first [A] changes. The later k=2 and k=4 stay in the text, and
    // reading still finds the 9 because it comes first.
    EXPECT_EQ(p.text(), "[A]\nk=9\nk=2\n[B]\nk=3\n[A]\nk=4\nj=5\n");
}

TEST(Profile, WritesInPlaceAppendAndLeaveEverythingElseAlone)
{
    // The bytes 0xff and 0x01 are not valid UTF-8 text and must come through unchanged.
    const std::string original = "; my notes\r\n[Movie Codec]\r\nDivX4 = 1\r\nodd line\r\n\r\n[Mine]\r\nx=\xff\x01\r\n";
    auto p = ProfileFile::parse(original);
    p.writeBool("Movie Codec", "DivX4", false);                     // in place, spelling kept
    p.writeInteger("Movie Codec", "Extra", 5);                      // end of its section, before the blank line
    p.writeString("Audio Options", "Last Dir", "/home/me/music/");  // a new section at the end
    // Added lines take the CRLF of the existing text, and a blank line is put before the new
    // section.
    EXPECT_EQ(p.text(),
              "; my notes\r\n[Movie Codec]\r\nDivX4 = 0\r\nodd line\r\nExtra=5\r\n\r\n[Mine]\r\nx=\xff\x01\r\n"
              "\r\n[Audio Options]\r\nLast Dir=/home/me/music/\r\n");
    EXPECT_EQ(p.readInteger("Movie Codec", "DivX4", 1), 0);

    // With nothing to imitate, lines end in a plain LF and the first section gets no blank line
    // before it. The key j joins [A] although [B] was written in between.
    ProfileFile empty;
    empty.writeInteger("A", "k", 1);
    empty.writeInteger("B", "k", 2);
    empty.writeInteger("A", "j", 3);
    EXPECT_EQ(empty.text(), "[A]\nk=1\nj=3\n\n[B]\nk=2\n");

    // The last line has no line end, so one must be added first, or the result would run together
    // as "k=1j=2".
    auto unterminated = ProfileFile::parse("[A]\nk=1");
    unterminated.writeInteger("A", "j", 2);
    EXPECT_EQ(unterminated.text(), "[A]\nk=1\nj=2\n");
}

TEST(Profile, OddContentNeverBreaksIt)
{
    // 7919 is odd, so multiplying by it modulo 256 runs through every byte value once in each 256
    // steps, including NUL, line breaks and brackets.
    std::string garbage(5000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) % 256);
    garbage += "\n[S]\nk=" + std::string(10000, 'x') + "\n[Unclosed\n=novalue\n";
    auto p = ProfileFile::parse(garbage);
    // The length limit applies to the value handed out, not to the stored text: the comparison
    // with the garbage below still finds all 10000 characters.
    EXPECT_EQ(p.readString("S", "k", "").size(), ProfileFile::kMaxTextLength);
    EXPECT_EQ(p.readInteger("Unclosed", "", 4), 4);
    p.writeInteger("T", "k", 1);
    EXPECT_EQ(p.text().substr(0, garbage.size()), garbage);
    EXPECT_EQ(ProfileFile::parse(p.text()).readInteger("T", "k", 0), 1);

    // A line break in a value would split the line: it is written empty.
    ProfileFile q;
    q.writeString("A", "Last Dir", "/odd\nname/");
    EXPECT_EQ(q.text(), "[A]\nLast Dir=\n");
}

TEST(Profile, SavingReplacesTheFileWholeOrNotAtAll)
{
    TempDir dir;
    const auto file = dir.path / "vennaro.ini";
    EXPECT_EQ(ProfileFile::load(file).text(), "");  // missing: empty

    auto p = ProfileFile::parse("[A]\nk=1\n");
    p.writeInteger("A", "k", 2);
    std::string reason;
    ASSERT_TRUE(p.save(file, &reason)) << reason;
    EXPECT_EQ(slurp(file), "[A]\nk=2\n");
    EXPECT_EQ(ProfileFile::load(file).readInteger("A", "k", 0), 2);

    // A read-only file stays as it was.
    chmod(file.c_str(), 0444);
    // The new value 3 exists only in memory while the save is refused, so the file must still show
    // 2.
    p.writeInteger("A", "k", 3);
    EXPECT_FALSE(p.save(file, &reason));
    EXPECT_EQ(reason, "the file is read-only");
    EXPECT_EQ(slurp(file), "[A]\nk=2\n");
    chmod(file.c_str(), 0600);
    ASSERT_TRUE(p.save(file));
    // Saving must keep the mode 0600 set above, even if the file is replaced by a new one.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Saving does not create the missing folder, it reports failure.
    EXPECT_FALSE(p.save(dir.path / "missing" / "vennaro.ini"));
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(SettingsLocation, BesideAPortableProgramInTheUsersFolderForAnInstalledOne)
{
    TempDir dir;
    const auto beside = dir.path / "vennaro.ini";
    const std::filesystem::path own = "/xdg/vennaro/vennaro.ini";
    const std::filesystem::path given = "/given/vennaro.ini";
    struct Case {
        const char* what;
        std::filesystem::path programDir;
        std::string xdg;
        bool installed;
        bool fileBeside;
        std::string settingsDir;  // VENNARO_SETTINGS_DIR
        std::filesystem::path read, write;
    };
    // A folder that does not exist cannot be written by any user, whereas permission bits would
    // not stop root.
    const std::filesystem::path readOnly = "/nonexistent/bin";
    const Case cases[] = {
        {"portable, writable folder", dir.path, "/xdg", false, false, "", beside, beside},
        {"portable, file beside", dir.path, "/xdg", false, true, "", beside, beside},
        {"folder it cannot write", readOnly, "/xdg", false, false, "", own, own},
        {"no XDG_CONFIG_HOME", readOnly, "", false, false, "", "/home/me/.config/vennaro/vennaro.ini",
         "/home/me/.config/vennaro/vennaro.ini"},
        {"a relative XDG_CONFIG_HOME does not count", readOnly, "relative", false, false, "",
         "/home/me/.config/vennaro/vennaro.ini", "/home/me/.config/vennaro/vennaro.ini"},
        // Installed (even where the user may write): never beside the program,
        // but a file left there is the starting point.
        {"installed", dir.path, "/xdg", true, false, "", own, own},
        {"installed, file beside", dir.path, "/xdg", true, true, "", beside, own},
        // A folder given in the environment wins over a file beside and the
        // user's folder, installed or not; only an absolute one counts.
        {"given, file beside", dir.path, "/xdg", false, true, "/given", given, given},
        {"given, installed with a file beside", dir.path, "/xdg", true, true, "/given", given, given},
        {"given, folder it cannot write", readOnly, "/xdg", false, false, "/given", given, given},
        {"a relative folder given does not count", dir.path, "/xdg", false, true, "given", beside, beside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so a file left by the previous case has to go first.
        std::filesystem::remove(beside);
        if (c.fileBeside)
            std::ofstream(beside).close();
        const SettingsLocation where = settingsLocation(c.programDir, c.xdg, "/home/me", c.installed, c.settingsDir);
        EXPECT_EQ(where.read, c.read);
        EXPECT_EQ(where.write, c.write);
    }

    // Once the user's own file exists, it is the one read.
    TempDir config;
    std::filesystem::create_directories(config.path / "vennaro");
    std::ofstream(config.path / "vennaro" / "vennaro.ini").close();
    // The last case above leaves a file beside the program, so this also shows the user's own file
    // winning over it, unlike the case "installed, file beside".
    const auto where = settingsLocation(dir.path, config.path.string(), "/home/me", true);
    EXPECT_EQ(where.read, config.path / "vennaro" / "vennaro.ini");
}

// The program's own lookup reads the folder from the environment.
TEST(SettingsLocation, TheEnvironmentNamesTheFolder)
{
    TempDir dir;
    std::ofstream(dir.path / "vennaro.ini").close();
    const char* before = std::getenv("VENNARO_SETTINGS_DIR");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer is only
    // tested for null.
    const std::string saved = before ? before : "";
    ::setenv("VENNARO_SETTINGS_DIR", "/given", 1);
    const SettingsLocation given = settingsLocation(dir.path);
    ::unsetenv("VENNARO_SETTINGS_DIR");
    const SettingsLocation beside = settingsLocation(dir.path);
    if (before)
        ::setenv("VENNARO_SETTINGS_DIR", saved.c_str(), 1);
    EXPECT_EQ(given.read, "/given/vennaro.ini");
    EXPECT_EQ(given.write, "/given/vennaro.ini");
    EXPECT_EQ(beside.write, dir.path / "vennaro.ini");
}

TEST(SettingsLocation, InstalledUnderAnyPrefix)
{
    TempDir prefix;
    const auto bin = prefix.path / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(prefix.path / "share/doc/vennaro");
    // The documentation folder alone is not enough: the answer changes once README.md is in it.
    EXPECT_FALSE(isInstalledProgram(bin, "/usr/bin", "../share/doc/vennaro"));
    EXPECT_TRUE(installedReadme(bin).empty());
    std::ofstream(prefix.path / "share/doc/vennaro/README.md").close();
    EXPECT_TRUE(isInstalledProgram(bin, "/usr/bin", "../share/doc/vennaro"));
    // Paths compare by their text, so the result must come without a "bin/.." in it.
    EXPECT_EQ(installedReadme(bin), prefix.path / "share/doc/vennaro/README.md");
    // The folder the build installs into counts whatever is around it.
    EXPECT_TRUE(isInstalledProgram(prefix.path / "share", prefix.path / "share/.", ""));
    // A build tree has no such layout around it.
    std::filesystem::create_directories(prefix.path / "build/src");
    // From here the relative path leads to build/share/doc/vennaro, which does not exist, although
    // the prefix above has one.
    EXPECT_FALSE(isInstalledProgram(prefix.path / "build/src", "/usr/bin", "../share/doc/vennaro"));
}

// The settings file as people really keep it: behind links, hard-linked,
// owned by someone else, with attributes, odd bytes, or not a file at all.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include "core/settings/profile.h"
#include "core/settings/safefile.h"
#include "support/files.h"

using namespace vennaro;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a symbolic link would be described itself and not followed; the tests call it on
// hard links and plain files. A failed call marks the test failed but does not stop it.
struct stat statOf(const fs::path& p)
{
    // Zeroed first, so that after a failed lstat the caller compares zeros and not indeterminate
    // memory.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// With a folder of dotfiles, where links to the settings point.
class TempDir : public test::TempFolder {
public:
    TempDir() { fs::create_directories(path / "dotfiles"); }
};

// What a run of the program does to the file: read it, change a key, save.
bool saveOnce(const fs::path& ini, std::string* reason = nullptr)
{
    // The read status is not asked for: a file that is missing, as behind the dangling link,
    // simply starts the profile empty.
    ProfileFile p = ProfileFile::load(ini);
    p.writeInteger("Movie Length", "Minutes", 77);
    return p.save(ini, reason);
}

// Has no [Movie Length] section, so the save has to append one and leave these foreign lines as
// they are.
const std::string kTheirs = "; kept with my dotfiles\n[Other Program]\ncolour=blue\n";
// A blank line parts the new section from the text before it. A file that starts empty gets no
// such line.
const std::string kAfter = kTheirs + "\n[Movie Length]\nMinutes=77\n";

}  // namespace

// Each case builds one way of reaching the file, saves through the outer name vennaro.ini, then
// checks the content at the far end and the shape of the link.
TEST(SettingsFile, ASaveReachesTheFileAtTheEndOfItsLinksAndTheLinksStay)
{
    struct Case {
        // More than a label: the loop compares it with the dangling link's name to pick the
        // expected content, so the two strings must change together.
        const char* what;
        std::function<void(const fs::path& dir)> arrange;
        fs::path realFile;  // relative to the folder
    };
    const Case cases[] = {
        {"absolute link",
         [](const fs::path& d) {
             test::writeText(d / "dotfiles/vennaro.ini", kTheirs);
             fs::create_symlink(d / "dotfiles/vennaro.ini", d / "vennaro.ini");
         },
         "dotfiles/vennaro.ini"},
        {"relative link",
         [](const fs::path& d) {
             test::writeText(d / "dotfiles/vennaro.ini", kTheirs);
             // A relative target is resolved from the folder holding the link, not from the
             // working directory of the test.
             fs::create_symlink("dotfiles/vennaro.ini", d / "vennaro.ini");
         },
         "dotfiles/vennaro.ini"},
        {"chain of links",
         [](const fs::path& d) {
             test::writeText(d / "dotfiles/vennaro.ini", kTheirs);
             // This target counts from dotfiles. Resolved from the outer folder instead,
             // "vennaro.ini" would name the first link again and the chain would go round in a
             // circle.
             fs::create_symlink("vennaro.ini", d / "dotfiles/current.ini");
             fs::create_symlink("dotfiles/current.ini", d / "vennaro.ini");
         },
         "dotfiles/vennaro.ini"},
        {"link to a file not there yet",
         [](const fs::path& d) { fs::create_symlink(d / "dotfiles/new.ini", d / "vennaro.ini"); }, "dotfiles/new.ini"},
        {"hard link",
         [](const fs::path& d) {
             test::writeText(d / "dotfiles/vennaro.ini", kTheirs);
             // There is no link to follow here: renaming a new file over one name would leave the
             // other name with the old content.
             fs::create_hard_link(d / "dotfiles/vennaro.ini", d / "vennaro.ini");
         },
         "dotfiles/vennaro.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.arrange(dir.path);
        const fs::path ini = dir.path / "vennaro.ini";
        // Taken before the save, since a save that replaced the link by a plain file would change
        // the answer. It is false just for the hard link.
        const bool wasLink = fs::is_symlink(ini);
        std::string reason;
        ASSERT_TRUE(saveOnce(ini, &reason)) << reason;
        const bool fresh = std::string(c.what) == "link to a file not there yet";
        EXPECT_EQ(test::readFile(dir.path / c.realFile), fresh ? "[Movie Length]\nMinutes=77\n" : kAfter);
        EXPECT_EQ(fs::is_symlink(ini), wasLink);
        // Reads back through the outer name, so loading has to follow the links as saving did.
        EXPECT_EQ(ProfileFile::load(ini).readInteger("Movie Length", "Minutes", 0), 77);
        if (!wasLink) {  // the hard link: still one file under two names
            EXPECT_EQ(statOf(ini).st_ino, statOf(dir.path / c.realFile).st_ino);
            // Exactly two names: one would mean the pair was split, three that a further link was
            // left over.
            EXPECT_EQ(statOf(ini).st_nlink, 2u);
        }
        // Catches a temporary file left next to the real one. The chain has two entries there,
        // current.ini and vennaro.ini; the other cases have one.
        EXPECT_EQ(test::entries(dir.path / "dotfiles").size(), fs::exists(dir.path / "dotfiles/current.ini") ? 2u : 1u);
    }
}

TEST(SettingsFile, SpecialAndHugeFilesAreNeitherReadNorReplaced)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& ini)> arrange;
        bool saveRefused;  // the core refuses; an oversized file is refused by the caller, who could not read it
    };
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so the
    // type has to be checked before any plain read to the end.
    const Case cases[] = {
        {"FIFO", [](const fs::path& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0); }, true},
        {"link to /dev/zero", [](const fs::path& ini) { fs::create_symlink("/dev/zero", ini); }, true},
        {"folder", [](const fs::path& ini) { fs::create_directory(ini); }, true},
        {"larger than 16 MiB",
         [](const fs::path& ini) {
             test::writeText(ini, "[Mine]\n");
             // Growing the file fills it with zero bytes, which gives one byte more than the limit
             // without writing 16 MiB of text.
             fs::resize_file(ini, kMaxSmallFileSize + 1);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path ini = dir.path / "vennaro.ini";
        c.arrange(ini);
        FileRead read;
        const ProfileFile p = ProfileFile::load(ini, &read);  // must return at once
        EXPECT_EQ(read.status, ReadStatus::Unreadable);
        EXPECT_FALSE(read.reason.empty());
        EXPECT_EQ(p.text(), "");
        // For the oversized file the refusal ends at the read status; save is not called on it
        // here.
        if (c.saveRefused) {
            std::string reason;
            EXPECT_FALSE(p.save(ini, &reason));
            EXPECT_EQ(reason, "not a regular file");
        }
    }
    // Up to the limit a file is read.
    TempDir dir;
    test::writeText(dir.path / "vennaro.ini", "[A]\nk=5\n");
    // Exactly at the limit, so the comparison must let equality pass. The zero bytes after "k=5"
    // must not disturb the key before them.
    fs::resize_file(dir.path / "vennaro.ini", kMaxSmallFileSize);
    FileRead read;
    EXPECT_EQ(ProfileFile::load(dir.path / "vennaro.ini", &read).readInteger("A", "k", 0), 5);
    EXPECT_EQ(read.status, ReadStatus::Read);
}

TEST(SettingsFile, OwnerGroupModeAndAttributesAreKept)
{
    TempDir dir;
    const fs::path ini = dir.path / "vennaro.ini";
    test::writeText(ini, kTheirs);
    // Set explicitly, so that the umask has no say and a replacement file created with default
    // permissions would be noticed.
    ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
    // Root saving a user's file must leave it the user's.
    const bool root = ::geteuid() == 0;
    // Giving a file to another owner takes privileges, so without root the owner checks compare
    // the user with himself.
    if (root) {
        ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
    }
    // The 8 is the length of "dotfiles" without its terminator. Where the file system refuses user
    // attributes, the later check is skipped and not failed.
    const bool attributes = ::setxattr(ini.c_str(), "user.origin", "dotfiles", 8, 0) == 0;
    // Taken after chmod, chown and setxattr, so it holds the state the save has to preserve.
    const struct stat before = statOf(ini);

    std::string reason;
    ASSERT_TRUE(saveOnce(ini, &reason)) << reason;
    EXPECT_EQ(test::readFile(ini), kAfter);
    const struct stat after = statOf(ini);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (attributes) {
        // The attribute is stored without a terminator; the zeroed rest of the buffer ends the
        // string for EXPECT_STREQ.
        char value[16] = {};
        EXPECT_EQ(::getxattr(ini.c_str(), "user.origin", value, sizeof value), 8);
        EXPECT_STREQ(value, "dotfiles");
    }
    if (!root || !attributes) {
        GTEST_LOG_(INFO) << "checked without " << (root ? "" : "another owner ") << (attributes ? "" : "xattrs");
    }
}

TEST(SettingsFile, TheFileIsBytesAndOnlyTheValueChanges)
{
    struct Case {
        const char* what;
        std::string file;
        std::function<void(ProfileFile&)> change;
        std::string expected;
    };
    // The bytes \xfc and \xff are not valid UTF-8 here. Any conversion between reading and writing
    // back would alter them, and so would turning \r\n into \n.
    const std::string legacy = "[Audio Options]\r\nLast Dir=/home/j\xfcrgen/M\xfcsik \xff/\r\nCustom=0\r\n";
    const Case cases[] = {
        {"legacy bytes written back as they are", legacy,
         [](ProfileFile& p) {
             p.writeString("Audio Options", "Last Dir", p.readString("Audio Options", "Last Dir", ""));
         },
         legacy},
        {"spacing kept", "[Movie Codec]\nDivX4 = 0  \n[x]\n",
         [](ProfileFile& p) { p.writeBool("Movie Codec", "DivX4", true); }, "[Movie Codec]\nDivX4 = 1  \n[x]\n"},
        {"an unchanged value leaves its line alone", "[Movie Codec]\n\tDivX4\t=\t1\t\r\n",
         [](ProfileFile& p) { p.writeBool("Movie Codec", "DivX4", true); }, "[Movie Codec]\n\tDivX4\t=\t1\t\r\n"},
        {"an empty value with blanks", "[A]\r\nLast Dir=  \r\n",
         [](ProfileFile& p) { p.writeString("A", "Last Dir", "/x/"); }, "[A]\r\nLast Dir=  /x/\r\n"},
        {"byte-order mark: first section found, mark kept", "\xEF\xBB\xBF[Movie Codec]\nDivX4=0\n",
         [](ProfileFile& p) {
             // The default is the opposite of the stored 0: if the mark hid the section header,
             // this would return true.
             EXPECT_FALSE(p.readBool("Movie Codec", "DivX4", true));
             p.writeBool("Movie Codec", "DivX4", true);
         },
         "\xEF\xBB\xBF[Movie Codec]\nDivX4=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path ini = dir.path / "vennaro.ini";
        test::writeText(ini, c.file);
        ProfileFile p = ProfileFile::load(ini);
        c.change(p);
        ASSERT_TRUE(p.save(ini));
        EXPECT_EQ(test::readFile(ini), c.expected);
    }
}

TEST(SettingsFile, NothingIsLeftBehind)
{
    TempDir dir;
    const fs::path ini = dir.path / "vennaro.ini";
    test::writeText(ini, kTheirs);
    // A save killed before its rename, long ago; one that may be under way;
    // files that only look alike.
    test::writeText(dir.path / ".vennaro.ini.Ab12Cd", "stale");
    // Both access and modification time go back one hour, which makes the file old enough to count
    // as abandoned.
    const struct utimbuf old = {::time(nullptr) - 3600, ::time(nullptr) - 3600};
    ::utime((dir.path / ".vennaro.ini.Ab12Cd").c_str(), &old);
    test::writeText(dir.path / ".vennaro.ini.Zz99Yy", "fresh");
    // As old as the stale file, so age cannot protect it: its ending, which is not six letters and
    // digits, has to.
    test::writeText(dir.path / ".vennaro.ini.keep-me", "mine");
    ::utime((dir.path / ".vennaro.ini.keep-me").c_str(), &old);
    test::writeText(dir.path / "vennaro.ini.bak", "mine");

    // Repeated, so that a leftover from any one save would show in the listing.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(saveOnce(ini));
    // Compared in order, hence 'Z' before 'k'. Of the files made above, just the stale .Ab12Cd is
    // gone.
    EXPECT_EQ(test::entries(dir.path), (std::vector<std::string>{".vennaro.ini.Zz99Yy", ".vennaro.ini.keep-me",
                                                                 "dotfiles", "vennaro.ini", "vennaro.ini.bak"}));
}

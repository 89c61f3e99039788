// Settings-file cases where permissions decide. Root is not bound by them,
// so as root this program is run as an unprivileged user (as_unprivileged.sh).
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/settings/profile.h"

using namespace vennaro;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so a test has to
// restore read permission before it compares text.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/vennaro-unprivileged-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir()
    {
        // Some tests leave the folder at 0555, and entries cannot be removed from a folder without
        // write permission. This also runs when an ASSERT returns early.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(path);
    }
    fs::path path;
};

class Unprivileged : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fatal failure in SetUp makes gtest skip the test body.
        if (::geteuid() == 0)
            GTEST_FAIL() << "run through as_unprivileged.sh: permissions do not bind root";
    }
};

}  // namespace

TEST_F(Unprivileged, AFileThatCannotBeReadIsReportedNotEmpty)
{
    TempDir dir;
    const fs::path ini = dir.path / "vennaro.ini";
    std::ofstream(ini) << "[Other Program]\nkeep=me\n";
    // Write-only for the owner: the file exists, but opening it for reading is refused.
    ASSERT_EQ(::chmod(ini.c_str(), 0200), 0);
    FileRead read;
    ProfileFile::load(ini, &read);
    EXPECT_EQ(read.status, ReadStatus::Unreadable);
    EXPECT_EQ(read.reason, "Permission denied");
    ::chmod(ini.c_str(), 0600);
    EXPECT_EQ(slurp(ini), "[Other Program]\nkeep=me\n");
}

TEST_F(Unprivileged, AWritableFileInAFolderThatIsNotIsSavedInPlace)
{
    TempDir dir;
    const fs::path ini = dir.path / "vennaro.ini";
    std::ofstream(ini) << "[Other Program]\nkeep=me\n";
    struct stat before {};
    ::stat(ini.c_str(), &before);
    // No entry can now be created, renamed or removed in the folder, while the file's own mode
    // still allows writing.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);

    ProfileFile p = ProfileFile::load(ini);
    p.writeInteger("Movie Length", "Minutes", 77);
    std::string reason;
    ASSERT_TRUE(p.save(ini, &reason)) << reason;
    EXPECT_EQ(slurp(ini), "[Other Program]\nkeep=me\n\n[Movie Length]\nMinutes=77\n");
    struct stat after {};
    ::stat(ini.c_str(), &after);
    // The same inode shows the file was rewritten, not replaced by another, and the count of one
    // shows that no helper file stayed behind.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);

    // Shorter than before: the rest of the old text goes.
    ProfileFile q = ProfileFile::parse("[A]\nk=1\n");
    // The text shrinks from 51 bytes to 8, so without truncation 43 old bytes would follow it.
    ASSERT_TRUE(q.save(ini, &reason)) << reason;
    EXPECT_EQ(slurp(ini), "[A]\nk=1\n");
}

TEST_F(Unprivileged, NoFileAndAFolderThatCannotTakeOneSaysWhy)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
    std::string reason;
    EXPECT_FALSE(ProfileFile::parse("[A]\nk=1\n").save(dir.path / "vennaro.ini", &reason));
    EXPECT_EQ(reason, "Permission denied");
}

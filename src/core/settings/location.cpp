/*
 * Works out which settings file a run reads and which it saves to, and tells an installed program
 * from a portable copy. The overloads taking only the program's folder collect the environment and
 * the build's folders, then hand them to the fuller ones, where the rules sit. The two paths
 * differ in one case only, when a file beside the program serves until the user's own exists.
 * Nothing here creates a file or folder.
 */
#include "core/settings/location.h"

#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#ifndef VENNARO_INSTALLED_BINDIR
#define VENNARO_INSTALLED_BINDIR ""
#endif
#ifndef VENNARO_BIN_TO_DOC
#define VENNARO_BIN_TO_DOC "../share/doc/vennaro"
#endif

namespace vennaro {

namespace {

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Two empty paths would compare equal below, so an unset folder is turned away first.
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// Anything by that name, a dangling link included.
bool present(const std::filesystem::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

SettingsLocation settingsLocation(const std::filesystem::path& programDir, const std::string& xdgConfigHome,
                                  const std::string& home, bool installed, const std::string& settingsDir)
{
    // Only an absolute one counts, as for XDG_CONFIG_HOME: a relative one
    // would follow the working folder.
    if (!settingsDir.empty() && settingsDir.front() == '/') {
        const std::filesystem::path own = std::filesystem::path(settingsDir) / kSettingsFileName;
        return {own, own};
    }
    const std::filesystem::path beside = programDir / kSettingsFileName;
    // A file already there wins even in a folder that cannot be written; the access test covers
    // the first run, when there is no file yet.
    if (!installed && (present(beside) || ::access(programDir.c_str(), W_OK) == 0))
        return {beside, beside};
    // Only an absolute XDG_CONFIG_HOME counts.
    std::filesystem::path config;
    if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/')
        config = xdgConfigHome;
    else if (!home.empty())
        config = std::filesystem::path(home) / ".config";
    else
        return {beside, beside};
    const std::filesystem::path own = config / "vennaro" / kSettingsFileName;
    // With the program in /opt/v/bin and HOME=/home/u, this reads /opt/v/bin/vennaro.ini and
    // writes /home/u/.config/vennaro/vennaro.ini; once the latter exists, it serves for both.
    if (!present(own) && present(beside))
        return {beside, own};
    return {own, own};
}

bool isInstalledProgram(const std::filesystem::path& programDir, const std::filesystem::path& installedBinDir,
                        const std::filesystem::path& binToDocDir)
{
    if (sameFolder(programDir, installedBinDir))
        return true;
    std::error_code ec;
    // Without the empty check this would look for README.md right beside the program, and a
    // portable copy unpacked with its README would count as installed.
    return !binToDocDir.empty() && std::filesystem::is_regular_file(programDir / binToDocDir / "README.md", ec);
}

bool isInstalledProgram(const std::filesystem::path& programDir)
{
    return isInstalledProgram(programDir, VENNARO_INSTALLED_BINDIR, VENNARO_BIN_TO_DOC);
}

std::filesystem::path installedReadme(const std::filesystem::path& programDir)
{
    const std::filesystem::path readme = programDir / VENNARO_BIN_TO_DOC / "README.md";
    std::error_code ec;
    return std::filesystem::is_regular_file(readme, ec) ? readme.lexically_normal() : std::filesystem::path();
}

SettingsLocation settingsLocation(const std::filesystem::path& programDir)
{
    // An unset variable comes back null, which a std::string cannot be built from; it is passed on
    // as empty, meaning not given.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const char* own = std::getenv(kSettingsDirVariable);
    return settingsLocation(programDir, xdg ? xdg : "", home ? home : "", isInstalledProgram(programDir),
                            own ? own : "");
}

std::filesystem::path programDirectory(const char* argv0)
{
    std::error_code ec;
    // The kernel's own link depends on neither PATH nor the working folder, unlike argv0.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute())
        return self.parent_path();
    if (argv0 && *argv0)
        return std::filesystem::absolute(argv0, ec).parent_path();
    return std::filesystem::current_path(ec);
}

}  // namespace vennaro

/*
 * Picks the path of the settings file, first beside the program, then in the user's configuration
 * folder. The short overload gathers the environment and the build's folder; the long one decides
 * from its arguments and the file system.
 */
#include "settings/location.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

#ifndef VENNARO_INSTALLED_BINDIR
#define VENNARO_INSTALLED_BINDIR ""
#endif

namespace vennaro {

namespace {

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // An empty folder matches nothing, not even another empty one, so without an installedBinDir
    // no program counts as installed.
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

std::filesystem::path settingsPath(const std::filesystem::path& programDir, const std::string& xdgConfigHome,
                                   const std::string& home, const std::filesystem::path& installedBinDir)
{
    const std::filesystem::path beside = programDir / kSettingsFileName;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec))
        return beside;
    const bool installed = sameFolder(programDir, installedBinDir);
    // An installed program skips the write test: root could write to /usr/bin, yet its settings
    // belong elsewhere.
    if (!installed && ::access(programDir.c_str(), W_OK) == 0)
        return beside;
    // Only an absolute XDG_CONFIG_HOME counts.
    std::filesystem::path config;
    if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/')
        config = xdgConfigHome;
    else if (!home.empty())
        config = std::filesystem::path(home) / ".config";
    else
        return beside;
    return config / "vennaro" / kSettingsFileName;
}

std::filesystem::path settingsPath(const std::filesystem::path& programDir)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    return settingsPath(programDir, xdg ? xdg : "", home ? home : "", VENNARO_INSTALLED_BINDIR);
}

}  // namespace vennaro

#include "settings/location.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace vennaro {

std::filesystem::path settingsPath(const std::filesystem::path& programDir, const std::string& xdgConfigHome,
                                   const std::string& home)
{
    const std::filesystem::path beside = programDir / kSettingsFileName;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec) || ::access(programDir.c_str(), W_OK) == 0)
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
    return settingsPath(programDir, xdg ? xdg : "", home ? home : "");
}

}  // namespace vennaro

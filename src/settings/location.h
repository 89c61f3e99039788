// Where the settings file lives.
#pragma once

#include <filesystem>
#include <string>

namespace vennaro {

inline constexpr const char* kSettingsFileName = "vennaro.ini";

// Beside the program when its folder already holds the file, or when it is a
// copy of its own in a folder the user can write to (portable use).
// Otherwise, as for a program installed into a system folder such as
// /usr/bin (`installedBinDir`), in the user's configuration folder:
// $XDG_CONFIG_HOME/vennaro, by default ~/.config/vennaro.
std::filesystem::path settingsPath(const std::filesystem::path& programDir, const std::string& xdgConfigHome,
                                   const std::string& home, const std::filesystem::path& installedBinDir = {});

// The same, with the environment of this process and the folder the build
// installs programs into.
std::filesystem::path settingsPath(const std::filesystem::path& programDir);

}  // namespace vennaro

// Where the settings file lives.
#pragma once

#include <filesystem>
#include <string>

namespace vennaro {

inline constexpr const char* kSettingsFileName = "vennaro.ini";

// Beside the program when its folder already holds the file or can be
// written to (a portable copy); otherwise in the user's configuration folder,
// $XDG_CONFIG_HOME/vennaro (default ~/.config/vennaro), as for a program
// installed into a system folder.
std::filesystem::path settingsPath(const std::filesystem::path& programDir, const std::string& xdgConfigHome,
                                   const std::string& home);

// The same, with the environment of this process.
std::filesystem::path settingsPath(const std::filesystem::path& programDir);

}  // namespace vennaro

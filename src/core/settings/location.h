// Where the settings file lives, and where an installed program finds its files.
#pragma once

#include <filesystem>
#include <string>

namespace vennaro {

inline constexpr const char* kSettingsFileName = "vennaro.ini";

// The environment variable naming the folder that holds the settings file,
// whatever else: a profile of its own, and the tests' temporary folders.
inline constexpr const char* kSettingsDirVariable = "VENNARO_SETTINGS_DIR";

struct SettingsLocation {
    std::filesystem::path read;   // the inputs of the last run (or a starting point)
    std::filesystem::path write;  // where this run saves them
};

// An absolute `settingsDir` (VENNARO_SETTINGS_DIR) holds the file, read and
// written there, installed or not. Otherwise a program that is not
// installed keeps its file beside itself when the file is already there (a
// link counts) or its folder can take one (a portable copy). Otherwise, and
// always for an installed program, the file lives in $XDG_CONFIG_HOME/vennaro
// (an absolute one; else ~/.config/vennaro). A file beside an installed
// program is read as the starting point until the user's own file exists.
SettingsLocation settingsLocation(const std::filesystem::path& programDir, const std::string& xdgConfigHome,
                                  const std::string& home, bool installed, const std::string& settingsDir = {});

// Installed: the program sits in the folder the build installs into, or the
// installed layout (its README in the doc folder) surrounds it, whatever the
// prefix it was installed under.
bool isInstalledProgram(const std::filesystem::path& programDir, const std::filesystem::path& installedBinDir,
                        const std::filesystem::path& binToDocDir);

// The same with this build's folders.
bool isInstalledProgram(const std::filesystem::path& programDir);

// The README installed with the program at `programDir`; empty when there is none.
std::filesystem::path installedReadme(const std::filesystem::path& programDir);

// The settings location of the program at `programDir`, with the
// environment of this process.
SettingsLocation settingsLocation(const std::filesystem::path& programDir);

// The folder of the running program, byte for byte (its name need not be UTF-8).
std::filesystem::path programDirectory(const char* argv0 = nullptr);

}  // namespace vennaro

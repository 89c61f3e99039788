// Loading the calculator pages' keys of the table (settingkeys.h) through
// their models in the order of the load steps; saving them in the table's
// order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/bitrate/bitratemodel.h"
#include "core/diskspace/diskspacemodel.h"
#include "core/settings/profile.h"
#include "core/settings/settingkeys.h"

namespace vennaro {

std::int32_t readSetting(const ProfileFile& file, const SettingKey& key);  // flags and integers
std::string readTextSetting(const ProfileFile& file, const SettingKey& key);

// The load steps, through the models (a stored file choice asks for the
// file again, through the bitrate model's asker).
void loadSettings(const ProfileFile& file, BitrateModel& bitrate, DiskSpaceModel& disk);

// Every key as the pages hold it now; the models do not change.
void saveSettings(ProfileFile& file, const BitrateModel& bitrate, const DiskSpaceModel& disk, const SharedFlags& flags);

}  // namespace vennaro

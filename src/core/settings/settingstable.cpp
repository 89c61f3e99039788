#include "core/settings/settingstable.h"

#include <algorithm>

namespace vennaro {

namespace k = settingkeys;

std::int32_t readSetting(const ProfileFile& file, const SettingKey& key)
{
    if (key.kind == SettingKind::Flag)
        return file.readBool(key.section, key.key, key.fallback != 0) ? 1 : 0;
    return file.readInteger(key.section, key.key, key.fallback);
}

std::string readTextSetting(const ProfileFile& file, const SettingKey& key)
{
    return file.readString(key.section, key.key, "");
}

void loadSettings(const ProfileFile& file, BitrateModel& b, DiskSpaceModel& d)
{
    // Every value goes in through the same operations as the user's own
    // input, so the pages end up consistent whatever the file holds.
    b.restoreCodec(readSetting(file, k::DivX4) != 0);
    b.restoreMinutes(readSetting(file, k::Minutes));
    b.restoreSeconds(readSetting(file, k::Seconds));
    b.restoreTargetSize(readSetting(file, k::CustomSize) != 0, readSetting(file, k::FileSize));
    b.restorePreset(readSetting(file, k::Presets));
    // Known before the codec is applied, so a file dialog opened at start
    // already starts in the remembered folder.
    b.restoreLastDir(readTextSetting(file, k::LastDir));
    b.restoreAudioCodec(readSetting(file, k::CodecIndex));
    b.restoreAudioEntry(readSetting(file, k::BitrateIndex));
    b.restoreCustomAudio(readSetting(file, k::Custom) != 0);
    b.restoreCustomBitrate(readSetting(file, k::CustomBitrate));
    b.restoreRounding(readSetting(file, k::Round) != 0);
    d.restoreShowKB(readSetting(file, k::ShowKB) != 0);
    d.restoreBarPosition(readSetting(file, k::Kbps));
    d.restoreMinutes(readSetting(file, k::Minutes2));
    d.restoreSeconds(readSetting(file, k::Seconds2));
}

void saveSettings(ProfileFile& file, const BitrateModel& b, const DiskSpaceModel& d, const SharedFlags& flags)
{
    const auto put = [&file](const SettingKey& key, std::int64_t value) {
        if (key.kind == SettingKind::Flag)
            file.writeBool(key.section, key.key, value != 0);
        else
            file.writeInteger(key.section, key.key, value);
    };
    // Spin boxes give what they read now, not their last accepted values.
    put(k::DivX4, flags.divx4);
    put(k::Minutes, b.minutesBox.value());
    put(k::Seconds, b.secondsBox.value());
    put(k::CustomSize, b.customSize());
    if (b.customSize())
        put(k::FileSize, b.customSizeBox.value());
    else
        put(k::Presets, b.sizePresetList.index);
    put(k::BitrateIndex, std::max(b.audioList.index, 0));
    put(k::CodecIndex, std::max(b.audioCodecList.index, 0));
    put(k::Custom, b.customAudioToSave());
    put(k::CustomBitrate, b.customAudioBox.value());
    file.writeString(k::LastDir.section, k::LastDir.key, b.lastDirToSave());
    put(k::Save, b.saveOnExitBox.checked);
    put(k::Round, b.roundValues());
    put(k::ShowKB, d.showKB());
    put(k::Kbps, d.videoBar);
    put(k::Minutes2, d.minutesBox.value());
    put(k::Seconds2, d.secondsBox.value());
}

}  // namespace vennaro

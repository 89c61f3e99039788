// The settings file's keys in one typed table: section, key, kind, the
// default a missing or unreadable value reads as, and the range a value
// must be in to be taken. Every page reads and writes its keys from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/facts.h"

namespace vennaro {

enum class SettingKind { Flag, Integer, Text };

struct SettingKey {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
    std::int32_t fallback;  // flags: 0 or 1; texts: unused (empty)
    std::optional<std::pair<int, int>> range = std::nullopt;
};

namespace settingkeys {
inline constexpr SettingKey DivX4{"Movie Codec", "DivX4", SettingKind::Flag, 1};
inline constexpr SettingKey Minutes{"Movie Length", "Minutes", SettingKind::Integer, kDefaultMinutes,
                                    std::pair{kMinutesMin, kMinutesMax}};
inline constexpr SettingKey Seconds{"Movie Length", "Seconds", SettingKind::Integer, kDefaultSeconds,
                                    std::pair{kSecondsMin, kSecondsMax}};
inline constexpr SettingKey CustomSize{"File Size", "Custom Size", SettingKind::Flag, 0};
inline constexpr SettingKey FileSize{"File Size", "File Size", SettingKind::Integer, kDefaultCustomSizeMB,
                                     std::pair{kCustomSizeMin, kCustomSizeMax}};
inline constexpr SettingKey Presets{"Presets Index", "Presets", SettingKind::Integer, kDefaultPresetIndex};
inline constexpr SettingKey BitrateIndex{"Audio Options", "Bitrate Index", SettingKind::Integer, 0};
inline constexpr SettingKey CodecIndex{"Audio Options", "Codec Index", SettingKind::Integer, 0};
inline constexpr SettingKey Custom{"Audio Options", "Custom", SettingKind::Flag, 0};
inline constexpr SettingKey CustomBitrate{"Audio Options", "Custom Bitrate", SettingKind::Integer,
                                          kDefaultCustomAudioKbps,
                                          std::pair{kBitrateCustomAudioMin, kBitrateCustomAudioMax}};
inline constexpr SettingKey LastDir{"Audio Options", "Last Dir", SettingKind::Text, 0};
inline constexpr SettingKey Save{"Save Settings", "Save", SettingKind::Flag, 1};  // written, never read
inline constexpr SettingKey Round{"Round Values", "Round", SettingKind::Flag, 1};
inline constexpr SettingKey ShowKB{"Page 2 Settings", "Show KB", SettingKind::Flag, 0};
inline constexpr SettingKey Kbps{"Page 2 Settings", "Kbps", SettingKind::Integer, kDefaultVideoKbps,
                                 std::pair{kVideoKbpsMin, kVideoKbpsMax}};
inline constexpr SettingKey Minutes2{"Page 2 Settings", "Minutes", SettingKind::Integer, kDefaultMinutes,
                                     std::pair{kMinutesMin, kMinutesMax}};
inline constexpr SettingKey Seconds2{"Page 2 Settings", "Seconds", SettingKind::Integer, kDefaultSeconds,
                                     std::pair{kSecondsMin, kSecondsMax}};

// The Encode page's choices. A target is a name or a size as written,
// containers, codecs and audio choices are their short names; a height of
// 0 is the film's own.
inline constexpr SettingKey EncodeTarget{"Encode", "Target", SettingKind::Text, 0};
inline constexpr SettingKey EncodeContainer{"Encode", "Container", SettingKind::Text, 0};
inline constexpr SettingKey EncodeVideoCodec{"Encode", "VideoCodec", SettingKind::Text, 0};
inline constexpr SettingKey EncodeHeight{"Encode", "Height", SettingKind::Integer, 0,
                                         std::pair{kEncodeHeightMin, kEncodeHeightMax}};
inline constexpr SettingKey EncodeAudio{"Encode", "Audio", SettingKind::Text, 0};
inline constexpr SettingKey EncodeAudioKbps{"Encode", "AudioKbps", SettingKind::Integer, kDefaultEncodeAudioKbps,
                                            std::pair{kEncodeAudioKbpsMin, kEncodeAudioKbpsMaxAac}};
inline constexpr SettingKey EncodeCrop{"Encode", "Crop", SettingKind::Text, 0};
inline constexpr SettingKey EncodeDeinterlace{"Encode", "Deinterlace", SettingKind::Text, 0};
inline constexpr SettingKey EncodeAudioTracks{"Encode", "AudioTracks", SettingKind::Text, 0};
inline constexpr SettingKey EncodeSubtitles{"Encode", "Subtitles", SettingKind::Text, 0};
inline constexpr SettingKey EncodeOutputFolder{"Encode", "OutputFolder", SettingKind::Text, 0};
inline constexpr SettingKey EncodeSourceFolder{"Encode", "SourceFolder", SettingKind::Text, 0};

// The user's own targets: a section of name=size lines, only ever read.
inline constexpr std::string_view TargetsSection = "Targets";
}  // namespace settingkeys

// Every key, in the order a save writes them (a new file lists its
// sections in this order).
inline constexpr std::array<const SettingKey*, 29> kSettingKeys = {
    &settingkeys::DivX4,           &settingkeys::Minutes,          &settingkeys::Seconds,
    &settingkeys::CustomSize,      &settingkeys::FileSize,         &settingkeys::Presets,
    &settingkeys::BitrateIndex,    &settingkeys::CodecIndex,       &settingkeys::Custom,
    &settingkeys::CustomBitrate,   &settingkeys::LastDir,          &settingkeys::Save,
    &settingkeys::Round,           &settingkeys::ShowKB,           &settingkeys::Kbps,
    &settingkeys::Minutes2,        &settingkeys::Seconds2,         &settingkeys::EncodeTarget,
    &settingkeys::EncodeContainer, &settingkeys::EncodeVideoCodec, &settingkeys::EncodeHeight,
    &settingkeys::EncodeAudio,     &settingkeys::EncodeAudioKbps,  &settingkeys::EncodeCrop,
    &settingkeys::EncodeDeinterlace, &settingkeys::EncodeAudioTracks, &settingkeys::EncodeSubtitles,
    &settingkeys::EncodeOutputFolder,
    &settingkeys::EncodeSourceFolder,
};

}  // namespace vennaro

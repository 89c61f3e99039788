#include "core/format/ascii.h"
#include "core/encode/choices.h"

#include <cmath>

#include "core/encode/progress.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/format/numfmt.h"
#include "core/settings/profile.h"
#include "core/settings/settingkeys.h"

namespace vennaro::encode {

namespace {

namespace k = settingkeys;

std::string frameRateText(Rational r)
{
    const long double fps = static_cast<long double>(r.num) / r.den;
    return decimalText(static_cast<std::uint64_t>(std::llround(fps * 1000)), 3, ".", true);
}

}  // namespace

std::string_view audioModeName(AudioMode mode)
{
    switch (mode) {
    case AudioMode::Encode:
        return "encode";
    case AudioMode::Copy:
        return "copy";
    case AudioMode::None:
        return "none";
    }
    return {};
}

EncodeChoices loadEncodeChoices(const ProfileFile& profile)
{
    const auto text = [&](const SettingKey& key) { return profile.readString(key.section, key.key, ""); };
    // A number outside its range is no choice: the default stays.
    const auto number = [&](const SettingKey& key) -> std::optional<int> {
        const int v = profile.readInteger(key.section, key.key, key.fallback);
        return key.range && v >= key.range->first && v <= key.range->second ? std::optional<int>(v) : std::nullopt;
    };
    EncodeChoices c;
    c.target = text(k::EncodeTarget);
    if (const auto container = containerNamed(text(k::EncodeContainer)))
        c.container = *container;
    if (const auto video = videoCodecNamed(text(k::EncodeVideoCodec)); video && containerHolds(c.container, *video))
        c.video = *video;
    c.height = number(k::EncodeHeight);
    const std::string audio = text(k::EncodeAudio);
    for (AudioMode m : {AudioMode::Encode, AudioMode::Copy, AudioMode::None})
        if (audio == audioModeName(m))
            c.audio = m;
    c.audioKbps = number(k::EncodeAudioKbps).value_or(0);
    c.outputFolder = text(k::EncodeOutputFolder);
    c.sourceFolder = text(k::EncodeSourceFolder);
    return c;
}

void saveEncodeChoices(ProfileFile& profile, const EncodeChoices& c)
{
    const auto text = [&](const SettingKey& key, std::string_view value) {
        profile.writeString(key.section, key.key, value);
    };
    const auto number = [&](const SettingKey& key, std::int64_t value) {
        profile.writeInteger(key.section, key.key, value);
    };
    text(k::EncodeTarget, c.target);
    text(k::EncodeContainer, containerName(c.container));
    text(k::EncodeVideoCodec, videoCodecName(c.video.value_or(defaultVideoCodec(c.container))));
    number(k::EncodeHeight, c.height.value_or(0));
    text(k::EncodeAudio, audioModeName(c.audio));
    number(k::EncodeAudioKbps, c.audioKbps > 0 ? c.audioKbps : k::EncodeAudioKbps.fallback);
    text(k::EncodeOutputFolder, c.outputFolder);
    text(k::EncodeSourceFolder, c.sourceFolder);
}

std::vector<std::string> sourceFacts(const ProbeInfo& info, std::uint64_t fileBytes)
{
    std::vector<std::string> lines;
    std::string length = clockText(std::floor(info.seconds()));
    const auto hundredths = static_cast<int>(info.durationMicros / 10000 % 100);
    if (hundredths != 0)
        length += "." + std::string(hundredths < 10 ? "0" : "") + std::to_string(hundredths);
    lines.push_back("Length: " + length);
    lines.push_back("Picture: " + std::to_string(info.video.width) + " x " + std::to_string(info.video.height) + ", " +
                    frameRateText(info.video.frameRate) + " fps");
    if (info.audio.empty()) {
        lines.push_back("Audio: none");
    } else {
        const AudioInfo& a = info.audio.front();
        std::string text = "Audio: " + (a.codec.empty() ? std::string("unknown") : a.codec);
        if (a.channels > 0)
            text += ", " + std::to_string(a.channels) + (a.channels == 1 ? " channel" : " channels");
        if (!a.language.empty() && a.language != "und")
            text += ", " + a.language;
        if (info.audio.size() > 1)
            text += " (" + std::to_string(info.audio.size() - 1) + " more)";
        lines.push_back(text);
    }
    lines.push_back("Size: " + binarySizeText(fileBytes));
    return lines;
}

std::string suggestedOutputName(std::string_view sourceName, std::string_view targetText, Container container)
{
    const std::string_view stem = stemOf(fileNamePart(sourceName));
    std::string name(stem.empty() ? std::string_view("film") : stem);
    std::string target(targetText);
    for (char& c : target)
        if (c == '/')
            c = '-';
    if (!target.empty())
        name += " (fits " + target + ")";
    return name + "." + std::string(containerName(container));
}

}  // namespace vennaro::encode

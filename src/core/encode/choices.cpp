#include "core/encode/choices.h"

#include <cmath>

#include "core/encode/progress.h"
#include "core/encode/targets.h"
#include "core/facts.h"
#include "core/format/numfmt.h"
#include "core/settings/profile.h"

namespace vennaro::encode {

namespace {

constexpr std::string_view kTargetKey = "Target";
constexpr std::string_view kContainerKey = "Container";
constexpr std::string_view kVideoCodecKey = "VideoCodec";
constexpr std::string_view kHeightKey = "Height";
constexpr std::string_view kAudioKey = "Audio";
constexpr std::string_view kAudioKbpsKey = "AudioKbps";
constexpr std::string_view kOutputFolderKey = "OutputFolder";
constexpr std::string_view kSourceFolderKey = "SourceFolder";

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
    EncodeChoices c;
    c.target = profile.readString(kEncodeSection, kTargetKey, "");
    if (const auto container = containerNamed(profile.readString(kEncodeSection, kContainerKey, "")))
        c.container = *container;
    if (const auto video = videoCodecNamed(profile.readString(kEncodeSection, kVideoCodecKey, ""));
        video && containerHolds(c.container, *video))
        c.video = *video;
    const int height = profile.readInteger(kEncodeSection, kHeightKey, 0);
    if (height >= kEncodeHeightMin && height <= kEncodeHeightMax)
        c.height = height;
    const std::string audio = profile.readString(kEncodeSection, kAudioKey, "");
    for (AudioMode m : {AudioMode::Encode, AudioMode::Copy, AudioMode::None})
        if (audio == audioModeName(m))
            c.audio = m;
    const int kbps = profile.readInteger(kEncodeSection, kAudioKbpsKey, 0);
    if (kbps >= kEncodeAudioKbpsMin && kbps <= kEncodeAudioKbpsMaxAac)
        c.audioKbps = kbps;
    c.outputFolder = profile.readString(kEncodeSection, kOutputFolderKey, "");
    c.sourceFolder = profile.readString(kEncodeSection, kSourceFolderKey, "");
    return c;
}

void saveEncodeChoices(ProfileFile& profile, const EncodeChoices& c)
{
    profile.writeString(kEncodeSection, kTargetKey, c.target);
    profile.writeString(kEncodeSection, kContainerKey, containerName(c.container));
    profile.writeString(kEncodeSection, kVideoCodecKey,
                        videoCodecName(c.video.value_or(defaultVideoCodec(c.container))));
    profile.writeInteger(kEncodeSection, kHeightKey, c.height.value_or(0));
    profile.writeString(kEncodeSection, kAudioKey, audioModeName(c.audio));
    profile.writeInteger(kEncodeSection, kAudioKbpsKey, c.audioKbps > 0 ? c.audioKbps : kDefaultEncodeAudioKbps);
    profile.writeString(kEncodeSection, kOutputFolderKey, c.outputFolder);
    profile.writeString(kEncodeSection, kSourceFolderKey, c.sourceFolder);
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
    std::string_view stem = sourceName;
    if (const auto slash = stem.rfind('/'); slash != std::string_view::npos)
        stem.remove_prefix(slash + 1);
    if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0)
        stem = stem.substr(0, dot);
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

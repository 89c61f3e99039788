// Loading and saving the inputs of both pages.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

#include "gui/app/mainform.h"
#include "core/audio/audio.h"
#include "gui/pages/bitratepage.h"
#include "core/diskspace/diskspacecalc.h"
#include "gui/pages/diskspacepage.h"
#include "core/settings/profile.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/wholenumberspinbox.h"

using vennaro::ProfileFile;

namespace {

constexpr const char* kCodec = "Movie Codec";
constexpr const char* kLength = "Movie Length";
constexpr const char* kSize = "File Size";
constexpr const char* kPresets = "Presets Index";
constexpr const char* kAudio = "Audio Options";
constexpr const char* kSave = "Save Settings";
constexpr const char* kRound = "Round Values";
constexpr const char* kPage2 = "Page 2 Settings";

}  // namespace

void TForm1::LoadSettings(const std::filesystem::path& path)
{
    // A file that cannot be read starts the run with defaults; the save
    // will refuse to write over it.
    const ProfileFile ini = ProfileFile::load(path);
    BitratePage& b = *bitratePage;
    DiskSpacePage& d = *diskSpacePage;

    // Every value goes in through the same operations as the user's own
    // input, so the pages end up consistent whatever the file holds.
    flags.DivX4Codec = ini.readBool(kCodec, "DivX4", true);
    (flags.DivX4Codec ? b.RadioButton4 : b.RadioButton3)->setChecked(true);

    b.MinutesEdit->setValue(ini.readInteger(kLength, "Minutes", 90));
    b.SecondsEdit->setValue(ini.readInteger(kLength, "Seconds", 0));

    b.CustomSize = ini.readBool(kSize, "Custom Size", false);
    if (b.CustomSize) {
        b.CustomMBEdit->setValue(ini.readInteger(kSize, "File Size", 650));
        b.RadioButton2Click();
    } else {
        b.RadioButton1Click();
    }

    b.PresetsComboBox->setCurrentIndex(ini.readInteger(kPresets, "Presets", 0));

    // Known before the codec is applied, so a file dialog opened at start
    // already starts in the remembered folder.
    restoredLastDir_ = ini.readString(kAudio, "Last Dir", "");
    b.LastDir = QFile::decodeName(QByteArray::fromStdString(restoredLastDir_));

    b.AudioCodecComboBox->setCurrentIndex(ini.readInteger(kAudio, "Codec Index", 0));
    b.AudioCodecComboBoxChange();
    b.AudioComboBox->setCurrentIndex(ini.readInteger(kAudio, "Bitrate Index", 0));
    b.AudioComboBoxChange();

    flags.CustomAudio = ini.readBool(kAudio, "Custom", false);
    (flags.CustomAudio ? b.RadioButton6 : b.RadioButton5)->setChecked(true);
    b.AudioBitrateEdit->setValue(ini.readInteger(kAudio, "Custom Bitrate", 128));

    if (ini.readBool(kRound, "Round", true))
        b.RoundValuesCheckBox->setChecked(true);
    else
        b.RoundValues = false;

    d.ShowKB = ini.readBool(kPage2, "Show KB", false);
    // A bar position past the spin box's range would leave the two apart;
    // both stop at 6000 instead.
    d.setScrollPosition(std::min(ini.readInteger(kPage2, "Kbps", vennaro::kDefaultVideoKbps), vennaro::kVideoKbpsMax));
    d.vbScrollBarChange();
    d.MinutesEdit2->setValue(ini.readInteger(kPage2, "Minutes", 90));
    d.SecondsEdit2->setValue(ini.readInteger(kPage2, "Seconds", 0));
}

bool TForm1::SaveSettings(const std::filesystem::path& path, const std::filesystem::path& startingPoint)
{
    const QString shownPath = QFile::decodeName(QByteArray::fromStdString(path.string()));
    vennaro::FileRead read;
    ProfileFile ini = ProfileFile::load(path, &read);
    if (read.status == vennaro::ReadStatus::Unreadable) {
        // Whatever that file holds is not ours to replace.
        prompts_.error(
            this, tr("Unable to write to %1").arg(shownPath),
            tr("The file cannot be read (%1), so it is left as it is.").arg(QString::fromLocal8Bit(read.reason)));
        return false;
    }
    if (read.status == vennaro::ReadStatus::Missing && !startingPoint.empty() && startingPoint != path)
        ini = ProfileFile::load(startingPoint);
    const BitratePage& b = *bitratePage;
    const DiskSpacePage& d = *diskSpacePage;

    ini.writeBool(kCodec, "DivX4", flags.DivX4Codec);
    ini.writeInteger(kLength, "Minutes", b.MinutesEdit->value());
    ini.writeInteger(kLength, "Seconds", b.SecondsEdit->value());
    ini.writeBool(kSize, "Custom Size", b.CustomSize);
    if (b.CustomSize)
        ini.writeInteger(kSize, "File Size", b.CustomMBEdit->value());
    else
        ini.writeInteger(kPresets, "Presets", b.PresetsComboBox->currentIndex());

    ini.writeInteger(kAudio, "Bitrate Index", std::max(b.AudioComboBox->currentIndex(), 0));
    const int codec = b.AudioCodecComboBox->currentIndex();
    // The custom bitrate never comes back with an AC-3 file.
    if (codec == vennaro::BitrateAc3File)
        flags.CustomAudio = false;
    ini.writeInteger(kAudio, "Codec Index", std::max(codec, 0));
    ini.writeBool(kAudio, "Custom", flags.CustomAudio);
    ini.writeInteger(kAudio, "Custom Bitrate", b.AudioBitrateEdit->value());
    // The folder of this run's file; without one, the folder restored at
    // start, as the file had it.
    std::string lastDir = restoredLastDir_;
    if (!b.OpenDialog1.fileName.isEmpty()) {
        lastDir = QFile::encodeName(QFileInfo(b.OpenDialog1.fileName).absolutePath()).toStdString();
        if (lastDir.empty() || lastDir.back() != '/')
            lastDir += '/';
    }
    ini.writeString(kAudio, "Last Dir", lastDir);

    ini.writeBool(kSave, "Save", b.SaveSettingsCheck->isChecked());
    ini.writeBool(kRound, "Round", b.RoundValues);
    ini.writeBool(kPage2, "Show KB", d.ShowKB);
    ini.writeInteger(kPage2, "Kbps", d.vbScrollBar->value());
    ini.writeInteger(kPage2, "Minutes", d.MinutesEdit2->value());
    ini.writeInteger(kPage2, "Seconds", d.SecondsEdit2->value());

    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string reason;
    if (!ini.save(path, &reason)) {
        prompts_.error(this, tr("Unable to write to %1").arg(shownPath), QString::fromLocal8Bit(reason));
        return false;
    }
    return true;
}

// Loading and saving the inputs of both pages: the file's bytes in and out;
// what they mean is the settings table's (in the core).
#include <QFile>

#include "core/settings/profile.h"
#include "core/settings/settingstable.h"
#include "gui/app/mainform.h"
#include "gui/pages/bitratepage.h"
#include "gui/pages/diskspacepage.h"
#include "gui/pages/encodepage.h"
#include "gui/widgets/prompts.h"

void TForm1::LoadSettings(const std::filesystem::path& path)
{
    // A file that cannot be read starts the run with defaults; the save
    // will refuse to write over it.
    const vennaro::ProfileFile profile = vennaro::ProfileFile::load(path);
    vennaro::loadSettings(profile, calculators_.bitrate, calculators_.disk);
    encodePage->load(profile);
    bitratePage->showModel();
    diskSpacePage->showModel();
}

bool TForm1::SaveSettings(const std::filesystem::path& path, const std::filesystem::path& startingPoint)
{
    const QString shownPath = QFile::decodeName(QByteArray::fromStdString(path.string()));
    vennaro::FileRead read;
    vennaro::ProfileFile ini = vennaro::ProfileFile::load(path, &read);
    if (read.status == vennaro::ReadStatus::Unreadable) {
        // Whatever that file holds is not ours to replace.
        prompts_.error(
            this, tr("Unable to write to %1").arg(shownPath),
            tr("The file cannot be read (%1), so it is left as it is.").arg(QString::fromLocal8Bit(read.reason)));
        return false;
    }
    if (read.status == vennaro::ReadStatus::Missing && !startingPoint.empty() && startingPoint != path)
        ini = vennaro::ProfileFile::load(startingPoint);

    vennaro::saveSettings(ini, calculators_.bitrate, calculators_.disk, calculators_.flags);
    encodePage->save(ini);

    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string reason;
    if (!ini.save(path, &reason)) {
        prompts_.error(this, tr("Unable to write to %1").arg(shownPath), QString::fromLocal8Bit(reason));
        return false;
    }
    return true;
}

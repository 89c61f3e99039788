/*
 * Puts the models' warnings and file questions to the user through Prompts, converting between the
 * core's std::string and Qt's QString on the way.
 */
#include "gui/app/windowasker.h"

#include <QFile>
#include <QFileInfo>

#include "gui/pages/pageparts.h"
#include "gui/widgets/prompts.h"

using pageparts::qs;

void WindowAsker::warning(std::string_view text)
{
    prompts_.warning(window_, qs(text));
}

std::optional<vennaro::ChosenFile> WindowAsker::openFile(const vennaro::FileRequest& request)
{
    const QString path = prompts_.openFile(window_, {qs(request.title), qs(request.filter), request.filterIndex,
                                                     QFile::decodeName(QByteArray::fromStdString(request.initialDir))});
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo file(path);
    vennaro::ChosenFile chosen;
    // path and folder are in the file system's encoding; the display strings below are UTF-8.
    chosen.path = QFile::encodeName(path).toStdString();
    chosen.folder = QFile::encodeName(file.absolutePath()).toStdString();
    // absolutePath() ends in a slash only for a root, so /home/a becomes /home/a/ while / stays as
    // it is.
    if (chosen.folder.empty() || chosen.folder.back() != '/')
        chosen.folder += '/';
    chosen.displayPath = path.toStdString();
    chosen.displayName = file.fileName().toStdString();
    // Only the size counts; the file is never opened.
    if (file.exists() && file.isFile())
        chosen.size = static_cast<std::uint64_t>(file.size());
    return chosen;
}

#include "gui/widgets/prompts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QUrl>

#include <algorithm>

namespace {

// The box takes the focus; afterwards it goes back to where the user was,
// also where no window manager hands it back.
class FocusReturn {
public:
    FocusReturn() : widget_(QApplication::focusWidget()) {}
    ~FocusReturn()
    {
        if (!widget_ || !widget_->isVisible())
            return;
        widget_->window()->activateWindow();
        widget_->setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    QPointer<QWidget> widget_;
};

// A file dialog belongs to the window, not to the control that asked, and
// opens over the window's middle, kept on its screen: left to the window
// manager it may land where new windows go (the screen's top-left corner).
QWidget* windowOf(QWidget* w)
{
    return w ? w->window() : nullptr;
}

void centreOverWindow(QDialog& dialog)
{
    const QWidget* window = dialog.parentWidget();
    if (!window || !window->isVisible())
        return;  // nothing to centre over: Qt centres it on the screen
    dialog.ensurePolished();
    if (!dialog.testAttribute(Qt::WA_Resized))
        dialog.adjustSize();
    // Inside over inside: the window manager gives both the same frame,
    // which Qt may not know yet.
    QRect placed(QPoint(), dialog.size());
    placed.moveCenter(window->geometry().center());
    if (const QScreen* screen = window->screen()) {
        const QRect outer = window->frameGeometry(), inner = window->geometry();
        const QRect area =
            screen->availableGeometry().adjusted(inner.left() - outer.left(), inner.top() - outer.top(),
                                                 inner.right() - outer.right(), inner.bottom() - outer.bottom());
        placed.moveRight(std::min(placed.right(), area.right()));
        placed.moveBottom(std::min(placed.bottom(), area.bottom()));
        placed.moveLeft(std::max(placed.left(), area.left()));
        placed.moveTop(std::max(placed.top(), area.top()));
    }
    dialog.setGeometry(placed);
}

// "Text|*.ext" pairs as the dialog's filters, `index` (from 1) chosen.
void useFilters(QFileDialog& dialog, const QString& pairs, int index)
{
    const QStringList filters = nameFilters(pairs);
    dialog.setNameFilters(filters);
    if (index >= 1 && index <= filters.size())
        dialog.selectNameFilter(filters.at(index - 1));
}

}  // namespace

void DialogPrompts::warning(QWidget* parent, const QString& text)
{
    const FocusReturn focus;
    QMessageBox::warning(parent, QMessageBox::tr("Warning"), text, QMessageBox::Ok);
}

void DialogPrompts::error(QWidget* parent, const QString& text, const QString& detail)
{
    const FocusReturn focus;
    QMessageBox box(QMessageBox::Critical, QMessageBox::tr("Error"), text, QMessageBox::Ok, parent);
    box.setInformativeText(detail);
    box.exec();
}

namespace {

// The files chosen in an open dialog; none when it was cancelled.
QStringList chosenFiles(QWidget* parent, const OpenFileRequest& request, QFileDialog::FileMode mode)
{
    QFileDialog dialog(windowOf(parent), request.title, request.initialDir);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Choosing a file must not change anything on disk.
    dialog.setOption(QFileDialog::ReadOnly);
    useFilters(dialog, request.filter, request.filterIndex);
    centreOverWindow(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

}  // namespace

QString DialogPrompts::openFile(QWidget* parent, const OpenFileRequest& request)
{
    const QStringList files = chosenFiles(parent, request, QFileDialog::ExistingFile);
    return files.isEmpty() ? QString() : files.constFirst();
}

QStringList DialogPrompts::openFiles(QWidget* parent, const OpenFileRequest& request)
{
    return chosenFiles(parent, request, QFileDialog::ExistingFiles);
}

QString DialogPrompts::chooseFolder(QWidget* parent, const QString& title, const QString& initialDir)
{
    QFileDialog dialog(windowOf(parent), title, initialDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    centreOverWindow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool showItemsOverDBus(const QStringList& files)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || files.isEmpty())
        return false;
    QStringList uris;
    for (const QString& f : files)
        uris << QUrl::fromLocalFile(f).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // A file manager that answers is there; a short wait, as the window waits on it.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool DialogPrompts::showInFolder(QWidget*, const QStringList& files)
{
    if (files.isEmpty())
        return false;
    if (showItemsOverDBus(files))
        return true;
    // No file manager on the bus that chooses files: the folder, as the desktop opens one.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(files.front()).absolutePath()));
}

QString DialogPrompts::saveFile(QWidget* parent, const SaveFileRequest& request)
{
    QFileDialog dialog(windowOf(parent), request.title);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    useFilters(dialog, request.filter, request.filterIndex);
    dialog.selectFile(request.initialPath);
    centreOverWindow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

namespace {

// Yes or No, `byDefault` taking Return; Escape is No.
bool ask(QWidget* parent, const QString& text, QMessageBox::StandardButton byDefault)
{
    const FocusReturn focus;
    return QMessageBox::question(parent, QMessageBox::tr("Question"), text, QMessageBox::Yes | QMessageBox::No,
                                 byDefault) == QMessageBox::Yes;
}

}  // namespace

bool DialogPrompts::question(QWidget* parent, const QString& text)
{
    return ask(parent, text, QMessageBox::No);
}

bool DialogPrompts::confirm(QWidget* parent, const QString& text)
{
    return ask(parent, text, QMessageBox::Yes);
}

Prompts::Answer DialogPrompts::yesNoOrNeither(QWidget* parent, const QString& text)
{
    const FocusReturn focus;
    // Cancel takes Escape and the window's close button, which would otherwise answer No.
    switch (QMessageBox::question(parent, QMessageBox::tr("Question"), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Neither;
    }
}

QStringList nameFilters(const QString& pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts.at(i).trimmed();
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            // "*.*" means every file; here it would only match names with a dot.
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        text.replace(QLatin1String("(*.*)"), QLatin1String("(*)"));
        const QString joined = patterns.join(QLatin1Char(' '));
        if (!text.endsWith(QLatin1Char('(') + joined + QLatin1Char(')')))
            text += QLatin1String(" (") + joined + QLatin1Char(')');
        filters << text;
    }
    return filters;
}

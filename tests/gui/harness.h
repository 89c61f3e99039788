// One fixture for the window tests: the program's folder is a temporary
// one, warnings and errors are recorded instead of shown, and the open-file
// dialog is answered from a queue of fixture files.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "gui/app/mainform.h"
#include "gui/pages/bitratepage.h"
#include "gui/pages/diskspacepage.h"
#include "gui/widgets/controls.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/sidebar.h"
#include "gui/widgets/wholenumberspinbox.h"

class RecordingPrompts : public Prompts {
public:
    // realBoxes: warnings are shown in the program's own modal box, which
    // takes the focus as it does for a user; a BoxAnswerer closes them.
    void warning(QWidget* parent, const QString& text) override
    {
        warnings << text;
        if (realBoxes)
            DialogPrompts().warning(parent, text);
    }
    void error(QWidget*, const QString& text, const QString& detail) override
    {
        errors << text;
        errorDetails << detail;
    }
    QString openFile(QWidget* parent, const OpenFileRequest& request) override
    {
        if (realDialogs)
            return DialogPrompts().openFile(parent, request);
        requests << request;
        // An empty answer, or none left, is a cancelled dialog.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }

    QString saveFile(QWidget* parent, const SaveFileRequest& request) override
    {
        if (realDialogs)
            return DialogPrompts().saveFile(parent, request);
        saveRequests << request;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    bool question(QWidget* parent, const QString& text) override
    {
        questions << text;
        if (realBoxes)
            return DialogPrompts().question(parent, text);
        return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
    }

    // Counted with the questions; `confirmations` says which asked with Yes first.
    bool confirm(QWidget* parent, const QString& text) override
    {
        questions << text;
        confirmations << text;
        if (realBoxes)
            return DialogPrompts().confirm(parent, text);
        return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
    }

    // Counted with the questions; answered from `threeWayAnswers` (none left: neither).
    Answer yesNoOrNeither(QWidget* parent, const QString& text) override
    {
        questions << text;
        if (realBoxes)
            return DialogPrompts().yesNoOrNeither(parent, text);
        return threeWayAnswers.isEmpty() ? Answer::Neither : threeWayAnswers.takeFirst();
    }

    QStringList openFiles(QWidget* parent, const OpenFileRequest& request) override
    {
        if (realDialogs)
            return DialogPrompts().openFiles(parent, request);
        if (filesAnswers.isEmpty())
            return Prompts::openFiles(parent, request);
        requests << request;
        return filesAnswers.takeFirst();
    }
    QString chooseFolder(QWidget* parent, const QString& title, const QString& initialDir) override
    {
        if (realDialogs)
            return DialogPrompts().chooseFolder(parent, title, initialDir);
        folderRequests << title;
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }

    bool showInFolder(QWidget*, const QStringList& files) override
    {
        shownInFolder << files;
        return true;
    }

    QList<QStringList> shownInFolder;
    bool realBoxes = false;
    // The program's own file dialogs; a DialogCloser closes them.
    bool realDialogs = false;
    QList<QStringList> filesAnswers;  // several files chosen at once
    QStringList folderAnswers;
    QStringList folderRequests;
    QStringList warnings;
    QStringList errors;
    QStringList errorDetails;
    QStringList answers;
    QList<OpenFileRequest> requests;
    QStringList saveAnswers;
    QList<SaveFileRequest> saveRequests;
    QStringList questions;
    QStringList confirmations;
    QList<bool> questionAnswers;
    QList<Answer> threeWayAnswers;
};

class Harness {
public:
    Harness()
    {
        QLocale::setDefault(QLocale::c());
        // Nothing may reach the real configuration folder, nor a settings
        // folder named in the environment: the settings live in `dir`.
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        qunsetenv("VENNARO_SETTINGS_DIR");
    }

    QString iniPath() const { return dir.filePath("vennaro.ini"); }

    void writeIni(const QByteArray& text)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QByteArray readIni() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Builds and shows the window as the program's start does.
    TForm1& start()
    {
        form = std::make_unique<TForm1>(prompts, QFile::encodeName(dir.path()).toStdString());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("window not exposed");
        return *form;
    }

    // Makes the window the active one, so keys and the focus behave as
    // they do for a user.
    void activate()
    {
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("window not active");
    }

    // Closes the window as the user would; true when it closed.
    bool close() { return form->close(); }

    // A new run of the program in the same folder.
    TForm1& restart()
    {
        form.reset();
        prompts = RecordingPrompts();
        return start();
    }

    // A file of the given size that takes no room on disk.
    QString sparseFile(const QString& name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            qFatal("cannot create %s", qPrintable(path));
        return path;
    }

    BitratePage& bitrate() const { return *form->bitratePage; }
    DiskSpacePage& disk() const { return *form->diskSpacePage; }

    template <class T> T* find(const char* name) const
    {
        T* w = form->objectName() == QLatin1String(name) ? qobject_cast<T*>(form.get())
                                                         : form->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

    // What a click on a side-bar caption or item does.
    void clickSideBar(const char* name) { find<QAbstractButton>(name)->click(); }
    int page() const { return form->Notebook1->currentIndex(); }

    QTemporaryDir dir;
    RecordingPrompts prompts;
    std::unique_ptr<TForm1> form;
};

// Answers every real modal message box with Return (or `key`), as a user
// confirms a warning, noting what `seen` reads while the box is still open.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(std::function<QString()> seen = {}, Qt::Key key = Qt::Key_Return)
        : seen_(std::move(seen)), key_(key)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start();
    }

    QStringList texts;        // what each box said
    QStringList whileOpen;    // `seen` while each box was open
    QList<QWidget*> focused;  // where the focus was while each box was open

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        focused << QApplication::focusWidget();
        if (seen_)
            whileOpen << seen_();
        QTest::keyClick(box, key_);
    }

    std::function<QString()> seen_;
    Qt::Key key_;
    QTimer timer_;
};

// Closes every real file dialog as a user cancels it, noting what it
// belonged to and where it opened.
class DialogCloser : public QObject {
public:
    DialogCloser()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { close(); });
        timer_.start();
    }

    struct Seen {
        QString title;
        QWidget* parent;
        QRect frame;
    };
    QList<Seen> seen;

private:
    void close()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        seen << Seen{dialog->windowTitle(), dialog->parentWidget(), dialog->frameGeometry()};
        dialog->reject();
    }

    QTimer timer_;
};

// A list choice made by the user (from code an index change is silent).
inline void choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Replaces a spin box's text in one edit, like a paste over a selection.
inline void typeOver(WholeNumberSpinBox* box, const QString& text)
{
    box->setText(text);
}

// What vennaro-calc prints for the same inputs, line by line.
inline QStringList calcLines(const QStringList& args)
{
    std::vector<std::string> a;
    for (const QString& s : args)
        a.push_back(s.toStdString());
    std::ostringstream out, err;
    vennaro::cli::run(a, out, err, ".");
    return QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
}

inline QString text(const QLabel* l)
{
    return l->text();
}

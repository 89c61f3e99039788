// The modal questions the program asks: warnings, errors, yes-or-no
// questions and the file dialogs. Tests answer them through a replacement.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

struct OpenFileRequest {
    QString title;
    QString filter;       // "Text|*.ext|Text|*.*" pairs
    int filterIndex = 1;  // 1 = the first pair
    QString initialDir;
};

struct SaveFileRequest {
    QString title;
    QString filter;  // as for OpenFileRequest
    int filterIndex = 1;
    QString initialPath;  // a folder and a suggested name
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // `detail`, when given, says why, below the text.
    virtual void error(QWidget* parent, const QString& text, const QString& detail = {}) = 0;
    // The chosen file's full path, or an empty text when the user cancelled.
    virtual QString openFile(QWidget* parent, const OpenFileRequest& request) = 0;
    // The file to write, which the user already agreed to replace when it
    // exists; an empty text when the user cancelled.
    virtual QString saveFile(QWidget* parent, const SaveFileRequest& request) = 0;
    // True for yes. Return answers no: the question guards against a loss.
    virtual bool question(QWidget* parent, const QString& text) = 0;
    // The same where yes goes on with what the user just asked for, so
    // Return answers yes; Escape still answers no.
    virtual bool confirm(QWidget* parent, const QString& text) { return question(parent, text); }
    // Yes, No, or neither: a No that loses something needs a way out that
    // does not (Cancel, Escape, the box closed). Return answers yes.
    enum class Answer { Yes, No, Neither };
    virtual Answer yesNoOrNeither(QWidget* parent, const QString& text) = 0;
    // Several files at once; none when the user cancelled.
    virtual QStringList openFiles(QWidget* parent, const OpenFileRequest& request)
    {
        const QString one = openFile(parent, request);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    // A folder to write into; an empty text when the user cancelled.
    virtual QString chooseFolder(QWidget*, const QString& /*title*/, const QString& /*initialDir*/) { return {}; }
    // The desktop's file manager at these files' folder, with them
    // chosen where it can; false when nothing could be opened.
    virtual bool showInFolder(QWidget*, const QStringList& /*files*/) { return false; }
};

class DialogPrompts : public Prompts {
public:
    void warning(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text, const QString& detail = {}) override;
    QString openFile(QWidget* parent, const OpenFileRequest& request) override;
    QString saveFile(QWidget* parent, const SaveFileRequest& request) override;
    bool question(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text) override;
    Answer yesNoOrNeither(QWidget* parent, const QString& text) override;
    QStringList openFiles(QWidget* parent, const OpenFileRequest& request) override;
    QString chooseFolder(QWidget* parent, const QString& title, const QString& initialDir) override;
    bool showInFolder(QWidget* parent, const QStringList& files) override;
};

// The freedesktop file manager's ShowItems over the session bus: the
// folder opened with the files chosen. False when no file manager answers.
bool showItemsOverDBus(const QStringList& files);

// "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*" as Qt name filters:
// "MP3 files (*.mp3)", "All files (*)".
QStringList nameFilters(const QString& pairs);

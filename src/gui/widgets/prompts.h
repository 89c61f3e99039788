// The modal questions the program asks: warnings, errors and the open-file
// dialog. Tests answer them through a replacement.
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

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // `detail`, when given, says why, below the text.
    virtual void error(QWidget* parent, const QString& text, const QString& detail = {}) = 0;
    // The chosen file's full path, or an empty text when the user cancelled.
    virtual QString openFile(QWidget* parent, const OpenFileRequest& request) = 0;
};

class DialogPrompts : public Prompts {
public:
    void warning(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text, const QString& detail = {}) override;
    QString openFile(QWidget* parent, const OpenFileRequest& request) override;
};

// "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*" as Qt name filters:
// "MP3 files (*.mp3)", "All files (*)".
QStringList nameFilters(const QString& pairs);

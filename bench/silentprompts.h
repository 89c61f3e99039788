// Prompts that answer nothing: a benchmark never waits for a question.
#pragma once

#include "gui/widgets/prompts.h"

class SilentPrompts : public Prompts {
public:
    void warning(QWidget*, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    QString openFile(QWidget*, const OpenFileRequest&) override { return {}; }
    QString saveFile(QWidget*, const SaveFileRequest&) override { return {}; }
    bool question(QWidget*, const QString&) override { return false; }
};

// The models' questions as the window asks them: a warning box, the
// open-file dialog (both through Prompts, which tests replace).
#pragma once

#include "core/model/controls.h"

class Prompts;
class QWidget;

class WindowAsker : public vennaro::Asker {
public:
    WindowAsker(Prompts& prompts, QWidget* window) : prompts_(prompts), window_(window) {}

    void warning(std::string_view text) override;
    std::optional<vennaro::ChosenFile> openFile(const vennaro::FileRequest& request) override;

private:
    Prompts& prompts_;
    QWidget* window_;
};

// A fixed run of the window for instruction counts (bench/instructions):
// start, KEYSTROKES keystrokes in the minutes box, then as many again, each
// painted. Counts under callgrind do not depend on how busy the machine is.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "gui/app/look.h"
#include "gui/app/mainform.h"
#include "gui/pages/bitratepage.h"
#include "gui/widgets/wholenumberspinbox.h"
#include "silentprompts.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyLook(app);
    const int keystrokes = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool painted = argc > 2 && std::atoi(argv[2]) != 0;
    QTemporaryDir dir;
    SilentPrompts prompts;
    TForm1 form(prompts, QFile::encodeName(dir.path()).toStdString());
    form.show();
    QCoreApplication::processEvents();
    WholeNumberSpinBox* minutes = form.bitratePage->MinutesEdit;
    for (int i = 0; i < keystrokes; ++i) {
        minutes->setText(i % 2 ? QStringLiteral("90") : QStringLiteral("91"));
        if (painted)
            QCoreApplication::processEvents();
    }
    form.bitratePage->SaveSettingsCheck->setChecked(false);
    return 0;
}

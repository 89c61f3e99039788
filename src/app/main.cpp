#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/look.h"
#include "app/mainform.h"
#include "app/shutdownsignals.h"
#include "settings/location.h"
#include "widgets/prompts.h"

namespace {

// Qt gives up with an abort when it cannot reach the display; say what
// happened and where to go instead.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg) {
        std::fputs("vennaro: the window cannot be shown here.\n"
                   "The same figures are available without a window: vennaro-calc --help\n",
                   stderr);
        std::_Exit(1);
    }
}

bool haveDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!haveDisplay()) {
        std::fputs("vennaro: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                   "The same figures are available without a window: vennaro-calc --help\n",
                   stderr);
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QStringLiteral("vennaro"));
    QApplication::setApplicationVersion(QLatin1String(AppVersion));
    QApplication::setApplicationDisplayName(QStringLiteral("Vennaro v") + QLatin1String(AppVersion));
    QApplication::setDesktopFileName(QStringLiteral(VENNARO_APP_ID));
    applyLook(app);

    DialogPrompts prompts;
    TForm1 form(prompts, vennaro::programDirectory(argv[0]));
    // Ended by the desktop: closed as the close button closes it, settings
    // saved. If that close is refused (the settings could not be written),
    // a second request ends the program anyway.
    ShutdownSignals shutdown;
    shutdown.closeOnRequest(&form);
    form.show();
    return app.exec();
}

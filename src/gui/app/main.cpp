#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/settings/location.h"
#include "gui/app/look.h"
#include "gui/app/mainform.h"
#include "gui/app/shutdownsignals.h"
#include "gui/widgets/prompts.h"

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

// --help and --version answer without a window (and without a display).
// Nothing else on the command line configures the program.
std::optional<int> answerCommandLine(int argc, char** argv)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        asked = asked || a == "--help" || a == "-h" || a == "--help-all" || a == "--version" || a == "-v";
    }
    if (!asked)
        return std::nullopt;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vennaro"));
    QCoreApplication::setApplicationVersion(QLatin1String(AppVersion));
    const vennaro::SettingsLocation where = vennaro::settingsLocation(vennaro::programDirectory(argv[0]));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vennaro %1: the constant video bitrate that fills a target size, and the space a film\n"
                       "takes at a given bitrate, in one small window. Its Encode page makes the file itself\n"
                       "with ffmpeg: measured and corrected until it fits the target.\n\n"
                       "Your inputs are saved on exit in:\n  %2\n\n"
                       "The same figures and encodes without a window, for scripts: vennaro-calc --help")
            .arg(QLatin1String(AppVersion), QFile::decodeName(QByteArray::fromStdString(where.write.string()))));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);  // prints and exits for --help and --version
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = answerCommandLine(argc, argv))
        return *answered;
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
    // A running encode stops first, without asking: the desktop is ending us.
    QObject::connect(&shutdown, &ShutdownSignals::requested, &form, &TForm1::stopWork);
    shutdown.closeOnRequest(&form);
    form.show();
    return app.exec();
}

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/location.h"
#include "gui/app/look.h"
#include "gui/app/mainform.h"
#include "gui/app/shutdownsignals.h"
#include "gui/widgets/prompts.h"

namespace {

// A path as one shell word.
std::string shellWord(const std::string& text)
{
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789/._-+") == std::string::npos;
    if (plain)
        return text;
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// vennaro-calc as the user's shell starts it, from any folder: by name where
// PATH finds the one beside this program, else by its whole path (after a
// build: .../build/src/vennaro-calc).
std::string calcCommand(const std::filesystem::path& programDir)
{
    std::error_code ec;
    const std::filesystem::path beside = programDir / "vennaro-calc";
    if (!std::filesystem::is_regular_file(beside, ec))
        return "vennaro-calc";
    const char* path = std::getenv("PATH");
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/')
            continue;
        const std::filesystem::path found = std::filesystem::path(dir) / "vennaro-calc";
        if (std::filesystem::exists(found, ec))
            return std::filesystem::equivalent(found, beside, ec) ? "vennaro-calc" : shellWord(beside.string());
    }
    return shellWord(beside.string());
}

// Where to go without a window; set once at start.
std::string withoutWindow = "vennaro-calc --help";

// Qt gives up with an abort when it cannot reach the display; say what
// happened and where to go instead.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "vennaro: the window cannot be shown here.\n"
                     "The same figures are available without a window: %s\n",
                     withoutWindow.c_str());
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
                       "The same figures and encodes without a window, for scripts: %3")
            .arg(QLatin1String(AppVersion), QFile::decodeName(QByteArray::fromStdString(where.write.string())),
                 QFile::decodeName(QByteArray::fromStdString(withoutWindow))));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);  // prints and exits for --help and --version
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    withoutWindow = calcCommand(vennaro::programDirectory(argv[0])) + " --help";
    if (const auto answered = answerCommandLine(argc, argv))
        return *answered;
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "vennaro: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                     "The same figures are available without a window: %s\n",
                     withoutWindow.c_str());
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

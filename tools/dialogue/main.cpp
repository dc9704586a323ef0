// lumeno-dialogue: shows one message box for the library and exits with the
// pressed button (bits 0 to 2) and the do-not-ask state (bit 3). Without a
// display it writes the caption and the message to standard error and exits
// at once with the escape value, so that no caller waits for a box nobody
// can see.

#include "command_line.h"
#include "dialogue_box.h"
#include "offscreen_sanitizer_hooks.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Where no user sees a box: its texts on standard error, and the escape value.
int Headless(const dialogue::Request& request)
{
    const QByteArray text = dialogue::HeadlessText(request).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    return dialogue::ExitCode(request.escapeButton, false);
}

} // namespace

int main(int argc, char* argv[])
{
    // The library's command line always starts with -icon=, -default= and
    // -escape=, and each text follows its own -name=, so a lone --help or
    // --version comes only from a user.
    if (argc == 2 && LumenoTool::CommandLine::IsStandardRequest(argv[1])) {
        LumenoTool::CommandLine line("lumeno-dialogue",
                                     "Shows one message box for the library and exits with the pressed button "
                                     "(bits 0 to 2) and the do-not-ask state (bit 3). Its items: -icon=N "
                                     "-default=N -escape=N [-message=T] [-caption=T] [-button0=T] .. "
                                     "[-button3=T] [-dontask]; icons: 0 none, 1 information, 2 warning, "
                                     "3 error, 4 question.");
        line.Parse(argc, argv);
        return line.ExitCode();
    }
    // The library passes its texts as UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    const dialogue::Request request = dialogue::ParseArguments(arguments);

    if (!dialogue::CanShowBox(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                              std::getenv("QT_QPA_PLATFORM")))
        return Headless(request);

    // Qt reads options of its own from the command line; it gets none of ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    // A platform that did not start hands over to the next one named, which
    // may draw on no screen.
    if (dialogue::IsHeadlessPlatform(QGuiApplication::platformName()))
        return Headless(request);
    dialogue::Box box(request);
    box.exec();
    return box.Result();
}

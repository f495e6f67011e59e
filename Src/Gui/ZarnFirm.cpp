// The program entry: the application object and the main window.

#include "Gui/Application.h"
#include "Gui/CommandLine.h"
#include "Gui/main.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    SetApplicationIdentity();
    QCommandLineParser parser;
    AddStartOptions(parser);

    // Help and version need no display: a plain core application answers
    // them, and process() prints and exits (as it does for a bad option).
    if (AsksForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        parser.process(app);
    }

    // The GUI application first takes its own options (-platform, -style, ...).
    TZarnApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    parser.process(app);
    TStartOptions options;
    try {
        options = StartOptions(parser);
    } catch (const TStartError &e) {
        std::fprintf(stderr, "ZarnFirm: %s\n", e.Message().toUtf8().constData());
        return 1;
    }

    TfrmMain frmMain(options.Ports);
    frmMain.show();
    // Opened once the window is up, so a rejection's message box has it as parent.
    if (!options.Firmware.isEmpty())
        QTimer::singleShot(0, &frmMain, [&frmMain, &options] { frmMain.OpenFirmware(options.Firmware); });
    return app.exec();
}

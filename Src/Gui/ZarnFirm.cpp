// The program entry: the application object and the main window.

#include "Gui/Application.h"
#include "Gui/CommandLine.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/StopSignals.h"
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
    } catch (const TUsageError &e) {
        std::fprintf(stderr, "ZarnFirm: %s\n", e.Message().toUtf8().constData());
        return 1;
    }

    // Made before the window, so it is still there while the window's end
    // writes the device's last text into the log.
    TStopSignals stopSignals;
    TfrmMain frmMain(options.Ports);
    // SIGTERM, SIGHUP or Ctrl-C: an upload is cancelled, the log finished,
    // and the window closes. A message box from then on would wait for
    // nobody: what it would say goes to standard error instead.
    QObject::connect(&stopSignals, &TStopSignals::StopRequested, &frmMain, [&frmMain] {
        SetErrorSink([](QWidget *, const QString &message) {
            std::fprintf(stderr, "ZarnFirm: %s\n", message.toLocal8Bit().constData());
        });
        frmMain.Stop();
    });
    frmMain.show();
    // Opened once the window is up, so a rejection's message box has it as parent.
    if (!options.Firmware.isEmpty())
        QTimer::singleShot(0, &frmMain, [&frmMain, &options] { frmMain.OpenFirmware(options.Firmware); });
    if (options.Upload)
        QTimer::singleShot(0, &frmMain, [&frmMain] { frmMain.btnUploadClick(); });
    return app.exec();
}

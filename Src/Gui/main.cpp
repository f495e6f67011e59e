// The program entry: the application object and the main window.

#include "Gui/Application.h"
#include "Gui/CommandLine.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/StopSignals.h"
#include "Gui/frmMain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <utility>

int main(int argc, char *argv[])
{
    // First of all: from here a stop signal asks the program to stop, as at
    // any later moment, and is kept until the program can act on it. It
    // outlives the window, whose end writes the device's last text into the
    // log.
    TStopSignals stopSignals;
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

    // SIGTERM, SIGHUP or Ctrl-C: an upload is cancelled, the log finished,
    // and the window closes. A message box from then on would wait for
    // nobody: what it would say goes to standard error instead. While the
    // window is being made (a settings file too large to read says so in a
    // message box), the box ends at once and so does the program; no upload
    // starts.
    QPointer<TfrmMain> window;
    bool stopped = false;
    QObject::connect(&stopSignals, &TStopSignals::StopRequested, &app, [&window, &stopped] {
        if (!std::exchange(stopped, true))
            SetErrorSink([](QWidget *, const QString &message) {
                std::fprintf(stderr, "ZarnFirm: %s\n", message.toLocal8Bit().constData());
            });
        if (window)
            window->Stop();
        else
            QCoreApplication::exit(0); // ends the exec() of a message box open now
    });
    stopSignals.Watch();
    TfrmMain frmMain(options.Ports);
    stopSignals.DeliverPending();
    if (stopped)
        return 0;
    window = &frmMain;
    frmMain.show();
    // Opened once the window is up, so a rejection's message box has it as
    // parent. A stop that came meanwhile is seen first: nothing starts after it.
    if (!options.Firmware.isEmpty())
        QTimer::singleShot(0, &frmMain, [&] {
            stopSignals.DeliverPending();
            if (!stopped)
                frmMain.OpenFirmware(options.Firmware);
        });
    if (options.Upload)
        QTimer::singleShot(0, &frmMain, [&] {
            stopSignals.DeliverPending();
            if (!stopped)
                frmMain.btnUploadClick();
        });
    return app.exec();
}

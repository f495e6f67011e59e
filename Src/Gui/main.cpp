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
#include <optional>
#include <utility>

namespace {

// Help and version need no display: a plain core application answers
// them, and process() prints and exits (as it does for a bad option).
void AnswerHelpOrVersion(QCommandLineParser &parser, int &argc, char **argv)
{
    if (!AsksForHelpOrVersion(argc, argv))
        return;
    QCoreApplication app(argc, argv);
    parser.process(app);
}

// The options left once the GUI application has taken its own (-platform,
// -style, ...); none when the command line is wrong, which is said on
// standard error.
std::optional<TStartOptions> ReadStartOptions(QCommandLineParser &parser, QCoreApplication &app)
{
    parser.process(app);
    try {
        return StartOptions(parser);
    } catch (const TUsageError &e) {
        std::fprintf(stderr, "ZarnFirm: %s\n", e.Message().toUtf8().constData());
        return std::nullopt;
    }
}

// Where the program stands towards a stop signal: the window once it is up,
// and whether a stop has come.
struct TStopState
{
    QPointer<TfrmMain> Window;
    bool Stopped = false;
};

// SIGTERM, SIGHUP or Ctrl-C: an upload is cancelled, the log finished, and
// the window closes. A message box from then on would wait for nobody: what
// it would say goes to standard error instead. While the window is being
// made (a settings file too large to read says so in a message box), the
// box ends at once and so does the program; no upload starts.
void ConnectStop(TStopSignals &stopSignals, QCoreApplication &app, TStopState &state)
{
    QObject::connect(&stopSignals, &TStopSignals::StopRequested, &app, [&state] {
        if (!std::exchange(state.Stopped, true))
            SetErrorSink([](QWidget *, const QString &message) {
                std::fprintf(stderr, "ZarnFirm: %s\n", message.toLocal8Bit().constData());
            });
        if (state.Window)
            state.Window->Stop();
        else
            QCoreApplication::exit(0); // ends the exec() of a message box open now
    });
    stopSignals.Watch();
}

// What the command line asks the shown window to do: open a file, start the
// upload. Run once the window is up, so a rejection's message box has it as
// parent. A stop that came meanwhile is seen first: nothing starts after it.
void QueueStartActions(TfrmMain &window, const TStartOptions &options, TStopSignals &stopSignals,
                       const TStopState &state)
{
    auto unlessStopped = [&window, &stopSignals, &state](auto action) {
        QTimer::singleShot(0, &window, [&stopSignals, &state, action] {
            stopSignals.DeliverPending();
            if (!state.Stopped)
                action();
        });
    };
    if (!options.Firmware.isEmpty())
        unlessStopped([&window, firmware = options.Firmware] { window.OpenFirmware(firmware); });
    if (options.Upload)
        unlessStopped([&window] { window.btnUploadClick(); });
}

} // namespace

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
    AnswerHelpOrVersion(parser, argc, argv);

    TZarnApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    const std::optional<TStartOptions> options = ReadStartOptions(parser, app);
    if (!options)
        return 1;

    TStopState state;
    ConnectStop(stopSignals, app, state);
    TfrmMain frmMain(options->Ports);
    frmMain.SelectGivenPort(options->Ports);
    stopSignals.DeliverPending();
    if (state.Stopped)
        return 0;
    state.Window = &frmMain;
    frmMain.show();
    QueueStartActions(frmMain, *options, stopSignals, state);
    return app.exec();
}

// The program entry: the application object and the main window.

#include "Gui/Application.h"
#include "Gui/CommandLine.h"
#include "Gui/DisplayCheck.h"
#include "Gui/ErrorDisplay.h"
#include "Gui/StopSignals.h"
#include "Gui/WindowLanguage.h"
#include "Gui/frmMain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

const QStringList Catalogues = {QStringLiteral("zarn_core"), QStringLiteral("ZarnFirm")};

void PrintError(const QString &message)
{
    std::fprintf(stderr, "ZarnFirm: %s\n", message.toLocal8Bit().constData());
}

QStringList Arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The run's language, before any text; a catalogue not found is said, and
// its texts stay Russian.
void InstallWindowLanguage(TLanguage language)
{
    for (const QString &missing : InstallLanguage(language, Catalogues))
        PrintError(missing);
}

// The options left once the GUI application has taken its own (-platform,
// -style, ...); none when the command line is wrong, which is said on
// standard error. Help, version and an unknown option end the program here.
std::optional<TStartOptions> ReadStartOptions(QCommandLineParser &parser, QCoreApplication &app)
{
    AddStartOptions(parser);
    ProcessCommandLine(parser, app);
    try {
        return StartOptions(parser);
    } catch (const TUsageError &e) {
        PrintError(e.Message());
        return std::nullopt;
    }
}

// Help and version need no display, and where there is none the program
// says so instead of letting the GUI application abort: a plain core
// application answers. The rest of the command line is read once there is
// a display (the GUI application takes its own options out first). Returns
// the exit status when the program ends here.
std::optional<int> AnswerWithoutWindow(int &argc, char **argv, TLanguage language)
{
    const bool asks = AsksForHelpOrVersion(argc, argv);
    const TDisplayCheck display = CheckDisplay(Arguments(argc, argv));
    if (!asks && !display.Missing)
        return std::nullopt;
    QCoreApplication app(argc, argv);
    InstallWindowLanguage(language);
    if (asks) {
        // Help and version end the program in there; "--port --help" asks
        // for neither.
        QCommandLineParser parser;
        if (!ReadStartOptions(parser, app))
            return 1;
    }
    if (!display.Missing)
        return std::nullopt;
    PrintError(NoDisplayText(display));
    return 1;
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
            SetErrorSink([](QWidget *, const QString &message) { PrintError(message); });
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
    const TLanguageRequest language = WindowLanguage(Arguments(argc, argv), WindowSettingsPath());
    if (!language.Error.isEmpty()) {
        PrintError(language.Error);
        return 1;
    }
    if (const std::optional<int> status = AnswerWithoutWindow(argc, argv, language.Language))
        return *status;

    TZarnApplication app(argc, argv);
    InstallWindowLanguage(language.Language);
    app.setWindowIcon(AppIcon());
    QCommandLineParser parser;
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

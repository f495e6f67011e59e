#pragma once
// ZarnFirm's command line: extra ports, the firmware file to open with,
// whether to start the upload at once, and the language.
// --help and --version are answered before the GUI application exists, so
// they work on a machine without a display.

#include "Common/base/Errors.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <utility>

class QCommandLineParser;
class QCoreApplication;

struct TStartOptions
{
    QStringList Ports; // --port PATH, in the order given
    QString Firmware;  // FILE, empty when none was given
    bool Upload = false; // --upload
};

// Sets the program's name, version and desktop entry on the application.
// May run before the application object exists.
void SetApplicationIdentity();

// The options of the window program, for QCommandLineParser, in the run's
// language (installed before).
void AddStartOptions(QCommandLineParser &parser);
// Parses the application's arguments; help, version and a wrong option are
// answered here and end the program.
void ProcessCommandLine(QCommandLineParser &parser, const QCoreApplication &app);

// What a parsed command line asks for; throws TUsageError for a second FILE.
TStartOptions StartOptions(const QCommandLineParser &parser);

// True when argv holds -h, --help, --help-all, -V, -v or --version before "--".
bool AsksForHelpOrVersion(int argc, char **argv);

// The program's icon in every size it comes in (the window's, the taskbar's).
QIcon AppIcon();


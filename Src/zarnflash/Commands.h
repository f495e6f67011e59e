#pragma once
// The zarnflash subcommands, each with its option table and help
// (TCommandSpec). A command's Run takes the arguments after its name and
// returns the exit status; usage errors are thrown as TUsageError.

#include "zarnflash/Cli.h"

#include <QStringList>

extern const TCommandSpec UploadCommand;
extern const TCommandSpec StationCommand;
extern const TCommandSpec InfoCommand;
extern const TCommandSpec PackCommand;
extern const TCommandSpec PortsCommand;
extern const TCommandSpec RecordsCommand;

// The program after its setup: the command named first, or the help or the
// version; returns the exit status. Usage errors are told here.
int ZarnflashMain(const QStringList &args);

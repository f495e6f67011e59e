#pragma once
// The zarnflash subcommands. Each takes the arguments after its name and
// returns the exit status; usage errors are thrown as TUsageError.

#include <QStringList>

int RunInfo(const QStringList &args);
int RunPorts(const QStringList &args);
int RunPack(const QStringList &args);
int RunUpload(const QStringList &args);
int RunStation(const QStringList &args);

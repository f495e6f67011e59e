#pragma once
// The help texts, made from the commands' tables (TCommandSpec): the
// synopsis from the options' rows, then the description, the options with
// their help and the command's last lines. help2man builds the man page
// from the same text.

#include "zarnflash/Cli.h"

#include <QString>

// One command's part: "  zarnflash upload [-p PORT]... FILE" and the rest.
QString CommandHelp(const TCommandSpec &command);
// What --help prints: one command's part, or with commands, every command's
// part and how to get more; the exit statuses after either.
QString HelpText(const TCommandSpec *command, const TCommandSpec *const *commands = nullptr, int count = 0);

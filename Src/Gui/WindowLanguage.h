#pragma once
// The window's language, chosen before its first text: "--lang" on the
// command line, else ZARN_LANG, else the key "Language" of the settings
// file's own section of the window ([Window] in ZarnFirm.ini), else
// Russian. A wrong value of the option or the variable is the user's to
// correct (the request carries the message); a wrong value in the file is
// passed over, as the window passes over its other values it does not know.

#include "Common/base/Language.h"

#include <QString>
#include <QStringList>

// The settings file the window reads and writes: ZarnFirm.ini in the
// current folder, in the system's own separators (as messages name it).
QString WindowSettingsPath();
// The window's own section of it ([Window]).
QString WindowSettingsSection();

// The key of the settings file at path; not given when the file is missing,
// unreadable (the window itself says why, later) or the value is no
// language.
TLanguageRequest LanguageFromSettings(const QString &path);

// arguments: the command line as given (argv[1] on, or with the program's
// name first: the option is looked for anywhere before "--").
TLanguageRequest WindowLanguage(QStringList arguments, const QString &settingsPath);

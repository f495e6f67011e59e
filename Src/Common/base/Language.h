#pragma once
// The run's language. Russian is the system's own: every text's source, and
// the default whatever the locale. English is chosen only on request:
// "--lang en" on the command line, ZARN_LANG=en in the environment, or (the
// window) a key of its settings file. A program takes the request, then
// installs the catalogues once, before its first text.

#include <QString>
#include <QStringList>

#include <initializer_list>

enum class TLanguage { Russian, English };

struct TLanguageRequest
{
    bool Given = false;
    TLanguage Language = TLanguage::Russian;
    // Set when the value names no language: what to tell the user.
    QString Error;
};

// A value as given: "ru" or "en", in any case.
TLanguageRequest ParseLanguage(const QString &value, const QString &where);
// Takes every "--lang X" and "--lang=X" out of arguments, before a "--";
// the last one holds. A "--lang" with no value is an error.
TLanguageRequest TakeLanguageOption(QStringList &arguments);
// ZARN_LANG, when set and not empty.
TLanguageRequest LanguageFromEnvironment();
// The first request given of those, in order; Russian when none is.
TLanguageRequest FirstGiven(std::initializer_list<TLanguageRequest> requests);

// Installs the run's language into the application (which must exist):
// for English, this tool's catalogues named (NAME_en.qm); for Russian,
// Qt's own Russian texts (qtbase_ru.qm), so the file dialog and Qt's option
// errors speak like the messages. Gives a line for each of this tool's
// catalogues that was not found (its texts then stay Russian).
QStringList InstallLanguage(TLanguage language, const QStringList &catalogues);
TLanguage InstalledLanguage();
// "ru" or "en".
QString LanguageCode(TLanguage language);

// Where this tool's catalogues are looked for, first first: beside the
// installed program (share/zarn-firmware-uploader/translations), in a
// "translations" folder beside it (Windows), and in the build tree.
QStringList TranslationFolders();

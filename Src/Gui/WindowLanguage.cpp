/*
 * Picks the window's language from the first source that gives one, and names the settings file
 * that serves as the last source.
 */
#include "Gui/WindowLanguage.h"

#include "Gui/IniFile.h"

#include <QDir>

QString WindowSettingsPath()
{
    return QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator() + QStringLiteral("ZarnFirm.ini");
}

QString WindowSettingsSection()
{
    return QStringLiteral("Window");
}

TLanguageRequest LanguageFromSettings(const QString &path)
{
    TIniFile ini(path);
    try {
        ini.Load();
    } catch (...) {
        // A failed load counts as no choice, so the error doesn't leave this function.
        return {};
    }
    const QString value = ini.ReadString(WindowSettingsSection(), QStringLiteral("Language"));
    if (value.trimmed().isEmpty())
        return {};
    TLanguageRequest request = ParseLanguage(value, path);
    // A fresh request drops the parse error along with the bad value.
    return request.Error.isEmpty() ? request : TLanguageRequest{};
}

TLanguageRequest WindowLanguage(QStringList arguments, const QString &settingsPath)
{
    const TLanguageRequest option = TakeLanguageOption(arguments);
    // Given decides alone: an option with an error is returned too, not replaced by a later
    // source.
    if (option.Given)
        return option;
    const TLanguageRequest environment = LanguageFromEnvironment();
    if (environment.Given)
        return environment;
    return LanguageFromSettings(settingsPath);
}

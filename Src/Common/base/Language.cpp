/*
 * Finds out which language a run asks for and loads the matching translators. The option and the
 * environment variable are both read by one parser into a request, and the first request given
 * wins. Installing records the language for later queries and searches the translation folders in
 * order. It needs the application object, which owns the translators and tells where the program
 * lies.
 */
#include "Common/base/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <initializer_list>

namespace {

// Shared by the whole process without a lock; only InstallLanguage writes it.
TLanguage Installed = TLanguage::Russian;

TLanguageRequest Given(TLanguage language)
{
    TLanguageRequest request;
    request.Given = true;
    request.Language = language;
    return request;
}

bool LoadInto(const QString &name, const QStringList &folders)
{
    // The application is the parent because installing a translator does not pass ownership; it
    // must stay alive as long as its texts are used.
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : folders)
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    delete translator;
    return false;
}

} // namespace

TLanguageRequest ParseLanguage(const QString &value, const QString &where)
{
    const QString code = value.trimmed().toLower();
    if (code == QLatin1String("ru"))
        return Given(TLanguage::Russian);
    if (code == QLatin1String("en"))
        return Given(TLanguage::English);
    // A bad value still counts as given, so FirstGiven stops at it and its error is not hidden by
    // a later source.
    TLanguageRequest request;
    request.Given = true;
    // Said before any catalogue is in: in the source language.
    request.Error = value.isEmpty() ? QStringLiteral("%1: не указан язык (есть ru и en)").arg(where)
                                    : QStringLiteral("%1: неизвестный язык «%2» (есть ru и en)").arg(where, value);
    return request;
}

TLanguageRequest TakeLanguageOption(QStringList &arguments)
{
    TLanguageRequest request;
    const QString option = QStringLiteral("--lang");
    // The index moves only past arguments that stay: in "a --lang en b", removing two at index 1
    // brings "b" to index 1.
    for (int i = 0; i < arguments.size();) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--"))
            break;
        if (arg == option) {
            const bool hasValue = i + 1 < arguments.size();
            // The next argument is taken as the value whatever it is, even "--". Each find
            // replaces the whole request, so a later valid option also clears an earlier error.
            request = ParseLanguage(hasValue ? arguments.at(i + 1) : QString(), option);
            arguments.remove(i, hasValue ? 2 : 1);
        } else if (arg.startsWith(option + QLatin1Char('='))) {
            // The value is copied out before the removal, because arg refers into the list.
            request = ParseLanguage(arg.mid(option.size() + 1), option);
            arguments.removeAt(i);
        } else {
            ++i;
        }
    }
    return request;
}

TLanguageRequest LanguageFromEnvironment()
{
    const QString value = qEnvironmentVariable("ZARN_LANG");
    if (value.trimmed().isEmpty())
        return {};
    return ParseLanguage(value, QStringLiteral("ZARN_LANG"));
}

TLanguageRequest FirstGiven(std::initializer_list<TLanguageRequest> requests)
{
    // The order of the list is the priority, so callers put the strongest source first.
    for (const TLanguageRequest &request : requests)
        if (request.Given)
            return request;
    return {};
}

QStringList TranslationFolders()
{
    const QString program = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(program + QStringLiteral("/../share/zarn-firmware-uploader/translations")),
            program + QStringLiteral("/translations"), QDir::cleanPath(program + QStringLiteral("/../translations"))};
}

QStringList InstallLanguage(TLanguage language, const QStringList &catalogues)
{
    // Set before any loading, so InstalledLanguage gives English even if a catalogue is missing.
    Installed = language;
    QStringList missing;
    const QStringList folders = TranslationFolders();
    if (language == TLanguage::Russian) {
        // Debian's Qt keeps them in its own folder; the Windows folder
        // carries a copy beside the program's.
        LoadInto(QStringLiteral("qtbase_ru"),
                 QStringList{QLibraryInfo::path(QLibraryInfo::TranslationsPath)} + folders);
        return missing;
    }
    for (const QString &catalogue : catalogues) {
        const QString file = catalogue + QStringLiteral("_en");
        // Each catalogue gets its own translator. Qt asks the latest installed first, so a later
        // name wins where two hold the same text.
        if (!LoadInto(file, folders))
            missing << QStringLiteral("the English catalogue %1.qm was not found in %2; its texts stay Russian")
                           .arg(file, folders.join(QStringLiteral(", ")));
    }
    return missing;
}

TLanguage InstalledLanguage()
{
    return Installed;
}

QString LanguageCode(TLanguage language)
{
    return language == TLanguage::English ? QStringLiteral("en") : QStringLiteral("ru");
}

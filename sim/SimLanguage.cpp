/*
 * Settles the run's language and gives each text in it. A request comes from the command line or
 * the environment, Install then loads the English catalogue if it is wanted, and Tr and Reason
 * look texts up in it. They share the loaded catalogue and the chosen language, held here without
 * locking. Before Install, or when no catalogue was found, Tr falls back on the Russian source
 * text.
 */
#include "SimLanguage.h"

#include <QString>
#include <QTranslator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace SimText {

namespace {

// Must equal the context in the QT_TRANSLATE_NOOP marks. With a different one the lookup finds
// nothing and the text stays Russian.
const char Context[] = "Sim";

// Held for the whole run; no QCoreApplication is made, so the texts are
// looked up here rather than through the application's translators.
std::unique_ptr<QTranslator> Catalogue;
// Kept apart from Catalogue because English can be chosen while its catalogue is missing.
TLanguage Installed = TLanguage::Russian;

// Blanks around the code and the case of ASCII letters do not matter: " EN " is cut to "EN" and
// read as "en". Given is set even for a bad value, so the caller has to look at Error too;
// Language is then still Russian.
TRequest Parse(const std::string &value, const std::string &where)
{
    const std::size_t first = value.find_first_not_of(" \t");
    std::string code = first == std::string::npos
                           ? std::string()
                           : value.substr(first, value.find_last_not_of(" \t") - first + 1);
    for (char &c : code)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    TRequest request;
    request.Given = true;
    if (code == "en")
        request.Language = TLanguage::English;
    else if (code != "ru")
        // Said before any catalogue is in: in the source language.
        request.Error = value.empty() ? where + ": не указан язык (есть ru и en)"
                                      : where + ": неизвестный язык «" + value + "» (есть ru и en)";
    return request;
}

std::string ProgramFolder()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the length comes from its result.
    std::string program(path, std::size_t(n));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

// The parent of folder, as QDir::cleanPath would leave it.
std::string Parent(const std::string &folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

struct TReason
{
    int Error;
    const char *Text;
};

// The table holds the source texts, only marked for translation. They are translated in Reason at
// each call, because the table is built before a language is installed.
const TReason Reasons[] = {
    {EACCES, QT_TRANSLATE_NOOP("Sim", "нет доступа")},
    {EPERM, QT_TRANSLATE_NOOP("Sim", "операция не разрешена")},
    {ENOENT, QT_TRANSLATE_NOOP("Sim", "нет такого файла или папки")},
    {ENOTDIR, QT_TRANSLATE_NOOP("Sim", "часть пути не папка")},
    {EISDIR, QT_TRANSLATE_NOOP("Sim", "это папка")},
    {EEXIST, QT_TRANSLATE_NOOP("Sim", "файл уже существует")},
    {ENOSPC, QT_TRANSLATE_NOOP("Sim", "нет места на диске")},
    {EDQUOT, QT_TRANSLATE_NOOP("Sim", "превышена дисковая квота")},
    {EROFS, QT_TRANSLATE_NOOP("Sim", "файловая система только для чтения")},
    {EFBIG, QT_TRANSLATE_NOOP("Sim", "файл слишком велик")},
    {EIO, QT_TRANSLATE_NOOP("Sim", "ошибка ввода-вывода")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("Sim", "слишком длинное имя")},
    {ELOOP, QT_TRANSLATE_NOOP("Sim", "слишком много символических ссылок")},
    {EMFILE, QT_TRANSLATE_NOOP("Sim", "открыто слишком много файлов")},
    {ENFILE, QT_TRANSLATE_NOOP("Sim", "в системе открыто слишком много файлов")},
    {ENOMEM, QT_TRANSLATE_NOOP("Sim", "недостаточно памяти")},
};

} // namespace

TRequest TakeLanguageOption(std::vector<std::string> &arguments)
{
    TRequest request;
    const std::string option = "--lang";
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string &arg = arguments[i];
        if (arg == "--")
            break;
        if (arg == option) {
            const bool hasValue = i + 1 < arguments.size();
            // With no argument after it, "--lang" is parsed as an empty value and yields the "no
            // language given" error. Each find replaces the whole request, so a later good value
            // also clears an earlier one's error.
            request = Parse(hasValue ? arguments[i + 1] : std::string(), option);
            arguments.erase(arguments.begin() + std::ptrdiff_t(i),
                            arguments.begin() + std::ptrdiff_t(i + (hasValue ? 2 : 1)));
        } else if (arg.rfind(option + "=", 0) == 0) {
            request = Parse(arg.substr(option.size() + 1), option);
            arguments.erase(arguments.begin() + std::ptrdiff_t(i));
        } else {
            // The index moves only past arguments that stay. After an erase the next argument
            // already stands at i, and stepping on would skip it.
            ++i;
        }
    }
    return request;
}

TRequest LanguageFromEnvironment()
{
    const char *value = std::getenv("ZARN_LANG");
    // A blank variable counts as not set, whereas an empty "--lang=" is an error.
    if (!value || std::string(value).find_first_not_of(" \t") == std::string::npos)
        return {};
    return Parse(value, "ZARN_LANG");
}

// For a program in /opt/z/bin these are the data folder under /opt/z/share, then
// /opt/z/bin/translations, then /opt/z/translations.
std::vector<std::string> TranslationFolders()
{
    const std::string program = ProgramFolder();
    return {Parent(program) + "/share/zarn-firmware-uploader/translations", program + "/translations",
            Parent(program) + "/translations"};
}

std::string Install(TLanguage language)
{
    // Set before the search, so it stays English even if no folder has the catalogue.
    Installed = language;
    Catalogue.reset();
    if (language == TLanguage::Russian)
        return {};
    auto catalogue = std::make_unique<QTranslator>();
    std::string folders;
    for (const std::string &folder : TranslationFolders()) {
        if (catalogue->load(QStringLiteral("zarnsim_en"), QString::fromStdString(folder))) {
            Catalogue = std::move(catalogue);
            return {};
        }
        folders += (folders.empty() ? "" : ", ") + folder;
    }
    // The catalogue's own absence cannot be said in English from it.
    return "the English catalogue zarnsim_en.qm was not found in " + folders + "; its texts stay Russian";
}

std::string Tr(const char *source, std::initializer_list<std::string> args)
{
    std::string text = source;
    if (Catalogue) {
        const QString translated = Catalogue->translate(Context, source);
        // An empty result means the catalogue has no entry for this text, so the source is kept.
        if (!translated.isEmpty())
            text = translated.toStdString();
    }
    if (args.size() == 0)
        return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character below '0' wraps to a huge value and fails the range test, so a percent sign
        // without a matching argument is copied as it is. Inserted arguments are not scanned
        // again: "%1: %2" with "--dump" and "%1" gives "--dump: %1".
        const std::size_t n = i + 1 < text.size() ? std::size_t(text[i + 1] - '0') : 0;
        if (text[i] == '%' && n >= 1 && n <= args.size()) {
            out += *(args.begin() + (n - 1));
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Reason(int errorNumber)
{
    for (const TReason &reason : Reasons)
        if (reason.Error == errorNumber)
            return Tr(reason.Text);
    // The C locale's text: the simulator never sets another.
    const std::string system = std::strerror(errorNumber);
    // In a Russian run the parentheses set the system's English words apart from the Russian
    // message.
    return Installed == TLanguage::English ? system : "(" + system + ")";
}

} // namespace SimText

// The commands by name, the help and the version, and the usage errors'
// line with where to read more.

#include "zarnflash/Commands.h"
#include "ZarnflashTr.h"
#include "zarnflash/Help.h"

#include "Common/base/Errors.h"
#include "Common/base/Language.h"

#include "zarn_version.h"

#include <iterator>

namespace {

const char *const Version = "zarnflash " ZARN_VERSION "\n";

// In the order of the overview.
const TCommandSpec *const Commands[] = {&UploadCommand, &StationCommand, &InfoCommand, &PackCommand, &PortsCommand,
                                            &RecordsCommand};

// "--help" or "-h" before the end of the options.
bool AsksForHelp(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}

} // namespace

int ZarnflashMain(const QStringList &arguments)
{
    QStringList args = arguments;
    // Before the first text, the help's too; the option wins over ZARN_LANG.
    const TLanguageRequest language = FirstGiven({TakeLanguageOption(args), LanguageFromEnvironment()});
    if (!language.Error.isEmpty()) {
        // Before any catalogue is in: the seam's own text, in Russian.
        Err(TZarnflashTr::tr("zarnflash: %1 (справка: %2)\n").arg(language.Error, QStringLiteral("zarnflash --help")));
        return EXIT_USAGE;
    }
    for (const QString &missing : InstallLanguage(language.Language, {QStringLiteral("zarn_core"), QStringLiteral("zarnflash")}))
        Err(QStringLiteral("zarnflash: %1\n").arg(missing));
    const QString name = args.isEmpty() ? QString() : args.takeFirst();

    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        Out(HelpText(nullptr, Commands, int(std::size(Commands))));
        return EXIT_SUCCESS_ALL;
    }
    if (name == QLatin1String("--version") || name == QLatin1String("-V")) {
        Out(QString::fromUtf8(Version));
        return EXIT_SUCCESS_ALL;
    }
    const TCommandSpec *command = nullptr;
    for (const TCommandSpec *c : Commands)
        if (name == QLatin1String(c->Name))
            command = c;
    try {
        if (!command)
            throw TUsageError(name.isEmpty() ? TZarnflashTr::tr("не указана команда")
                                             : TZarnflashTr::tr("неизвестная команда %1").arg(name));
        if (AsksForHelp(args)) {
            Out(HelpText(command));
            return EXIT_SUCCESS_ALL;
        }
        return command->Run(args);
    } catch (const TUsageError &e) {
        const QString help = command ? QStringLiteral("zarnflash %1 --help").arg(name)
                                     : QStringLiteral("zarnflash --help");
        Err(TZarnflashTr::tr("zarnflash: %1 (справка: %2)\n").arg(e.Message(), help));
        return EXIT_USAGE;
    } catch (const std::exception &e) {
        Err(QStringLiteral("zarnflash: %1\n").arg(QString::fromUtf8(e.what())));
        return EXIT_DEVICE;
    }
}

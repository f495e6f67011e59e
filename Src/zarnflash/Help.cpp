#include "zarnflash/Help.h"

#include "ZarnflashTr.h"

#include <QStringList>

namespace {

// A synopsis line is broken before an item that would pass this column.
constexpr int SYNOPSIS_WIDTH = 79;
// The options' texts start in this column, after the option's spelling.
constexpr int OPTION_COLUMN = 17;
const QString Indent = QStringLiteral("      ");

const char *const ExitStatuses = QT_TRANSLATE_NOOP("zarnflash",
    "\n"
    "Коды завершения:\n"
    "  0  успех\n"
    "  1  устройство отказало, не ответило или связь потеряна\n"
    "  2  неверная командная строка, файл отвергнут или не читается\n"
    "  3  порт не удалось открыть\n"
    "  4  прервано пользователем (Ctrl-C, SIGTERM) или обрывом терминала (SIGHUP)\n"
    "  С несколькими портами: наибольший код среди портов.\n");

// Taken before the command (Zarnflash.cpp), so it is no row of a table;
// every command's help shows it.
const TOptionSpec LanguageOption = {"lang", 0, "LANG", TOptionSpec::Plain,
#ifdef Q_OS_WIN
                                    QT_TRANSLATE_NOOP("zarnflash", "язык сообщений: ru или en\n"
                                                                   "(по умолчанию %ZARN_LANG% или ru)")};
#else
                                    QT_TRANSLATE_NOOP("zarnflash", "язык сообщений: ru или en\n"
                                                                   "(по умолчанию $ZARN_LANG или ru)")};
#endif

// A table's text in the run's language.
QString Translated(const char *text)
{
    return QCoreApplication::translate("zarnflash", text);
}

// "-p PORT", "--trace": the shortest spelling, for the synopsis.
QString Spelled(const TOptionSpec &option)
{
    QString text = option.Short ? QStringLiteral("-") + QLatin1Char(option.Short)
                                : QStringLiteral("--") + QLatin1String(option.Name);
    if (option.Value)
        text += QLatin1Char(' ') + QLatin1String(option.Value);
    return text;
}

// "[-p PORT]...", "--type A.B", "[--log FILE | --no-log]": one item per
// option, the choices of a group in one.
QStringList SynopsisItems(const TCommandSpec &command)
{
    QStringList items;
    for (int i = 0; i < command.OptionCount;) {
        const TOptionSpec &first = command.Options[i];
        QString item = Spelled(first);
        for (++i; i < command.OptionCount && (command.Options[i].Shape & TOptionSpec::OrPrevious); ++i)
            item += QStringLiteral(" | ") + Spelled(command.Options[i]);
        if (!(first.Shape & TOptionSpec::Required))
            item = QLatin1Char('[') + item + QLatin1Char(']');
        if (first.Shape & TOptionSpec::Repeated)
            item += QStringLiteral("...");
        items << item;
    }
    if (*command.Arguments)
        items << QString::fromUtf8(command.Arguments);
    return items;
}

QString Synopsis(const TCommandSpec &command)
{
    QString line = QStringLiteral("  zarnflash ") + QLatin1String(command.Name);
    const QString continued(line.size() + 1, QLatin1Char(' '));
    QString text;
    bool first = true;
    for (const QString &item : SynopsisItems(command)) {
        if (!first && line.size() + 1 + item.size() > SYNOPSIS_WIDTH) {
            text += line + QLatin1Char('\n');
            line = continued + item;
        } else {
            line += QLatin1Char(' ') + item;
        }
        first = false;
    }
    return text + line + QLatin1Char('\n');
}

// Each line of text after prefix, the first after first.
QString Lines(const char *text, const QString &first, const QString &prefix)
{
    QString result;
    const QStringList lines = Translated(text).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i)
        result += (i == 0 ? first : prefix) + lines[i] + QLatin1Char('\n');
    return result;
}

// "      -p, --port PORT  порт: ..." with its further lines under the text.
QString OptionLines(const TOptionSpec &option)
{
    QString left = option.Short ? QStringLiteral("-%1, ").arg(QLatin1Char(option.Short)) : QString();
    left += QStringLiteral("--") + QLatin1String(option.Name);
    if (option.Value)
        left += QLatin1Char(' ') + QLatin1String(option.Value);
    left = left.leftJustified(std::max(OPTION_COLUMN, int(left.size()) + 2));
    return Lines(option.Help, Indent + left, Indent + QString(OPTION_COLUMN, QLatin1Char(' ')));
}

} // namespace

QString CommandHelp(const TCommandSpec &command)
{
    QString text = Synopsis(command) + Lines(command.Description, Indent, Indent) + QLatin1Char('\n');
    QString options;
    for (int i = 0; i < command.OptionCount; ++i)
        if (command.Options[i].Help)
            options += OptionLines(command.Options[i]);
    if (!options.isEmpty())
        text += options + QLatin1Char('\n');
    if (command.Footer)
        text += Lines(command.Footer, Indent, Indent) + QLatin1Char('\n');
    return text;
}

QString HelpText(const TCommandSpec *command, const TCommandSpec *const *commands, int count)
{
    const QString everyCommand = TZarnflashTr::tr("Для всех команд:\n") + OptionLines(LanguageOption);
    QString text = TZarnflashTr::tr("Использование:\n");
    if (command) {
        text += CommandHelp(*command) + everyCommand;
    } else {
        for (int i = 0; i < count; ++i)
            text += CommandHelp(*commands[i]);
        text += everyCommand + QLatin1Char('\n')
                + TZarnflashTr::tr("  zarnflash КОМАНДА --help    справка по команде\n"
                                   "  zarnflash --version\n");
    }
    return text + Translated(ExitStatuses);
}

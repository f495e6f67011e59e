// zarnflash: the command-line uploader. Checks firmware files, makes them
// from raw bodies, lists serial ports and writes images into devices.

#include "zarnflash/Cli.h"
#include "zarnflash/Commands.h"
#include "zarnflash/Descriptors.h"

#include "zarn_version.h"

#include <QCoreApplication>

#include <csignal>

namespace {

// Looks up the first command-line argument in a table of commands and passes the remaining
// arguments to the matching function, whose return value becomes the exit status. The help output
// is built from the same table, so a new row is both dispatched and documented. Requests for
// general help or the version are answered before the lookup. Failures arrive as exceptions and
// end in main as one message and an exit status. Process-wide settings come first, because Qt and
// the commands' threads depend on them.
const char *const Version = "zarnflash " ZARN_VERSION "\n";

// A raw literal: indentation and line breaks are printed exactly as typed, and a closing
// parenthesis directly followed by a double quote would end the text. The blank last line
// separates this section from the next one in the general help.
const char *const UploadHelp = R"(  zarnflash upload [-p PORT]... [-b RATE] [-q] [--trace] [--json]
                   [--log FILE | --no-log] FILE
      Записывает образ FILE в устройство через его загрузчик: вход в режим
      загрузки, дескриптор, блоки по 64 байта, проверка. Несколько --port
      прошивают несколько устройств одновременно.

      -p, --port PORT  порт: /dev/ttyUSB0 или ttyUSB0, псевдотерминал;
                       auto — единственный порт USB в системе
                       (по умолчанию $ZARNFLASH_PORT)
      -b, --baud RATE  скорость в бодах, любая, которую принимает порт
                       (по умолчанию $ZARNFLASH_BAUD или 19200)
      -q, --quiet      печатать только результат
      --trace          печатать каждый отправленный и принятый кадр на stderr
      --json           по окончании — один объект JSON на порт в stdout
      --log FILE       журнал текста устройства (- — stderr;
                       по умолчанию ZarnFirm.log в текущей папке)
      --no-log         не вести журнал

      Ctrl-C прерывает запись.

)";

const char *const StationHelp = R"(  zarnflash station [-p PATTERN]... [-b RATE] [--record FILE] [--count N]
                    [--log FILE | --no-log] FILE
      Станция: прошивает образом FILE каждое устройство, порт которого
      появляется, по одному разу; устройство, порт которого исчез и
      появился снова, — новое и прошивается снова. Порты, которые есть при
      запуске, прошиваются сразу. Первый Ctrl-C перестаёт принимать новые
      устройства и даёт дописать начатые, второй прерывает их.

      -p, --port PATTERN  порт или шаблон в кавычках ('/dev/ttyUSB*',
                       'DIR/slot*'), можно несколько; rfc2217:// и socket://
                       прошиваются один раз
                       (по умолчанию '/dev/serial/by-path/*')
      -b, --baud RATE  скорость в бодах (по умолчанию 19200)
      --record FILE    дописывать в FILE по строке JSON на устройство
      --count N        закончить после N устройств
      --log FILE       журнал текста устройства (- — stderr;
                       по умолчанию ZarnFirm.log в текущей папке)
      --no-log         не вести журнал

)";

const char *const InfoHelp = R"(  zarnflash info [--json] FILE...
      Проверяет файлы прошивки и печатает размер, число блоков, тип
      устройства, версию, контрольные суммы и дескриптор.

      --json           один объект JSON на файл

)";

const char *const PackHelp = R"(  zarnflash pack --type A.B --version X.Y [--descriptor HEX16] BODY OUT
      Делает файл прошивки OUT из тела BODY: дополняет его байтами 0xFF до
      целых блоков и пишет заголовок. A.B: тип устройства (два числа 0..255
      или имя известного типа), X.Y: версия, HEX16: 8 байт дескриптора.

)";

const char *const PortsHelp = R"(  zarnflash ports [--json]
      Перечисляет последовательные порты системы.

      --json           один объект JSON на порт

)";

// The leading line break leaves a blank line after the general help, whose last line has none. The
// numbers are typed by hand, so they must be kept equal to the EXIT_ constants that main and the
// commands return.
const char *const ExitStatuses = R"(
Коды завершения:
  0  успех
  1  устройство отказало, не ответило или связь потеряна
  2  неверная командная строка, файл отвергнут или не читается
  3  порт не удалось открыть
  4  прервано пользователем (Ctrl-C, SIGTERM) или обрывом терминала (SIGHUP)
  С несколькими портами: наибольший код среди портов.
)";

struct TCommand
{
    const char *Name;
    // Receives the arguments without the program and command names. A TUsageError thrown here gets
    // a pointer to this command's help.
    int (*Run)(const QStringList &args);
    const char *Help;
};

// Row order is the order of the general help. Names must differ, since the lookup keeps the last
// match, and a row called "help" would never be reached.
const TCommand Commands[] = {
    {"upload", RunUpload, UploadHelp},
    {"station", RunStation, StationHelp},
    {"info", RunInfo, InfoHelp},
    {"pack", RunPack, PackHelp},
    {"ports", RunPorts, PortsHelp},
};

// A null command selects the sections of all commands plus the general lines; otherwise only that
// command's section is shown.
QString Help(const TCommand *command)
{
    QString text = QStringLiteral("Использование:\n");
    if (command) {
        text += QString::fromUtf8(command->Help);
    } else {
        for (const TCommand &c : Commands)
            text += QString::fromUtf8(c.Help);
        text += QStringLiteral("  zarnflash КОМАНДА --help    справка по команде\n"
                               "  zarnflash --version\n");
    }
    return text + QString::fromUtf8(ExitStatuses);
}

// "--help" or "-h" before the end of the options.
bool AsksForHelp(const QStringList &args)
{
    // Option values are not recognised, so "upload --log -h" asks for help too. After "--" the
    // words are operands: "info -- --help" reaches the command with a file named "--help".
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's own event dispatcher wakes up faster than the GLib one, and a
    // command-line tool has no GLib main loop to share; each block's round
    // trip is a few wake-ups (the figure: docs/performance.md).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Before the first thread: each port of an upload takes several.
    RaiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    // A reader that goes away (zarnflash ... | head) must not kill an upload
    // halfway through; the output is lost, the device is still finished.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args = QCoreApplication::arguments().mid(1);
    // takeFirst needs a non-empty list. With no arguments the name stays empty, which later
    // becomes the "no command" error.
    const QString name = args.isEmpty() ? QString() : args.takeFirst();

    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        Out(Help(nullptr));
        return EXIT_SUCCESS_ALL;
    }
    if (name == QLatin1String("--version") || name == QLatin1String("-V")) {
        Out(QString::fromUtf8(Version));
        return EXIT_SUCCESS_ALL;
    }
    // Declared outside the try block so that the handler can tell whether a command was found.
    const TCommand *command = nullptr;
    for (const TCommand &c : Commands)
        if (name == QLatin1String(c.Name))
            command = &c;
    try {
        // Checked before the help request, so "zarnflash foo --help" reports an unknown command.
        if (!command)
            throw TUsageError(name.isEmpty() ? QStringLiteral("не указана команда")
                                             : QStringLiteral("неизвестная команда %1").arg(name));
        // Answered before Run, so help works without the command's required arguments.
        if (AsksForHelp(args)) {
            Out(Help(command));
            return EXIT_SUCCESS_ALL;
        }
        return command->Run(args);
    } catch (const TUsageError &e) {
        const QString help = command ? QStringLiteral("zarnflash %1 --help").arg(name)
                                     : QStringLiteral("zarnflash --help");
        // Both values go into one arg call, which does not rescan inserted text. With chained
        // calls, a mistyped command "%2" inside the message would be replaced by the help hint.
        Err(QStringLiteral("zarnflash: %1 (справка: %2)\n").arg(e.Message(), help));
        return EXIT_USAGE;
    } catch (const std::exception &e) {
        Err(QStringLiteral("zarnflash: %1\n").arg(QString::fromUtf8(e.what())));
        return EXIT_DEVICE;
    }
}

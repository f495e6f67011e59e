// zarnflash: the command-line uploader. Checks firmware files, makes them
// from raw bodies, lists serial ports and writes images into devices.

#include "zarnflash/Cli.h"
#include "zarnflash/Commands.h"

#include <QCoreApplication>

#include <csignal>

namespace {

const char *const HelpText = R"(Использование:
  zarnflash upload --port PORT [--port PORT ...] [--baud RATE] [--quiet] [--trace] FILE
      Записывает образ FILE в устройство через его загрузчик: вход в режим
      загрузки, дескриптор, блоки по 64 байта, проверка. Несколько --port
      прошивают несколько устройств одновременно.
      --baud RATE   1200 2400 4800 9600 14400 19200 38400 56000 57600 115200
                    (по умолчанию 19200)
      --quiet, -q   печатать только результат
      --trace       печатать каждый отправленный и принятый кадр на stderr
      Текст устройства дописывается в ZarnFirm.log в текущей папке.
      Ctrl-C прерывает запись.
  zarnflash info [--json] FILE...
      Проверяет файлы прошивки и печатает размер, число блоков, тип
      устройства, версию, контрольные суммы и дескриптор.
  zarnflash pack --type A.B --version X.Y [--descriptor HEX16] BODY OUT
      Делает файл прошивки OUT из тела BODY: дополняет его байтами 0xFF до
      целых блоков и пишет заголовок. A.B: тип устройства (два числа 0..255
      или имя известного типа), X.Y: версия, HEX16: 8 байт дескриптора.
  zarnflash ports
      Перечисляет последовательные порты системы.
  zarnflash --help

Коды завершения:
  0  успех
  1  устройство отказало, не ответило или связь потеряна
  2  неверная командная строка, файл отвергнут или не читается
  3  порт не удалось открыть
  4  прервано пользователем (Ctrl-C, SIGTERM)
  С несколькими портами: наибольший код среди портов.
)";

} // namespace

int main(int argc, char *argv[])
{
    // Qt's own event dispatcher wakes up faster than the GLib one, and a
    // command-line tool has no GLib main loop to share; each block's round
    // trip is a few wake-ups, so this is worth some 5 % unpaced.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    // A reader that goes away (zarnflash ... | head) must not kill an upload
    // halfway through; the output is lost, the device is still finished.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();

    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        Out(QString::fromUtf8(HelpText));
        return EXIT_SUCCESS_ALL;
    }
    try {
        if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
            Out(QString::fromUtf8(HelpText));
            return EXIT_SUCCESS_ALL;
        }
        if (command == QLatin1String("upload"))
            return RunUpload(args);
        if (command == QLatin1String("info"))
            return RunInfo(args);
        if (command == QLatin1String("pack"))
            return RunPack(args);
        if (command == QLatin1String("ports"))
            return RunPorts(args);
        throw TUsageError(command.isEmpty() ? QStringLiteral("не указана команда")
                                            : QStringLiteral("неизвестная команда %1").arg(command));
    } catch (const TUsageError &e) {
        Err(QStringLiteral("zarnflash: %1\nСправка: zarnflash --help\n").arg(e.Message()));
        return EXIT_USAGE;
    } catch (const std::exception &e) {
        Err(QStringLiteral("zarnflash: %1\n").arg(QString::fromUtf8(e.what())));
        return EXIT_DEVICE;
    }
}

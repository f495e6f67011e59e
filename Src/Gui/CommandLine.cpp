/*
 * Describes the program's command line to Qt's parser, runs it and turns the result into start
 * options; the application's identity and icon are set up beside it. The identity has to be set
 * before the arguments are processed, because the version text is printed from that name and
 * version. Options are added first, then the arguments processed, and StartOptions reads the
 * parser last. AsksForHelpOrVersion stands apart: it looks at the raw argv and needs neither a
 * parser nor an application object.
 */
#include "Gui/CommandLine.h"

#include "Gui/WindowTr.h"
#include "zarn_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>

namespace {

const int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

} // namespace

void SetApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("ZarnFirm"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZARN_VERSION));
    // Matches the window to its desktop entry (the icon on Wayland docks).
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.zarn.ZarnFirm"));
}

void AddStartOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(TWindowTr::tr(
        "ZARN Firmware Uploader: записывает прошивку в устройства ZARN через их загрузчик "
        "по последовательной линии."));
    parser.addHelpOption();
    // -V as zarnflash and zarnsim spell it; -v, the spelling of earlier
    // releases, is still taken for one more and no longer shown.
    parser.addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                                        TWindowTr::tr("Выводит сведения о версии.")));
    QCommandLineOption oldVersion(QStringLiteral("v"));
    oldVersion.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(oldVersion);
    // Taken from the command line before the parser runs (the texts are
    // made in the run's language before it): listed and accepted here.
    parser.addOption(QCommandLineOption(
        QStringLiteral("lang"),
        TWindowTr::tr("Язык программы: ru (по умолчанию) или en. Без этого параметра язык берётся из "
                      "ZARN_LANG, затем из ключа Language раздела [Window] в ZarnFirm.ini."),
        QStringLiteral("LANG")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("port"),
        TWindowTr::tr("Добавляет PATH в список портов (порт, которого система не перечисляет, например "
                      "псевдотерминал). Можно указать несколько раз."),
        QStringLiteral("PATH")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("upload"),
        TWindowTr::tr("Начинает загрузку, как только окно открыто, как нажатие Upload: с портом и "
                      "скоростью, запомненными в ZarnFirm.ini, и с FILE или файлом прошивки, "
                      "запомненным там же.")));
    // Serves the help text only: the parser accepts any number of positional arguments, and
    // StartOptions enforces the limit of one.
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        TWindowTr::tr("Образ прошивки (*.bin), который открывается при запуске, как если бы он был выбран "
                      "кнопкой \"...\"; он заменяет файл, запомненный в ZarnFirm.ini."),
        QStringLiteral("[FILE]"));
}

void ProcessCommandLine(QCommandLineParser &parser, const QCoreApplication &app)
{
    // Prints a message and ends the program on an unknown option, and handles help itself, so the
    // code below runs only for arguments that parsed. The version option was added by hand, not
    // through addVersionOption, so it has to be tested for here; showVersion does not return.
    parser.process(app);
    if (parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("v")))
        parser.showVersion();
}

TStartOptions StartOptions(const QCommandLineParser &parser)
{
    TStartOptions options;
    // The option may be repeated; values() keeps each path, in the order given.
    options.Ports = parser.values(QStringLiteral("port"));
    options.Upload = parser.isSet(QStringLiteral("upload"));
    const QStringList files = parser.positionalArguments();
    // Given a.bin b.bin, the message names b.bin, the first argument too many.
    if (files.size() > 1)
        throw TUsageError(TWindowTr::tr("лишний аргумент «%1»: можно открыть только один файл прошивки")
                              .arg(files.at(1)));
    if (!files.isEmpty())
        options.Firmware = files.first();
    return options;
}

bool AsksForHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // What follows -- is positional, so a file named -h behind it does not count as a request
        // for help.
        if (std::strcmp(arg, "--") == 0)
            return false;
        for (const char *option : {"-h", "--help", "--help-all", "-V", "-v", "--version"})
            if (std::strcmp(arg, option) == 0)
                return true;
    }
    return false;
}

QIcon AppIcon()
{
    QIcon icon;
    for (const int size : IconSizes)
        icon.addFile(QStringLiteral(":/icons/ZarnFirm-%1.png").arg(size), QSize(size, size));
    return icon;
}

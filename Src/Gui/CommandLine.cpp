/*
 * Names the application, declares its options to Qt's parser and turns a parsed line into
 * TStartOptions. AddStartOptions has to run before the parser processes the arguments and
 * StartOptions after that, because it reads the parse result. AsksForHelpOrVersion works on the
 * raw argv alone, so it needs neither a parser nor an application object.
 */
#include "Gui/CommandLine.h"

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
    // ZARN_VERSION has to be a string literal, since QStringLiteral works on literals only.
    QCoreApplication::setApplicationVersion(QStringLiteral(ZARN_VERSION));
    // Matches the window to its desktop entry (the icon on Wayland docks).
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.zarn.ZarnFirm"));
}

void AddStartOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "ZARN Firmware Uploader: writes firmware into ZARN devices through their boot loader "
        "over a serial line."));
    // The names these two calls add are listed again in AsksForHelpOrVersion; keep both in step.
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("port"),
        QStringLiteral("Adds PATH to the port list (a port the system does not enumerate, such as a "
                       "pseudo-terminal). May be given several times."),
        QStringLiteral("PATH")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("upload"),
        QStringLiteral("Starts the upload as soon as the window is up, as a click on Upload would: with the "
                       "port and baud rate remembered in ZarnFirm.ini, and FILE or the firmware file "
                       "remembered there.")));
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("Firmware image (*.bin) to open with, as if chosen with \"...\"; it replaces "
                       "the file remembered in ZarnFirm.ini."),
        QStringLiteral("[FILE]"));
}

TStartOptions StartOptions(const QCommandLineParser &parser)
{
    TStartOptions options;
    options.Ports = parser.values(QStringLiteral("port"));
    options.Upload = parser.isSet(QStringLiteral("upload"));
    const QStringList files = parser.positionalArguments();
    // For "a.bin b.bin" the error names b.bin, the first argument too many.
    if (files.size() > 1)
        throw TUsageError(QStringLiteral("лишний аргумент «%1»: можно открыть только один файл прошивки")
                              .arg(files.at(1)));
    if (!files.isEmpty())
        options.Firmware = files.first();
    return options;
}

bool AsksForHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // What follows "--" is a file name, even if it reads -h.
        if (std::strcmp(arg, "--") == 0)
            return false;
        // Whole arguments are compared: --version matches, a joined -hv does not.
        for (const char *option : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(arg, option) == 0)
                return true;
    }
    return false;
}

QIcon AppIcon()
{
    QIcon icon;
    // Size 48 loads ZarnFirm-48.png from the resources, registered as 48 by 48.
    for (const int size : IconSizes)
        icon.addFile(QStringLiteral(":/icons/ZarnFirm-%1.png").arg(size), QSize(size, size));
    return icon;
}

// The program entry: the application object and the main window.

#include "Gui/Application.h"
#include "Gui/main.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    TZarnApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZarnFirm"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.7"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ZARN Firmware Uploader"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Adds PATH to the port list (a port the system does not enumerate, such as a "
                       "pseudo-terminal). May be given several times."),
        QStringLiteral("PATH"));
    parser.addOption(portOption);
    parser.process(app);

    TfrmMain frmMain(parser.values(portOption));
    frmMain.show();
    return app.exec();
}

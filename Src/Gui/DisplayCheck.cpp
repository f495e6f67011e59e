#include "Gui/DisplayCheck.h"

#include "Gui/WindowTr.h"

// Linux and FreeBSD: X11 or Wayland, found through the environment.
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
#define ZARN_DISPLAY_FROM_ENVIRONMENT
#endif

#ifdef ZARN_DISPLAY_FROM_ENVIRONMENT
namespace {

bool Set(const char *variable)
{
    return !qEnvironmentVariableIsEmpty(variable);
}

// "-platform NAME" (or "--platform"), as QGuiApplication reads it, else
// QT_QPA_PLATFORM; the last option given holds.
QString ChosenPlatform(const QStringList &arguments)
{
    QString platform;
    for (int i = 0; i + 1 < arguments.size(); ++i)
        if (arguments.at(i) == QLatin1String("-platform") || arguments.at(i) == QLatin1String("--platform"))
            platform = arguments.at(i + 1);
    return platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : platform;
}

// "offscreen:configfile=..." names its options after a colon; a list
// ("wayland;xcb") is tried in turn, and one that can start is enough.
bool CanStart(const QString &platform)
{
    for (const QString &entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (entry.section(QLatin1Char(':'), 0, 0).trimmed() != QLatin1String("xcb") || Set("DISPLAY"))
            return true;
    return false;
}

} // namespace
#endif

TDisplayCheck CheckDisplay(const QStringList &arguments)
{
    TDisplayCheck check;
#ifdef ZARN_DISPLAY_FROM_ENVIRONMENT
    check.Platform = ChosenPlatform(arguments);
    check.Missing = check.Platform.isEmpty() ? !Set("DISPLAY") && !Set("WAYLAND_DISPLAY") : !CanStart(check.Platform);
#else
    Q_UNUSED(arguments);
#endif
    return check;
}

QString NoDisplayText(const TDisplayCheck &check)
{
    const QString why = check.Platform.isEmpty()
                            ? TWindowTr::tr("не заданы ни DISPLAY, ни WAYLAND_DISPLAY")
                            : TWindowTr::tr("платформе %1 нужна переменная DISPLAY, а она не задана").arg(check.Platform);
    return TWindowTr::tr("дисплей не найден (%1). Запустите ZarnFirm в графическом сеансе; "
                         "из командной строки прошивку записывает zarnflash (zarnflash upload --help).")
        .arg(why);
}

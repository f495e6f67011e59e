#include "Gui/DisplayCheck.h"

#include "Gui/WindowTr.h"

#include <QRegularExpression>

// Linux and FreeBSD: X11 or Wayland, found through the environment.
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
#define ZARN_DISPLAY_FROM_ENVIRONMENT
#endif

#ifdef ZARN_DISPLAY_FROM_ENVIRONMENT
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

// Whether an X server takes a connection on the local display DISPLAY
// names (":N", ":N.S", "unix:N"), at its socket in /tmp/.X11-unix or the
// abstract one of the same name. Any other display is taken at its word.
bool LocalDisplayAnswers(const QString &display)
{
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = local.match(display);
    if (!match.hasMatch())
        return true;
    const QByteArray path = "/tmp/.X11-unix/X" + match.captured(1).toLatin1();
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        if (offset + std::size_t(path.size()) >= sizeof address.sun_path)
            return true;
        std::memcpy(address.sun_path + offset, path.constData(), std::size_t(path.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return true;
        const bool answered = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
        ::close(fd);
        if (answered)
            return true;
    }
    return false;
}

// X is what starts when xcb is chosen, or Qt chooses with no Wayland there.
bool StartsX(const QString &platform)
{
    if (platform.isEmpty())
        return !Set("WAYLAND_DISPLAY");
    const QString first = platform.section(QLatin1Char(';'), 0, 0);
    return first.section(QLatin1Char(':'), 0, 0).trimmed() == QLatin1String("xcb");
}

} // namespace
#endif

TDisplayCheck CheckDisplay(const QStringList &arguments)
{
    TDisplayCheck check;
#ifdef ZARN_DISPLAY_FROM_ENVIRONMENT
    check.Platform = ChosenPlatform(arguments);
    check.Missing = check.Platform.isEmpty() ? !Set("DISPLAY") && !Set("WAYLAND_DISPLAY") : !CanStart(check.Platform);
    if (!check.Missing && Set("DISPLAY") && StartsX(check.Platform)
        && !LocalDisplayAnswers(qEnvironmentVariable("DISPLAY"))) {
        check.Missing = true;
        check.Unanswered = qEnvironmentVariable("DISPLAY");
    }
#else
    Q_UNUSED(arguments);
#endif
    return check;
}

QString NoDisplayText(const TDisplayCheck &check)
{
    const QString why =
        !check.Unanswered.isEmpty() ? TWindowTr::tr("на DISPLAY=%1 не отвечает X-сервер").arg(check.Unanswered)
        : check.Platform.isEmpty()  ? TWindowTr::tr("не заданы ни DISPLAY, ни WAYLAND_DISPLAY")
                                    : TWindowTr::tr("платформе %1 нужна переменная DISPLAY, а она не задана").arg(check.Platform);
    return TWindowTr::tr("дисплей не найден (%1). Запустите ZarnFirm в графическом сеансе; "
                         "из командной строки прошивку записывает zarnflash (zarnflash upload --help).")
        .arg(why);
}

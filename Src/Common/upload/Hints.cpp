#include "Common/upload/Hints.h"

#include "Common/line/PortName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

struct THintsTr
{
    Q_DECLARE_TR_FUNCTIONS(Hints)
};

QString NoReplyHint(int baud)
{
    return THintsTr::tr("проверьте питание устройства, кабель, скорость (сейчас %1 бод) "
                        "и что устройство в режиме загрузки")
        .arg(baud);
}

// A relative name with a slash is a path from the working folder, never a
// device in /dev: told only when nothing is there.
QString PathHint(const QString &name)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(name);
    return QString();
#else
    if (!name.contains(QLatin1Char('/')) || QDir::isAbsolutePath(name) || QFileInfo::exists(PortOpenPath(name)))
        return QString();
    return THintsTr::tr("имя с «/» — это путь от рабочей папки (%1); порт из /dev указывают одним именем: "
                        "ttyUSB0 — это /dev/ttyUSB0")
        .arg(PortOpenPath(name));
#endif
}

} // namespace

QString AccessHint(const QString &location, const TDeviceGroup &group)
{
    // A group that may not use the node, or one this session has already,
    // is no way in: the node's own rights are the matter.
    const bool joinable = !group.Name.isEmpty() && group.GroupMayUse && !group.InSession;
    if (joinable && group.Member)
        return THintsTr::tr("пользователь уже в группе %1, но этот сеанс начат раньше: войдите в систему заново")
            .arg(group.Name);
    if (joinable)
        return THintsTr::tr("устройство %1 принадлежит группе %2: добавьте пользователя в неё "
                            "(sudo usermod -aG %2 $USER) и войдите в систему заново")
            .arg(location, group.Name);
    return THintsTr::tr("попросите администратора дать доступ к %1").arg(location);
}

QString BusyHint(const TPortHolder &holder)
{
    if (holder.Pid > 0 && !holder.Name.isEmpty())
        return THintsTr::tr("порт держит процесс %1 (%2): закройте эту программу и повторите")
            .arg(holder.Pid)
            .arg(holder.Name);
    if (holder.Pid > 0)
        return THintsTr::tr("порт держит процесс %1: закройте эту программу и повторите").arg(holder.Pid);
    return THintsTr::tr("закройте другую программу, которая открыла порт (терминал, ModemManager), и повторите");
}

QString PortFailureHint(const TPortFailure &failure)
{
    if (failure.Kind != TPortFailureKind::Open)
        return QString();
    const QString location = PortLocation(failure.Port);
    switch (failure.Error) {
    case EACCES: return AccessHint(location, DeviceGroup(location));
    case EBUSY: return BusyHint(PortHolder(location));
    case ENOENT: return PathHint(failure.Port);
    default: return QString();
    }
}

QString OutcomeHint(const TOutcome &outcome, const TLineSettings &line)
{
    switch (outcome.Cause) {
    case TCause::NoReply: return NoReplyHint(line.BaudRate);
    case TCause::Port: return PortFailureHint(outcome.Port);
    default: return QString();
    }
}

QString HintLine(const QString &hint)
{
    return THintsTr::tr("Подсказка: %1").arg(hint);
}

#include "Common/base/FailureText.h"

QString PortFailureText(const TPortFailure &failure, TNaming naming)
{
    const bool named = naming == TNaming::WithSubject;
    const QString &port = failure.Port;
    const QString &reason = failure.Reason;
    switch (failure.Kind) {
    case TPortFailureKind::None:
        return QString();
    case TPortFailureKind::NotChosen:
        return QStringLiteral("Не выбран порт");
    case TPortFailureKind::Open:
        return named ? QStringLiteral("Не удалось открыть порт %1: %2").arg(port, reason)
                     : QStringLiteral("Не удалось открыть порт: %1").arg(reason);
    case TPortFailureKind::NotOpen:
        return named ? QStringLiteral("Порт %1 не открыт").arg(port) : QStringLiteral("Порт не открыт");
    case TPortFailureKind::Write:
        return named ? QStringLiteral("Не удалось записать в порт %1: %2").arg(port, reason)
                     : QStringLiteral("Не удалось записать в порт: %1").arg(reason);
    case TPortFailureKind::Send:
        return named ? QStringLiteral("Не удалось передать данные в порт %1: %2").arg(port, reason)
                     : QStringLiteral("Не удалось передать данные в порт: %1").arg(reason);
    case TPortFailureKind::Lost:
        return named ? QStringLiteral("Связь с устройством через порт %1 потеряна: %2").arg(port, reason)
                     : QStringLiteral("Связь с устройством потеряна: %1").arg(reason);
    }
    return QString();
}

QString LogFailureText(const TLogFailure &failure, TNaming naming)
{
    QString text;
    switch (failure.Kind) {
    case TLogFailureKind::None:
        return QString();
    case TLogFailureKind::Open:
        text = QStringLiteral("Не удалось открыть журнал устройства");
        break;
    case TLogFailureKind::Write:
        text = QStringLiteral("Не удалось записать журнал устройства");
        break;
    }
    // A log on a stream has no name to give.
    if (naming == TNaming::WithSubject && !failure.Path.isEmpty())
        text += QLatin1Char(' ') + failure.Path;
    if (!failure.Reason.isEmpty())
        text += QStringLiteral(": ") + failure.Reason;
    if (failure.Missing > 0)
        text += QStringLiteral("; не записано строк: %1").arg(failure.Missing);
    return text;
}

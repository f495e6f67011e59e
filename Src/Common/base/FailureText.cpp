/*
 * Turns a failure record into one translated sentence. The kind picks the wording, and the naming
 * argument picks the form with or without the port or path. A port's reason is part of its
 * sentence, while the log's reason and count of lost lines are appended afterwards, each only when
 * there is something to tell.
 */
#include "Common/base/FailureText.h"
#include "Common/base/BaseTr.h"

QString PortFailureText(const TPortFailure &failure, TNaming naming)
{
    const bool named = naming == TNaming::WithSubject;
    const QString &port = failure.Port;
    const QString &reason = failure.Reason;
    switch (failure.Kind) {
    case TPortFailureKind::None:
        return QString();
    case TPortFailureKind::NotChosen:
        // One form serves both namings, as there is no port to name.
        return TBaseTr::tr("Не выбран порт");
    case TPortFailureKind::Open:
        // Both values go in with one arg call, so a "%2" inside a port's name is not taken for a
        // placeholder.
        return named ? TBaseTr::tr("Не удалось открыть порт %1: %2").arg(port, reason)
                     : TBaseTr::tr("Не удалось открыть порт: %1").arg(reason);
    case TPortFailureKind::NotOpen:
        return named ? TBaseTr::tr("Порт %1 не открыт").arg(port) : TBaseTr::tr("Порт не открыт");
    case TPortFailureKind::Write:
        return named ? TBaseTr::tr("Не удалось записать в порт %1: %2").arg(port, reason)
                     : TBaseTr::tr("Не удалось записать в порт: %1").arg(reason);
    case TPortFailureKind::Send:
        return named ? TBaseTr::tr("Не удалось передать данные в порт %1: %2").arg(port, reason)
                     : TBaseTr::tr("Не удалось передать данные в порт: %1").arg(reason);
    case TPortFailureKind::Lost:
        return named ? TBaseTr::tr("Связь с устройством через порт %1 потеряна: %2").arg(port, reason)
                     : TBaseTr::tr("Связь с устройством потеряна: %1").arg(reason);
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above.
    return QString();
}

QString LogFailureText(const TLogFailure &failure, TNaming naming)
{
    // A log on a stream has no name to give.
    const bool named = naming == TNaming::WithSubject && !failure.Path.isEmpty();
    QString text;
    switch (failure.Kind) {
    case TLogFailureKind::None:
        // Returns at once, so that a reason or a count left in the record cannot produce a text
        // without a beginning.
        return QString();
    case TLogFailureKind::Open:
        text = named ? TBaseTr::tr("Не удалось открыть журнал устройства %1").arg(failure.Path)
                     : TBaseTr::tr("Не удалось открыть журнал устройства");
        break;
    case TLogFailureKind::Write:
        text = named ? TBaseTr::tr("Не удалось записать журнал устройства %1").arg(failure.Path)
                     : TBaseTr::tr("Не удалось записать журнал устройства");
        break;
    }
    if (!failure.Reason.isEmpty())
        text += QStringLiteral(": ") + failure.Reason;
    // With no path, a reason R and 3 missing lines, a Write failure reads "Не удалось записать
    // журнал устройства: R; не записано строк: 3".
    if (failure.Missing > 0)
        text += TBaseTr::tr("; не записано строк: %1").arg(failure.Missing);
    return text;
}

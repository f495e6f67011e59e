// What a station shows on its board: each slot's line, the words of a
// slot that waits, the tally with its yield and times.

#include "zarnflash/Station.h"
#include "ZarnflashTr.h"

#include "zarnflash/Report.h"

#include "Common/upload/Hints.h"

QString TStation::Average(const QString &before) const
{
    return FTimed > 0 ? before + TZarnflashTr::tr("%1 с на устройство").arg(Seconds(FDeviceUs / FTimed, TSecondsPlaces::Two)) : QString();
}

QString TStation::WaitingText(const TSlot &slot) const
{
    if (!slot.Label.isEmpty())
        return FLastLine.count(slot.Name) ? TZarnflashTr::tr("пусто; последнее: ") + FLastLine.at(slot.Name)
                                          : TZarnflashTr::tr("пусто");
    return FLastLine.count(slot.Name) ? TZarnflashTr::tr("ждёт устройство; последнее: ") + FLastLine.at(slot.Name)
                                      : TZarnflashTr::tr("ждёт устройство");
}

void TStation::Show(TSlot &slot, const QString &line, const QString &event, TMark mark, const QString &hint)
{
    const QString called = Called(slot) + QStringLiteral(": ");
    const QString advice = hint.isEmpty() ? QString() : Shown(HintLine(hint));
    FBoard.SetSlot(Called(slot), Shown(called + line) + (advice.isEmpty() ? QString() : QLatin1Char('\n') + advice),
                   Shown(event) + (advice.isEmpty() || event.isEmpty() ? QString() : QLatin1Char('\n') + called + advice),
                   mark, int(called.size()));
}

QString TStation::Shown(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            c = QLatin1Char('?');
    return text;
}

void TStation::ShowTally(bool print)
{
    QString tally =
        TZarnflashTr::tr("записано: %1, не записано: %2, идёт: %3").arg(FWritten).arg(FFailed).arg(Running());
    tally += Average(QStringLiteral(", "));
    // On the board: the yield, and the time a written device takes, the
    // failures (often quick refusals) apart.
    if (FBoard.InPlace() && FWritten + FFailed > 0) {
        tally += TZarnflashTr::tr(", годных %1 %").arg(FWritten * 100 / (FWritten + FFailed));
        if (FWrittenTimed > 0)
            tally += TZarnflashTr::tr(", %1 с на записанное")
                         .arg(Seconds(FWrittenUs / FWrittenTimed, TSecondsPlaces::Two));
    }
    FBoard.SetTally(tally, print);
}

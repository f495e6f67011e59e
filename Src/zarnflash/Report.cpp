#include "zarnflash/Report.h"
#include "ZarnflashTr.h"

QString Seconds(qint64 us, TSecondsPlaces places)
{
    const int decimals = places == TSecondsPlaces::Two || us < 1000000 ? 2 : 1;
    return QString::number(double(us) / 1e6, 'f', decimals);
}

QString Rate(qint64 bytes, qint64 us)
{
    return QString::number(us > 0 ? double(bytes) * 1000.0 / double(us) : 0.0, 'f', 1) + TZarnflashTr::tr(" КБ/с");
}

int LineShare(qint64 bytes, qint64 us, int baud)
{
    if (us <= 0 || baud <= 0)
        return 0;
    return int(double(bytes) * 10.0 * 1e6 / double(us) / double(baud) * 100.0 + 0.5);
}

QString Figures(qint64 bytes, qint64 us, int baud)
{
    if (us < RATE_AFTER_US)
        return QString();
    const int share = LineShare(bytes, us, baud);
    return QStringLiteral(", ") + Rate(bytes, us)
           + (share <= 100 ? TZarnflashTr::tr(", %1 % от %2 бод").arg(share).arg(baud)
                           : TZarnflashTr::tr(", линия быстрее %1 бод").arg(baud));
}

QString MinutesSeconds(qint64 us)
{
    const qint64 s = (us + 999999) / 1000000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString RateAndTimeLeft(double bytesPerUs, bool rateKnown, bool leftKnown, qint64 leftUs)
{
    QString text;
    if (rateKnown)
        text += TZarnflashTr::tr(", %1 КБ/с").arg(QString::number(bytesPerUs * 1000.0, 'f', 1));
    if (leftKnown)
        text += TZarnflashTr::tr(", осталось %1").arg(MinutesSeconds(leftUs));
    return text;
}

QString BytesDone(qint64 written, qint64 total)
{
    return TZarnflashTr::tr("%1 % %2/%3 байт").arg(int(written * 100 / total), 3).arg(written).arg(total);
}

#pragma once
// Fault plans for zarnsim drawn at random from a seed. The draws are
// stratified: draw i is of the kind i mod the number of kinds, so every run
// holds each kind, and the rest is random. Images are small but for the
// kinds that hide a block beyond 64 KiB, where the verify's 16-bit count
// covers only the first size mod 65536 bytes and cannot see a block lost
// behind them: a refused block among copies, and a block refused with its
// reply lost behind a reply later than the reply deadline (or than the
// link's wait for late replies) by the 64 KiB boundary or the end. A kind of
// its own puts copies, whole frames and such a late reply at the last block
// or the verify of a short image, with a refusal there.

#include "Common/link/Zarn.h"

#include <QString>
#include <QStringList>

struct TDraw
{
    int Index = 0;
    quint32 Seed = 0;    // of this draw
    QString Kind;
    int Blocks = 1;
    int Baud = 0;        // 0: unpaced
    TZarn::TWaitMode Wait = TZarn::TWaitMode::Events;
    QStringList Faults;  // zarnsim options, --whole and --seed among them
    // Every fault is one a retry gets over: the upload must succeed unless
    // the device refused a request.
    bool Recoverable = true;

    QString Describe(quint32 runSeed) const
    {
        QStringList sim{QStringLiteral("zarnsim")};
        if (Baud > 0)
            sim << QStringLiteral("--baud") << QString::number(Baud);
        for (const QString &f : Faults)
            sim << (f.contains(QLatin1Char(' ')) || f.contains(QLatin1Char('\\')) ? QLatin1Char('\'') + f + QLatin1Char('\'') : f);
        return QStringLiteral("seed %1 draw %2 (%3): %4; image of %5 blocks; wait %6; %7; "
                              "again: scripts/property --seed %1 --draw %2")
            .arg(runSeed)
            .arg(Index)
            .arg(Kind, sim.join(QLatin1Char(' ')))
            .arg(Blocks)
            .arg(Wait == TZarn::TWaitMode::Line ? QStringLiteral("on the line") : QStringLiteral("in events"),
                 Recoverable ? QStringLiteral("a retry gets over every fault") : QStringLiteral("outcome open"));
    }
};

// The kind of plan draw index is of.
QString DrawKind(int index);
// Draw index of the run from runSeed: its plan, image size, line and wait.
TDraw MakeDraw(quint32 runSeed, int index);

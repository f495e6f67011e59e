#include "zarnflash/Board.h"

#include "zarnflash/Cli.h"
#include "zarnflash/Console.h"

namespace {

constexpr qint64 REDRAW_MS = 100;

// ESC [ K: erase to the end of the line.
const QString EraseRest = QStringLiteral("\x1b[K");

} // namespace

TBoardScreen TerminalScreen()
{
    return {Out, Err, TerminalColumns};
}

void TBoard::SetSlot(const QString &slot, const QString &line, const QString &event)
{
    if (!FInPlace) {
        if (!event.isEmpty())
            FScreen.Out(event + QLatin1Char('\n'));
        return;
    }
    QString &shown = FSlots[slot];
    if (shown != line) {
        shown = line;
        FDirty = true;
    }
}

void TBoard::SetTally(const QString &tally, bool print)
{
    if (!FInPlace) {
        if (print)
            FScreen.Out(tally + QLatin1Char('\n'));
        return;
    }
    if (FTally != tally) {
        FTally = tally;
        FDirty = true;
    }
}

// A line longer than the terminal wraps, and the board's lines would no
// longer be where the redraw goes back to.
QString TBoard::Fit(const QString &line) const
{
    const int width = FScreen.Width();
    return width > 0 && line.size() > width ? line.left(width) : line;
}

void TBoard::Note(const QString &text)
{
    if (!FInPlace) {
        FScreen.Err(text + QLatin1Char('\n'));
        return;
    }
    // Over the board's first line; the board follows it anew.
    QString screen;
    if (FDrawn > 0)
        screen += QStringLiteral("\x1b[%1A").arg(FDrawn);
    screen += QLatin1Char('\r') + text + EraseRest + QLatin1Char('\n');
    FScreen.Out(screen);
    FDrawn = 0;
    FDirty = true;
    Draw(true);
}

void TBoard::Draw(bool now)
{
    if (!FInPlace || !FDirty)
        return;
    if (!now && FLastDraw.isValid() && FLastDraw.elapsed() < REDRAW_MS)
        return;
    FLastDraw.start();
    FDirty = false;
    QString screen;
    if (FDrawn > 0)
        screen += QStringLiteral("\x1b[%1A").arg(FDrawn);
    int lines = 0;
    for (const auto &[slot, line] : FSlots) {
        screen += QLatin1Char('\r') + Fit(line) + EraseRest + QLatin1Char('\n');
        ++lines;
    }
    if (!FTally.isEmpty()) {
        screen += QLatin1Char('\r') + Fit(FTally) + EraseRest + QLatin1Char('\n');
        ++lines;
    }
    // The board only grows: a slot once seen keeps its line.
    FDrawn = lines;
    FScreen.Out(screen);
}

#include "zarnflash/Board.h"

#include "zarnflash/Cli.h"
#include "zarnflash/Console.h"

#include <algorithm>

namespace {

constexpr qint64 REDRAW_MS = 100;

// ESC [ K: erase to the end of the line.
const QString EraseRest = QStringLiteral("\x1b[K");
const QString Green = QStringLiteral("\x1b[32m");
const QString Red = QStringLiteral("\x1b[31m");
const QString Reset = QStringLiteral("\x1b[0m");

} // namespace

bool ColourWanted(const QByteArray &noColor, const QByteArray &term)
{
    return noColor.isEmpty() && term != "dumb";
}

TBoardScreen TerminalScreen()
{
    return {Out, Err, TerminalColumns,
            ColourWanted(qgetenv("NO_COLOR"), qgetenv("TERM"))};
}

void TBoard::SetOrder(const QStringList &slots_)
{
    FOrder = slots_;
    FDirty = true;
}

void TBoard::Ring()
{
    if (FInPlace)
        FScreen.Out(QStringLiteral("\a"));
}

void TBoard::SetSlot(const QString &slot, const QString &line, const QString &event, TMark mark, int plain)
{
    if (!FInPlace) {
        if (!event.isEmpty())
            FScreen.Out(event + QLatin1Char('\n'));
        return;
    }
    TLine &shown = FSlots[slot];
    const TLine now{line, mark, plain};
    if (shown != now) {
        shown = now;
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

// A line longer than the terminal would wrap where the terminal likes, and
// the redraw would no longer know how many rows to go back: it is broken
// into rows here, at spaces where it can be, the rows after the first
// indented.
QStringList TBoard::Wrap(const QString &line) const
{
    // A line of several (a failure and its hint): each wrapped, those after
    // the first indented as its rows are.
    if (line.contains(QLatin1Char('\n'))) {
        QStringList rows;
        for (const QString &part : line.split(QLatin1Char('\n')))
            rows << Wrap(rows.isEmpty() ? part : QStringLiteral("  ") + part);
        return rows;
    }
    const int width = FScreen.Width();
    if (width <= 0 || line.size() <= width)
        return {line};
    const QString indent = QStringLiteral("  ");
    QStringList rows;
    QString rest = line;
    int room = width;
    while (rest.size() > room) {
        int cut = int(rest.lastIndexOf(QLatin1Char(' '), room));
        if (cut <= 0)
            cut = room;
        rows << rest.left(cut);
        rest = rest.mid(cut).trimmed();
        room = std::max(1, width - int(indent.size()));
    }
    if (!rest.isEmpty())
        rows << rest;
    for (int i = 1; i < rows.size(); ++i)
        rows[i] = indent + rows[i];
    return rows;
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
    const auto draw = [&](const TLine &line) {
        int plain = line.Plain;
        for (const QString &row : Wrap(line.Text)) {
            screen += QLatin1Char('\r');
            if (FScreen.Colour && line.Mark != TMark::None) {
                const int keep = std::clamp(plain, 0, int(row.size()));
                screen += row.left(keep) + (line.Mark == TMark::Pass ? Green : Red) + row.mid(keep) + Reset;
            } else {
                screen += row;
            }
            plain = 0;
            screen += EraseRest + QLatin1Char('\n');
            ++lines;
        }
    };
    for (const QString &slot : FOrder)
        if (FSlots.count(slot))
            draw(FSlots.at(slot));
    for (const auto &[slot, line] : FSlots)
        if (!FOrder.contains(slot))
            draw(line);
    if (!FTally.isEmpty())
        draw(TLine{FTally});
    // A board drawn on fewer rows than before (a reason shorter than the
    // last): the rows left over are cleared and stay the board's.
    while (lines < FDrawn) {
        screen += QLatin1Char('\r') + EraseRest + QLatin1Char('\n');
        ++lines;
    }
    FDrawn = lines;
    FScreen.Out(screen);
}

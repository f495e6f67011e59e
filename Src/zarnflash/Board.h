#pragma once
// What a station shows: one line per slot and a tally under them. On a
// terminal the lines are redrawn in place and a message scrolls above
// them; elsewhere (a pipe, a file) each event is a line of its own and a
// message goes to standard error.

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <map>
#include <utility>

// Where a board's text goes, and the columns a line may fill (0: any).
struct TBoardScreen
{
    std::function<void(const QString &)> Out;
    std::function<void(const QString &)> Err;
    std::function<int()> Width;
};

// Standard output and error; the width of the terminal on standard output,
// less one column: a line that fills the last one wraps on some terminals.
TBoardScreen TerminalScreen();

class TBoard
{
public:
    explicit TBoard(bool inPlace, TBoardScreen screen = TerminalScreen())
        : FInPlace(inPlace), FScreen(std::move(screen))
    {
    }

    bool InPlace() const { return FInPlace; }

    // A slot's line on a terminal; event, when not empty, is printed as
    // its own line elsewhere.
    void SetSlot(const QString &slot, const QString &line, const QString &event = QString());
    void SetTally(const QString &tally, bool print);
    // A message about the session: above the board, or on standard error.
    void Note(const QString &text);
    // Redraws a board changed since the last drawing; throttled: at most
    // every 100 ms unless now.
    void Draw(bool now = false);

private:
    QString Fit(const QString &line) const;

    const bool FInPlace;
    const TBoardScreen FScreen;
    std::map<QString, QString> FSlots;
    QString FTally;
    int FDrawn = 0; // lines of the board on the screen
    bool FDirty = false;
    QElapsedTimer FLastDraw;
};

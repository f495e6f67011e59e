#pragma once
// What a station shows: one line per slot and a tally under them. On a
// terminal the lines are redrawn in place and a message scrolls above
// them; elsewhere (a pipe, a file) each event is a line of its own and a
// message goes to standard error.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

// Where a board's text goes, and the columns a line may fill (0: any).
struct TBoardScreen
{
    std::function<void(const QString &)> Out;
    std::function<void(const QString &)> Err;
    std::function<int()> Width;
    bool Colour = false; // results in colour
};

// Standard output and error; the width of the terminal on standard output,
// less one column: a line that fills the last one wraps on some terminals.
// Colour unless NO_COLOR is set (not empty) or TERM is dumb.
TBoardScreen TerminalScreen();

// Whether a terminal with these NO_COLOR and TERM takes colour.
bool ColourWanted(const QByteArray &noColor, const QByteArray &term);

// What a slot's line says: a result is shown in its colour.
enum class TMark
{
    None,
    Pass,
    Fail,
};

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
    // A mark colours the line after its first plain characters (the slot's
    // name stays as it was).
    void SetSlot(const QString &slot, const QString &line, const QString &event = QString(),
                 TMark mark = TMark::None, int plain = 0);
    // The slots drawn first, in this order (the others after them).
    void SetOrder(const QStringList &slots_);
    // BEL to the terminal (a failure the technician must hear).
    void Ring();
    void SetTally(const QString &tally, bool print);
    // A message about the session: above the board, or on standard error.
    void Note(const QString &text);
    // Redraws a board changed since the last drawing; throttled: at most
    // every 100 ms unless now.
    void Draw(bool now = false);

private:
    // A line as rows of the terminal's width: the reason whole, not cut.
    QStringList Wrap(const QString &line) const;

    const bool FInPlace;
    const TBoardScreen FScreen;
    struct TLine
    {
        QString Text;
        TMark Mark = TMark::None;
        int Plain = 0;
        bool operator!=(const TLine &o) const { return Text != o.Text || Mark != o.Mark || Plain != o.Plain; }
    };
    std::map<QString, TLine> FSlots;
    QStringList FOrder;
    QString FTally;
    int FDrawn = 0; // lines of the board on the screen
    bool FDirty = false;
    QElapsedTimer FLastDraw;
};

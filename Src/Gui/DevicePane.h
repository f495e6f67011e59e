#pragma once
// The device pane: what the device prints during an upload, line by line as
// its entries go to the device log (time stamp, two spaces, text), shown
// live under the controls. The device's Windows-1251 text is decoded; its
// control bytes are written out as the log's stream form writes them (\r,
// \t, \\, \xHH), so that a bell, an escape sequence or a bare CR stays
// visible text on its own line. A line wider than the pane wraps at its
// edge. Read-only: the text can be selected and
// copied (Ctrl+C, the context menu), and only a click gives it the focus,
// so Tab never stops in it.

#include <QByteArray>
#include <QPlainTextEdit>

class TDevicePane : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The last lines kept; older ones are dropped from the top.
    static constexpr int MAX_LINES = 5000;

    explicit TDevicePane(QWidget *parent = nullptr);

    // Adds the line of one log entry as written (stamped, CR LF at its end).
    void AddEntry(const QByteArray &entry);

    // What the pane shows of an entry.
    static QString EntryText(const QByteArray &entry);
};

#include "Gui/DevicePane.h"

#include "Common/base/CodePage1251.h"
#include "Common/base/Escape.h"

#include <QFontDatabase>

#include <cstdint>

namespace {

// The bytes the pane writes out: C0 controls, DEL, the one byte
// Windows-1251 leaves undefined (it would decode to a C1 control), and the
// backslash, so that an escape shown cannot be mistaken for the device's
// own text.
bool Escaped(std::uint8_t byte)
{
    return byte < 0x20 || byte == 0x7F || byte == 0x98 || byte == '\\';
}

} // namespace

TDevicePane::TDevicePane(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    // A line wider than the pane wraps (a run without spaces, a hex dump,
    // anywhere): it is read whole without the mouse, during an upload too,
    // when the keyboard stays with Cancel.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setMaximumBlockCount(MAX_LINES);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(font().pointSize());
    setFont(fixed);
}

void TDevicePane::AddEntry(const QByteArray &entry)
{
    appendPlainText(EntryText(entry));
}

QString TDevicePane::EntryText(const QByteArray &entry)
{
    QByteArrayView line(entry);
    if (line.endsWith("\r\n"))
        line.chop(2);
    // The CR that ends the device's own line is its line end, not text.
    if (line.endsWith('\r'))
        line.chop(1);
    QString text;
    text.reserve(line.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && !Escaped(std::uint8_t(line[i])))
            continue;
        const QByteArrayView plain = line.sliced(start, i - start);
        text += Decode1251(plain);
        if (i < line.size())
            text += QString::fromLatin1(EscapedText(QByteArray(1, line[i])));
        start = i + 1;
    }
    return text;
}

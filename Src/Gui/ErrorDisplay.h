#pragma once
// The one place that shows an error which leaves an event handler: a message
// box with the critical icon, the window's caption as its title and an OK
// button. Tests replace the box with a sink that records the text.

#include <QString>

#include <functional>

class QWidget;

QString AppCaption();

using TErrorSink = std::function<void(QWidget *parent, const QString &message)>;

// Installs sink in place of the message box and returns the previous one; an
// empty sink restores the message box.
TErrorSink SetErrorSink(TErrorSink sink);

void ShowError(QWidget *parent, const QString &message);
// With what to do next under the message (the box's informative text; a
// sink gets the message alone).
void ShowError(QWidget *parent, const QString &message, const QString &hint);
// To be called inside a catch block: shows the exception in flight.
void ShowCurrentError(QWidget *parent);

// Runs handler and shows whatever it throws; nothing escapes. Every event
// handler of the window runs through here.
template <typename F>
void CatchAtEdge(QWidget *parent, F &&handler) noexcept
{
    try {
        handler();
    } catch (...) {
        ShowCurrentError(parent);
    }
}

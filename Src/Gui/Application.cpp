/*
 * Wraps Qt's event delivery in a catch-all: a handler that throws gets its error shown and notify
 * returns false.
 */
#include "Gui/Application.h"

#include "Gui/ErrorDisplay.h"

TZarnApplication::TZarnApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TZarnApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentError(activeWindow());
        return false;
    }
}

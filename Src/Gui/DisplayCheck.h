#pragma once
// Whether the window can find a display, told before the GUI application is
// made: Qt ends a program whose platform cannot start with abort() and
// advice to reinstall, which is not what the user needs to hear.

#include <QString>
#include <QStringList>

struct TDisplayCheck
{
    bool Missing = false;
    // The platform chosen (-platform, QT_QPA_PLATFORM); empty for Qt's own
    // choice.
    QString Platform;
    // A local X display that DISPLAY names and no server answers on (one
    // left over from a session that ended, say).
    QString Unanswered;
};

// On Linux without a platform chosen, a display is there when DISPLAY or
// WAYLAND_DISPLAY is set; "xcb" chosen needs DISPLAY; another chosen
// platform is taken at its word. A local X display (DISPLAY=:N) must also
// take a connection. Elsewhere there is always one.
TDisplayCheck CheckDisplay(const QStringList &arguments);

// What the program says when one is missing, in the run's language: why,
// where to run the window, and that zarnflash writes firmware from the
// command line.
QString NoDisplayText(const TDisplayCheck &check);

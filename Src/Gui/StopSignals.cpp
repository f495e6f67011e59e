/*
 * Fixes the shared catcher's mode to Request and adds nothing else.
 */
#include "Gui/StopSignals.h"

TStopSignals::TStopSignals(QObject *parent) : TStopSignalCatcher(TStopSignalMode::Request, nullptr, parent)
{
}

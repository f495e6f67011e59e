#pragma once
// The translation context of the window's texts outside its QObject classes
// (the command line, the settings file, the error display):
// TWindowTr::tr("...") gives the text in the run's language.

#include <QCoreApplication>

struct TWindowTr
{
    Q_DECLARE_TR_FUNCTIONS(Window)
};

#pragma once
// The translation context of the wire layer's texts: TWireTr::tr("...") marks
// a text for the catalogues and gives it in the run's language (Russian, the
// source, unless another was installed; see base/Language.h).

#include <QCoreApplication>

struct TWireTr
{
    Q_DECLARE_TR_FUNCTIONS(Wire)
};

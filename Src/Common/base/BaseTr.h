#pragma once
// The translation context of the base layer's texts: TBaseTr::tr("...") marks
// a text for the catalogues and gives it in the run's language (Russian, the
// source, unless another was installed; see base/Language.h).

#include <QCoreApplication>

struct TBaseTr
{
    Q_DECLARE_TR_FUNCTIONS(Base)
};

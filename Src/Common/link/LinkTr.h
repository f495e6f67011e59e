#pragma once
// The translation context of the link layer's texts: TLinkTr::tr("...") marks
// a text for the catalogues and gives it in the run's language (Russian, the
// source, unless another was installed; see base/Language.h).

#include <QCoreApplication>

struct TLinkTr
{
    Q_DECLARE_TR_FUNCTIONS(Link)
};

/*
 * Checks that a port and a rate are chosen and turns the first one missing into a translated
 * message, thrown as an error by RequireChoices.
 */
#include "Gui/UploadChoices.h"

#include "Gui/WindowTr.h"
#include "Common/base/Errors.h"

TMissingChoice MissingChoice(bool portChosen, bool rateChosen)
{
    // With both missing the answer is Port, so the user is told of one thing at a time.
    return !portChosen ? TMissingChoice::Port : !rateChosen ? TMissingChoice::Rate : TMissingChoice::None;
}

QString MissingChoiceText(TMissingChoice choice)
{
    switch (choice) {
    case TMissingChoice::None:
        return QString();
    case TMissingChoice::Port:
        return TWindowTr::tr("Не выбран порт: выберите порт в списке «Port»");
    case TMissingChoice::Rate:
        return TWindowTr::tr("Не выбрана скорость обмена: выберите её в списке «Baudrate»");
    }
    return QString();
}

void RequireChoices(bool portChosen, bool rateChosen)
{
    const TMissingChoice missing = MissingChoice(portChosen, rateChosen);
    if (missing != TMissingChoice::None)
        throw TZarnError(MissingChoiceText(missing));
}

#pragma once
// What the window needs chosen before an upload: a port in the list «Port»
// and a rate in the list «Baudrate». A choice not made stops the upload
// before anything is opened, with what to do instead; it is the window's
// own failure, not the port's.

#include <QString>

enum class TMissingChoice { None, Port, Rate };

// The first choice not made, the port's before the rate's.
TMissingChoice MissingChoice(bool portChosen, bool rateChosen);
// What the window says of it; empty for None.
QString MissingChoiceText(TMissingChoice choice);
// Throws TZarnError with that text when a choice is missing.
void RequireChoices(bool portChosen, bool rateChosen);

#pragma once
// The texts of the transactions' result codes, in one table.

#include <QString>

// The code's own text; empty for a code the table does not know.
QString ResultMessage(int code);

// The wording of a code as the user sees it: its text, or "Ошибка #<code>"
// for a code without one.
QString ErrorText(int code);

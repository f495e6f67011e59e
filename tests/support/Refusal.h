#pragma once
// Whether a failure message names the device's refusal of the block at an
// address: that block's own stage, or a range of requests that holds it,
// followed by the refusal's text. Takes the window's form of a message
// (stage, ": ", CR LF, text) and zarnflash's one-line form alike.

#include <QString>

//
// address: the block's, or one of the places of the other stages below.
constexpr int PLACE_ENTER = -2;
constexpr int PLACE_DESCRIPTOR = -1;
constexpr int PLACE_VERIFY = 1 << 30;

bool NamesRefusal(const QString &message, int address, const QString &text);

#pragma once
// Whether a failure message names the device's refusal of the block at an
// address: that block's own stage, or a range of requests that holds it,
// followed by the refusal's text. Takes the window's form of a message
// (stage, ": ", CR LF, text) and zarnflash's one-line form alike.
//
// And whether a failure is the link's word that it could not prove some
// blocks written (the line's replies could not be tied to them), and which.

#include "Common/upload/Outcome.h"

#include <QString>

//
// address: the block's, or one of the places of the other stages below.
constexpr int PLACE_ENTER = -2;
constexpr int PLACE_DESCRIPTOR = -1;
constexpr int PLACE_VERIFY = 1 << 30;

bool NamesRefusal(const QString &message, int address, const QString &text);

// A failure that is neither a refusal, a lost reply at one request, nor the
// port's or the log's: the blocks the link could not prove written. Taken
// by its cause (any other than those), a lost reply it names for a range of
// blocks, or its words ("не подтвердить"). True with the first and last
// block's addresses when the message names both; false for any other
// failure, and for one of these that names no block.
bool UnprovenBlocks(const TOutcome &outcome, const QString &message, int &first, int &last);

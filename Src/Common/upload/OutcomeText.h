#pragma once
// The words of an upload's outcome, composed from its data in one place:
// the stage messages and the result texts the window shows in its message
// box, and the same on one line for the command-line uploader. Each form
// comes out as it is, never reshaped from the other. Also the words of a
// retry while it happens, which both front ends show.

#include "Common/upload/Outcome.h"
#include "Common/wire/ResultText.h"

#include <QString>
#include <QStringList>

// How a message is laid out: the window's message box puts the reason on a
// line of its own under the stage ("...: \r\n"), a line of text after ": ".
enum class TLayout { MessageBox, OneLine };

// The stage messages, each ending in the layout's separator before the
// result text.
QString EnterLoaderStage(TLayout layout = TLayout::MessageBox);
QString DescriptorStage(TLayout layout = TLayout::MessageBox);
QString BlockStage(int address, TLayout layout = TLayout::MessageBox);
QString VerifyStage(TLayout layout = TLayout::MessageBox);
// A refusal the link cannot tie to one request names the requests it may
// answer: between two blocks (first and last empty: the addresses), or
// between two stages named in words. replies > 0: the line has shown that it
// duplicates replies, with replies and requests counted.
QString UnplacedRefusalStage(const QString &first, const QString &last, int firstAddress, int lastAddress,
                             int replies, int requests, TLayout layout = TLayout::MessageBox);
QString DuplicatesText(int replies, int requests);

// Steps the device answered but the line's replies cannot prove were done
// (TCause::Unproven): the block, the range of blocks, or the stage.
QString UnprovenText(const TOutcome &outcome);

// A request sent again for want of a reply, while the upload waits for it:
// attempt of attempts (2..attempts).
QString RetryText(int attempt, int attempts);

// The stage message of an outcome (empty for one that ended before the
// loader was spoken to, or without a failure).
QString StageText(const TOutcome &outcome, TLayout layout);
// The whole message: the stage's, then the reason (the result code's text,
// or the port's or the log's failure). naming: whether the port is named,
// or left to the line that names it before the message; the log's file is
// always named. After success or a cancel, the result's text alone.
QString OutcomeText(const TOutcome &outcome, TLayout layout, TNaming naming = TNaming::WithSubject);
// What went wrong beside the result, one text each: the close, the line's
// duplicates, the log's lost lines; naming as for OutcomeText.
QStringList WarningTexts(const TOutcome &outcome, TNaming naming = TNaming::WithSubject);
// The stage as a key for machine-readable output: "open", "enter",
// "descriptor", "block", "verify"; "requests" for a refusal tied to a range
// of requests that is not all blocks; empty when nothing failed.
QString StageKey(const TOutcome &outcome);

#pragma once
// The upload sequence shared by the window and the command-line uploader:
// enter the loader, send the descriptor, write the body block by block,
// verify. The caller opens the port before and closes it after.

#include "Common/upload/Outcome.h"
#include "Common/upload/OutcomeText.h"
#include "Common/upload/UploadObserver.h"

#include <QByteArray>
#include <QString>

class TZarn;

// Runs the four commands on image (validated, whole file) and returns what
// happened; nothing that can happen on the way is thrown. A device's refusal
// is placed at the request the link ties it to, which may be earlier than
// the one in progress, or at the range of requests it may answer. The
// observer hears of each stage and block, and is the link's observer too;
// the outcome is the caller's to report.
TOutcome UploadImage(TZarn &zarn, const QByteArray &image,
                     TUploadObserver &observer = TUploadObserver::Nobody());

// A whole upload on zarn: opens its line, runs the sequence, closes the line
// (after a cancel too, so that the device's last words reach the log),
// notes a line that duplicates replies, takes the log's failure, and tells
// the observer (the link's too) the outcome, which it returns. Nothing is
// thrown: a port that cannot be opened is the outcome of the Open stage.
TOutcome UploadDevice(TZarn &zarn, const QByteArray &image,
                      TUploadObserver &observer = TUploadObserver::Nobody());

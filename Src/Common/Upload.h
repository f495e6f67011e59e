#pragma once
// The upload sequence shared by the window and the command-line uploader:
// enter the loader, send the descriptor, write the body block by block,
// verify. The caller opens the port before and closes it after.

#include "Common/ResultText.h"
#include "Common/callback.h"

#include <QByteArray>
#include <QString>

class TZarn;

// The stage messages; each ends in ": \r\n" and is followed by the result text.
QString EnterLoaderStage();
QString DescriptorStage();
QString BlockStage(int address);
QString VerifyStage();
// A refusal the link cannot tie to one request names the requests it may
// answer: between two blocks (first and last empty: the addresses), or
// between two stages named in words. replies > 0: the line has shown that it
// duplicates replies, with replies and requests counted.
QString UnplacedRefusalStage(const QString &first, const QString &last, int firstAddress, int lastAddress,
                             int replies, int requests);

// When the line has returned more replies than requests were sent (it
// duplicates them), says so in the device log and returns the words, for
// the result; empty otherwise. Called after the upload and the close, when
// every reply has been counted.
QString TellDuplicates(TZarn &zarn);
QString DuplicatesText(int replies, int requests);

// Runs the four commands on image (validated, whole file). errorCode holds
// the result code of the command in progress or last finished: 0 after a
// complete upload, ERR_CANCELLED when the user cancelled (then it returns
// without raising). A failed command throws TUploadError with the stage
// message and the result text; a device's refusal is named at the request
// the link ties it to, which may be earlier than the one in progress, or by
// the range of requests it may answer (UnplacedRefusalStage). Port failures
// (TPortError) and log failures (TLogError) pass through, prefixed with the
// stage they interrupted.
// progress receives the image offset reached after each block.
void UploadImage(TZarn &zarn, const QByteArray &image, int &errorCode,
                 const TCallback<void(int position)> &progress = {});

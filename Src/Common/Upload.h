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

// Runs the four commands on image (validated, whole file). errorCode holds
// the result code of the command in progress or last finished: 0 after a
// complete upload, ERR_CANCELLED when the user cancelled (then it returns
// without raising). A failed command throws TUploadError with the stage
// message and the result text. Port failures (TPortError) and log failures
// (TLogError) pass through, prefixed with the stage they interrupted.
// progress receives the image offset reached after each block.
void UploadImage(TZarn &zarn, const QByteArray &image, int &errorCode,
                 const TCallback<void(int position)> &progress = {});

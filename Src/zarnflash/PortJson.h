#pragma once
// One port's result as a JSON object, the one `upload --json` prints and a
// station's record carries: its fields, the failed stage and the device's
// lines as text.

#include "zarnflash/Report.h"
#include "zarnflash/UploadJob.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// A device line as text: Windows-1251 decoded, its "\r" taken off.
QString DeviceText(const QByteArray &line);

// One port's result, with the same fields whether the port was written or
// the run ended before it: text, stage and message as the caller words
// them, the rest from result (a port null when the command line could not
// be read that far).
QJsonObject PortJson(const QJsonValue &port, const TUploadResult &result, const QJsonValue &totalBytes,
                     const QJsonValue &text, const QJsonValue &stage, const QJsonValue &message);

// A finished upload's object: PortJson worded from the result itself, for a
// body of body bytes.
QJsonObject ResultJson(const QString &port, const TUploadResult &result, int body);

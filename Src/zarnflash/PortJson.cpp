#include "zarnflash/PortJson.h"

#include "zarnflash/Cli.h"

#include "Common/wire/ResultText.h"
#include "Common/upload/Upload.h"
#include "Common/image/Image.h"

#include <QJsonArray>
#include <QStringDecoder>

#include <cmath>

// The device prints Windows-1251 text; its lines end in "\r". The one
// byte that encoding leaves undefined (0x98) decodes to a C1 control, which
// JSON leaves unescaped and a terminal may act on: it becomes U+FFFD.
QString DeviceText(const QByteArray &line)
{
    QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    QString text = decoder.isValid() ? decoder.decode(line) : QString::fromLatin1(line);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    for (QChar &c : text)
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F)
            c = QChar::ReplacementCharacter;
    return text;
}

// One port's result for --json, with the same fields whether the port was
// written or the run ended before it: text, stage and message as the caller
// words them, the rest from result (a port null when the command line could
// not be read that far).
QJsonObject PortJson(const QJsonValue &port, const TUploadResult &result, const QJsonValue &totalBytes,
                     const QJsonValue &text, const QJsonValue &stage, const QJsonValue &message)
{
    const bool measured = result.Opened && result.ElapsedUs >= RATE_AFTER_US;
    QJsonArray lines;
    for (const QByteArray &line : result.DeviceLines)
        lines << DeviceText(line);
    const bool block = stage == QJsonValue(QStringLiteral("block"));
    QJsonObject object{
        {QStringLiteral("port"), port},
        {QStringLiteral("status"), result.Status},
        {QStringLiteral("code"), result.ErrorCode},
        {QStringLiteral("text"), text},
        {QStringLiteral("stage"), stage},
        {QStringLiteral("address"), !block                ? QJsonValue()
                                    : result.Address >= 0 ? QJsonValue(result.Address)
                                                          : QJsonValue(result.BodyWritten)},
        // A refusal the link could tie only to a range of blocks.
        {QStringLiteral("lastAddress"),
         block && result.LastAddress > result.Address ? QJsonValue(result.LastAddress) : QJsonValue()},
        {QStringLiteral("replies"), result.Opened ? QJsonValue(result.Replies) : QJsonValue()},
        {QStringLiteral("requests"), result.Opened ? QJsonValue(result.Requests) : QJsonValue()},
        {QStringLiteral("message"), message},
        {QStringLiteral("bytes"), result.BodyWritten},
        {QStringLiteral("blocks"), result.BodyWritten / IMAGE_BLOCK_SIZE},
        {QStringLiteral("totalBytes"), totalBytes},
        {QStringLiteral("seconds"), result.Opened ? QJsonValue(double(result.ElapsedUs) / 1e6) : QJsonValue()},
        {QStringLiteral("bytesPerSecond"),
         measured ? QJsonValue(std::round(double(result.BodyWritten) * 1e6 / double(result.ElapsedUs)))
                  : QJsonValue()},
        {QStringLiteral("deviceLines"), lines},
        // What failed beside the result, the log above all: the device was
        // written all the same.
        {QStringLiteral("warning"),
         result.Warning.isEmpty() ? QJsonValue() : QJsonValue(result.Warning)},
    };
    // What to do next, only after a failure that has advice.
    if (!result.Hint.isEmpty())
        object.insert(QStringLiteral("hint"), result.Hint);
    return object;
}

QJsonObject ResultJson(const QString &port, const TUploadResult &result, int body)
{
    const bool failed = result.Status != EXIT_SUCCESS_ALL;
    return PortJson(port, result, body,
                    failed && !result.Opened ? QJsonValue(result.Message) : QJsonValue(ErrorText(result.ErrorCode)),
                    result.Stage.isEmpty() ? QJsonValue() : QJsonValue(result.Stage),
                    failed ? QJsonValue(result.Message) : QJsonValue());
}

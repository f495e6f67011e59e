#include "zarnflash/Cli.h"

#include "Common/image.h"

#include <cstdio>

namespace {

void Write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void Out(const QString &text)
{
    Write(stdout, text);
}

void Err(const QString &text)
{
    Write(stderr, text);
}

TOptions::TOptions(const QStringList &args, const QStringList &valueOptions, const QStringList &flags,
                   const QHash<QString, QString> &aliases)
{
    bool optionsEnd = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            FPositional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        QString name;
        QString value;
        bool hasValue = false;
        if (arg.startsWith(QLatin1String("--"))) {
            name = arg.mid(2);
            const int eq = int(name.indexOf(QLatin1Char('=')));
            if (eq >= 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
                hasValue = true;
            }
        } else {
            name = aliases.value(arg);
            if (name.isEmpty())
                throw TUsageError(QStringLiteral("неизвестный параметр %1").arg(arg));
        }
        if (flags.contains(name)) {
            if (hasValue)
                throw TUsageError(QStringLiteral("параметр --%1 не принимает значения").arg(name));
            FValues[name] << QString();
        } else if (valueOptions.contains(name)) {
            if (!hasValue) {
                if (i + 1 >= args.size())
                    throw TUsageError(QStringLiteral("для параметра --%1 не указано значение").arg(name));
                value = args[++i];
            }
            FValues[name] << value;
        } else {
            throw TUsageError(QStringLiteral("неизвестный параметр %1").arg(arg));
        }
    }
}

QString TOptions::Value(const QString &name, const QString &fallback) const
{
    const QStringList values = FValues.value(name);
    if (values.isEmpty())
        return fallback;
    if (values.size() > 1)
        throw TUsageError(QStringLiteral("параметр --%1 указан несколько раз").arg(name));
    return values.first();
}

QString Hex16(std::uint16_t value)
{
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')).toUpper().replace(
        QLatin1String("0X"), QLatin1String("0x"));
}

QString ImageSummary(const QByteArray &image)
{
    const int body = int(image.size()) - IMAGE_HEADER_SIZE;
    return QStringLiteral("%1 bytes, %2 blocks, %3, %4, body CRC %5, header CRC %6, descriptor %7")
        .arg(image.size())
        .arg(body / IMAGE_BLOCK_SIZE)
        .arg(DeviceTypeText(std::uint8_t(image[3]), std::uint8_t(image[4])),
             VersionText(std::uint8_t(image[5]), std::uint8_t(image[6])),
             Hex16(StoredBodyChecksum(image)), Hex16(StoredHeaderChecksum(image)),
             QString::fromLatin1(
                 image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE).toHex().toUpper()));
}

QString PlainLines(const QString &message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

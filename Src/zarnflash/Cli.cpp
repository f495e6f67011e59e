/*
 * Reads a command's arguments against its option table and shapes the texts that commands print.
 * TOptions walks the arguments once: its constructor splits each into name and value, LongRow or
 * ShortRow finds the table row, and Take records the value or throws TUsageError, so a finished
 * object holds only options the table has. Checks on the values themselves come later, when a
 * command calls Value, ParseBaudRate or DeviceLogPath. Out and Err share one write path, and
 * ErrorLine folds its message with OneLine before it goes there.
 */
#include "zarnflash/Cli.h"
#include "ZarnflashTr.h"

#include "Common/link/DeviceLog.h"
#include "Common/image/Image.h"
#include "Common/base/WriteAll.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

// Straight to the descriptor, whole: a stop signal that ends a write
// midway loses nothing of it.
void Write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Text still buffered in the stream goes first: the bytes below bypass that buffer and would
    // otherwise appear ahead of it.
    std::fflush(stream);
    int error = 0;
    WriteAll(::fileno(stream), bytes.constData(), bytes.size(), error);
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

namespace {

// The row of the option --name, or of -letter; nullptr for none.
const TOptionSpec *LongRow(const TCommandSpec &command, const QString &name)
{
    for (int i = 0; i < command.OptionCount; ++i)
        if (name == QLatin1String(command.Options[i].Name))
            return &command.Options[i];
    return nullptr;
}

const TOptionSpec *ShortRow(const TCommandSpec &command, QChar letter)
{
    // Rows without a short name hold 0 and are passed over.
    for (int i = 0; i < command.OptionCount; ++i)
        if (command.Options[i].Short && letter == QLatin1Char(command.Options[i].Short))
            return &command.Options[i];
    return nullptr;
}

} // namespace

TOptions::TOptions(const QStringList &args, const TCommandSpec &command)
{
    bool optionsEnd = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // A lone "-" is a positional argument, not an option without letters.
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            FPositional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (arg.startsWith(QLatin1String("--"))) {
            QString name = arg.mid(2);
            // Only the first "=" splits: "--log=a=b" gives log and "a=b". "--log=" has a value, an
            // empty one, and so does not reach for the next argument.
            const int eq = int(name.indexOf(QLatin1Char('=')));
            const bool hasValue = eq >= 0;
            const QString value = hasValue ? name.mid(eq + 1) : QString();
            if (hasValue)
                name = name.left(eq);
            const QString spelled = QStringLiteral("--") + name;
            Take(LongRow(command, name), spelled, hasValue, value, args, i);
            continue;
        }
        // Short options, several in one argument: "-qp PORT", "-pPORT", "-b115200".
        for (int j = 1; j < arg.size(); ++j) {
            const QString spelled = QStringLiteral("-") + arg[j];
            const TOptionSpec *option = ShortRow(command, arg[j]);
            // An option with a value ends the group, since the rest of the argument is that value.
            // In "-qp PORT", with q a flag, q is recorded first, then p finds no rest and Take
            // fetches PORT.
            if (option && option->Value) {
                const QString rest = arg.mid(j + 1);
                Take(option, spelled, !rest.isEmpty(), rest, args, i);
                break;
            }
            Take(option, spelled, false, QString(), args, i);
        }
    }
}

void TOptions::Take(const TOptionSpec *option, const QString &spelled, bool hasValue, QString value,
                    const QStringList &args, int &i)
{
    // Both lookups give nullptr for an option the table lacks; it is refused here, as the user
    // spelled it.
    if (!option)
        throw TUsageError(TZarnflashTr::tr("неизвестный параметр %1").arg(spelled));
    const QString name = QString::fromLatin1(option->Name);
    if (!option->Value) {
        if (hasValue)
            throw TUsageError(TZarnflashTr::tr("параметр --%1 не принимает значения").arg(name));
        // A flag is stored with an empty value, so that Has finds it.
        FValues[name] << QString();
        return;
    }
    if (!hasValue) {
        if (i + 1 >= args.size())
            throw TUsageError(TZarnflashTr::tr("для параметра %1 не указано значение").arg(spelled));
        // Taken as it stands, even with a dash in front, so "--log -" works. i is the
        // constructor's loop index: moving it keeps the value from being read again as an
        // argument.
        value = args[++i];
    }
    FValues[name] << value;
}

// The fallback stands only for an option not given; one given as empty returns the empty text, by
// which DeviceLogPath refuses "--log=".
QString TOptions::Value(const QString &name, const QString &fallback) const
{
    const QStringList values = FValues.value(name);
    if (values.isEmpty())
        return fallback;
    if (values.size() > 1)
        throw TUsageError(TZarnflashTr::tr("параметр --%1 указан несколько раз").arg(name));
    return values.first();
}

QString Hex16(std::uint16_t value)
{
    // toUpper raises the x as well, so the prefix is put back: 0x001a, 0X001A, then 0x001A for 26.
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0')).toUpper().replace(
        QLatin1String("0X"), QLatin1String("0x"));
}

QString ImageSummary(const QByteArray &image)
{
    const int body = int(image.size()) - IMAGE_HEADER_SIZE;
    // The last five texts go in with one arg call, which fills their places together: a "%" in one
    // of them is not taken for a place.
    return TZarnflashTr::tr("%1 байт, блоков: %2, %3, %4, CRC тела %5, CRC заголовка %6, дескриптор %7")
        .arg(image.size())
        .arg(body / IMAGE_BLOCK_SIZE)
        .arg(DeviceTypeText(ImageIdentity(image)), VersionText(ImageIdentity(image)),
             Hex16(StoredBodyChecksum(image)), Hex16(StoredHeaderChecksum(image)),
             QString::fromLatin1(
                 image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE).toHex().toUpper()));
}

QString OneLine(const QString &message)
{
    QString text = message;
    // The stage texts end in ": \r\n" before the reason.
    text.replace(QLatin1String(": \r\n"), QLatin1String(": "));
    // The pair goes before the lone line feed, or its carriage return would stay in the text.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString FileErrorAfterName(const QString &path, const QString &message)
{
    // Folded first, so that a path at the end of a line is followed by a space and the second
    // replacement finds it.
    QString text = OneLine(message);
    text.replace(QStringLiteral(" %1:").arg(path), QStringLiteral(":"));
    text.replace(QStringLiteral(" %1 ").arg(path), QStringLiteral(" "));
    return text;
}

void ErrorLine(const QString &subject, const QString &message)
{
    Err(subject + QStringLiteral(": ") + OneLine(message) + QLatin1Char('\n'));
}

int ParseBaudRate(const QString &given, const QString &source)
{
    const QString where = source.isEmpty() ? QString() : TZarnflashTr::tr(" в ") + source;
    const QString text = given.trimmed();
    if (text.isEmpty())
        throw TUsageError(source.isEmpty() ? TZarnflashTr::tr("не указана скорость (--baud RATE)")
                                           : TZarnflashTr::tr("не указана скорость") + where);
    bool ok = false;
    const int rate = text.toInt(&ok);
    // toInt accepts a sign too, so the first character must be a digit: "+9600" is refused.
    if (ok && rate > 0 && text.front().isDigit())
        return rate;
    // Digits alone that do not fit: a rate, only far too high.
    const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    // "99999999999" overflows int and is told as too high; "0" converts and goes on to the message
    // below.
    if (digits && !ok)
        throw TUsageError(TZarnflashTr::tr("неверная скорость %1%2: слишком большое число бод").arg(text, where));
    throw TUsageError(TZarnflashTr::tr("неверная скорость %1%2: нужно целое число бод больше нуля").arg(text, where));
}

QString DeviceLogPath(const TOptions &options)
{
    if (options.Has(QStringLiteral("log")) && options.Has(QStringLiteral("no-log")))
        throw TUsageError(TZarnflashTr::tr("--log и --no-log вместе"));
    if (options.Has(QStringLiteral("no-log")))
        return QString();
    if (options.Has(QStringLiteral("log")) && options.Value(QStringLiteral("log")).isEmpty())
        throw TUsageError(TZarnflashTr::tr("пустое имя журнала (--log FILE)"));
    // A relative name is bound to the working folder of this moment; "-" is kept as it is, or it
    // would become a file's path.
    const QString given = options.Value(QStringLiteral("log"), DEVICE_LOG_NAME);
    return given == QLatin1String("-") ? given : QFileInfo(given).absoluteFilePath();
}

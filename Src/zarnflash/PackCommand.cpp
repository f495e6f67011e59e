// zarnflash pack --type A.B --version X.Y [--descriptor HEX16] BODY OUT:
// makes a firmware file from a raw body.

#include "zarnflash/Cli.h"
#include "ZarnflashTr.h"
#include "zarnflash/Commands.h"

#include "Common/base/Errors.h"
#include "Common/image/Image.h"
#include "Common/image/Pack.h"
#include "Common/base/ReadFile.h"
#include "Common/base/Reasons.h"
#include "Common/base/SafePath.h"

#include <QRegularExpression>
#include <QFileInfo>
#include <QSaveFile>

#include <iterator>

namespace {

// "A.B", each a decimal number 0..255.
bool ParsePair(const QString &text, std::uint8_t &first, std::uint8_t &second)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const int a = match.captured(1).toInt();
    const int b = match.captured(2).toInt();
    if (a > 255 || b > 255)
        return false;
    first = std::uint8_t(a);
    second = std::uint8_t(b);
    return true;
}

void ParseType(const QString &text, TPackHeader &header)
{
    if (const TKnownType *type = FindKnownType(text)) {
        header.TypeMajor = type->TypeMajor;
        header.TypeMinor = type->TypeMinor;
        return;
    }
    if (!ParsePair(text, header.TypeMajor, header.TypeMinor))
        throw TUsageError(TZarnflashTr::tr("неверный тип устройства «%1»: нужны два числа от 0 до 255 "
                                         "через точку (например 85.77) или имя известного типа")
                              .arg(text));
}

QByteArray ReadBody(const QString &path)
{
    if (FileMissing(path))
        throw TFileError(TZarnflashTr::tr("Файл тела прошивки %1 не существует").arg(path));
    // A body far over the limit is refused without reading it all.
    return ReadWholeFile(path, TZarnflashTr::tr("файл тела прошивки"), CheckBodySize);
}

// --type, --version and --descriptor as the header they ask for.
TPackHeader ReadHeader(const TOptions &options)
{
    if (!options.Has(QStringLiteral("type")))
        throw TUsageError(TZarnflashTr::tr("не указан тип устройства (--type A.B)"));
    if (!options.Has(QStringLiteral("version")))
        throw TUsageError(TZarnflashTr::tr("не указана версия прошивки (--version X.Y)"));
    if (options.Positional().size() != 2)
        throw TUsageError(TZarnflashTr::tr("нужны два файла: тело прошивки и файл образа"));

    TPackHeader header;
    ParseType(options.Value(QStringLiteral("type")), header);
    const QString version = options.Value(QStringLiteral("version"));
    if (!ParsePair(version, header.VersionMajor, header.VersionMinor))
        throw TUsageError(TZarnflashTr::tr("неверная версия «%1»: нужны два числа от 0 до 255 через точку "
                                         "(например 1.7)")
                              .arg(version));
    if (options.Has(QStringLiteral("descriptor"))) {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{16}$"));
        const QString text = options.Value(QStringLiteral("descriptor"));
        if (!hex.match(text).hasMatch())
            throw TUsageError(TZarnflashTr::tr("неверный дескриптор «%1»: нужны 16 шестнадцатеричных цифр "
                                             "(8 байт в порядке файла)")
                                  .arg(text));
        header.Descriptor = QByteArray::fromHex(text.toLatin1());
    }
    return header;
}

// Writes the image to OUT whole or not at all; empty on success, else the
// reason. OUT may be a link, but only one of the user's own or root's: a
// link another user planted in a shared folder would have the image replace
// whatever file that user chose. The file written is the link's target,
// resolved here; a link planted there while the file opens is caught
// before anything is committed.
QString WriteImageFile(const QString &outPath, const QByteArray &image)
{
    QString target;
    QString refusal = WriteRefusal(outPath, &target);
    if (!refusal.isEmpty())
        return refusal;
    // The new file replaces the old by a rename, which would put it in the
    // place of a FIFO or a device node (/dev/null, a serial port) as well.
    const QFileInfo old(target);
    if (old.exists() && !old.isFile())
        return NotRegularFileReason(old.isDir());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return ReasonText(out);
    refusal = WriteRefusal(target);
    if (!refusal.isEmpty()) {
        out.cancelWriting();
        return refusal;
    }
    if (out.write(image) != image.size() || !out.commit())
        return ReasonText(out);
    return QString();
}

int RunPack(const QStringList &args);

const TOptionSpec Options[] = {
    {"type", 0, "A.B", TOptionSpec::Required, nullptr},
    {"version", 0, "X.Y", TOptionSpec::Required, nullptr},
    {"descriptor", 0, "HEX16", TOptionSpec::Plain, nullptr},
};

} // namespace

const TCommandSpec PackCommand = {
    "pack", "BODY OUT",
    QT_TRANSLATE_NOOP("zarnflash", "Делает файл прошивки OUT из тела BODY: дополняет его байтами 0xFF до\n"
    "целых блоков и пишет заголовок. A.B: тип устройства (два числа 0..255\n"
    "или имя известного типа), X.Y: версия, HEX16: 8 байт дескриптора."),
    Options, int(std::size(Options)), nullptr, RunPack};

namespace {

int RunPack(const QStringList &args)
{
    const TOptions options(args, PackCommand);
    const TPackHeader header = ReadHeader(options);
    const QString bodyPath = options.Positional()[0];
    const QString outPath = options.Positional()[1];
    QByteArray image;
    try {
        image = PackImage(ReadBody(bodyPath), header);
    } catch (const TZarnError &e) {
        ErrorLine(bodyPath, FileErrorAfterName(bodyPath, e.Message()));
        return EXIT_USAGE;
    }
    const QString refusal = WriteImageFile(outPath, image);
    if (!refusal.isEmpty()) {
        ErrorLine(outPath, TZarnflashTr::tr("Не удалось записать файл прошивки: %1").arg(refusal));
        return EXIT_USAGE;
    }
    // Read back through the same checks as info and upload.
    try {
        Out(outPath + QStringLiteral(": ") + ImageSummary(LoadImageFile(outPath)) + QLatin1Char('\n'));
    } catch (const TZarnError &e) {
        ErrorLine(outPath, FileErrorAfterName(outPath, e.Message()));
        return EXIT_USAGE;
    }
    return EXIT_SUCCESS_ALL;
}

} // namespace

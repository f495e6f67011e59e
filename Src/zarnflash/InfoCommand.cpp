// zarnflash info FILE... [--json]: the image checks on each file, and what
// the window would show of it.

#include "zarnflash/Cli.h"
#include "ZarnflashTr.h"
#include "zarnflash/Commands.h"

#include "Common/base/Errors.h"
#include "Common/image/Image.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>

namespace {

QJsonObject ImageJson(const QString &path, const QByteArray &image)
{
    const TImageIdentity identity = ImageIdentity(image);
    QJsonObject object;
    object[QStringLiteral("file")] = path;
    object[QStringLiteral("valid")] = true;
    object[QStringLiteral("size")] = int(image.size());
    object[QStringLiteral("blocks")] = int(image.size() - IMAGE_HEADER_SIZE) / IMAGE_BLOCK_SIZE;
    // Data, not the window's labels: numbers, and the name where the type is known.
    object[QStringLiteral("typeMajor")] = identity.TypeMajor;
    object[QStringLiteral("typeMinor")] = identity.TypeMinor;
    const TKnownType *known = FindKnownType(identity.TypeMajor, identity.TypeMinor);
    object[QStringLiteral("typeName")] = known ? QJsonValue(QString::fromLatin1(known->Name)) : QJsonValue();
    object[QStringLiteral("type")] = QStringLiteral("%1.%2").arg(identity.TypeMajor).arg(identity.TypeMinor);
    object[QStringLiteral("versionMajor")] = identity.VersionMajor;
    object[QStringLiteral("versionMinor")] = identity.VersionMinor;
    object[QStringLiteral("version")] =
        QStringLiteral("%1.%2").arg(identity.VersionMajor).arg(identity.VersionMinor);
    // The record's name; "bodyChecksum", this command's name before, stays
    // for one release beside it.
    object[QStringLiteral("bodyCrc")] = Hex16(StoredBodyChecksum(image));
    object[QStringLiteral("bodyChecksum")] = Hex16(StoredBodyChecksum(image));
    object[QStringLiteral("headerChecksum")] = Hex16(StoredHeaderChecksum(image));
    object[QStringLiteral("descriptor")] = QString::fromLatin1(
        image.mid(IMAGE_DESCRIPTOR_OFFSET, IMAGE_DESCRIPTOR_SIZE).toHex().toUpper());
    return object;
}

int RunInfo(const QStringList &args);

const TOptionSpec Options[] = {
    {"json", 0, nullptr, TOptionSpec::Plain, QT_TRANSLATE_NOOP("zarnflash", "один объект JSON на файл")},
};

} // namespace

const TCommandSpec InfoCommand = {
    "info", "FILE...",
    QT_TRANSLATE_NOOP("zarnflash", "Проверяет файлы прошивки и печатает размер, число блоков, тип\n"
    "устройства, версию, контрольные суммы и дескриптор."),
    Options, int(std::size(Options)), nullptr, RunInfo};

namespace {

int RunInfo(const QStringList &args)
{
    const TOptions options(args, InfoCommand);
    const bool json = options.Has(QStringLiteral("json"));
    if (options.Positional().isEmpty())
        throw TUsageError(TZarnflashTr::tr("не указан файл прошивки"));

    int status = EXIT_SUCCESS_ALL;
    for (const QString &path : options.Positional()) {
        QJsonObject object;
        try {
            const QByteArray image = LoadImageFile(path);
            if (json)
                object = ImageJson(path, image);
            else
                Out(path + QStringLiteral(": ") + ImageSummary(image) + QLatin1Char('\n'));
        } catch (const TZarnError &e) {
            // The rejection text as the window's message box shows it.
            const QString error = FileErrorAfterName(path, e.Message());
            ErrorLine(path, error);
            object = {{QStringLiteral("file"), path},
                      {QStringLiteral("valid"), false},
                      {QStringLiteral("error"), error}};
            status = EXIT_USAGE;
        }
        if (json)
            Out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    }
    return status;
}

} // namespace

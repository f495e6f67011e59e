// A station's record of one device: upload's fields and the station's own.

#include "zarnflash/Station.h"

#include "zarnflash/Cli.h"
#include "zarnflash/PortJson.h"
#include "zarnflash/Report.h"

#include "Common/image/Image.h"
#include "Common/wire/ZarnProtocol.h"

#include <QFileInfo>

QJsonObject TStation::Record(const TSlot &slot, const TUploadResult &result, bool refused) const
{
    QJsonObject json = ResultJson(slot.Name, result, FBody);
    // The advice is for the technician at the board; the record's fields stay as they were.
    json.remove(QStringLiteral("hint"));
    if (refused)
        json.insert(QStringLiteral("stage"), QStringLiteral("image"));
    if (!FSettings.Labels.isEmpty())
        json.insert(QStringLiteral("slot"), slot.Label.isEmpty() ? QJsonValue() : QJsonValue(slot.Label));
    json.insert(QStringLiteral("started"), slot.Started.toString(Qt::ISODateWithMs));
    json.insert(QStringLiteral("device"), slot.Device.isEmpty() ? QJsonValue() : QJsonValue(slot.Device));
    json.insert(QStringLiteral("serialNumber"), slot.Serial);
    json.insert(QStringLiteral("vidPid"), slot.Usb);
    const TImageIdentity identity = ImageIdentity(FImage.Image());
    QJsonValue typeName;
    for (const TKnownType &known : KnownTypes)
        if (known.TypeMajor == identity.TypeMajor && known.TypeMinor == identity.TypeMinor)
            typeName = QString::fromLatin1(known.Name);
    // The numbers as pack takes them (--type A.B --version X.Y).
    json.insert(QStringLiteral("image"),
                QJsonObject{
                    {QStringLiteral("file"), QFileInfo(FImage.Path()).fileName()},
                    {QStringLiteral("bodyCrc"), Hex16(StoredBodyChecksum(FImage.Image()))},
                    {QStringLiteral("type"),
                     QStringLiteral("%1.%2").arg(identity.TypeMajor).arg(identity.TypeMinor)},
                    {QStringLiteral("typeName"), typeName},
                    {QStringLiteral("version"),
                     QStringLiteral("%1.%2").arg(identity.VersionMajor).arg(identity.VersionMinor)},
                });
    return json;
}

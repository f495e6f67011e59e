#include "zarnflash/ImageGuard.h"
#include "ZarnflashTr.h"

#include "zarnflash/Cli.h"

#include "Common/base/Errors.h"
#include "Common/image/Image.h"

TImageGuard::TImageGuard(QString path, QByteArray image)
    : FPath(std::move(path)), FImage(std::move(image)), FStamp(FileStampOf(FPath))
{
}

TImageGuard::TCheck TImageGuard::Check() const
{
    QString why;
    try {
        if (LoadImageFile(FPath) == FImage)
            return {};
    } catch (const TFileError &e) {
        // Not opened or not read, and still the file it was: a reason of
        // the moment, not another image.
        if (FileStampOf(FPath) == FStamp)
            return {TState::Unread, TZarnflashTr::tr("%1: %2; устройство не прошито")
                                        .arg(FPath, FileErrorAfterName(FPath, e.Message()))};
        why = QStringLiteral(" (") + FileErrorAfterName(FPath, e.Message()) + QLatin1Char(')');
    } catch (const TZarnError &e) {
        why = QStringLiteral(" (") + FileErrorAfterName(FPath, e.Message()) + QLatin1Char(')');
    }
    return {TState::Changed, TZarnflashTr::tr("%1: файл прошивки изменился после начала сеанса%2; новые устройства им "
                                            "не прошиваются, перезапустите zarnflash station")
                                 .arg(FPath, why)};
}

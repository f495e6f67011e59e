#include "Common/base/Reasons.h"

#include <QFile>
#include <QFileDevice>
#include <QSerialPort>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <climits>
#if !defined(Q_OS_WIN)
#include <locale.h>
#endif

namespace {

struct TReason
{
    int Error;
    const char *Text;
};

const TReason Reasons[] = {
    {EACCES, "нет доступа"},
    {EPERM, "нет доступа"},
    {EISDIR, "это папка"},
    {ENOENT, "нет такого файла или папки"},
    {ENOTDIR, "часть пути не папка"},
    {ENOTTY, "это не последовательный порт"},
    {EBUSY, "порт занят другой программой"},
    {ENXIO, "устройство отключено"},
    {ENODEV, "устройство отключено"},
    {EIO, "ошибка ввода-вывода"},
    {ENOSPC, "нет места на диске"},
#if defined(EDQUOT)
    {EDQUOT, "превышена дисковая квота"},
#endif
    {EROFS, "файловая система только для чтения"},
    {EFBIG, "файл слишком велик"},
    {ENAMETOOLONG, "слишком длинное имя"},
    {ELOOP, "слишком много символических ссылок"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "открыто слишком много файлов"},
    {ENOMEM, "недостаточно памяти"},
};

// Texts of Qt's own, with no errno behind them.
struct TQtReason
{
    const char *SystemText;
    const char *Text;
};

const TQtReason QtReasons[] = {
    {"file to open is a directory", "это папка"},
    {"Permission error while locking the device", "порт занят другой программой"},
    {"Device is not open", "порт не открыт"},
};

const char *Known(int errorNumber)
{
    for (const TReason &reason : Reasons)
        if (reason.Error == errorNumber)
            return reason.Text;
    return nullptr;
}

// strerror in the "C" locale: Qt's texts are these, whatever the user's locale.
QString EnglishText(int errorNumber)
{
#if defined(Q_OS_WIN)
    // The C runtime's texts are English whatever the user's language.
    return QString::fromLatin1(std::strerror(errorNumber));
#else
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c ? QString::fromLatin1(::strerror_l(errorNumber, c)) : QString();
#endif
}

QString Other(const QString &systemText)
{
    return QStringLiteral("ошибка системы (%1)").arg(systemText);
}

} // namespace

QString ReasonText(int errorNumber)
{
    if (const char *text = Known(errorNumber))
        return QString::fromUtf8(text);
    return Other(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

QString ReasonText(int errorNumber, const QString &path)
{
    // PATH_MAX counts the terminating zero.
    if (errorNumber == ENAMETOOLONG && QFile::encodeName(path).size() >= PATH_MAX)
        return QStringLiteral("слишком длинный путь");
    return ReasonText(errorNumber);
}

QString ReasonText(const QString &systemText)
{
    const QString text = systemText.trimmed();
    for (const TQtReason &reason : QtReasons)
        if (text.compare(QLatin1String(reason.SystemText), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(reason.Text);
    for (const TReason &reason : Reasons)
        if (text == EnglishText(reason.Error)
            || text == QString::fromLocal8Bit(std::strerror(reason.Error)))
            return QString::fromUtf8(reason.Text);
    return text.isEmpty() ? QStringLiteral("неизвестная ошибка системы") : Other(text);
}

QString ReasonText(const QFileDevice &file)
{
    return ReasonText(file.errorString());
}

QString ReasonText(const QSerialPort &port)
{
    // A port that is not there reads as "No such file or directory"; a
    // pulled adapter as whatever failed last.
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError: return QStringLiteral("порт не найден");
    case QSerialPort::ResourceError: return QStringLiteral("устройство отключено");
    default: return ReasonText(port.errorString());
    }
}

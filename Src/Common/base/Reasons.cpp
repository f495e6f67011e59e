#include "Common/base/Reasons.h"
#include "Common/base/BaseTr.h"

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
    {EACCES, QT_TRANSLATE_NOOP("Base", "нет доступа")},
    {EPERM, QT_TRANSLATE_NOOP("Base", "нет доступа")},
    {EISDIR, QT_TRANSLATE_NOOP("Base", "это папка")},
    {ENOENT, QT_TRANSLATE_NOOP("Base", "нет такого файла или папки")},
    {ENOTDIR, QT_TRANSLATE_NOOP("Base", "часть пути не папка")},
    {ENOTTY, QT_TRANSLATE_NOOP("Base", "это не последовательный порт")},
    {EBUSY, QT_TRANSLATE_NOOP("Base", "порт занят другой программой")},
    {ENXIO, QT_TRANSLATE_NOOP("Base", "устройство отключено")},
    {ENODEV, QT_TRANSLATE_NOOP("Base", "устройство отключено")},
    {EIO, QT_TRANSLATE_NOOP("Base", "ошибка ввода-вывода")},
    {ENOSPC, QT_TRANSLATE_NOOP("Base", "нет места на диске")},
#if defined(EDQUOT)
    {EDQUOT, QT_TRANSLATE_NOOP("Base", "превышена дисковая квота")},
#endif
    {EROFS, QT_TRANSLATE_NOOP("Base", "файловая система только для чтения")},
    {EFBIG, QT_TRANSLATE_NOOP("Base", "файл слишком велик")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("Base", "слишком длинное имя")},
    {ELOOP, QT_TRANSLATE_NOOP("Base", "слишком много символических ссылок")},
    {EMFILE, QT_TRANSLATE_NOOP("Base", "открыто слишком много файлов")},
    {ENFILE, QT_TRANSLATE_NOOP("Base", "открыто слишком много файлов")},
    {ENOMEM, QT_TRANSLATE_NOOP("Base", "недостаточно памяти")},
};

// Texts of Qt's own, with no errno behind them, and the context Qt words
// them in.
struct TQtReason
{
    const char *Context;
    const char *SystemText;
    const char *Text;
};

const TQtReason QtReasons[] = {
    {"QIODevice", "file to open is a directory", QT_TRANSLATE_NOOP("Base", "это папка")},
    {"QSerialPort", "Permission error while locking the device", QT_TRANSLATE_NOOP("Base", "порт занят другой программой")},
    {"QSerialPort", "Device is not open", QT_TRANSLATE_NOOP("Base", "порт не открыт")},
};

// Qt words an errno itself for a few (qt_error_string: "Permission denied",
// "No such file or directory", ...), in its own catalogue's language: the
// same English as strerror's in the "C" locale, or the catalogue's text.
bool IsQtText(const QString &text, const char *context, const QString &english)
{
    if (text.compare(english, Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray source = english.toLatin1();
    const QString translated = QCoreApplication::translate(context, source.constData());
    return translated != english && text.compare(translated, Qt::CaseInsensitive) == 0;
}

QString Translated(const char *text)
{
    return QCoreApplication::translate("Base", text);
}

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
    return TBaseTr::tr("ошибка системы (%1)").arg(systemText);
}

} // namespace

QString ReasonText(int errorNumber)
{
    if (const char *text = Known(errorNumber))
        return Translated(text);
    return Other(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

QString ReasonText(int errorNumber, const QString &path)
{
    // PATH_MAX counts the terminating zero.
    if (errorNumber == ENAMETOOLONG && QFile::encodeName(path).size() >= PATH_MAX)
        return TBaseTr::tr("слишком длинный путь");
    return ReasonText(errorNumber);
}

QString ReasonText(const QString &systemText)
{
    const QString text = systemText.trimmed();
    for (const TQtReason &reason : QtReasons)
        if (IsQtText(text, reason.Context, QLatin1String(reason.SystemText)))
            return Translated(reason.Text);
    for (const TReason &reason : Reasons)
        if (IsQtText(text, "QIODevice", EnglishText(reason.Error))
            || text == QString::fromLocal8Bit(std::strerror(reason.Error)))
            return Translated(reason.Text);
    return text.isEmpty() ? TBaseTr::tr("неизвестная ошибка системы") : Other(text);
}

QString NotRegularFileReason(bool folder)
{
    return folder ? ReasonText(EISDIR) : TBaseTr::tr("это не обычный файл");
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
    case QSerialPort::DeviceNotFoundError: return TBaseTr::tr("порт не найден");
    case QSerialPort::ResourceError: return TBaseTr::tr("устройство отключено");
    default: return ReasonText(port.errorString());
    }
}

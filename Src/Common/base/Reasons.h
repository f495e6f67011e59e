#pragma once
// The system's reason for a failed file or port operation, in the words of
// this tool's messages: the common ones in Russian ("нет доступа", "это
// папка", ...), the rare others as the system's own text in parentheses.
// Every message that quotes a reason takes it from here.

#include <QString>

class QFileDevice;
class QSerialPort;

// An errno value.
QString ReasonText(int errorNumber);
// An errno value from an operation on path: as above, but a path refused as
// too long because the whole of it is over PATH_MAX is "слишком длинный
// путь" (one name over NAME_MAX stays "слишком длинное имя").
QString ReasonText(int errorNumber, const QString &path);
// A text the system or Qt gave (strerror in any locale, QFileDevice's and
// QSerialPort's own texts).
QString ReasonText(const QString &systemText);
// Why a name that must be a regular file is not one: a folder, or anything
// else (a FIFO, a device, a socket).
QString NotRegularFileReason(bool folder);
// The last error of a file or a port.
QString ReasonText(const QFileDevice &file);
QString ReasonText(const QSerialPort &port);

#if defined(Q_OS_WIN)
// A Windows error code (GetLastError) in the same words as the errno value
// of the same meaning; the others as the system's own text in parentheses.
QString WindowsReasonText(unsigned long error);
#endif

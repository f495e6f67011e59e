#pragma once
// Errors that carry a complete user-facing message. The link never throws for
// protocol failures; these are for the image loader, the port, the log, the
// settings file; the upload's own outcome is data (Outcome.h).

#include <QString>

#include <exception>

class TZarnError : public std::exception
{
public:
    explicit TZarnError(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The firmware file was rejected by one of the image checks.
class TImageError : public TZarnError { using TZarnError::TZarnError; };
// A file could not be opened, read or written (firmware, settings).
class TFileError : public TZarnError { using TZarnError::TZarnError; };
// The serial port could not be opened, or failed while in use.
class TPortError : public TZarnError { using TZarnError::TZarnError; };
// The device text log could not be written.
class TLogError : public TZarnError { using TZarnError::TZarnError; };
// A program's command line cannot be run as given.
class TUsageError : public TZarnError { using TZarnError::TZarnError; };

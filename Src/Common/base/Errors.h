#pragma once
// Errors that carry a complete user-facing message. The link never throws for
// protocol failures; these are for the image loader, the port, the log, the
// settings file; the upload's own outcome is data (Outcome.h).

#include "Common/base/FailureText.h"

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
// The serial port could not be opened, or failed while in use: what failed.
class TPortError : public TZarnError
{
public:
    explicit TPortError(TPortFailure failure)
        : TZarnError(PortFailureText(failure)), FFailure(std::move(failure))
    {
    }
    const TPortFailure &Failure() const { return FFailure; }
    // The message for a line that names the port before it.
    QString MessageWithoutPort() const { return PortFailureText(FFailure, TNaming::WithoutSubject); }

private:
    TPortFailure FFailure;
};
// The device text log could not be opened or written; as TPortError.
class TLogError : public TZarnError
{
public:
    explicit TLogError(TLogFailure failure)
        : TZarnError(LogFailureText(failure)), FFailure(std::move(failure))
    {
    }
    const TLogFailure &Failure() const { return FFailure; }
    // The message for a line that names the log file before it.
    QString MessageWithoutPath() const { return LogFailureText(FFailure, TNaming::WithoutSubject); }

private:
    TLogFailure FFailure;
};
// A program's command line cannot be run as given.
class TUsageError : public TZarnError { using TZarnError::TZarnError; };

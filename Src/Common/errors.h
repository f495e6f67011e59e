#pragma once
// Errors that carry a complete user-facing message. The link never throws for
// protocol failures; these are for the image loader, the port, the log, the
// settings file and the upload sequence.

#include "Common/FailureText.h"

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
// The serial port could not be opened, or failed while in use: what
// failed, and the stage text (ending in ": \r\n") of the upload it
// interrupted, which leads both forms of the message.
class TPortError : public TZarnError
{
public:
    explicit TPortError(TPortFailure failure, const QString &stage = QString())
        : TZarnError(stage + PortFailureText(failure)), FFailure(std::move(failure)),
          FWithoutPort(stage + PortFailureText(FFailure, TNaming::WithoutSubject))
    {
    }
    const TPortFailure &Failure() const { return FFailure; }
    // The message for a line that names the port before it.
    const QString &MessageWithoutPort() const { return FWithoutPort; }

private:
    TPortFailure FFailure;
    QString FWithoutPort;
};
// The device text log could not be opened or written; as TPortError.
class TLogError : public TZarnError
{
public:
    explicit TLogError(TLogFailure failure, const QString &stage = QString())
        : TZarnError(stage + LogFailureText(failure)), FFailure(std::move(failure)),
          FWithoutPath(stage + LogFailureText(FFailure, TNaming::WithoutSubject))
    {
    }
    const TLogFailure &Failure() const { return FFailure; }
    // The message for a line that names the log file before it.
    const QString &MessageWithoutPath() const { return FWithoutPath; }

private:
    TLogFailure FFailure;
    QString FWithoutPath;
};
// A command of the upload sequence failed: stage message plus result text,
// and where it failed: the stage ("enter", "descriptor", "block", "verify";
// "requests" for a refusal the link could not tie to one request) and, for
// blocks, the address, or the first and last address of the blocks it may
// belong to.
class TUploadError : public TZarnError
{
public:
    TUploadError(QString message, QString stage, int address = -1, int lastAddress = -1)
        : TZarnError(std::move(message)), FStage(std::move(stage)), FAddress(address),
          FLastAddress(lastAddress < 0 ? address : lastAddress)
    {
    }
    const QString &Stage() const { return FStage; }
    int Address() const { return FAddress; }
    int LastAddress() const { return FLastAddress; }

private:
    QString FStage;
    int FAddress;
    int FLastAddress;
};

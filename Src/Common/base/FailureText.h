#pragma once
// What failed on a port or in the device log, as data, and the one place
// that words it. Each text comes in two forms: naming the port or the log
// file (the window's message box), and without it, for a line that begins
// with the name already (zarnflash's "PORT: ...").

#include <QMetaType>
#include <QString>

// Whether a text names the port or the log file it is about.
enum class TNaming { WithSubject, WithoutSubject };

enum class TPortFailureKind {
    None,          // the line is healthy
    NotChosen,     // no port was chosen: the line was asked for one without a name
    Open,          // the port could not be opened
    NotOpen,       // the port was used while closed
    Write,         // a local port took no bytes
    Send,          // a network line could not hand bytes to its socket
    Lost,          // the line was lost while in use
};

struct TPortFailure
{
    TPortFailure() = default;
    TPortFailure(TPortFailureKind kind, QString port, QString reason = QString(), int error = 0)
        : Kind(kind), Port(std::move(port)), Reason(std::move(reason)), Error(error)
    {
    }

    TPortFailureKind Kind = TPortFailureKind::None;
    QString Port;
    // As the messages word it (reasons.h), or the line's own words; empty
    // for NotChosen and may be for NotOpen.
    QString Reason;
    // The system's error behind it where one is known (EACCES, EBUSY,
    // ENOENT), else 0: what the advice after the message is chosen by.
    int Error = 0;
};

QString PortFailureText(const TPortFailure &failure, TNaming naming = TNaming::WithSubject);

enum class TLogFailureKind { None, Open, Write };

struct TLogFailure
{
    TLogFailure() = default;
    TLogFailure(TLogFailureKind kind, QString path, QString reason = QString())
        : Kind(kind), Path(std::move(path)), Reason(std::move(reason))
    {
    }

    TLogFailureKind Kind = TLogFailureKind::None;
    QString Path;   // as shown (native separators); empty for a log on a stream
    QString Reason; // reasons.h; empty where none is known
    int Missing = 0; // lines that were not written, told when above 0
};

QString LogFailureText(const TLogFailure &failure, TNaming naming = TNaming::WithSubject);

Q_DECLARE_METATYPE(TPortFailure)

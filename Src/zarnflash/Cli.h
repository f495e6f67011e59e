#pragma once
// Shared pieces of the zarnflash commands: exit statuses, output in UTF-8,
// the option reader and the texts that several commands print.

#include "Common/base/Errors.h"
#include "ZarnflashTr.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

// Exit statuses, from best to worst. With several ports the run ends with
// the largest status of any port.
enum TExitStatus {
    EXIT_SUCCESS_ALL = 0,  // every file accepted, every device written
    EXIT_DEVICE = 1,       // the device refused, did not answer, or the line failed
    EXIT_USAGE = 2,        // bad command line or a file rejected or unreadable
    EXIT_PORT = 3,         // a port could not be opened
    EXIT_CANCELLED = 4,    // cancelled by Ctrl-C (SIGINT), SIGTERM or a hang-up (SIGHUP)
};

// Writes text as UTF-8, whatever the locale, and flushes.
void Out(const QString &text);
void Err(const QString &text);

// One option of a command, a row of the command's table: the reader takes
// the options the table has, and the command's --help lists them from the
// same rows (Help.h), so an option added to the table shows in both.
struct TOptionSpec
{
    enum TShape : unsigned {
        Plain = 0,
        Repeated = 1,   // may be given several times: "[-p PORT]..."
        Required = 2,   // no brackets in the synopsis: "--type A.B"
        OrPrevious = 4, // one choice with the row before: "[--log FILE | --no-log]"
    };
    const char *Name;  // the long name, without "--"
    char Short;        // 'p' for "-p"; 0 for none
    const char *Value; // the value's name in the help ("PORT"); nullptr for a flag
    unsigned Shape;
    // Beside the option in --help, lines split at '\n'; nullptr when the
    // command's description tells it (pack's).
    const char *Help;
};

// A command: its option table, its help around the options, and the
// function that runs it with the arguments after its name.
struct TCommandSpec
{
    const char *Name;
    const char *Arguments;   // after the options in the synopsis: "FILE", "BODY OUT", "" for none
    const char *Description; // lines split at '\n'
    const TOptionSpec *Options;
    int OptionCount;
    const char *Footer; // lines after the options, or nullptr
    int (*Run)(const QStringList &args);
};

// Reads "--name value", "--name=value", short aliases and flags, several
// short ones in one argument ("-qp PORT"); everything else is a positional
// argument ("--" ends the options). Unknown options and missing values throw
// TUsageError.
class TOptions
{
public:
    TOptions(const QStringList &args, const TCommandSpec &command);

    bool Has(const QString &name) const { return FValues.contains(name); }
    QStringList Values(const QString &name) const { return FValues.value(name); }
    // The option's only value; a second one is a usage error.
    QString Value(const QString &name, const QString &fallback = QString()) const;
    const QStringList &Positional() const { return FPositional; }

private:
    // Records one option (nullptr: one the table has not); its value is
    // taken from the next argument when it needs one and has none attached.
    void Take(const TOptionSpec *option, const QString &spelled, bool hasValue, QString value,
              const QStringList &args, int &i);

    QHash<QString, QStringList> FValues;
    QStringList FPositional;
};

// The rate of --baud or of ZARNFLASH_BAUD (source names it in the message).
// Any rate the line accepts: the port refuses the ones it cannot set when it
// opens, naming them. Only what is no rate at all is a usage error here.
// Spaces around it are ignored, as around every value of the command line.
int ParseBaudRate(const QString &given, const QString &source = QString());
// The device log of --log FILE or --no-log: its full path, fixed now; "-"
// for standard error; empty for none; DEVICE_LOG_NAME in the working folder
// by default. Both options together, or an empty name, are usage errors.
QString DeviceLogPath(const TOptions &options);
// The device log's two rows, the same in every command that writes one:
// "[--log FILE | --no-log]".
inline constexpr TOptionSpec LOG_OPTION = {"log", 0, "FILE", TOptionSpec::Plain,
                                           QT_TRANSLATE_NOOP("zarnflash", "журнал текста устройства (- — stderr;\n"
                                           "по умолчанию ZarnFirm.log в текущей папке)")};
inline constexpr TOptionSpec NO_LOG_OPTION = {"no-log", 0, nullptr, TOptionSpec::OrPrevious, QT_TRANSLATE_NOOP("zarnflash", "не вести журнал")};

// "0x1A2B"
QString Hex16(std::uint16_t value);

// One line about a valid image: size, blocks, type and version texts, stored
// checksums and the descriptor.
QString ImageSummary(const QByteArray &image);

// A message as one line, for "SUBJECT: stage: reason": the stage's line
// break becomes a space. A port's or the log's failure gives its message
// without the port or the file (TPortError, TLogError) for such a line.
QString OneLine(const QString &message);
// A firmware file's error as one line after the file's name, which is
// taken out of the message: these come as finished sentences.
QString FileErrorAfterName(const QString &path, const QString &message);
// Prints "SUBJECT: message" as one line on standard error.
void ErrorLine(const QString &subject, const QString &message);

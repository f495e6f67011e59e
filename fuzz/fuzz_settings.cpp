// The settings reader on arbitrary files. The input is written as the
// settings file and loaded; the port settings are applied to a TZarn as at
// start-up. Checked besides "no crash, no sanitizer report": a value written
// reads back as written (trimmed, line breaks flattened), and saving and
// loading again keeps the whole text and every value, whatever characters
// the file held (the Windows-1251 file falls back to UTF-8 when it must).

#include "Gui/IniFile.h"
#include "Gui/PortSettings.h"
#include "Common/Zarn.h"
#include "Common/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct TKey
{
    const char *Section;
    const char *Key;
};

const TKey Keys[] = {{"ComPort", "Port"},     {"ComPort", "BaudRate"}, {"ComPort", "CustomBaudRate"},
                     {"ComPort", "StopBits"}, {"ComPort", "DataBits"}, {"ComPort", "Parity"},
                     {"ComPort", "FlowControl"}, {"Firmware", "Firmware"}};

[[noreturn]] void Fail(const char *what, const QString &got, const QString &expected)
{
    std::fprintf(stderr, "fuzz_settings: %s\n  got      \"%s\"\n  expected \"%s\"\n", what,
                 got.toUtf8().toHex(' ').constData(), expected.toUtf8().toHex(' ').constData());
    std::abort();
}

QStringList Values(const TIniFile &ini)
{
    QStringList values;
    for (const TKey &k : Keys)
        values << ini.ReadString(QLatin1String(k.Section), QLatin1String(k.Key), QStringLiteral("<absent>"));
    return values;
}

} // namespace

QTemporaryDir *WorkDir = nullptr;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    WorkDir = new QTemporaryDir;
    if (!WorkDir->isValid()) {
        std::fprintf(stderr, "fuzz_settings: no temporary directory\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = WorkDir->filePath(QStringLiteral("ZarnFirm.ini"));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size) || ::close(fd) != 0) {
        std::perror("fuzz_settings: writing the input");
        std::abort();
    }

    TIniFile ini(path);
    try {
        ini.Load();
    } catch (const TFileError &e) {
        Fail("a readable file was refused", e.Message(), QString());
    }
    const QStringList before = Values(ini);
    {
        TZarn zarn;
        LoadPortSettings(ini, zarn);
        TIniFile stored(path + QStringLiteral(".port"));
        StorePortSettings(stored, zarn);
        TZarn again;
        LoadPortSettings(stored, again);
        if (again.PortName() != zarn.PortName()
            || again.ComPort()->baudRate() != zarn.ComPort()->baudRate()
            || again.ComPort()->parity() != zarn.ComPort()->parity()
            || again.ComPort()->stopBits() != zarn.ComPort()->stopBits()
            || again.ComPort()->dataBits() != zarn.ComPort()->dataBits()
            || again.ComPort()->flowControl() != zarn.ComPort()->flowControl())
            Fail("port settings changed on storing and loading them", again.PortName(), zarn.PortName());
    }

    // A value made of the file's own characters, written under a key.
    const QString value = ini.Text().left(64);
    ini.WriteString(QStringLiteral("Firmware"), QStringLiteral("Firmware"), value);
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (ini.ReadString(QStringLiteral("Firmware"), QStringLiteral("Firmware")) != flat.trimmed())
        Fail("value written", ini.ReadString(QStringLiteral("Firmware"), QStringLiteral("Firmware")),
             flat.trimmed());
    if (Values(ini).mid(0, 7) != before.mid(0, 7))
        Fail("writing one key changed another", Values(ini).join(QLatin1Char('|')),
             before.join(QLatin1Char('|')));

    const QString text = ini.Text();
    const QStringList values = Values(ini);
    try {
        ini.Save();
    } catch (const TFileError &e) {
        Fail("saving failed", e.Message(), QString());
    }
    TIniFile reloaded(path);
    reloaded.Load();
    if (reloaded.Text() != text)
        Fail("text changed on saving and loading", reloaded.Text(), text);
    if (Values(reloaded) != values)
        Fail("values changed on saving and loading", Values(reloaded).join(QLatin1Char('|')),
             values.join(QLatin1Char('|')));
    return 0;
}

// The settings reader on arbitrary file contents, in memory: the bytes are
// decoded as the settings file's text and the port settings are read from
// them as at start-up. Checked besides "no crash, no sanitizer report": the
// port settings store and load back the same, a value written reads back as
// written (trimmed, line breaks flattened), and encoding and decoding again
// keeps the whole text and every value, whatever characters the file held
// (the Windows-1251 file falls back to UTF-8 when it must).
//
// The first input also goes through a real file (Save, then Load), which
// must give the same as the in-memory round trip.

#include "Gui/IniFile.h"
#include "Gui/PortSettings.h"
#include "Common/line/LineSettings.h"
#include "Common/base/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>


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
    TIniFile ini(path);
    ini.SetText(TIniFile::Decode(QByteArray(reinterpret_cast<const char *>(data), int(size))));
    const QStringList before = Values(ini);
    {
        TLineSettings line;
        LoadPortSettings(ini, line);
        TIniFile stored(path + QStringLiteral(".port"));
        StorePortSettings(stored, line);
        TLineSettings again;
        LoadPortSettings(stored, again);
        if (again != line)
            Fail("port settings changed on storing and loading them", stored.Text(), ini.Text());
    }

    // A value made of the file's own characters, written under a key: up to
    // 64 UTF-16 units, cut between characters. A cut inside a surrogate pair
    // would leave half a character, which no encoding holds, and the round
    // trip below would rightly not give it back.
    const QString fileText = ini.Text();
    qsizetype cut = std::min<qsizetype>(fileText.size(), 64);
    if (cut > 0 && cut < fileText.size() && fileText.at(cut - 1).isHighSurrogate()
        && fileText.at(cut).isLowSurrogate())
        --cut;
    const QString value = fileText.left(cut);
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
    TIniFile reloaded(path);
    reloaded.SetText(TIniFile::Decode(TIniFile::Encode(text)));
    if (reloaded.Text() != text)
        Fail("text changed on encoding and decoding", reloaded.Text(), text);
    if (Values(reloaded) != values)
        Fail("values changed on encoding and decoding", Values(reloaded).join(QLatin1Char('|')),
             values.join(QLatin1Char('|')));

    static bool viaFile = false;
    if (std::exchange(viaFile, true))
        return 0;
    try {
        ini.Save();
        TIniFile loaded(path);
        loaded.Load();
        if (loaded.Text() != text)
            Fail("text changed on saving and loading", loaded.Text(), text);
    } catch (const TFileError &e) {
        Fail("saving or loading failed", e.Message(), QString());
    }
    return 0;
}

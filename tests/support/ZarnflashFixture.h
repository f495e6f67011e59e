#pragma once
// What the zarnflash test programs share: the exit statuses, the result
// texts, readers of what a run printed or logged, and two fixtures, one for
// runs that need no device and one for runs against zarnsim.

#include "LogFile.h"
#include "TestImages.h"
#include "ZarnflashRun.h"

#include "Common/image/Pack.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <pty.h>
#include <unistd.h>

// Exit statuses as --help documents them.
constexpr int EXIT_OK = 0;
constexpr int EXIT_DEVICE = 1;
constexpr int EXIT_BAD = 2; // the command line, the image or the log refused
constexpr int EXIT_NO_PORT = 3;
constexpr int EXIT_CANCELLED = 4;

inline const QString Success = QStringLiteral("Операция выполнена успешно");

// The image with one bit of the byte at offset flipped.
inline QByteArray Corrupt(QByteArray image, int offset)
{
    image[offset] = char(image[offset] ^ 0x01);
    return image;
}

// Each line of text as a JSON object; none when a line is not one.
inline QList<QJsonObject> JsonLines(const QString &text)
{
    QList<QJsonObject> objects;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {};
        objects << document.object();
    }
    return objects;
}

// The log's entries as text: the device's lines without their line feed, a
// "\r" included when the device sent one.
inline QStringList LogTexts(const QString &path)
{
    QStringList texts;
    for (const QByteArray &entry : LogEntries(path))
        texts << QString::fromUtf8(entry);
    return texts;
}

// The files the runs without a device are given, made once per program in
// FDir: a good image (good.bin) and its body (body.raw), a pseudo-terminal
// no program serves, links to it (pty-link, LongLink()), to /dev/null
// (null-link) and to /dev/ptmx (ptmx-link). Call MakeFiles() from
// initTestCase.
class TZarnflashFiles : public QObject
{
public:
    ~TZarnflashFiles() override
    {
        for (const int fd : {FPtyMaster, FPtySlave})
            if (fd >= 0)
                ::close(fd);
    }

protected:
    void MakeFiles()
    {
        QVERIFY(FDir.isValid());
        QByteArray body(1000, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 7);
        FGood = PackImage(body, {85, 77, 1, 7, QByteArray::fromHex("A1B2C3D4E5F60718")});
        QVERIFY(WriteFile(Path(QStringLiteral("good.bin")), FGood));
        QVERIFY(WriteFile(Path(QStringLiteral("body.raw")), body));
        char name[256] = {};
        QCOMPARE(::openpty(&FPtyMaster, &FPtySlave, name, nullptr, nullptr), 0);
        FPtyPath = QString::fromLocal8Bit(name);
        QVERIFY(QFile::link(FPtyPath, Path(QStringLiteral("pty-link"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), Path(QStringLiteral("null-link"))));
        QVERIFY(QDir(FDir.path()).mkdir(QString(200, QLatin1Char('d'))));
        QVERIFY(QFile::link(FPtyPath, LongLink()));
        QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), Path(QStringLiteral("ptmx-link"))));
    }

    QString Path(const QString &name) const { return FDir.filePath(name); }
    // A link to the pseudo-terminal whose path, "/" as "_", is longer than a
    // file's name may be: too long for the port's lock file.
    QString LongLink() const { return Path(QString(200, QLatin1Char('d')) + QLatin1Char('/') + QString(60, QLatin1Char('p'))); }

    QTemporaryDir FDir;
    QByteArray FGood;
    // A pseudo-terminal no program serves, for names of one device.
    int FPtyMaster = -1;
    int FPtySlave = -1;
    QString FPtyPath;
};

// A fresh folder per test, the runs' working folder, where images are packed
// by the program itself. Call NewFolder() from init.
class TZarnflashUploads : public QObject
{
protected:
    void NewFolder()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
    }

    QString Path(const QString &name) const { return FDir->filePath(name); }
    QString Log() const { return Path(QStringLiteral("ZarnFirm.log")); }

    // Packs NAME.raw, bodySize random bytes, into NAME.bin through the
    // program itself, as the demo and the line do; empty when that failed.
    QString MakeFile(const QString &name, int bodySize, quint32 seed)
    {
        const QString body = Path(name + QStringLiteral(".raw"));
        const QString image = Path(name + QStringLiteral(".bin"));
        if (!WriteFile(body, RandomBytes(bodySize, seed)))
            return QString();
        const TRunResult run = RunZarnflash({QStringLiteral("pack"), QStringLiteral("--type"), QStringLiteral("85.77"),
                                             QStringLiteral("--version"), QStringLiteral("1.7"), body, image});
        return run.ExitCode == 0 ? image : QString();
    }

    std::unique_ptr<QTemporaryDir> FDir;
};

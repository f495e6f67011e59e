// The firmware image's file type as a desktop sees it: the shared-mime-info
// definition the package installs, compiled by update-mime-database into a
// database of its own, and read through QMimeDatabase as file managers do.

#include "TestImages.h"

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString TYPE = QStringLiteral("application/x-zarn-firmware");

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMimeType : public QObject
{
    Q_OBJECT

    QTemporaryDir FData;

private Q_SLOTS:
    void initTestCase()
    {
        const QString updater = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
        if (updater.isEmpty())
            QSKIP("update-mime-database (shared-mime-info) is not installed");
        QVERIFY(FData.isValid());
        QVERIFY(QDir(FData.path()).mkpath(QStringLiteral("mime/packages")));
        QVERIFY(QFile::copy(QStringLiteral(ZARN_MIME_XML), FData.filePath("mime/packages/ru.zarn.ZarnFirm.xml")));
        // The tool says what it does not like on stderr and still succeeds
        // (a folder outside the search path included, hence that first).
        qputenv("XDG_DATA_DIRS", (FData.path() + QStringLiteral(":/usr/local/share:/usr/share")).toLocal8Bit());
        QProcess update;
        update.start(updater, {FData.filePath("mime")});
        QVERIFY(update.waitForFinished());
        QCOMPARE(update.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(update.readAllStandardError()), QString());
    }

    void type()
    {
        const QMimeType type = QMimeDatabase().mimeTypeForName(TYPE);
        QVERIFY(type.isValid());
        QVERIFY(type.inherits(QStringLiteral("application/octet-stream")));
        QCOMPARE(type.globPatterns(), QStringList{QStringLiteral("*.bin")});
    }

    void files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QByteArray image = MakeImage(PatternBody(2));
        QTest::newRow("image named *.bin") << "fw.bin" << image << TYPE;
        QTest::newRow("image without a suffix") << "rtk3817" << image << TYPE;
        QTest::newRow("image under an unknown suffix") << "fw.firmware" << image << TYPE;
        QTest::newRow("PHI in the middle, no suffix") << "dump" << QByteArray("\x01\x02PHI").append(60, '\xff')
                                                      << QStringLiteral("application/octet-stream");
        QTest::newRow("another binary without a suffix") << "blob" << QByteArray(64, '\0')
                                                         << QStringLiteral("application/octet-stream");
        // A name that another type claims wins over the signature.
        QTest::newRow("PHI as the first letters of a text") << "notes.txt" << QByteArray("PHILOSOPHY\n")
                                                            << QStringLiteral("text/plain");
    }

    void files()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString path = FData.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        QCOMPARE(QMimeDatabase().mimeTypeForFile(path).name(), expected);
        QCOMPARE(QMimeDatabase().mimeTypeForData(content).name() == TYPE, content.startsWith("PHI"));
    }

    // The desktop entry offers the window for that type, and for no other.
    void desktopEntryNamesIt()
    {
        const QByteArray entry = ReadAll(QStringLiteral(ZARN_DESKTOP_ENTRY));
        QVERIFY(!entry.isEmpty());
        QVERIFY2(entry.contains("\nMimeType=" + TYPE.toLatin1() + ";\n"), entry.constData());
    }
};

QTEST_GUILESS_MAIN(TestMimeType)
#include "test_mimetype.moc"

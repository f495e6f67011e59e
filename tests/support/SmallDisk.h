#pragma once
// A tiny tmpfs of its own for a test, to fill it up: mounted on a temporary
// folder, unmounted when the object goes. Needs the right to mount (root or
// CAP_SYS_ADMIN); where it has none, isMounted() is false and whyNot() says
// why, for a QSKIP.

#include <QString>
#include <QTemporaryDir>

class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();

    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return FMounted; }
    QString whyNot() const { return FWhyNot; }
    QString path() const { return FDir.path(); }
    QString filePath(const QString &name) const { return FDir.filePath(name); }

    // Fills the disk with a file of this name until at most leaveBytes are
    // free. False when it could not.
    bool fill(const QString &name, qint64 leaveBytes = 0);
    qint64 freeBytes() const;

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FWhyNot;
};

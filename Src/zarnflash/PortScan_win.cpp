#include "zarnflash/PortWatch.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <vector>

#include <windows.h>

namespace {

// The device behind a DOS name ("\Device\Serial0", "\Device\VCP0"), empty
// when the system has none by that name.
QString DosTarget(const QString &name)
{
    std::vector<wchar_t> buffer(1024);
    const DWORD got = QueryDosDeviceW(reinterpret_cast<const wchar_t *>(name.utf16()), buffer.data(),
                                      DWORD(buffer.size()));
    return got == 0 ? QString() : QString::fromWCharArray(buffer.data());
}

// Every COM name the system knows now: its port list (the registry's
// SERIALCOMM) and its DOS device names, where a port the list misses (a
// driver's, one Wine maps) is found as well.
QStringList ComNames(const QStringList &listed)
{
    QStringList names = listed;
    static const QRegularExpression com(QStringLiteral("^COM\\d+$"), QRegularExpression::CaseInsensitiveOption);
    std::vector<wchar_t> all(1 << 16);
    DWORD got = 0;
    while ((got = QueryDosDeviceW(nullptr, all.data(), DWORD(all.size()))) == 0
           && GetLastError() == ERROR_INSUFFICIENT_BUFFER && all.size() < (1u << 22))
        all.resize(all.size() * 2);
    for (const wchar_t *name = all.data(); got > 0 && *name; name += wcslen(name) + 1)
        if (const QString text = QString::fromWCharArray(name); com.match(text).hasMatch())
            names << text.toUpper();
    names.removeDuplicates();
    return names;
}

bool CaseInsensitiveLess(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

QString TPortWatch::Identity(const QByteArray &name) const
{
    QString port = QString::fromUtf8(name);
    if (port.startsWith(QLatin1String("\\\\.\\")))
        port = port.mid(4);
    const QString target = DosTarget(port);
    if (!target.isEmpty())
        return target;
    for (const QString &listed : FListed)
        if (listed.compare(port, Qt::CaseInsensitive) == 0)
            return QStringLiteral("listed");
    return QString();
}

void TPortWatch::Watch()
{
    // Nothing to watch: the timer's rescan is the watch.
}

QStringList TPortWatch::Matches()
{
    QStringList ports;
    FBytes.clear();
    FOrigin.clear();
    FListed.clear();
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        FListed << info.portName();
    QStringList system;
    bool named = false;
    for (const QString &pattern : FPatterns) {
        if (!IsGlob(pattern)) {
            ports << pattern;
            FOrigin.insert(pattern, pattern);
            continue;
        }
        if (!named) {
            system = ComNames(FListed);
            named = true;
        }
        const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
        QStringList names;
        for (const QString &name : system)
            if (glob.match(name).hasMatch())
                names << name;
        // As Windows lists them: COM10 before COM2.
        std::sort(names.begin(), names.end(), CaseInsensitiveLess);
        for (const QString &name : names)
            if (!FOrigin.contains(name))
                FOrigin.insert(name, pattern);
        ports << names;
    }
    ports.removeDuplicates();
    return ports;
}

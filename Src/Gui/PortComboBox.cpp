/*
 * Keeps a drop-down list of ports in step with the system while preserving the user's selection.
 * Refresh, or Poll on a timer, has Read merge the enumerated and extra ports into one sorted list,
 * which Rebuild puts into the box. A selected port that has vanished stays listed with a warning
 * icon and a tooltip. FShown and FMissing remember what was last built, so that Poll touches the
 * box only after a change.
 */
#include "Gui/PortComboBox.h"

#include "Gui/WindowTr.h"

#include "Common/line/SystemPorts.h"
#include "Common/line/PortName.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QSignalBlocker>
#include <QStyle>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SameList(const QList<TPortInfo> &a, const QList<TPortInfo> &b)
{
    // The four-iterator form also returns false for lists of different length. Names compare
    // exactly here, so a change of letter case alone causes a rebuild.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const TPortInfo &x, const TPortInfo &y) {
        return x.Name == y.Name && x.Description == y.Description;
    });
}

bool Lacks(const QList<TPortInfo> &ports, const QString &name)
{
    return std::none_of(ports.cbegin(), ports.cend(), [&name](const TPortInfo &p) { return SameName(p.Name, name); });
}

QString MissingText(const QString &name)
{
    return TWindowTr::tr("Порт %1 не найден в системе: устройство отключено или занято другим драйвером")
        .arg(name);
}

} // namespace

// Nothing is enumerated here: the box stays empty until Refresh is called or the timer first
// fires.
TPortComboBox::TPortComboBox(QWidget *parent)
    : QComboBox(parent), FEnumerator(&TPortComboBox::SystemPorts), FTimer(new QTimer(this))
{
    FTimer->setObjectName(QStringLiteral("tmPortRefresh"));
    FTimer->setInterval(REFRESH_INTERVAL_MS);
    connect(FTimer, &QTimer::timeout, this, &TPortComboBox::Poll);
    FTimer->start();
    connect(this, &QComboBox::currentIndexChanged, this, &TPortComboBox::ShowSelection);
}

void TPortComboBox::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    if (isEnabled())
        FTimer->start();
    else
        FTimer->stop();
}

void TPortComboBox::SetEnumerator(TEnumerator enumerator)
{
    FEnumerator = std::move(enumerator);
}

QList<TPortInfo> TPortComboBox::SystemPorts()
{
    QList<TPortInfo> ports;
    for (const TPortEntry &port : ::SystemPorts()) {
        QString description = port.Description;
        // "USB Serial" made by "Acme" becomes "USB Serial, Acme"; a description that already
        // contains "Acme" is left alone.
        if (!port.Manufacturer.isEmpty() && !description.contains(port.Manufacturer))
            description = description.isEmpty() ? port.Manufacturer
                                                : description + QStringLiteral(", ") + port.Manufacturer;
        if (description.isEmpty())
            description = port.Location;
        ports.append({port.Location, description});
    }
    return ports;
}

void TPortComboBox::SetExtraPorts(const QStringList &names)
{
    FExtraPorts = names;
}

QList<TPortInfo> TPortComboBox::Read() const
{
    QList<TPortInfo> ports;
    // Enumerated ports go in first, so on a duplicate name the system's description wins over an
    // extra port's bare name.
    for (const TPortInfo &port : FEnumerator())
        if (!port.Name.isEmpty() && Lacks(ports, port.Name))
            ports.append(port);
    for (const QString &name : FExtraPorts) {
        const QString extra = PortLocation(name);
        if (!extra.isEmpty() && Lacks(ports, extra))
            ports.append({extra, extra});
    }
    // Rebuild's binary search relies on this order. It is plain text order, so COM10 comes before
    // COM2.
    std::stable_sort(ports.begin(), ports.end(), [](const TPortInfo &a, const TPortInfo &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    return ports;
}

void TPortComboBox::Refresh()
{
    const QList<TPortInfo> ports = Read();
    const QString selected = currentIndex() >= 0 ? currentText() : QString();
    const bool missing = !selected.isEmpty() && Lacks(ports, selected);
    Rebuild(ports, selected, missing);
}

void TPortComboBox::Poll()
{
    // Rebuilding under an open list would clear the items the user is choosing from.
    if (!isEnabled() || view()->isVisible())
        return;
    QList<TPortInfo> ports;
    try {
        ports = Read();
    } catch (...) {
        // A failed background read keeps the current list until the next tick; in Refresh the
        // exception reaches the caller.
        return;
    }
    const QString selected = currentIndex() >= 0 ? currentText() : QString();
    const bool missing = !selected.isEmpty() && Lacks(ports, selected);
    // When the selected COM3 vanishes, FMissing is still empty, so the box is rebuilt once; the
    // next poll finds COM3 in FMissing and stops here.
    if (SameList(ports, FShown) && (missing ? selected : QString()) == FMissing)
        return;
    Rebuild(ports, selected, missing);
}

void TPortComboBox::Rebuild(const QList<TPortInfo> &ports, const QString &selected, bool selectedMissing)
{
    QList<TPortInfo> items = ports;
    if (selectedMissing) {
        const auto before = [](const TPortInfo &p, const QString &name) {
            return p.Name.compare(name, Qt::CaseInsensitive) < 0;
        };
        // Puts the vanished port in its sorted place: COM4 goes between COM3 and COM5.
        const auto at = std::lower_bound(items.begin(), items.end(), selected, before);
        items.insert(at, {selected, MissingText(selected)});
    }
    {
        // Clearing and refilling would otherwise emit currentIndexChanged for passing states. The
        // tooltip's slot is silenced too, hence the direct ShowSelection call at the end.
        const QSignalBlocker blocker(this);
        clear();
        for (const TPortInfo &port : items) {
            addItem(port.Name);
            setItemData(count() - 1, port.Description, Qt::ToolTipRole);
        }
        if (selectedMissing)
            setItemData(findText(selected, Qt::MatchFixedString),
                        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning), Qt::DecorationRole);
        // Set even when nothing was selected, since adding items to an empty box can select the
        // first one. The match ignores letter case.
        setCurrentIndex(selected.isEmpty() ? -1 : findText(selected, Qt::MatchFixedString));
    }
    // Holds the list without the inserted missing port, because Poll compares it with what Read
    // returns.
    FShown = ports;
    FMissing = selectedMissing ? selected : QString();
    ShowSelection();
}

bool TPortComboBox::SelectedMissing() const
{
    // FMissing outlives a switch to another port until the next rebuild, so the current text must
    // match it as well.
    return !FMissing.isEmpty() && currentIndex() >= 0 && SameName(currentText(), FMissing);
}

// The box itself tells why its port is marked.
void TPortComboBox::ShowSelection()
{
    setToolTip(SelectedMissing() ? MissingText(FMissing) : QString());
}

void TPortComboBox::showPopup()
{
    // Emitted before the list opens, so a directly connected slot can still refresh the items.
    Q_EMIT PopupAboutToShow();
    QComboBox::showPopup();
}

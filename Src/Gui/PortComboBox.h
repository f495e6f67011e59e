#pragma once
// The port list: the serial ports the system enumerates and the extra ones
// given to the program, sorted by name without regard to letter case. It is
// read again each time the list is about to open and, while the list is
// enabled and closed, every couple of seconds, so that a port plugged in
// appears and one pulled out goes.
//
// The selected port is kept. If it disappears it stays in the list and
// selected, marked with a warning icon and a tooltip, so that the choice is
// not lost when an adapter is unplugged for a moment; it leaves the list once
// the user has picked another port and the list is read again.

#include <QComboBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

struct TPortInfo
{
    QString Name;         // the full path, /dev/ttyUSB0
    QString Description;  // the item's tooltip
};

class TPortComboBox : public QComboBox
{
    Q_OBJECT

public:
    using TEnumerator = std::function<QList<TPortInfo>()>;
    static constexpr int REFRESH_INTERVAL_MS = 2000;

    explicit TPortComboBox(QWidget *parent = nullptr);

    // The system's ports; by default those QSerialPortInfo lists.
    void SetEnumerator(TEnumerator enumerator);
    static QList<TPortInfo> SystemPorts();
    // Ports the system does not enumerate (pseudo-terminals, network ports).
    void SetExtraPorts(const QStringList &names);

    // Reads the list again and rebuilds it. Errors of the enumeration
    // propagate and leave the list as it was.
    void Refresh();
    // What the timer does: reads the list again unless the list is disabled
    // (an upload runs) or open, and rebuilds it only when it changed. A
    // failing enumeration keeps the last list.
    void Poll();

    // Whether the selected port is one the last reading did not find.
    bool SelectedMissing() const;

    void showPopup() override;

protected:
    // Disabled (an upload runs), the list stays as it is and the timer
    // stops: no wake-ups while the line is busy.
    void changeEvent(QEvent *event) override;

Q_SIGNALS:
    void PopupAboutToShow();

private:
    QList<TPortInfo> Read() const;
    void Rebuild(const QList<TPortInfo> &ports, const QString &selected, bool selectedMissing);
    void ShowSelection();

    TEnumerator FEnumerator;
    QStringList FExtraPorts;
    QTimer *FTimer = nullptr;
    QList<TPortInfo> FShown;      // the ports read last, without a missing one
    QString FMissing;             // the selected port the last reading lacked
};

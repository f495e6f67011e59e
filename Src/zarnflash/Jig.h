#pragma once
// A fixed jig: the adapter stays plugged and boards are swapped on its pins,
// so the port never goes. Each watched port is asked for the loader every
// 250 ms; a board that answers is one to write, and after its upload the
// slot waits until the board stops answering (it restarted into its
// firmware, or was taken off) before it counts a new one.

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class TJig : public QObject
{
public:
    struct TCalls
    {
        std::function<bool()> Room;                 // a probe may take its descriptors now
        std::function<void(const QString &)> Board; // a board answered in the slot
        std::function<void(const QString &)> Off;   // the written board stopped answering
    };

    TJig(int baud, TCalls calls, QObject *owner = nullptr);
    ~TJig() override;

    // The slot's port is there (open is what opens it) / is gone.
    void Watch(const QString &slot, const QString &open);
    void Forget(const QString &slot);

    // A board answered and is not being written yet.
    bool Ready(const QString &slot) const;
    // Its upload has started / has ended, either way.
    void Taken(const QString &slot);
    void Written(const QString &slot);

    // Probes on the line now: each holds a port as an upload does.
    int Probing() const;

private:
    enum class TState { Empty, Ready, Writing, Occupied };
    struct TSlot
    {
        QString Open;
        TState State = TState::Empty;
        int Silences = 0; // probes in a row the written board did not answer
        std::unique_ptr<QThread> Probe;
    };

    void Tick();
    void Ask(const QString &name, TSlot &slot);
    void Heard(const QString &name, bool answered);

    const int FBaud;
    const TCalls FCalls;
    QTimer FTimer;
    std::map<QString, TSlot> FSlots;
};

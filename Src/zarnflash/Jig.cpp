#include "zarnflash/Jig.h"

#include "Common/upload/Probe.h"

namespace {

constexpr int PROBE_EVERY_MS = 250;
// A loader answers its enter request in a few character times.
constexpr int PROBE_DEADLINE_MS = 150;
// One lost reply on a noisy line must not pass for a board taken off (it
// would be written again): the written board is gone after two silences.
constexpr int SILENCES_OFF = 2;

} // namespace

TJig::TJig(int baud, TCalls calls, QObject *owner) : QObject(owner), FBaud(baud), FCalls(std::move(calls))
{
    FTimer.setInterval(PROBE_EVERY_MS);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FTimer.start();
}

TJig::~TJig()
{
    // A probe ends within its deadline; its answer is dropped with us.
    for (auto &[name, slot] : FSlots)
        if (slot.Probe)
            slot.Probe->wait();
}

void TJig::Watch(const QString &slot, const QString &open)
{
    TSlot &s = FSlots[slot];
    s.Open = open;
    if (s.State != TState::Writing)
        s.State = TState::Empty;
    s.Silences = 0;
    Ask(slot, s);
}

void TJig::Forget(const QString &slot)
{
    TSlot &s = FSlots[slot];
    s.Open.clear();
    if (s.State != TState::Writing)
        s.State = TState::Empty;
}

bool TJig::Ready(const QString &slot) const
{
    const auto it = FSlots.find(slot);
    return it != FSlots.end() && it->second.State == TState::Ready;
}

void TJig::Taken(const QString &slot)
{
    FSlots[slot].State = TState::Writing;
}

void TJig::Written(const QString &slot)
{
    TSlot &s = FSlots[slot];
    s.State = s.Open.isEmpty() ? TState::Empty : TState::Occupied;
    s.Silences = 0;
}

int TJig::Probing() const
{
    int probing = 0;
    for (const auto &[name, slot] : FSlots)
        probing += slot.Probe ? 1 : 0;
    return probing;
}

void TJig::Tick()
{
    for (auto &[name, slot] : FSlots)
        Ask(name, slot);
}

void TJig::Ask(const QString &name, TSlot &slot)
{
    const bool asking = slot.State == TState::Empty || slot.State == TState::Occupied;
    if (!asking || slot.Open.isEmpty() || slot.Probe || !FCalls.Room())
        return;
    TLineSettings line;
    line.PortName = slot.Open;
    line.BaudRate = FBaud;
    slot.Probe.reset(QThread::create([this, name, line] {
        const bool answered = ProbeLoader(line, PROBE_DEADLINE_MS).Answer == TProbeAnswer::Answered;
        QMetaObject::invokeMethod(this, [this, name, answered] { Heard(name, answered); }, Qt::QueuedConnection);
    }));
    slot.Probe->start();
}

void TJig::Heard(const QString &name, bool answered)
{
    TSlot &slot = FSlots[name];
    slot.Probe->wait();
    slot.Probe.reset();
    if (slot.Open.isEmpty())
        return;
    if (slot.State == TState::Empty && answered) {
        slot.State = TState::Ready;
        FCalls.Board(name);
    } else if (slot.State == TState::Occupied) {
        slot.Silences = answered ? 0 : slot.Silences + 1;
        if (slot.Silences >= SILENCES_OFF) {
            slot.State = TState::Empty;
            FCalls.Off(name);
        }
    }
}

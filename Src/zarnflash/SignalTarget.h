#pragma once
// A pointer that another thread, or a signal handler, may follow while the
// object behind it is set and taken away by its owner. The handler may run
// on any thread, the owner's among them; nothing here locks or allocates.
//
// Clear returns only once no handler holds the object any more, so the
// object may be destroyed right after it. A handler that interrupted the
// clearing thread itself has finished before that thread goes on, so the
// wait never waits on its own thread.

#include <atomic>
#include <thread>

template <class T>
class TSignalTarget
{
public:
    TSignalTarget() = default;
    TSignalTarget(const TSignalTarget &) = delete;
    TSignalTarget &operator=(const TSignalTarget &) = delete;

    void Set(T *target) { FTarget.store(target); }

    void Clear()
    {
        FTarget.store(nullptr);
        // A handler that loaded the pointer before the store above counted
        // itself in before that load, so the count shows it here.
        while (FUsers.load() != 0)
            std::this_thread::yield();
    }

    // From another thread or a handler: calls use(target) when there is one.
    template <class TUse>
    void Use(TUse use)
    {
        FUsers.fetch_add(1);
        if (T *target = FTarget.load())
            use(*target);
        FUsers.fetch_sub(1);
    }

private:
    // A handler may only touch atomics that never take a lock.
    static_assert(std::atomic<T *>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

    std::atomic<T *> FTarget{nullptr};
    std::atomic<int> FUsers{0};
};

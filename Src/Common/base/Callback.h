#pragma once
// TCallback<R(Args...)>: a callback held as std::function holds one, for
// the few that run for every block of an upload (a reply frame found, a
// block written). Its call goes through one small function made for each
// callable and kept with the rest of that path (HOT_PATH); std::function's
// own call lies wherever the compiler emits the library's templates, one
// more page for every block to touch. For the same reason a small callable
// whose bytes may be copied (a lambda that captures a pointer or two) is
// held in place; a larger one lives on the heap, shared by the copies.

#include "Common/base/HotPath.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

template <typename Signature>
class TCallback;

template <typename R, typename... Args>
class TCallback<R(Args...)>
{
public:
    TCallback() = default;
    template <typename F, typename Callable = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<Callable, TCallback>
                                          && std::is_invocable_r_v<R, Callable &, Args...>>>
    TCallback(F &&callable)
    {
        if constexpr (InPlace<Callable>) {
            ::new (static_cast<void *>(FInPlace)) Callable(std::forward<F>(callable));
            FCall = &CallInPlace<Callable>;
        } else {
            FShared = std::make_shared<Callable>(std::forward<F>(callable));
            FCall = &CallShared<Callable>;
        }
    }

    explicit operator bool() const { return FCall != nullptr; }
    R operator()(Args... args) const { return FCall(*this, std::forward<Args>(args)...); }

private:
    template <typename Callable>
    static constexpr bool InPlace = sizeof(Callable) <= 2 * sizeof(void *) && alignof(Callable) <= alignof(void *)
                                    && std::is_trivially_copyable_v<Callable>;

    template <typename Callable>
    HOT_PATH static R CallInPlace(const TCallback &self, Args... args)
    {
        return (*std::launder(reinterpret_cast<Callable *>(self.FInPlace)))(std::forward<Args>(args)...);
    }
    template <typename Callable>
    HOT_PATH static R CallShared(const TCallback &self, Args... args)
    {
        return (*static_cast<Callable *>(self.FShared.get()))(std::forward<Args>(args)...);
    }

    // A callable held in place is called as it was made, mutable or not.
    alignas(void *) mutable unsigned char FInPlace[2 * sizeof(void *)] = {};
    std::shared_ptr<void> FShared;
    R (*FCall)(const TCallback &, Args...) = nullptr;
};

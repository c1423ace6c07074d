// The tree's one owner of a system handle: move-only, with a traits type per kind of handle, and
// closing that keeps the thread's last-error value. Header-only, so each deliverable compiles its
// own copy and none depends on another at run time.
#pragma once

#include <functional>
#include <utility>

#ifdef _WIN32
#include "common/last_error_win32.h"
#else
#include "common/last_error_posix.h"
#endif

namespace kelo {

// Traits: `using Handle = ...;`, `static Handle Invalid();`, `static bool IsValid(const Handle&);`,
// `static void Close(const Handle&);` (called only for valid handles).
template <typename Traits>
class ScopedHandle {
  public:
    using Handle = typename Traits::Handle;

    ScopedHandle() : handle_(Traits::Invalid()) {}
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ~ScopedHandle() { Reset(); }

    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    const Handle& Get() const { return handle_; }
    bool IsValid() const { return Traits::IsValid(handle_); }

    // Gives up ownership without closing.
    Handle Release() { return std::exchange(handle_, Traits::Invalid()); }

    // Closes the held handle (if any) and takes `handle`. A failure code read after a guarded
    // step still belongs to that step: the close keeps the thread's last error.
    void Reset(Handle handle = Traits::Invalid()) {
        if (Traits::IsValid(handle_)) {
            LastErrorKeeper keep;
            Traits::Close(handle_);
        }
        handle_ = handle;
    }

    // For out-parameters of system calls: closes what is held and hands out the slot.
    Handle* Receive() {
        Reset();
        return &handle_;
    }

  private:
    Handle handle_;
};

// The traits of the common kind: a pointer-like handle that is invalid when null and closed by
// `close`, a function taking the handle or a member function of what it points at (as
// `&IUnknown::Release`). Its result, if any, is not looked at.
template <typename H, auto close>
struct NullIsInvalid {
    using Handle = H;
    static Handle Invalid() { return nullptr; }
    static bool IsValid(const Handle& h) { return h != nullptr; }
    static void Close(const Handle& h) { std::invoke(close, h); }
};

// A scoped handle of that kind.
template <typename H, auto close>
using ScopedPointer = ScopedHandle<NullIsInvalid<H, close>>;

}  // namespace kelo

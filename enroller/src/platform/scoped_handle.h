// Move-only owner of one system handle; a traits type per kind says what is invalid and how to
// close.
#pragma once

#include <utility>

// Keeps the calling thread's last-error value (GetLastError on Windows, errno elsewhere) across
// the close of a handle, so a failure code read after a guarded step still belongs to that step.
class LastErrorKeeper {
  public:
    LastErrorKeeper();
    ~LastErrorKeeper();
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

  private:
    unsigned long saved_;
};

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
    Handle Release() {
        Handle h = handle_;
        handle_ = Traits::Invalid();
        return h;
    }

    // Closes the held handle (if any) and takes `handle`.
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

// WOW64, the 32-bit world on a 64-bit Windows: whether this process lives in it, and switching its
// file-system redirection off. kernel32 is asked at run time, as older systems lack the functions.
#pragma once

#include "platform/scoped_handle.h"

// Whether this is a 32-bit process under WOW64, asked of IsWow64Process; false when the function
// is missing or fails, and always false off Windows.
bool IsWow64();

struct Wow64RedirectionTraits {
    struct Handle {
        void* revert;  // Wow64RevertWow64FsRedirection, when kernel32 has it
        void* cookie;
    };
    static Handle Invalid() { return {nullptr, nullptr}; }
    static bool IsValid(const Handle& h) { return h.revert != nullptr; }
    static void Close(const Handle& h);
};

// Switches WOW64 file-system redirection off for the calling thread while in scope (when kernel32
// offers the functions; results are not looked at). Does nothing where there is no WOW64.
class Wow64FsRedirectionGuard {
  public:
    Wow64FsRedirectionGuard();

  private:
    ScopedHandle<Wow64RedirectionTraits> revert_;
};

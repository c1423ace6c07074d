// WOW64 on Windows: IsWow64Process and the redirection switch, each looked up in kernel32.
#include "platform/wow64.h"

#include <windows.h>

namespace {

// Finds kernel32 functions by name and calls them through these pointer types. The guard's
// constructor switches redirection off and keeps the revert function and cookie in revert_, from
// which Close switches it back.
typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE, PBOOL);
typedef BOOL(WINAPI* DisableRedirectionFn)(PVOID*);
typedef BOOL(WINAPI* RevertRedirectionFn)(PVOID);

void* Kernel32Function(const char* name) {
    // Takes no reference on the module, so nothing needs freeing.
    HMODULE kernel = GetModuleHandleA("kernel32");
    return kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

}  // namespace

bool IsWow64() {
    const auto isWow64Process =
        reinterpret_cast<IsWow64ProcessFn>(Kernel32Function("IsWow64Process"));
    BOOL wow64 = FALSE;
    // The flag counts only if the call itself succeeded.
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() {
    const auto disable =
        reinterpret_cast<DisableRedirectionFn>(Kernel32Function("Wow64DisableWow64FsRedirection"));
    void* revert = Kernel32Function("Wow64RevertWow64FsRedirection");
    PVOID cookie = nullptr;
    if (disable) disable(&cookie);
    if (revert) revert_.Reset({revert, cookie});
}

void Wow64RedirectionTraits::Close(const Handle& h) {
    // Redirection is per thread, so this must run on the thread that disabled it.
    reinterpret_cast<RevertRedirectionFn>(h.revert)(h.cookie);
}

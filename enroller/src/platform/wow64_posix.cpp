// No WOW64 off Windows: never a 32-bit process under it, no redirection to switch off.
#include "platform/wow64.h"

bool IsWow64() {
    return false;
}

Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() {}

void Wow64RedirectionTraits::Close(const Handle&) {}

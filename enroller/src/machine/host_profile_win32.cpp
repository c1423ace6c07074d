// Windows sources of the host profile: GetComputerNameA, GetVersionExA and the WOW64 query.
#include "machine/host_profile.h"

#include <windows.h>

#include "platform/wow64.h"

namespace hp = host_profile_detail;

uint32_t hp::QueryComputerName(char* buffer, uint32_t& size) {
    DWORD length = size;
    const BOOL ok = GetComputerNameA(buffer, &length);
    const DWORD error = ok ? 0 : GetLastError();
    if (error == ERROR_BUFFER_OVERFLOW) size = length;
    return error;
}

bool hp::ReadOsFacts(OsFacts& facts) {
    OSVERSIONINFOEXA version;
    ZeroMemory(&version, sizeof(version));
    version.dwOSVersionInfoSize = 156;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) return false;
    // Asked for as the profile always has; the processor facts do not go into the word.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    facts.wow64 = IsWow64();
    facts.suiteMask = version.wSuiteMask;
    facts.productType = version.wProductType;
    facts.minorVersion = version.dwMinorVersion;
    facts.majorVersion = version.dwMajorVersion;
    return true;
}

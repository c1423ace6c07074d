// Linux sources of the host profile: the host name and the running kernel's version.
#include "machine/host_profile.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hp = host_profile_detail;

uint32_t hp::QueryComputerName(char* buffer, uint32_t& size) {
    if (gethostname(buffer, size) == 0) return 0;
    if (errno != ENAMETOOLONG) return static_cast<uint32_t>(errno);
    const long longest = sysconf(_SC_HOST_NAME_MAX);
    size = static_cast<uint32_t>(longest > 0 ? longest + 1 : 256 + 1);
    return kBufferOverflow;
}

bool hp::ReadOsFacts(OsFacts& facts) {
    utsname system;
    if (uname(&system) != 0) return false;
    // "6.1.0-18-amd64": the kernel's major and minor numbers stand for the system version.
    char* end = nullptr;
    facts.majorVersion = static_cast<uint32_t>(std::strtoul(system.release, &end, 10));
    facts.minorVersion =
        (end && *end == '.') ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10)) : 0;
    // A 32-bit process on a 64-bit kernel is the Linux counterpart of WOW64.
    facts.wow64 = sizeof(void*) == 4 && std::strstr(system.machine, "64") != nullptr;
    return true;
}

// Guard pages with VirtualAlloc and VirtualProtect.
#include <windows.h>

#include <cstdlib>

#include "guarded_memory.h"

namespace relaytest {

void* map_guarded_pages(std::size_t* page) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    *page = info.dwPageSize;
    void* region = VirtualAlloc(nullptr, 2 * *page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (region == nullptr) std::abort();
    DWORD old = 0;
    VirtualProtect(static_cast<char*>(region) + *page, *page, PAGE_NOACCESS, &old);
    return region;
}

void unmap_guarded_pages(void* region, std::size_t) {
    VirtualFree(region, 0, MEM_RELEASE);
}

}  // namespace relaytest

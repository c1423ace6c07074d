// Guard pages with mmap and mprotect.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "guarded_memory.h"

namespace relaytest {

void* map_guarded_pages(std::size_t* page) {
    *page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* region =
        mmap(nullptr, 2 * *page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) std::abort();
    mprotect(static_cast<char*>(region) + *page, *page, PROT_NONE);
    return region;
}

void unmap_guarded_pages(void* region, std::size_t page) {
    munmap(region, 2 * page);
}

}  // namespace relaytest

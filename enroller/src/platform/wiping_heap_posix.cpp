// The usable size of a heap block: glibc's malloc_usable_size.
#include "platform/wiping_heap.h"

#include <malloc.h>

size_t HeapBlockSize(void* block) {
    return malloc_usable_size(block);
}

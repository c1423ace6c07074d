// The usable size of a heap block: the C run-time's _msize.
#include "platform/wiping_heap.h"

#include <malloc.h>

size_t HeapBlockSize(void* block) {
    return _msize(block);
}

// Wiping heap functions on top of the C library's heap.
#include "platform/wiping_heap.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

void* WipingMalloc(size_t size) {
    return std::malloc(size);
}

void* WipingCalloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

void WipingFree(void* block) {
    if (block == nullptr) return;
    OPENSSL_cleanse(block, HeapBlockSize(block));
    std::free(block);
}

// Never realloc itself: it may move the block and free the old one unwiped.
void* WipingRealloc(void* block, size_t size) {
    if (block == nullptr) return std::malloc(size);
    void* moved = std::malloc(size == 0 ? 1 : size);
    if (moved == nullptr) return nullptr;
    const size_t old = HeapBlockSize(block);
    std::memcpy(moved, block, old < size ? old : size);
    WipingFree(block);
    return moved;
}

char* WipingStrdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

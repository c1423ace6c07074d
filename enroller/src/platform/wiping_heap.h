// Heap functions that wipe each block before the heap gets it back, for a library that may
// hold a secret in memory it frees (libcurl's request buffers hold the login form).
#pragma once

#include <cstddef>

void* WipingMalloc(size_t size);
void* WipingCalloc(size_t count, size_t size);
void* WipingRealloc(void* block, size_t size);
char* WipingStrdup(const char* text);
void WipingFree(void* block);

// The usable size of a block the C library's malloc returned (the platform's call).
size_t HeapBlockSize(void* block);

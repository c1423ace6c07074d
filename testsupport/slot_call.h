/* Calls a virtual function by its slot number, as the libraries' foreign callers do: through the
 * object's table with the member-function calling convention (thiscall on 32-bit Windows: the
 * object in ECX). For C (the separately compiled callers) and C++ (the suites) alike. */
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define KELO_SLOT_CC __attribute__((thiscall))
#else
#define KELO_SLOT_CC
#endif

/* The function in slot `index` of the object's table, to be cast to a KELO_SLOT_CC pointer. */
static inline void* kelo_slot(void* object, int index) {
    return (*(void***)object)[index];
}

#ifdef __cplusplus
template <typename R, typename... Args>
R call_slot(void* object, int slot, Args... args) {
    using slot_fn = R(KELO_SLOT_CC*)(void*, Args...);
    return reinterpret_cast<slot_fn>(kelo_slot(object, slot))(object, args...);
}
#endif

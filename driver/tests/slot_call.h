// Calls a virtual function by its slot number, as the library's callers do: through the object's
// table with the member-function calling convention (thiscall on 32-bit Windows).
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define KELO_SLOT_CC __attribute__((thiscall))
#else
#define KELO_SLOT_CC
#endif

template <typename R, typename... Args>
R call_slot(void* object, int slot, Args... args) {
    using slot_fn = R(KELO_SLOT_CC*)(void*, Args...);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<slot_fn>(table[slot])(object, args...);
}

// Shared inside the stand-in base library: its counters and the RPC layer's packet factory.
#pragma once

#include <atomic>
#include <cstddef>

#include "base_standin.h"
#include "fw_rpc.h"

namespace fwbase {
namespace standin {

struct Counters {
    std::atomic<long> alloc_calls{0};
    std::atomic<long> blocks_live{0};
    std::atomic<long> buffers_live{0};
    std::atomic<long> packets_live{0};
    std::atomic<long> handles_live{0};
    std::atomic<long> lines_written{0};
};

// Under AddressSanitizer every packet and buffer is a fresh allocation of exactly the size asked,
// so a use after release or a read past the end is caught; otherwise released ones are kept per
// thread for reuse with their storage, as a pooling framework does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif
#else
constexpr bool kRecycle = true;
#endif

// The per-thread keeping lists: on ELF systems, in the block of thread storage set up at load,
// so reaching them costs no call (the library is loaded with the program, not opened later).
#if defined(__ELF__)
#define FWBASE_PER_THREAD thread_local __attribute__((tls_model("initial-exec")))
#else
#define FWBASE_PER_THREAD thread_local
#endif

// A thread's list of kept objects of one kind (FWBASE_PER_THREAD T* kept[N]): no lock and no
// atomic operation on the way, and what a thread keeps stays with it (N at most).
// An object taken out of the list, or null when it holds none.
template <class T, std::size_t N>
T* take_kept(T* (&kept)[N]) {
    for (T*& slot : kept) {
        if (slot == nullptr) continue;
        T* object = slot;
        slot = nullptr;
        return object;
    }
    return nullptr;
}
// A free place in the list, or null when it is full.
template <class T, std::size_t N>
T** free_place(T* (&kept)[N]) {
    for (T*& slot : kept) {
        if (slot == nullptr) return &slot;
    }
    return nullptr;
}

Counters& counters();
// The fault switches and whether buffers and packets are counted (see set_counting), read on
// every call of the RPC layer.
extern Faults g_faults;
extern bool g_counting;
rpc::IPacketFactory& packet_factory();

}  // namespace standin
}  // namespace fwbase

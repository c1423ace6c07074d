// Shared inside the stand-in base library: its counters and the RPC layer's packet factory.
#pragma once

#include <atomic>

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

Counters& counters();
rpc::IPacketFactory& packet_factory();

}  // namespace standin
}  // namespace fwbase

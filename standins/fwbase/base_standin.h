// What the stand-in fwbase library offers beyond the framework interfaces: its result codes, the
// receiving side of the message pool, the call context of its RPC layer, fault switches that make
// a chosen framework step fail, and counters of what is still alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fwbase.h"

namespace fwbase {

// The message pool as a receiving module sees it: ops 0 to 6 of IMessagePool, then op 7.
class IMessagePoolEx : public IMessagePool {
  public:
    // Takes the oldest message posted under msg_id. Non-zero when one was taken; the payload
    // then belongs to the caller, who deletes it. Outputs stay untouched otherwise.
    virtual int take_message(std::uint32_t msg_id, std::uintptr_t* param,
                             std::string** payload) = 0;

  protected:
    ~IMessagePoolEx() = default;
};

namespace standin {

constexpr result_t kOk = 0x80000000u;
constexpr result_t kNoMemory = 0x00010001u;
constexpr result_t kNotFound = 0x00010002u;
constexpr result_t kBadArgument = 0x00010004u;

// The call context the stand-in's RPC layer passes with each call: create_reply puts the call
// id and the caller's tag into the reply.
struct CallContext {
    std::uint16_t call_id = 0;
    std::string tag;
};

// Each switch makes one framework step fail the way the real step could; all off by default.
struct Faults {
    result_t refuse_register = 0;     // non-zero: register_object answers with this code
    result_t fail_create_buffer = 0;  // non-zero: create_buffer answers with this code
    bool no_msg_id = false;           // create_msg_id answers 0
    bool no_packet = false;           // create_packet answers null
    bool no_reply = false;            // create_reply answers null
    bool pack_short = false;          // pack writes one byte less than packed_size
    long alloc_fail_after = -1;       // >= 0: that many alloc calls succeed, later ones answer null
};

struct Stats {
    long alloc_calls;    // alloc calls since reset
    long blocks_live;    // alloc blocks not yet freed
    long buffers_live;   // buffers not yet destroyed
    long packets_live;   // packets not yet released
    long handles_live;   // global-object references handed out and not yet released
    long lines_written;  // run-log lines since reset
};

FWBASE_API Faults& faults();
FWBASE_API Stats stats();
// Back to a fresh framework: switches off, counters zeroed, an empty message pool and the RPC
// service registered under their names, every other registration withdrawn.
FWBASE_API void reset();
// Run-log lines go to the file (appended), or to stderr when path is null. One line per write:
// type, TAB, message, TAB, location ("-" when missing), LF; texts written byte for byte.
FWBASE_API void set_run_log_path(const char* path);

}  // namespace standin
}  // namespace fwbase

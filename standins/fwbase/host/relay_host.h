// The stand-in host's work, apart from its endpoint: driving a plug-in's interface realisation as
// the framework does, and reading notifications as a receiving module of the process does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fw_rpc.h"
#include "plugin_library.h"

namespace fwhost {

// The realisation that the library's rpc_ireal_<iface> export hands out; null when the export is
// missing (*error says why).
rpc::IIfaceRealize* take_realisation(const PluginLibrary& library, const std::string& iface,
                                     std::string* error);

// Handles one frame as received from an agent: hands it to dispatch with a fresh call context and
// returns the reply frame. When dispatch left no reply buffer, the reply is a packet carrying the
// dispatch result. *code receives dispatch's result. Reads nothing outside [bytes, bytes+length).
std::vector<unsigned char> handle_frame(rpc::IIfaceRealize& realisation, const unsigned char* bytes,
                                        std::size_t length, fwbase::result_t* code);

struct Notification {
    std::uint32_t msg_id;
    std::uintptr_t param;
    std::string text;
};

// The message ID published under "obj.m.sa.lm.notifywebfilter"; 0 when it is not registered.
std::uint32_t published_msg_id();

// What a receiving module does: fetch "obj.m.sa.lm.notifywebfilter", read the message ID and take
// every message posted under it. Empty when the object is not registered.
std::vector<Notification> take_notifications();

}  // namespace fwhost

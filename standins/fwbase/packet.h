// Packed form of the stand-in framework's RPC packets, and the packet objects built on it.
//
// All integers little-endian:
//   u8  kind         1 request, 2 reply
//   u32 code         result code of a reply; 0 in requests
//   name             method name bytes, then one NUL (empty in replies); no NUL inside
//   u32 tag length,  tag bytes (a reply carries back the caller's tag)
//   u32 parameter count, then per parameter: u8 type (1 = text), u32 length, bytes
// A packed form is rejected when anything is missing, a length runs past the end, a kind or type
// is unknown, or bytes follow the last parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fw_rpc.h"

namespace fwbase {
namespace standin {

enum PacketKind : std::uint8_t { kRequest = 1, kReply = 2 };

struct PacketData {
    std::uint8_t kind = kRequest;
    result_t code = 0;
    std::string name;
    std::string tag;
    std::vector<std::string> texts;
};

FWBASE_API std::size_t packed_size(const PacketData& packet);
// Writes exactly packed_size(packet) bytes.
FWBASE_API void pack_into(const PacketData& packet, unsigned char* dest);
FWBASE_API std::vector<unsigned char> pack(const PacketData& packet);
// Reads nothing outside [bytes, bytes + length); *out is untouched when false.
FWBASE_API bool unpack(const unsigned char* bytes, std::size_t length, PacketData* out);

}  // namespace standin
}  // namespace fwbase

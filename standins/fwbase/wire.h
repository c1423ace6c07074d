// How calls travel between an agent and the stand-in host over a local stream endpoint.
//
// The stream is a sequence of records: u32 little-endian length L (at most kMaxRecordBytes),
// then L bytes holding one frame. A frame:
//   bytes 0-1  call id, u16 little-endian; a reply carries its call's id
//   byte 2     extension length E
//   byte 3     frame kind: 1 call, 2 reply, 3 stop (the host ends its run)
//   E bytes    extension (the host hands it back as the caller's tag)
//   rest       packed packet (packet.h): the request of a call, the reply of a reply
// A record too short to hold a frame header still reaches the plug-in, which rejects it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fwbase.h"

namespace fwbase {
namespace standin {

constexpr std::size_t kMaxRecordBytes = 16u * 1024u * 1024u;
constexpr std::size_t kFrameHeaderBytes = 4;
enum FrameKind : std::uint8_t { kFrameCall = 1, kFrameReply = 2, kFrameStop = 3 };

struct FrameView {
    std::uint16_t call_id = 0;
    std::uint8_t kind = 0;
    std::string extension;
    const unsigned char* body = nullptr;
    std::size_t body_length = 0;
};

FWBASE_API std::vector<unsigned char> make_frame(std::uint16_t call_id, std::uint8_t kind,
                                                 const std::string& extension,
                                                 const std::vector<unsigned char>& body);
// False when the frame is shorter than its header and extension; reads nothing past the end.
FWBASE_API bool parse_frame(const unsigned char* bytes, std::size_t length, FrameView* out);
// The four length bytes of a record holding `length` bytes.
FWBASE_API void record_header(std::size_t length, unsigned char out[4]);
FWBASE_API std::size_t record_length(const unsigned char header[4]);

}  // namespace standin
}  // namespace fwbase

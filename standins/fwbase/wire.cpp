// Record and frame layout of the stand-in host's local endpoint.
#include "wire.h"

namespace fwbase {
namespace standin {

std::vector<unsigned char> make_frame(std::uint16_t call_id, std::uint8_t kind,
                                      const std::string& extension,
                                      const std::vector<unsigned char>& body) {
    std::vector<unsigned char> frame;
    frame.reserve(kFrameHeaderBytes + extension.size() + body.size());
    frame.push_back(static_cast<unsigned char>(call_id & 0xFF));
    frame.push_back(static_cast<unsigned char>(call_id >> 8));
    frame.push_back(static_cast<unsigned char>(extension.size()));
    frame.push_back(kind);
    frame.insert(frame.end(), extension.begin(), extension.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

bool parse_frame(const unsigned char* bytes, std::size_t length, FrameView* out) {
    if (length < kFrameHeaderBytes || length - kFrameHeaderBytes < bytes[2]) return false;
    out->call_id = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    out->kind = bytes[3];
    out->extension.assign(reinterpret_cast<const char*>(bytes) + kFrameHeaderBytes, bytes[2]);
    out->body = bytes + kFrameHeaderBytes + bytes[2];
    out->body_length = length - kFrameHeaderBytes - bytes[2];
    return true;
}

void record_header(std::size_t length, unsigned char out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(length >> (8 * i));
}

std::size_t record_length(const unsigned char header[4]) {
    std::size_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::size_t>(header[i]) << (8 * i);
    return n;
}

}  // namespace standin
}  // namespace fwbase

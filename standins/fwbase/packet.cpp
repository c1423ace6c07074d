// Packed form of RPC packets, the packet objects of the stand-in framework and its factory.
#include "packet.h"

#include <cstring>
#include <new>

#include "internal.h"

namespace fwbase {
namespace standin {
namespace {

constexpr std::uint8_t kTextParam = 1;
constexpr std::size_t kParamHeaderBytes = 5;

void put_u32(unsigned char*& p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}

void put_bytes(unsigned char*& p, const std::string& s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
}

// Reads from [p, end) and never past it.
class Reader {
  public:
    Reader(const unsigned char* p, std::size_t n) : m_p(p), m_end(p + n) {}
    std::size_t left() const { return static_cast<std::size_t>(m_end - m_p); }
    bool u8(std::uint8_t* v) {
        if (left() < 1) return false;
        *v = *m_p++;
        return true;
    }
    bool u32(std::uint32_t* v) {
        if (left() < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= static_cast<std::uint32_t>(*m_p++) << (8 * i);
        return true;
    }
    bool text(std::size_t n, std::string* out) {
        if (left() < n) return false;
        out->assign(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        return true;
    }
    bool cstring(std::string* out) {
        const void* nul = left() != 0 ? std::memchr(m_p, 0, left()) : nullptr;
        if (nul == nullptr) return false;
        const std::size_t n = static_cast<const unsigned char*>(nul) - m_p;
        out->assign(reinterpret_cast<const char*>(m_p), n);
        m_p += n + 1;
        return true;
    }

  private:
    const unsigned char* m_p;
    const unsigned char* m_end;
};

class CParam final : public rpc::IParam {
  public:
    const std::string& text() override { return *m_text; }
    void point_at(const std::string* text) { m_text = text; }

  private:
    const std::string* m_text = nullptr;
};

class CParamList final : public rpc::IParamList {
  public:
    explicit CParamList(const std::vector<std::string>& texts) : m_texts(texts) {}
    result_t get_param(rpc::IParam** out) override {
        if (m_texts.empty()) {
            *out = nullptr;
            return kNotFound;
        }
        m_first.point_at(&m_texts.front());
        *out = &m_first;
        return kOk;
    }

  private:
    const std::vector<std::string>& m_texts;
    CParam m_first;
};

class CPacket final : public rpc::IPacket {
  public:
    explicit CPacket(PacketData data) : m_data(std::move(data)), m_params(m_data.texts) {
        ++counters().packets_live;
    }
    ~CPacket() { --counters().packets_live; }

    std::size_t pack(unsigned char* dest) override {
        pack_into(m_data, dest);
        const std::size_t n = packed_size();
        return faults().pack_short && n != 0 ? n - 1 : n;
    }
    int unpack(const unsigned char* body, std::size_t length) override {
        return standin::unpack(body, length, &m_data) ? 1 : 0;
    }
    std::size_t packed_size() override { return standin::packed_size(m_data); }
    void release() override { delete this; }
    const char* method_name() override { return m_data.name.c_str(); }
    rpc::IParamList* params() override { return &m_params; }

  private:
    PacketData m_data;
    CParamList m_params;
};

class CPacketFactory final : public rpc::IPacketFactory {
  public:
    rpc::IPacket* create_packet(const char*) override {
        if (faults().no_packet) return nullptr;
        return new (std::nothrow) CPacket(PacketData());
    }
    rpc::IPacket* create_reply(void* call_context, result_t code) override {
        if (faults().no_reply) return nullptr;
        PacketData data;
        data.kind = kReply;
        data.code = code;
        if (call_context != nullptr) data.tag = static_cast<CallContext*>(call_context)->tag;
        return new (std::nothrow) CPacket(std::move(data));
    }
};

}  // namespace

rpc::IPacketFactory& packet_factory() {
    static CPacketFactory factory;
    return factory;
}

std::size_t packed_size(const PacketData& packet) {
    std::size_t n = 1 + 4 + packet.name.size() + 1 + 4 + packet.tag.size() + 4;
    for (const std::string& t : packet.texts) n += kParamHeaderBytes + t.size();
    return n;
}

void pack_into(const PacketData& packet, unsigned char* p) {
    *p++ = packet.kind;
    put_u32(p, packet.code);
    put_bytes(p, packet.name);
    *p++ = 0;
    put_u32(p, static_cast<std::uint32_t>(packet.tag.size()));
    put_bytes(p, packet.tag);
    put_u32(p, static_cast<std::uint32_t>(packet.texts.size()));
    for (const std::string& t : packet.texts) {
        *p++ = kTextParam;
        put_u32(p, static_cast<std::uint32_t>(t.size()));
        put_bytes(p, t);
    }
}

std::vector<unsigned char> pack(const PacketData& packet) {
    std::vector<unsigned char> bytes(packed_size(packet));
    pack_into(packet, bytes.data());
    return bytes;
}

bool unpack(const unsigned char* bytes, std::size_t length, PacketData* out) {
    Reader in(bytes, length);
    PacketData p;
    std::uint32_t tag_length = 0;
    std::uint32_t count = 0;
    if (!in.u8(&p.kind) || (p.kind != kRequest && p.kind != kReply)) return false;
    if (!in.u32(&p.code) || !in.cstring(&p.name)) return false;
    if (!in.u32(&tag_length) || !in.text(tag_length, &p.tag)) return false;
    // Each parameter needs at least its header, so a count beyond that is a lie.
    if (!in.u32(&count) || count > in.left() / kParamHeaderBytes) return false;
    p.texts.resize(count);
    for (std::string& t : p.texts) {
        std::uint8_t type = 0;
        std::uint32_t n = 0;
        if (!in.u8(&type) || type != kTextParam || !in.u32(&n) || !in.text(n, &t)) return false;
    }
    if (in.left() != 0) return false;
    *out = std::move(p);
    return true;
}

}  // namespace standin
}  // namespace fwbase

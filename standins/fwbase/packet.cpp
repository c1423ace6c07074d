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
        *v = static_cast<std::uint32_t>(m_p[0]) | static_cast<std::uint32_t>(m_p[1]) << 8 |
             static_cast<std::uint32_t>(m_p[2]) << 16 | static_cast<std::uint32_t>(m_p[3]) << 24;
        m_p += 4;
        return true;
    }
    bool text(std::size_t n, std::string* out) {
        if (left() < n) return false;
        put(n, out);
        m_p += n;
        return true;
    }
    bool cstring(std::string* out) {
        const void* nul = left() != 0 ? std::memchr(m_p, 0, left()) : nullptr;
        if (nul == nullptr) return false;
        const std::size_t n = static_cast<const unsigned char*>(nul) - m_p;
        put(n, out);
        m_p += n + 1;
        return true;
    }

  private:
    // The next n bytes into *out, in the storage it has when that is large enough (the input
    // never overlaps a string of the packet, so no overlap check is needed).
    void put(std::size_t n, std::string* out) const {
        out->clear();
        if (n != 0) out->append(reinterpret_cast<const char*>(m_p), n);
    }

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

constexpr std::size_t kSpareTexts = 4;
constexpr std::size_t kSpareTextBytes = 64 * 1024;

class CPacket final : public rpc::IPacket {
  public:
    CPacket() : m_params(m_data.texts) {}

    std::size_t pack(unsigned char* dest) override {
        pack_into(m_data, dest);
        const std::size_t n = packed_size();
        return g_faults.pack_short && n != 0 ? n - 1 : n;
    }
    // Every field is written anew by a successful parse; a failed one leaves an empty packet.
    int unpack(const unsigned char* body, std::size_t length) override {
        if (unpack_reusing(body, length, &m_data, &m_spare)) return 1;
        clear();
        return 0;
    }
    std::size_t packed_size() override { return standin::packed_size(m_data); }
    void release() override;
    const char* method_name() override { return m_data.name.c_str(); }
    rpc::IParamList* params() override { return &m_params; }

    void make_reply(result_t code, const std::string* tag) {
        m_data.kind = kReply;
        m_data.code = code;
        if (tag != nullptr && !tag->empty()) m_data.tag = *tag;
    }
    // Back to an empty request. The strings of a few ordinary texts stay, with their storage, for
    // the next unpack; a large request leaves nothing large behind.
    void clear() {
        m_data.kind = kRequest;
        m_data.code = 0;
        m_data.name.clear();
        m_data.tag.clear();
        if (!m_data.texts.empty()) keep_texts();
    }

  private:
    [[gnu::noinline]] void keep_texts() {
        std::vector<std::string>& texts = m_data.texts;
        bool trim = texts.size() > kSpareTexts || texts.capacity() > kSpareTexts;
        for (std::size_t i = 0; !trim && i < texts.size(); ++i)
            trim = texts[i].capacity() > kSpareTextBytes;
        if (trim) {
            // At most kSpareTexts strings in a vector of that capacity, none holding more than
            // kSpareTextBytes of storage.
            std::vector<std::string> few;
            few.reserve(kSpareTexts);
            for (std::string& t : texts) {
                if (few.size() == kSpareTexts) break;
                few.emplace_back();
                if (t.capacity() <= kSpareTextBytes) few.back().swap(t);
            }
            texts.swap(few);
        }
        m_spare.swap(texts);
        texts.clear();
    }

    PacketData m_data;
    CParamList m_params;
    std::vector<std::string> m_spare;
};

// Each thread keeps a couple of released packets for its next calls.
constexpr int kKeptPerThread = 2;
FWBASE_PER_THREAD CPacket* t_kept[kKeptPerThread] = {};

class CPacketFactory final : public rpc::IPacketFactory {
  public:
    rpc::IPacket* create_packet(const char*) override {
        if (g_faults.no_packet) return nullptr;
        return hand_out();
    }
    rpc::IPacket* create_reply(void* call_context, result_t code) override {
        if (g_faults.no_reply) return nullptr;
        CPacket* packet = hand_out();
        if (packet != nullptr)
            packet->make_reply(code, call_context != nullptr
                                         ? &static_cast<CallContext*>(call_context)->tag
                                         : nullptr);
        return packet;
    }
    void take_back(CPacket* packet) {
        if (g_counting) --counters().packets_live;
        if (kRecycle) {
            if (CPacket** place = free_place(t_kept)) {
                packet->clear();
                *place = packet;
                return;
            }
        }
        delete packet;
    }

  private:
    CPacket* hand_out() {
        CPacket* packet = take_kept(t_kept);
        if (packet == nullptr) packet = new (std::nothrow) CPacket();
        if (packet != nullptr && g_counting) ++counters().packets_live;
        return packet;
    }
};

CPacketFactory& factory() {
    static CPacketFactory instance;
    return instance;
}

void CPacket::release() {
    factory().take_back(this);
}

}  // namespace

rpc::IPacketFactory& packet_factory() {
    return factory();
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

bool unpack_reusing(const unsigned char* bytes, std::size_t length, PacketData* p,
                    std::vector<std::string>* spare) {
    Reader in(bytes, length);
    std::uint32_t tag_length = 0;
    std::uint32_t count = 0;
    if (!in.u8(&p->kind) || (p->kind != kRequest && p->kind != kReply)) return false;
    if (!in.u32(&p->code) || !in.cstring(&p->name)) return false;
    if (!in.u32(&tag_length) || !in.text(tag_length, &p->tag)) return false;
    // Each parameter needs at least its header, so a count beyond that is a lie.
    if (!in.u32(&count) || count > in.left() / kParamHeaderBytes) return false;
    // Kept strings are overwritten in place, so their storage serves again.
    if (spare != nullptr && p->texts.empty()) p->texts.swap(*spare);
    p->texts.resize(count);
    for (std::string& t : p->texts) {
        std::uint8_t type = 0;
        std::uint32_t n = 0;
        if (!in.u8(&type) || type != kTextParam || !in.u32(&n) || !in.text(n, &t)) return false;
    }
    return in.left() == 0;
}

bool unpack(const unsigned char* bytes, std::size_t length, PacketData* out) {
    PacketData p;
    if (!unpack_reusing(bytes, length, &p, nullptr)) return false;
    *out = std::move(p);
    return true;
}

}  // namespace standin
}  // namespace fwbase

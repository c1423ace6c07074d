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
// What a released packet keeps for its next unpack: this many text strings, none of more storage.
constexpr std::size_t kSpareTexts = 4;
constexpr std::size_t kSpareTextBytes = 64 * 1024;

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

// Size of the packed form of a packet with its first count texts.
std::size_t size_of(const PacketData& packet, std::size_t count) {
    std::size_t n = 1 + 4 + packet.name.size() + 1 + 4 + packet.tag.size() + 4;
    for (std::size_t i = 0; i < count; ++i) n += kParamHeaderBytes + packet.texts[i].size();
    return n;
}

// Writes the packed form of a packet with its first count texts and returns its end. Inlined
// into the packet object's pack, the hot path.
[[gnu::always_inline]] inline unsigned char* write(const PacketData& packet, std::size_t count,
                                                   unsigned char* p) {
    *p++ = packet.kind;
    put_u32(p, packet.code);
    put_bytes(p, packet.name);
    *p++ = 0;
    put_u32(p, static_cast<std::uint32_t>(packet.tag.size()));
    put_bytes(p, packet.tag);
    put_u32(p, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& t = packet.texts[i];
        *p++ = kTextParam;
        put_u32(p, static_cast<std::uint32_t>(t.size()));
        put_bytes(p, t);
    }
    return p;
}

// Parses a packed form into *p (left half-filled when false); on success *count is the number of
// parameters, held by the first *count strings of p->texts. Strings already there are
// overwritten in place, so their storage serves again; the vector only grows. *large is set when
// p->texts holds more than kSpareTexts strings or a text needed more than kSpareTextBytes of
// storage. Inlined into the packet object's unpack, the hot path.
[[gnu::always_inline]] inline bool parse(const unsigned char* bytes, std::size_t length,
                                         PacketData* p, std::size_t* count, bool* large) {
    Reader in(bytes, length);
    std::uint32_t tag_length = 0;
    std::uint32_t n_texts = 0;
    if (!in.u8(&p->kind) || (p->kind != kRequest && p->kind != kReply)) return false;
    if (!in.u32(&p->code) || !in.cstring(&p->name)) return false;
    if (!in.u32(&tag_length) || !in.text(tag_length, &p->tag)) return false;
    // Each parameter needs at least its header, so a count beyond that is a lie.
    if (!in.u32(&n_texts) || n_texts > in.left() / kParamHeaderBytes) return false;
    if (p->texts.size() < n_texts) p->texts.resize(n_texts);
    if (p->texts.size() > kSpareTexts) *large = true;
    for (std::uint32_t i = 0; i < n_texts; ++i) {
        std::string& t = p->texts[i];
        std::uint8_t type = 0;
        std::uint32_t n = 0;
        if (!in.u8(&type) || type != kTextParam || !in.u32(&n) || !in.text(n, &t)) return false;
        if (t.capacity() > kSpareTextBytes) *large = true;
    }
    *count = n_texts;
    return in.left() == 0;
}

class CParam final : public rpc::IParam {
  public:
    const std::string& text() override { return *m_text; }
    void point_at(const std::string* text) { m_text = text; }

  private:
    const std::string* m_text = nullptr;
};

class CParamList final : public rpc::IParamList {
  public:
    // The first count of texts are the parameters.
    CParamList(const std::vector<std::string>& texts, const std::size_t& count)
        : m_texts(texts), m_count(count) {}
    result_t get_param(rpc::IParam** out) override {
        if (m_count == 0) {
            *out = nullptr;
            return kNotFound;
        }
        m_first.point_at(&m_texts.front());
        *out = &m_first;
        return kOk;
    }

  private:
    const std::vector<std::string>& m_texts;
    const std::size_t& m_count;
    CParam m_first;
};

class CPacket final : public rpc::IPacket {
  public:
    CPacket() : m_params(m_data.texts, m_count) {}

    std::size_t pack(unsigned char* dest) override {
        const std::size_t n = static_cast<std::size_t>(write(m_data, m_count, dest) - dest);
        return g_faults.pack_short && n != 0 ? n - 1 : n;
    }
    // Every field is written anew by a successful parse; a failed one leaves an empty packet.
    int unpack(const unsigned char* body, std::size_t length) override {
        if (parse(body, length, &m_data, &m_count, &m_large)) return 1;
        clear();
        return 0;
    }
    std::size_t packed_size() override { return size_of(m_data, m_count); }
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
        m_count = 0;
        if (m_large) trim();
    }

  private:
    // At most kSpareTexts strings in a vector of that capacity, none holding more than
    // kSpareTextBytes of storage.
    [[gnu::noinline]] void trim() {
        std::vector<std::string> few;
        few.reserve(kSpareTexts);
        for (std::string& t : m_data.texts) {
            if (few.size() == kSpareTexts) break;
            few.emplace_back();
            if (t.capacity() <= kSpareTextBytes) few.back().swap(t);
        }
        m_data.texts.swap(few);
        m_large = false;
    }

    // The texts' first m_count strings are the packet's parameters; the strings behind them are
    // kept with their storage, so that a later unpack overwrites them in place.
    PacketData m_data;
    std::size_t m_count = 0;
    CParamList m_params;
    bool m_large = false;  // the texts hold more strings or storage than are kept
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
    return size_of(packet, packet.texts.size());
}

void pack_into(const PacketData& packet, unsigned char* p) {
    write(packet, packet.texts.size(), p);
}

std::vector<unsigned char> pack(const PacketData& packet) {
    std::vector<unsigned char> bytes(packed_size(packet));
    pack_into(packet, bytes.data());
    return bytes;
}

bool unpack(const unsigned char* bytes, std::size_t length, PacketData* out) {
    // A new vector grows to exactly the parameter count.
    PacketData p;
    std::size_t count = 0;
    bool large = false;
    if (!parse(bytes, length, &p, &count, &large)) return false;
    *out = std::move(p);
    return true;
}

}  // namespace standin
}  // namespace fwbase

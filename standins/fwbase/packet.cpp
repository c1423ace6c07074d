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

// The fields of a packet other than its texts.
struct Head {
    std::uint8_t kind = kRequest;
    result_t code = 0;
    std::string name;
    std::string tag;
};

// The texts of a packet: the first count strings are its parameters; the strings behind them are
// kept with their storage, so that a later unpack into the same packet overwrites them in place.
struct Texts {
    std::vector<std::string> strings;
    std::size_t count = 0;
};

// What the packed form is written from: a packet's fields and its count texts.
struct Fields {
    std::uint8_t kind;
    result_t code;
    const std::string& name;
    const std::string& tag;
    const std::string* texts;
    std::size_t count;
};

std::size_t size_of_fields(const Fields& f) {
    std::size_t n = 1 + 4 + f.name.size() + 1 + 4 + f.tag.size() + 4;
    for (std::size_t i = 0; i < f.count; ++i) n += kParamHeaderBytes + f.texts[i].size();
    return n;
}

// Writes the packed form and returns its end. Inlined into the packet's pack, the hot path.
[[gnu::always_inline]] inline unsigned char* write_fields(const Fields& f, unsigned char* p) {
    *p++ = f.kind;
    put_u32(p, f.code);
    put_bytes(p, f.name);
    *p++ = 0;
    put_u32(p, static_cast<std::uint32_t>(f.tag.size()));
    put_bytes(p, f.tag);
    put_u32(p, static_cast<std::uint32_t>(f.count));
    for (std::size_t i = 0; i < f.count; ++i) {
        *p++ = kTextParam;
        put_u32(p, static_cast<std::uint32_t>(f.texts[i].size()));
        put_bytes(p, f.texts[i]);
    }
    return p;
}

// Parses a packed form into *head and *texts (left half-filled when false). Strings already in
// *texts are overwritten in place, so their storage serves again; its vector only grows. *large
// is set when *texts holds more than kSpareTexts strings or a text needed more than
// kSpareTextBytes of storage. Inlined into the packet's unpack, the hot path.
[[gnu::always_inline]] inline bool parse_fields(const unsigned char* bytes, std::size_t length,
                                                Head* head, Texts* texts, bool* large) {
    Reader in(bytes, length);
    std::uint32_t tag_length = 0;
    std::uint32_t n_texts = 0;
    texts->count = 0;
    if (!in.u8(&head->kind) || (head->kind != kRequest && head->kind != kReply)) return false;
    if (!in.u32(&head->code) || !in.cstring(&head->name)) return false;
    if (!in.u32(&tag_length) || !in.text(tag_length, &head->tag)) return false;
    // Each parameter needs at least its header, so a count beyond that is a lie.
    if (!in.u32(&n_texts) || n_texts > in.left() / kParamHeaderBytes) return false;
    if (texts->strings.size() < n_texts) texts->strings.resize(n_texts);
    if (texts->strings.size() > kSpareTexts) *large = true;
    for (std::uint32_t i = 0; i < n_texts; ++i) {
        std::string& t = texts->strings[i];
        std::uint8_t type = 0;
        std::uint32_t n = 0;
        if (!in.u8(&type) || type != kTextParam || !in.u32(&n) || !in.text(n, &t)) return false;
        if (t.capacity() > kSpareTextBytes) *large = true;
        texts->count = i + 1;
    }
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
    explicit CParamList(const Texts& texts) : m_texts(texts) {}
    result_t get_param(rpc::IParam** out) override {
        if (m_texts.count == 0) {
            *out = nullptr;
            return kNotFound;
        }
        m_first.point_at(&m_texts.strings.front());
        *out = &m_first;
        return kOk;
    }

  private:
    const Texts& m_texts;
    CParam m_first;
};

class CPacket final : public rpc::IPacket {
  public:
    CPacket() : m_params(m_texts) {}

    std::size_t pack(unsigned char* dest) override {
        const std::size_t n = static_cast<std::size_t>(write_fields(fields(), dest) - dest);
        return g_faults.pack_short && n != 0 ? n - 1 : n;
    }
    // Every field is written anew by a successful parse; a failed one leaves an empty packet.
    int unpack(const unsigned char* body, std::size_t length) override {
        if (parse_fields(body, length, &m_head, &m_texts, &m_large)) return 1;
        clear();
        return 0;
    }
    std::size_t packed_size() override { return size_of_fields(fields()); }
    void release() override;
    const char* method_name() override { return m_head.name.c_str(); }
    rpc::IParamList* params() override { return &m_params; }

    void make_reply(result_t code, const std::string* tag) {
        m_head.kind = kReply;
        m_head.code = code;
        if (tag != nullptr && !tag->empty()) m_head.tag = *tag;
    }
    // Back to an empty request. The strings of a few ordinary texts stay, with their storage, for
    // the next unpack; a large request leaves nothing large behind.
    void clear() {
        m_head.kind = kRequest;
        m_head.code = 0;
        m_head.name.clear();
        m_head.tag.clear();
        m_texts.count = 0;
        if (m_large) trim();
    }

  private:
    Fields fields() const {
        return Fields{m_head.kind,  m_head.code, m_head.name, m_head.tag, m_texts.strings.data(),
                      m_texts.count};
    }
    // At most kSpareTexts strings in a vector of that capacity, none holding more than
    // kSpareTextBytes of storage.
    [[gnu::noinline]] void trim() {
        std::vector<std::string> few;
        few.reserve(kSpareTexts);
        for (std::string& t : m_texts.strings) {
            if (few.size() == kSpareTexts) break;
            few.emplace_back();
            if (t.capacity() <= kSpareTextBytes) few.back().swap(t);
        }
        m_texts.strings.swap(few);
        m_large = false;
    }

    Head m_head;
    Texts m_texts;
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

namespace {
Fields fields_of(const PacketData& packet) {
    return Fields{packet.kind, packet.code,         packet.name,
                  packet.tag,  packet.texts.data(), packet.texts.size()};
}
}  // namespace

std::size_t packed_size(const PacketData& packet) {
    return size_of_fields(fields_of(packet));
}

void pack_into(const PacketData& packet, unsigned char* p) {
    write_fields(fields_of(packet), p);
}

std::vector<unsigned char> pack(const PacketData& packet) {
    std::vector<unsigned char> bytes(packed_size(packet));
    pack_into(packet, bytes.data());
    return bytes;
}

bool unpack(const unsigned char* bytes, std::size_t length, PacketData* out) {
    Head head;
    Texts texts;
    bool large = false;
    if (!parse_fields(bytes, length, &head, &texts, &large)) return false;
    out->kind = head.kind;
    out->code = head.code;
    out->name = std::move(head.name);
    out->tag = std::move(head.tag);
    out->texts = std::move(texts.strings);
    return true;
}

}  // namespace standin
}  // namespace fwbase

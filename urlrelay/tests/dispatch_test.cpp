// dispatch and notify_web_filter: every result code, what is posted and what the reply slot
// holds afterwards, through framework steps made to fail one at a time.
#include <algorithm>
#include <cinttypes>
#include <functional>

#include "guarded_memory.h"
#include "relay_fixture.h"

namespace {

using fwbase::standin::Faults;
using relaytest::RelayTest;
using relaytest::request_frame;

enum class Slot { kUntouched, kNull, kReply };

struct Outcome {
    fwbase::result_t code;
    fwbase::IBuffer* slot;
    std::vector<fwhost::Notification> posted;
};

class DispatchTest : public RelayTest {
  protected:
    void SetUp() override {
        RelayTest::SetUp();
        ASSERT_TRUE(fwbase::succeeded(relay->init(0)));
    }

    // The fault switches are on only while dispatch runs.
    Outcome call(const std::vector<unsigned char>& frame, const std::string& tag = "",
                 const std::function<void(Faults&)>& fault = nullptr) {
        fwbase::IBuffer* buffer = relaytest::frame_buffer(frame);
        fwbase::standin::CallContext context;
        context.tag = tag;
        Outcome out{0, relaytest::slot_marker(), {}};
        if (fault) fault(fwbase::standin::faults());
        out.code = relay->dispatch(buffer, &out.slot, &context);
        fwbase::standin::faults() = Faults();
        buffer->destroy();
        out.posted = fwhost::take_notifications();
        return out;
    }
};

struct DispatchCase {
    const char* name;
    std::function<void(Faults&)> fault;
    std::vector<unsigned char> frame;
    fwbase::result_t code;
    bool posts;
    Slot slot;
};

std::vector<unsigned char> raw(std::initializer_list<unsigned char> bytes) {
    return bytes;
}

std::vector<DispatchCase> dispatch_cases() {
    const auto none = [](Faults&) {};
    const auto good = request_frame("notify_web_filter", {"www.example.test/blocked"});
    // A body that stops inside the method name, before its NUL.
    std::vector<unsigned char> unterminated = request_frame("notify_web_filter", {});
    unterminated.resize(4 + 1 + 4 + 10);
    return {
        {"success", none, good, urlrelay::kRealizeOk, true, Slot::kReply},
        {"extension before the body", none,
         request_frame("notify_web_filter", {"t"}, std::string(255, 'e')), urlrelay::kRealizeOk,
         true, Slot::kReply},
        {"unknown method", none, request_frame("notify_web_filtre", {"t"}), urlrelay::kNoSuchMethod,
         false, Slot::kUntouched},
        {"method differing in case", none, request_frame("Notify_Web_Filter", {"t"}),
         urlrelay::kNoSuchMethod, false, Slot::kUntouched},
        {"method name prefix", none, request_frame("notify_web", {"t"}), urlrelay::kNoSuchMethod,
         false, Slot::kUntouched},
        {"method name longer", none, request_frame("notify_web_filter2", {"t"}),
         urlrelay::kNoSuchMethod, false, Slot::kUntouched},
        {"no parameter", none, request_frame("notify_web_filter", {}), urlrelay::kNoParameter,
         false, Slot::kUntouched},
        {"no empty packet", [](Faults& f) { f.no_packet = true; }, good, urlrelay::kNoEmptyPacket,
         false, Slot::kUntouched},
        {"no reply packet", [](Faults& f) { f.no_reply = true; }, good, urlrelay::kNoReplyPacket,
         true, Slot::kUntouched},
        {"body rejected", none, raw({0, 0, 0, 1, 9, 9, 9}), urlrelay::kUnpackRejected, false,
         Slot::kUntouched},
        {"empty body", none, raw({0, 0, 0, 1}), urlrelay::kUnpackRejected, false, Slot::kUntouched},
        {"method name without terminator", none, unterminated, urlrelay::kUnpackRejected, false,
         Slot::kUntouched},
        {"extension past the end", none, raw({0, 0, 200, 1, 1, 2, 3}), urlrelay::kUnpackRejected,
         false, Slot::kUntouched},
        {"empty frame", none, raw({}), urlrelay::kUnpackRejected, false, Slot::kUntouched},
        {"frame of 3 bytes", none, raw({0, 0, 0}), urlrelay::kUnpackRejected, false,
         Slot::kUntouched},
        {"pack short", [](Faults& f) { f.pack_short = true; }, good, urlrelay::kPackShort, true,
         Slot::kNull},
        {"create_buffer fails", [](Faults& f) { f.fail_create_buffer = 0x00010033u; }, good,
         0x00010033u, true, Slot::kUntouched},
    };
}

// The framework and its agents know the codes by number: the names stand for these values.
TEST(ResultCodes, AreTheNumbersTheFrameworkKnows) {
    const struct {
        fwbase::result_t named;
        fwbase::result_t number;
    } codes[] = {
        {urlrelay::kRealizeOk, 0x840C0000u},       {urlrelay::kNoSuchMethod, 0x040C0001u},
        {urlrelay::kNoParameter, 0x040C0005u},     {urlrelay::kNoEmptyPacket, 0x040C0008u},
        {urlrelay::kNoReplyPacket, 0x040C0009u},   {urlrelay::kUnpackRejected, 0x040C000Au},
        {urlrelay::kPackShort, 0x040C000Bu},       {urlrelay::kReplyTooLong, 0x840C000Cu},
        {urlrelay::kNotifyReplyCode, 0x98240000u}, {urlrelay::kNoMessageId, 0x18240005u},
    };
    for (const auto& c : codes) EXPECT_EQ(c.named, c.number) << std::hex << c.number;
}

TEST_F(DispatchTest, EveryResultCode) {
    for (const DispatchCase& c : dispatch_cases()) {
        SCOPED_TRACE(c.name);
        const Outcome out = call(c.frame, "", c.fault);
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.posted.size(), c.posts ? 1u : 0u);
        switch (c.slot) {
            case Slot::kUntouched:
                EXPECT_EQ(out.slot, relaytest::slot_marker());
                break;
            case Slot::kNull:
                EXPECT_EQ(out.slot, nullptr);
                break;
            case Slot::kReply:
                ASSERT_NE(out.slot, nullptr);
                ASSERT_NE(out.slot, relaytest::slot_marker());
                out.slot->destroy();
                break;
        }
        EXPECT_EQ(fwbase::standin::stats().buffers_live, 0);
        EXPECT_EQ(fwbase::standin::stats().packets_live, 0);
    }
    EXPECT_TRUE(log_lines().empty()) << "none of these writes a line";
}

TEST_F(DispatchTest, SuccessPostsOneCopyAndRepliesWithExactlyThePackedReply) {
    // "你好" in code page 936, then a text with a NUL inside and an empty one.
    for (const std::string text :
         {std::string("\xC4\xE3\xBA\xC3"), std::string("a\0b", 3), std::string()}) {
        const Outcome out = call(request_frame("notify_web_filter", {text, "second"}));
        ASSERT_EQ(out.code, urlrelay::kRealizeOk);
        ASSERT_EQ(out.posted.size(), 1u);
        EXPECT_EQ(out.posted[0].msg_id, notification().msg_id());
        EXPECT_EQ(out.posted[0].param, 0u);
        EXPECT_EQ(out.posted[0].text, text);

        fwbase::standin::PacketData reply;
        ASSERT_TRUE(fwbase::standin::unpack(out.slot->data(), out.slot->length(), &reply));
        EXPECT_EQ(reply.kind, fwbase::standin::kReply);
        EXPECT_EQ(reply.code, urlrelay::kNotifyReplyCode);
        EXPECT_TRUE(reply.texts.empty());
        EXPECT_EQ(out.slot->length(), fwbase::standin::packed_size(reply));
        out.slot->destroy();
    }
}

// Calls in a row on one thread: whatever an earlier call left in the framework's packets (a
// large text, many texts, a rejected or unknown request, a reply with a tag) never shows in a
// later one.
TEST_F(DispatchTest, LaterCallsSeeNothingOfEarlierOnes) {
    struct Step {
        std::vector<unsigned char> frame;
        std::string tag;
        fwbase::result_t code;
        const char* posted;  // null: nothing posted
    };
    const std::string large(1 << 20, 'L');
    const std::vector<Step> steps = {
        {request_frame("notify_web_filter", {large, "x", "y"}), "tag-one", urlrelay::kRealizeOk,
         nullptr},
        {request_frame("notify_web_filtre", {"unknown"}), "", urlrelay::kNoSuchMethod, nullptr},
        {raw({0, 0, 0, 1, 1, 0, 0, 0, 0}), "", urlrelay::kUnpackRejected, nullptr},
        {request_frame("notify_web_filter", {}), "", urlrelay::kNoParameter, nullptr},
        {request_frame("notify_web_filter", {"a", "b", "c", "d", "e", "f"}), "",
         urlrelay::kRealizeOk, "a"},
        {request_frame("notify_web_filter", {}), "", urlrelay::kNoParameter, nullptr},
        {request_frame("notify_web_filter", {"short"}), "", urlrelay::kRealizeOk, "short"},
        {request_frame("notify_web_filter", {""}), "", urlrelay::kRealizeOk, ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Outcome out = call(steps[i].frame, steps[i].tag);
        EXPECT_EQ(out.code, steps[i].code);
        if (i == 0) {
            ASSERT_EQ(out.posted.size(), 1u);
            EXPECT_EQ(out.posted[0].text, large);
        } else if (steps[i].posted == nullptr) {
            EXPECT_TRUE(out.posted.empty());
        } else {
            ASSERT_EQ(out.posted.size(), 1u);
            EXPECT_EQ(out.posted[0].text, steps[i].posted);
        }
        if (out.code != urlrelay::kRealizeOk) continue;
        fwbase::standin::PacketData reply;
        ASSERT_TRUE(fwbase::standin::unpack(out.slot->data(), out.slot->length(), &reply));
        EXPECT_EQ(reply.tag, steps[i].tag);
        EXPECT_TRUE(reply.name.empty());
        EXPECT_TRUE(reply.texts.empty());
        out.slot->destroy();
    }
}

// The reply grows with the caller's tag; 65,519 packed bytes are the most a reply may have.
TEST_F(DispatchTest, ReplyLimitIs65519Bytes) {
    fwbase::standin::PacketData empty_reply;
    empty_reply.kind = fwbase::standin::kReply;
    const std::size_t overhead = fwbase::standin::packed_size(empty_reply);
    const auto frame = request_frame("notify_web_filter", {"t"});

    Outcome out = call(frame, std::string(65519 - overhead, 'x'));
    EXPECT_EQ(out.code, urlrelay::kRealizeOk);
    ASSERT_NE(out.slot, relaytest::slot_marker());
    EXPECT_EQ(out.slot->length(), 65519u);
    out.slot->destroy();
    EXPECT_TRUE(log_lines().empty());

    out = call(frame, std::string(65520 - overhead, 'x'));
    EXPECT_EQ(out.code, urlrelay::kReplyTooLong);
    EXPECT_EQ(out.slot, relaytest::slot_marker()) << "no reply buffer";
    EXPECT_EQ(out.posted.size(), 1u) << "the notification is already posted";
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "8");
    // "请求包数据超长:65520(B)"
    EXPECT_EQ(lines[0][1], "\xC7\xEB\xC7\xF3\xB0\xFC\xCA\xFD\xBE\xDD\xB3\xAC\xB3\xA4:65520(B)");
    char self[32];
    std::snprintf(self, sizeof self, "this(0x%" PRIxPTR ") ",
                  reinterpret_cast<std::uintptr_t>(relay));
    const std::string where = std::string(self) +
                              "rpc::CIfaceRealize_INotifyWebFilter::cf_notify_web_filter "
                              "notify_filter_s.cpp(";
    EXPECT_EQ(lines[0][2].compare(0, where.size(), where), 0) << lines[0][2];

    clear_log();
    fwbase::IRunLog::ms_type_sign = ~fwbase::kLogTypeFailure;
    const long allocs = fwbase::standin::stats().alloc_calls;
    out = call(frame, std::string(65520 - overhead, 'x'));
    EXPECT_EQ(out.code, urlrelay::kReplyTooLong);
    EXPECT_EQ(fwbase::standin::stats().alloc_calls, allocs) << "nothing formatted";
    EXPECT_TRUE(log_lines().empty());
}

// Frames too short for their header or extension, placed right before memory that cannot be
// read: dispatch answers them as rejected requests without touching that memory.
TEST_F(DispatchTest, ShortFramesAreNotReadPastTheirEnd) {
    const std::vector<std::vector<unsigned char>> frames = {
        {}, {0}, {0, 0}, {0, 0, 5}, {0, 0, 1, 1}, {0, 0, 255, 1, 1, 2, 3, 4}};
    for (const auto& bytes : frames) {
        SCOPED_TRACE(bytes.size());
        relaytest::GuardedFrame frame(bytes);
        fwbase::IBuffer* slot = relaytest::slot_marker();
        fwbase::standin::CallContext context;
        EXPECT_EQ(relay->dispatch(&frame, &slot, &context), urlrelay::kUnpackRejected);
        EXPECT_EQ(slot, relaytest::slot_marker());
    }
    EXPECT_TRUE(fwhost::take_notifications().empty());
}

}  // namespace

// The framework hands out buffers again once destroyed: each one starts empty, with the size
// asked for, whatever the one before it grew to or held.
TEST(FrameworkBufferTest, EachBufferStartsEmptyWithTheSizeAsked) {
    fwbase::IMemService* mem = fwbase::IFWBase::instance().get_mem_service();
    for (const std::size_t size : {std::size_t{8}, std::size_t{256}, std::size_t{3}, std::size_t{0},
                                   std::size_t{300}, std::size_t{16}}) {
        SCOPED_TRACE(size);
        fwbase::IBuffer* buffer = nullptr;
        ASSERT_TRUE(fwbase::succeeded(mem->create_buffer(&buffer, size)));
        EXPECT_EQ(buffer->length(), 0u);
        unsigned char* bytes = buffer->reserve(size);
        std::fill(bytes, bytes + size, static_cast<unsigned char>(size));
        buffer->set_length(size + 1);  // no more than the buffer holds
        EXPECT_EQ(buffer->length(), size);
        // Grown past its size, it keeps what it held.
        unsigned char* grown = buffer->reserve(size + 1000);
        EXPECT_EQ(std::count(grown, grown + size, static_cast<unsigned char>(size)),
                  static_cast<std::ptrdiff_t>(size));
        buffer->set_length(size + 1000);
        EXPECT_EQ(buffer->length(), size + 1000);
        buffer->destroy();
    }
    EXPECT_EQ(fwbase::standin::stats().buffers_live, 0);
}

// notify_web_filter dispatched on several threads at once while other modules' threads read the
// published message ID: every notification arrives in the pool exactly once. Run under
// ThreadSanitizer by the tsan preset.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "relay_fixture.h"

namespace {

using relaytest::RelayTest;

constexpr int kCallers = 4;
constexpr int kCallsEach = 10000;
constexpr int kReaders = 2;

std::string text_of(int caller, int call) {
    return "caller " + std::to_string(caller) + " call " + std::to_string(call);
}

TEST_F(RelayTest, DispatchOnSeveralThreadsWhileOthersReadTheMessageId) {
    ASSERT_TRUE(fwbase::succeeded(relay->init(0)));
    const std::uint32_t id = fwhost::published_msg_id();
    ASSERT_NE(id, 0u);

    std::atomic<bool> calling{true};
    std::atomic<long> reads{0};
    std::atomic<long> wrong_reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        // As a receiving module does: fetch the global object, read the ID, give the copy back.
        readers.emplace_back([&] {
            do {
                if (fwhost::published_msg_id() != id) ++wrong_reads;
                ++reads;
            } while (calling);
        });
    }

    std::atomic<long> failed_calls{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            fwbase::standin::CallContext context;
            for (int i = 0; i < kCallsEach; ++i) {
                fwbase::IBuffer* request = relaytest::frame_buffer(
                    relaytest::request_frame("notify_web_filter", {text_of(c, i)}));
                fwbase::IBuffer* reply = nullptr;
                if (relay->dispatch(request, &reply, &context) != urlrelay::kRealizeOk ||
                    reply == nullptr) {
                    ++failed_calls;
                }
                request->destroy();
                if (reply != nullptr) reply->destroy();
            }
        });
    }
    for (std::thread& t : callers) t.join();
    calling = false;
    for (std::thread& t : readers) t.join();

    EXPECT_EQ(failed_calls, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wrong_reads, 0);
    const std::vector<fwhost::Notification> posted = fwhost::take_notifications();
    EXPECT_EQ(posted.size(), std::size_t{kCallers} * kCallsEach);
    std::set<std::string> texts;
    for (const fwhost::Notification& n : posted) {
        EXPECT_EQ(n.msg_id, id);
        EXPECT_EQ(n.param, 0u);
        EXPECT_TRUE(texts.insert(n.text).second) << "posted twice: " << n.text;
    }
    for (int c = 0; c < kCallers; ++c) {
        for (int i = 0; i < kCallsEach; ++i) {
            if (texts.count(text_of(c, i)) == 0) ADD_FAILURE() << "missing: " << text_of(c, i);
        }
    }
}

}  // namespace

// Hostile input through the host's frame handling: random and mutated frames, and very large
// texts. Every call ends in one of the plug-in's codes and leaves nothing behind (the fixture
// counts packets, buffers, blocks and references).
#include <random>
#include <set>

#include "relay_fixture.h"

namespace {

using relaytest::RelayTest;

class DecodeTest : public RelayTest {
  protected:
    void SetUp() override {
        RelayTest::SetUp();
        ASSERT_TRUE(fwbase::succeeded(relay->init(0)));
    }

    fwbase::result_t handle(const std::vector<unsigned char>& frame) {
        fwbase::result_t code = 0;
        const std::vector<unsigned char> reply =
            fwhost::handle_frame(*relay, frame.data(), frame.size(), &code);
        fwbase::standin::FrameView view;
        fwbase::standin::PacketData packet;
        EXPECT_TRUE(fwbase::standin::parse_frame(reply.data(), reply.size(), &view));
        EXPECT_TRUE(fwbase::standin::unpack(view.body, view.body_length, &packet));
        return code;
    }
};

TEST_F(DecodeTest, RandomAndMutatedFramesGetOneOfThePluginsCodes) {
    const std::set<fwbase::result_t> allowed = {urlrelay::kRealizeOk, urlrelay::kNoSuchMethod,
                                                urlrelay::kNoParameter, urlrelay::kUnpackRejected};
    std::mt19937 rng(20261217);
    const std::vector<unsigned char> good =
        relaytest::request_frame("notify_web_filter", {"www.example.test", "second"}, "ext");
    std::size_t posted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<unsigned char> frame;
        if (i % 2 == 0) {
            frame.resize(rng() % 64);
            for (unsigned char& b : frame) b = static_cast<unsigned char>(rng());
        } else {
            frame = good;
            for (int flips = 1 + rng() % 4; flips > 0; --flips) {
                frame[rng() % frame.size()] = static_cast<unsigned char>(rng());
            }
            frame.resize(frame.size() - rng() % 8);
        }
        const fwbase::result_t code = handle(frame);
        ASSERT_TRUE(allowed.count(code)) << std::hex << code;
        posted += fwhost::take_notifications().size();
        if (code == urlrelay::kRealizeOk) --posted;
        ASSERT_EQ(posted, 0u) << "exactly one notification per successful call";
    }
}

TEST_F(DecodeTest, OneMegabyteTextIsPostedWhole) {
    std::string text(1 << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 1);
    EXPECT_EQ(handle(relaytest::request_frame("notify_web_filter", {text})), urlrelay::kRealizeOk);
    const std::vector<fwhost::Notification> posted = fwhost::take_notifications();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].text == text);
}

// Lengths inside the packet that claim more than the frame holds.
TEST_F(DecodeTest, LengthsPastTheEndAreRejected) {
    std::vector<unsigned char> frame = relaytest::request_frame("notify_web_filter", {"abcdef"});
    for (std::size_t cut = 1; cut < frame.size() - 4; ++cut) {
        std::vector<unsigned char> shorter(frame.begin(), frame.end() - cut);
        EXPECT_EQ(handle(shorter), urlrelay::kUnpackRejected) << cut;
    }
    frame.push_back(0);
    EXPECT_EQ(handle(frame), urlrelay::kUnpackRejected) << "trailing byte";
}

}  // namespace

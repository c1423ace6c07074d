// init and uninit around failures, and the published global object as other modules see it.
#include "relay_fixture.h"

namespace {

using relaytest::RelayTest;

// A failed init is followed by uninit: nothing is given back twice (the fixture counts every
// reference), and the method is already listed.
TEST_F(RelayTest, UninitAfterFailedInitGivesNothingBackTwice) {
    struct Case {
        const char* missing;
        std::size_t lines;
    };
    for (const Case& c : {Case{"obj.fws.rpc", 0}, Case{"obj.fw.s.messagepool", 1}}) {
        SCOPED_TRACE(c.missing);
        fwbase::standin::reset();
        const long handles = fwbase::standin::stats().handles_live;
        fwbase::IFWBase::instance().get_global_env()->unregister_object(c.missing);
        EXPECT_EQ(relay->init(0), fwbase::standin::kNotFound);
        EXPECT_EQ(log_lines().size(), c.lines);
        rpc::MethodInfoList list;
        relay->get_method_list(list);
        ASSERT_EQ(list.size(), 1u);
        relay->uninit();
        relay->uninit();
        EXPECT_EQ(fwbase::standin::stats().handles_live, handles - 1);
        EXPECT_EQ(fwhost::published_msg_id(), 0u);
    }
    fwbase::standin::reset();
}

TEST_F(RelayTest, CopyOfGlobalObjectReadsTheIdAfterInitAndZeroAfterUninit) {
    ASSERT_TRUE(fwbase::succeeded(relay->init(0)));
    fwbase::IGlobalEnv::IObject* object = nullptr;
    ASSERT_TRUE(fwbase::succeeded(fwbase::IFWBase::instance().get_global_env()->get_object(
        "obj.m.sa.lm.notifywebfilter", &object)));
    auto* copy = static_cast<IObj_NotifyWebFilter*>(object);
    const std::uint32_t id = notification().msg_id();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(copy->get_msg_id(), id);
    EXPECT_EQ(copy->kind(), 0);

    // Copies share one implementation; releasing one leaves the others.
    auto* second = static_cast<IObj_NotifyWebFilter*>(copy->clone());
    ASSERT_NE(second, nullptr);
    second->set_msg_id(id + 100);
    EXPECT_EQ(copy->get_msg_id(), id + 100);
    second->release();
    EXPECT_EQ(copy->get_msg_id(), id + 100);

    // What set_msg_id changes is only what is published; notifications keep the ID of init.
    fwbase::result_t code = 0;
    const std::vector<unsigned char> frame = relaytest::request_frame("notify_web_filter", {"x"});
    fwhost::handle_frame(*relay, frame.data(), frame.size(), &code);
    EXPECT_EQ(code, urlrelay::kRealizeOk);
    copy->set_msg_id(id);
    const std::vector<fwhost::Notification> posted = fwhost::take_notifications();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg_id, id);

    relay->uninit();
    EXPECT_EQ(copy->get_msg_id(), 0u);
    EXPECT_EQ(notification().msg_id(), id) << "the part keeps its own copy";
    copy->release();
}

TEST_F(RelayTest, InitAgainAfterUninitPublishesANewId) {
    ASSERT_TRUE(fwbase::succeeded(relay->init(0)));
    const std::uint32_t first = fwhost::published_msg_id();
    relay->uninit();
    ASSERT_TRUE(fwbase::succeeded(relay->init(0)));
    EXPECT_NE(fwhost::published_msg_id(), 0u);
    EXPECT_NE(fwhost::published_msg_id(), first);
}

}  // namespace

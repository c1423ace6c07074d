// The documented op numbers hold: operations are called here through the table of virtual
// functions by index, as a caller built with another compiler would reach them, destructor slots
// included (one slot each, deleting flags in, the object's address out).
#include "relay_fixture.h"
#include "slot_call.h"

namespace {

using relaytest::RelayTest;

TEST_F(RelayTest, FrameworkOpsByIndex) {
    fwbase::IFWBase* fw = &fwbase::IFWBase::instance();
    auto* log = call_slot<fwbase::IRunLog*>(fw, 3);
    auto* env = call_slot<fwbase::IGlobalEnv*>(fw, 6);
    auto* mem = call_slot<fwbase::IMemService*>(fw, 14);
    EXPECT_EQ(log, fw->get_run_log());
    EXPECT_EQ(env, fw->get_global_env());
    EXPECT_EQ(mem, fw->get_mem_service());

    call_slot<void>(log, 6, 8u, "by index", static_cast<const char*>(nullptr));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][1], "by index");

    fwbase::IGlobalEnv::IObject* pool = nullptr;
    ASSERT_EQ(call_slot<fwbase::result_t>(env, 14, "obj.fw.s.messagepool", &pool), 0x80000000u);
    const std::uint32_t id = call_slot<std::uint32_t>(pool, 6, std::uintptr_t{0});
    EXPECT_NE(id, 0u);
    call_slot<void>(pool, 5, id, std::uintptr_t{0}, new std::string("posted by index"));
    std::uintptr_t param = 1;
    std::string* payload = nullptr;
    ASSERT_TRUE(static_cast<fwbase::IMessagePoolEx*>(pool)->take_message(id, &param, &payload));
    EXPECT_EQ(*payload, "posted by index");
    delete payload;
    // A copy given back through op 3, the destructor slot, with bit 0 of its flags: destroyed (the
    // count drops), storage released (LeakSanitizer would show a copy left behind), address out.
    const long handles = fwbase::standin::stats().handles_live;
    auto* copy = call_slot<fwbase::IGlobalEnv::IObject*>(pool, 1);
    EXPECT_EQ(fwbase::standin::stats().handles_live, handles + 1);
    EXPECT_EQ(call_slot<void*>(copy, 3, 1u), copy);
    EXPECT_EQ(fwbase::standin::stats().handles_live, handles);
    call_slot<void>(pool, 2);

    void* block = call_slot<void*>(mem, 1, std::size_t{16});
    ASSERT_NE(block, nullptr);
    call_slot<void>(mem, 2, block);
    fwbase::IBuffer* buffer = nullptr;
    ASSERT_EQ(call_slot<fwbase::result_t>(mem, 0, &buffer, std::size_t{3}), 0x80000000u);
    unsigned char* bytes = call_slot<unsigned char*>(buffer, 4, std::size_t{3});
    bytes[0] = 'a';
    call_slot<void>(buffer, 3, std::size_t{1});
    EXPECT_EQ(call_slot<std::size_t>(buffer, 6), 1u);
    EXPECT_EQ(call_slot<unsigned char*>(buffer, 2), bytes);
    call_slot<void>(buffer, 0);
}

TEST_F(RelayTest, RealisationAndPacketOpsByIndex) {
    void* realisation = rpc_ireal_INotifyWebFilter();
    ASSERT_EQ(call_slot<fwbase::result_t>(realisation, 0, std::uintptr_t{0}), 0x80000000u);
    EXPECT_EQ(call_slot<rpc::IfaceInfo*>(realisation, 3)->name, "INotifyWebFilter");
    rpc::MethodInfoList list;
    EXPECT_EQ(call_slot<fwbase::result_t>(realisation, 4, &list), urlrelay::kRealizeOk);
    ASSERT_EQ(list.size(), 1u);

    // The published object: ops 0, 4 and 5 on a copy from the framework.
    fwbase::IGlobalEnv::IObject* published = nullptr;
    fwbase::IFWBase::instance().get_global_env()->get_object("obj.m.sa.lm.notifywebfilter",
                                                             &published);
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(call_slot<int>(published, 0), 0);
    const std::uint32_t id = call_slot<std::uint32_t>(published, 4);
    EXPECT_EQ(id, notification().msg_id());
    call_slot<void>(published, 5, id + 1);
    EXPECT_EQ(call_slot<std::uint32_t>(&notification().impl(), 0), id + 1);
    call_slot<void>(&notification().impl(), 1, id);
    EXPECT_EQ(static_cast<IObj_NotifyWebFilter*>(published)->get_msg_id(), id);
    // Op 3, the destructor slot: flags in, the object's address out. With bit 0 it releases the
    // copy's storage; without, it releases nothing, so the storage freed here afterwards would
    // otherwise be freed twice.
    auto* second = call_slot<fwbase::IGlobalEnv::IObject*>(published, 1);
    auto* third = call_slot<fwbase::IGlobalEnv::IObject*>(published, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(call_slot<void*>(second, 3, 1u), second);
    EXPECT_EQ(call_slot<void*>(third, 3, 0u), third);
    ::operator delete(third);
    call_slot<void>(published, 2);

    // A request decoded by packet ops 1, 6 and 7, parameter list op 6 and parameter op 6.
    fwbase::IGlobalEnv::IObject* rpc_service = nullptr;
    fwbase::IFWBase::instance().get_global_env()->get_object("obj.fws.rpc", &rpc_service);
    auto* factory = call_slot<rpc::IPacketFactory*>(rpc_service, 5);
    auto* packet = call_slot<rpc::IPacket*>(factory, 3, "");
    const std::vector<unsigned char> frame = relaytest::request_frame("notify_web_filter", {"p"});
    EXPECT_NE(call_slot<int>(packet, 1, frame.data() + 4, frame.size() - 4), 0);
    EXPECT_STREQ(call_slot<const char*>(packet, 6), "notify_web_filter");
    auto* params = call_slot<rpc::IParamList*>(packet, 7);
    rpc::IParam* param = nullptr;
    call_slot<fwbase::result_t>(params, 6, &param);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(call_slot<const std::string&>(param, 6), "p");
    EXPECT_EQ(call_slot<std::size_t>(packet, 2), frame.size() - 4);
    std::vector<unsigned char> packed(frame.size() - 4);
    EXPECT_EQ(call_slot<std::size_t>(packet, 0, packed.data()), packed.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), frame.begin() + 4));
    call_slot<void>(packet, 3);
    auto* reply = call_slot<rpc::IPacket*>(factory, 4, static_cast<void*>(nullptr),
                                           urlrelay::kNotifyReplyCode);
    ASSERT_NE(reply, nullptr);
    call_slot<void>(reply, 3);
    rpc_service->release();

    // dispatch is op 5; uninit op 1.
    fwbase::IBuffer* request = relaytest::frame_buffer(frame);
    fwbase::IBuffer* answer = nullptr;
    EXPECT_EQ(
        call_slot<fwbase::result_t>(realisation, 5, request, &answer, static_cast<void*>(nullptr)),
        urlrelay::kRealizeOk);
    request->destroy();
    ASSERT_NE(answer, nullptr);
    answer->destroy();
    EXPECT_EQ(fwhost::take_notifications().size(), 1u);

    // Op 2, the destructor slot, even asked to release the storage: the library's own object
    // empties its texts and method table and returns its address; it gives no reference back
    // and leaves the global object published, and it stays usable.
    const long handles = fwbase::standin::stats().handles_live;
    EXPECT_EQ(call_slot<void*>(realisation, 2, 1u), realisation);
    EXPECT_EQ(relay->get_iface_info()->name, "");
    EXPECT_EQ(relay->get_iface_info()->uuid, "");
    EXPECT_EQ(relay->get_method_list(list), urlrelay::kRealizeOk);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(fwbase::standin::stats().handles_live, handles);
    EXPECT_EQ(fwhost::published_msg_id(), id);

    call_slot<void>(realisation, 1);
    EXPECT_EQ(fwhost::published_msg_id(), 0u);
    EXPECT_EQ(rpc_ireal_INotifyWebFilter(), realisation);
    ASSERT_TRUE(fwbase::succeeded(relay->init(0)));
    EXPECT_EQ(relay->get_iface_info()->name, "INotifyWebFilter");
}

}  // namespace

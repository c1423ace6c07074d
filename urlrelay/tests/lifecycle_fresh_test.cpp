// The exported object from its first call on: identity, interface texts and method list before
// and after init, init twice and uninit.
#include <gtest/gtest.h>

#include "base_standin.h"
#include "notify_filter_s.h"

namespace {

// Pointers that no method record has, so that a list that is not emptied shows.
rpc::MethodInfo* stale(std::uintptr_t n) {
    return reinterpret_cast<rpc::MethodInfo*>(n * 16);
}

TEST(UrlrelayFreshObject, FromFirstExportCallThroughInitTwiceAndUninit) {
    fwbase::standin::reset();
    rpc::IIfaceRealize* first = rpc_ireal_INotifyWebFilter();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rpc_ireal_INotifyWebFilter(), first);

    const rpc::IfaceInfo* info = first->get_iface_info();
    EXPECT_EQ(info->name, "");
    EXPECT_EQ(info->uuid, "");
    EXPECT_EQ(info->description, "");
    EXPECT_EQ(info->remark, "");

    rpc::MethodInfoList list{stale(1), stale(2)};
    EXPECT_EQ(first->get_method_list(list), urlrelay::kRealizeOk);
    EXPECT_TRUE(list.empty());

    ASSERT_TRUE(fwbase::succeeded(first->init(0)));
    EXPECT_EQ(first->get_iface_info(), info);
    EXPECT_EQ(info->name, "INotifyWebFilter");
    EXPECT_EQ(info->uuid, "55e406d3-2bac-477c-a2b5-fba9a2d1594b");
    // "用于代理程序与WEB服务器间进行通信" in code page 936
    EXPECT_EQ(info->description,
              "\xD3\xC3\xD3\xDA\xB4\xFA\xC0\xED\xB3\xCC\xD0\xF2\xD3\xEB"
              "WEB"
              "\xB7\xFE\xCE\xF1\xC6\xF7\xBC\xE4\xBD\xF8\xD0\xD0\xCD\xA8\xD0\xC5");
    EXPECT_EQ(info->description.size(), 33u);
    EXPECT_EQ(info->remark, "");

    list = {stale(3), stale(4), stale(5)};
    EXPECT_EQ(first->get_method_list(list), urlrelay::kRealizeOk);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name, "notify_web_filter");
    EXPECT_EQ(list[0]->description, "");

    const long handles = fwbase::standin::stats().handles_live;
    ASSERT_TRUE(fwbase::succeeded(first->init(0)));
    EXPECT_EQ(fwbase::standin::stats().handles_live, handles) << "a second init keeps one of each";
    EXPECT_EQ(first->get_method_list(list), urlrelay::kRealizeOk);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name, "notify_web_filter");

    first->uninit();
    EXPECT_EQ(first->get_method_list(list), urlrelay::kRealizeOk);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(info->name, "INotifyWebFilter") << "uninit leaves the interface texts";
    fwbase::standin::reset();
}

}  // namespace

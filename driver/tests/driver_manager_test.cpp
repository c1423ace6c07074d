// The driver manager as its callers reach it: the single instance and its slots by position.
#include <gtest/gtest.h>

#include "driver_manager.h"
#include "simulated_system.h"
#include "slot_call.h"

using namespace sysapi;

namespace {

TEST(DriverManager, OneInstance) {
    IDriverManager* first = IDriverManager::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IDriverManager::instance(), first);
}

TEST(DriverManager, SlotsInTheirOrderWithoutInit) {
    CSimulatedSystem sys;
    CSystemOverride override_(sys);
    void* object = IDriverManager::instance();

    // Working operations first: none depends on init.
    EXPECT_EQ(call_slot<int32_t>(object, 2), 0);
    EXPECT_EQ(sys.inf_commands.size(), 1u);
    EXPECT_EQ(sys.inf_commands.back().rfind(u"DefaultInstall 128 ", 0), 0u);
    EXPECT_EQ(call_slot<int32_t>(object, 3), 0);
    EXPECT_EQ(sys.inf_commands.back().rfind(u"DefaultUninstall 128 ", 0), 0u);
    EXPECT_EQ(call_slot<int32_t>(object, 4), 0);
    EXPECT_TRUE(sys.services["Kestrel"].running);
    EXPECT_EQ(call_slot<int32_t>(object, 5), 0);
    EXPECT_FALSE(sys.services["Kestrel"].running);
    EXPECT_EQ(call_slot<int32_t>(object, 5), 24);

    const auto calls = sys.calls.size();
    EXPECT_EQ(call_slot<int32_t>(object, 0), 0);
    call_slot<void>(object, 1);
    EXPECT_EQ(call_slot<int32_t>(object, 0), 0);
    EXPECT_EQ(sys.calls.size(), calls);  // init and uninit touch nothing

    // The destructor slot, even asked to release storage, leaves the library's object usable.
    EXPECT_EQ(call_slot<void*>(object, 6, 1u), object);
    EXPECT_EQ(IDriverManager::instance(), object);
    EXPECT_EQ(call_slot<int32_t>(object, 0), 0);
    EXPECT_EQ(call_slot<int32_t>(object, 4), 0);
    EXPECT_EQ(sys.open_handles(), 0);
}

}  // namespace

// Registry access helper natively, over the registry calls' fake: the access rights it asks for,
// the codes of registry calls that fail as only a damaged or locked-down machine makes them, and
// every key closed again on every path.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry_os_fake.h"
#include "platform/registry_test_support.h"

namespace {

using registry_fake::Call;

const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil";
const RegistryValue kValue{registry_os::kRegSz, "mark", {'a', 'b', 'c'}};

TEST(RegistryFaults, EveryKeyIsOpenedAndCreatedWithAllAccessAndNoViewFlagHere) {
    ScratchRegistry scratch;
    EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Hostsigil", true), kRegistryOk);
    EXPECT_EQ(SetRegistryValue(kKey, kValue, true), kRegistryOk);
    // Parent, the key itself (missing), the creation; then the key for the value.
    EXPECT_EQ(registry_fake::AccessMasks(), std::vector<uint32_t>(4, 0xF003F));
}

TEST(RegistryFaults, FailingCallsGiveTheirCodesAndLeaveNoKeyOpen) {
    struct Case {
        const char* what;
        Call call;
        long error;
        bool always;
        RegistryResult create;  // CreateRegistryKey of Hostsigil below SOFTWARE
        RegistryResult set;     // SetRegistryValue into an existing Hostsigil
    };
    const Case cases[] = {
        {"creation refused", Call::Create, registry_os::kAccessDenied, true, kRegistryCreateFailed,
         kRegistryOk},
        {"write refused", Call::Set, registry_os::kAccessDenied, true, kRegistryOk,
         kRegistrySetFailed},
        {"key deleted under its handle", Call::Set, registry_os::kKeyDeleted, true, kRegistryOk,
         kRegistrySetFailed},
        {"disk full", Call::Set, 112, true, kRegistryOk, kRegistrySetFailed},
        // An account without the rights HKEY_LOCAL_MACHINE needs: every open for all access fails.
        {"no rights", Call::Open, registry_os::kAccessDenied, true, kRegistryOpenFailed,
         kRegistryOpenFailed},
    };
    for (const Case& c : cases) {
        ScratchRegistry scratch;
        ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Existing", false),
                  kRegistryOk);
        registry_fake::Fail(c.call, c.error, c.always);
        EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Hostsigil", false), c.create)
            << c.what;
        EXPECT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Existing", kValue, false), c.set)
            << c.what;
        std::string subKey;
        ScopedRegistryKey key;
        registry_os::Key root = nullptr;
        OpenRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Existing", subKey, key, root, false);
        key.Reset();
        EXPECT_EQ(registry_fake::OpenHandles(), 0) << c.what;
        if (c.create != kRegistryOk)
            EXPECT_FALSE(KeyExists(registry_os::Root::LocalMachine, "SOFTWARE\\Hostsigil"))
                << c.what;
    }
}

}  // namespace

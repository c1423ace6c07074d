// Every registry key the helper and the machine mark open is closed again, on success and on
// failure: the system hands out the lowest free handle slots, so a leaked key pushes the highest of
// a batch of fresh handles up.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "machine_mark.h"
#include "registry.h"

namespace {

uintptr_t HighestOfFreshHandles() {
    HKEY keys[64] = {};
    uintptr_t highest = 0;
    for (HKEY& key : keys) {
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS);
        highest = std::max(highest, reinterpret_cast<uintptr_t>(key));
    }
    for (HKEY key : keys) RegCloseKey(key);
    return highest;
}

TEST(RegistryHandles, NoPathLeavesAKeyOpen) {
    const std::string name = "KeloHandleTest" + std::to_string(GetCurrentProcessId());
    const std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name;
    // ACE's object manager and OpenSSL's digest tables are made once for the process, with
    // handles of their own that stay: made before the count.
    Md5Hex("");
    mark_detail::NewUuidText();
    const uintptr_t before = HighestOfFreshHandles();
    for (int round = 0; round < 3; ++round) {
        // The 64-bit view asked for and then everything in that same view: under WOW64 the
        // process's own view is a different key.
        EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", name, true), 0);
        EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", name, true), 5);
        EXPECT_EQ(CreateRegistryKey(path + "\\Missing", "Child", true), 16);
        EXPECT_EQ(CreateRegistryKey("HKEY_BOGUS\\SOFTWARE", "Child", false), 15);
        EXPECT_EQ(CreateRegistryKey(path, std::string(10000, 'n'), true), 13);
        EXPECT_EQ(SetRegistryValue(path, RegistryValue{REG_SZ, "v", {'x'}}, true), 0);
        EXPECT_EQ(SetRegistryValue(path, RegistryValue{REG_SZ, "v", {}}, true), 0);
        EXPECT_EQ(SetRegistryValue(path + "\\Missing", RegistryValue{REG_SZ, "v", {'x'}}, true),
                  16);
        {
            std::string subKey;
            ScopedRegistryKey key;
            registry_os::Key root = nullptr;
            EXPECT_EQ(OpenRegistryKey(path, subKey, key, root, true), 0);
            EXPECT_EQ(OpenRegistryKey(path + "\\Missing", subKey, key, root, true), 16);
        }
        std::string mark;
        ReadMachineMark(mark);
        EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
        EXPECT_FALSE(mark_detail::NewUuidText().empty());
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\" + name).c_str(), KEY_WOW64_64KEY, 0);
    }
    EXPECT_EQ(HighestOfFreshHandles(), before);
}

}  // namespace

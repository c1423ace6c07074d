// CCommonLib and the version code against the simulated system: bitness, redirection,
// directories, launching, and the slot order its callers rely on.
#include <gtest/gtest.h>

#include <algorithm>

#include "common_lib.h"
#include "simulated_system.h"
#include "slot_call.h"

using sysapi::CSimulatedSystem;
using sysapi::widen_ascii;

namespace {

class CommonLibTest : public ::testing::Test {
  protected:
    CSimulatedSystem sys;
    sysapi::CSystemOverride override_{sys};

    void set_version(uint32_t platform, uint32_t major, uint32_t minor) {
        sys.platform_id = platform;
        sys.major_version = major;
        sys.minor_version = minor;
    }
};

struct VersionCase {
    uint32_t platform, major, minor;
    int32_t code;
};

TEST_F(CommonLibTest, VersionCodeFollowsTheTable) {
    const VersionCase cases[] = {
        {1, 4, 0, 1995},  {1, 4, 10, 1998}, {1, 4, 90, 0},   {1, 5, 0, 0},    {2, 0, 0, 1999},
        {2, 3, 51, 1999}, {2, 4, 0, 1999},  {2, 5, 0, 2000}, {2, 5, 1, 2004}, {2, 5, 2, 2003},
        {2, 5, 3, 0},     {2, 6, 0, 2008},  {2, 6, 3, 2008}, {2, 7, 0, 0},    {2, 10, 0, 0},
        {0, 4, 0, 0},     {3, 6, 1, 0},
    };
    for (const auto& c : cases) {
        set_version(c.platform, c.major, c.minor);
        EXPECT_EQ(get_os_version_code(), c.code) << c.platform << " " << c.major << "." << c.minor;
    }
}

TEST_F(CommonLibTest, VersionQueryFallsBackToThePlainRecord) {
    sys.version_ex_supported = false;
    set_version(2, 4, 0);
    EXPECT_EQ(get_os_version_code(), 1999);
    const std::vector<std::string> expected = {"GetVersionExA 156", "GetVersionExA 148"};
    EXPECT_EQ(sys.calls, expected);

    sys.version_query_fails = true;
    EXPECT_EQ(get_os_version_code(), 0);
}

struct BitsCase {
    const char* what;
    uint32_t platform, major, minor;
    bool has_is_wow64, is_wow64_fails, wow64;
    int32_t bits;
    bool asks_is_wow64;
};

TEST_F(CommonLibTest, OsBitsForEachKindOfSystem) {
    const BitsCase cases[] = {
        {"2000 on a 64-bit machine", 2, 5, 0, true, false, true, 32, false},
        {"NT 4", 2, 4, 0, true, false, true, 32, false},
        {"98", 1, 4, 10, true, false, true, 32, false},
        {"unknown 9x", 1, 4, 90, true, false, true, 32, false},
        {"unknown 5.x", 2, 5, 3, true, false, true, 32, false},
        {"other platform", 3, 6, 1, true, false, true, 32, false},
        {"XP 32-bit", 2, 5, 1, true, false, false, 32, true},
        {"XP x64", 2, 5, 2, true, false, true, 64, true},
        {"7 32-bit", 2, 6, 1, true, false, false, 32, true},
        {"7 64-bit", 2, 6, 1, true, false, true, 64, true},
        {"7 without IsWow64Process", 2, 6, 1, false, false, true, 0, false},
        {"7, IsWow64Process failing", 2, 6, 1, true, true, true, 0, true},
        // Newer NT versions are asked like 6.x, not taken for systems older than XP.
        {"10 64-bit", 2, 10, 0, true, false, true, 64, true},
        {"10 32-bit", 2, 10, 0, true, false, false, 32, true},
        {"10 without IsWow64Process", 2, 10, 0, false, false, true, 0, false},
        {"7.0", 2, 7, 0, true, false, true, 64, true},
    };
    for (const auto& c : cases) {
        sys = CSimulatedSystem{};
        set_version(c.platform, c.major, c.minor);
        sys.has_is_wow64_process = c.has_is_wow64;
        sys.is_wow64_process_fails = c.is_wow64_fails;
        sys.wow64 = c.wow64;
        CCommonLib lib;
        EXPECT_EQ(lib.get_os_bits(), c.bits) << c.what;
        EXPECT_EQ(sys.calls_of("IsWow64Process"), c.asks_is_wow64 ? 1 : 0) << c.what;
    }
}

TEST_F(CommonLibTest, FailedVersionQueryCountsAs32Bit) {
    sys.version_query_fails = true;
    sys.wow64 = true;
    CCommonLib lib;
    EXPECT_EQ(lib.get_os_bits(), 32);
    EXPECT_EQ(sys.calls_of("IsWow64Process"), 0);
    EXPECT_EQ(lib.disable_fs_redirection(), 1);
    EXPECT_NE(lib.revert_fs_redirection(), 0);
}

TEST_F(CommonLibTest, ConstructorLooksUpTheThreeFunctionsInOrder) {
    sys.has_wow64_disable = false;
    CCommonLib lib;
    const std::vector<std::string> expected = {"GetProcAddress IsWow64Process",
                                               "GetProcAddress Wow64DisableWow64FsRedirection",
                                               "GetProcAddress Wow64RevertWow64FsRedirection"};
    EXPECT_EQ(sys.calls, expected);
}

struct RedirectionCase {
    const char* what;
    uint32_t major;  // 5: 2000 (32 without asking); 6: asks IsWow64Process
    bool wow64, has_is_wow64, has_disable, has_revert, disable_fails, revert_fails;
    int32_t disabled, reverted;
    int wow64_calls;  // disable and revert calls made
};

TEST_F(CommonLibTest, RedirectionDependsOnBitness) {
    const RedirectionCase cases[] = {
        {"2000", 5, true, true, true, true, false, false, 1, 1, 0},
        {"32-bit", 6, false, true, true, true, false, false, 1, 1, 0},
        {"64-bit", 6, true, true, true, true, false, false, 1, 1, 2},
        {"64-bit without disable", 6, true, true, false, true, false, false, 0, 0, 1},
        {"64-bit without revert", 6, true, true, true, false, false, false, 1, 0, 1},
        {"64-bit, disable failing", 6, true, true, true, true, true, false, 0, 0, 2},
        {"64-bit, revert failing", 6, true, true, true, true, false, true, 1, 0, 2},
        {"bitness unknown", 6, true, false, true, true, false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        sys = CSimulatedSystem{};
        sys.major_version = c.major;
        sys.minor_version = 0;
        sys.wow64 = c.wow64;
        sys.has_is_wow64_process = c.has_is_wow64;
        sys.has_wow64_disable = c.has_disable;
        sys.has_wow64_revert = c.has_revert;
        sys.wow64_disable_fails = c.disable_fails;
        sys.wow64_revert_fails = c.revert_fails;
        CCommonLib lib;
        const int32_t disabled = lib.disable_fs_redirection();
        EXPECT_EQ(disabled != 0, c.disabled != 0) << c.what;
        if (c.disabled && c.wow64_calls == 2) EXPECT_TRUE(sys.redirection_disabled) << c.what;
        // The simulated revert accepts only the value the disable call saved.
        const int32_t reverted = lib.revert_fs_redirection();
        EXPECT_EQ(reverted != 0, c.reverted != 0) << c.what;
        EXPECT_EQ(sys.calls_of("Wow64DisableWow64FsRedirection") +
                      sys.calls_of("Wow64RevertWow64FsRedirection"),
                  c.wow64_calls)
            << c.what;
        if (c.disabled && c.reverted) EXPECT_FALSE(sys.redirection_disabled) << c.what;
    }
}

struct ModuleDirCase {
    std::string path;
    std::string dir;
};

TEST_F(CommonLibTest, ModuleDirectoryOfTheHostExecutable) {
    const std::string long_dir = "C:\\" + std::string(247, 'd');  // 259 chars with "\host.exe"
    const ModuleDirCase cases[] = {
        {"C:\\Program Files\\Product\\host.exe", "C:\\Program Files\\Product"},
        {"C:\\host.exe", "C:"},
        {"host.exe", ""},
        {"\\host.exe", ""},
        {long_dir + "\\host.exe", long_dir},
    };
    ASSERT_EQ(cases[4].path.size(), 259u);
    for (const auto& c : cases) {
        sys.module_path = c.path;
        CCommonLib lib;
        EXPECT_EQ(lib.get_module_dir_a(), c.dir) << c.path;
        EXPECT_EQ(lib.get_module_dir_w(), widen_ascii(c.dir)) << c.path;
    }
    EXPECT_EQ(sys.calls_of("GetModuleFileNameA 260"), 5);
    EXPECT_EQ(sys.calls_of("GetModuleFileNameW 261"), 5);
}

TEST_F(CommonLibTest, PathLongerThanTheBufferIsNeverReadPastItsEnd) {
    // 300 chars: "C:\" then 297 chars with backslashes at 100 and 280.
    std::string path = "C:\\" + std::string(297, 'p');
    path[100] = '\\';
    path[280] = '\\';
    for (bool unterminated : {false, true}) {
        sys.module_path = path;
        sys.module_file_name_unterminated = unterminated;
        CCommonLib lib;
        EXPECT_EQ(lib.get_module_dir_a(), path.substr(0, 100)) << unterminated;
        EXPECT_EQ(lib.get_module_dir_w(), widen_ascii(path.substr(0, 100))) << unterminated;
    }
}

TEST_F(CommonLibTest, FailingModuleNameEmptiesTheSharedString) {
    CCommonLib lib;
    std::string& narrow = lib.get_module_dir_a();
    std::u16string& wide = lib.get_module_dir_w();
    ASSERT_FALSE(narrow.empty());
    ASSERT_FALSE(wide.empty());
    sys.module_file_name_fails = true;
    EXPECT_EQ(&lib.get_module_dir_a(), &narrow);
    EXPECT_EQ(&lib.get_module_dir_w(), &wide);
    EXPECT_TRUE(narrow.empty());
    EXPECT_TRUE(wide.empty());
}

TEST_F(CommonLibTest, SharedStringsAreSharedByAllObjects) {
    CCommonLib first;
    CCommonLib second;
    EXPECT_EQ(&first.get_module_dir_a(), &second.get_module_dir_a());
    EXPECT_EQ(&first.get_system_dir_w(), &second.get_system_dir_w());
}

struct CurrentDirCase {
    const char* what;
    std::string path;
    bool name_fails, set_fails;
    int32_t result;
    const char* passed;  // what SetCurrentDirectoryA got, or null when it was not called
};

TEST_F(CommonLibTest, SetCurrentDirToModuleDir) {
    const CurrentDirCase cases[] = {
        {"ordinary", "C:\\Program Files\\Product\\host.exe", false, false, 1,
         "C:\\Program Files\\Product"},
        {"drive root", "C:\\app.exe", false, false, 1, "C:"},
        {"no backslash", "app.exe", false, false, 0, nullptr},
        {"name fails", "C:\\app.exe", true, false, 0, nullptr},
        {"set fails", "C:\\app.exe", false, true, 0, "C:"},
    };
    for (const auto& c : cases) {
        sys = CSimulatedSystem{};
        CCommonLib lib;
        sys.module_path = "D:\\other\\x.exe";
        std::string& shared = lib.get_module_dir_a();
        sys.module_path = c.path;
        sys.module_file_name_fails = c.name_fails;
        sys.set_current_dir_fails = c.set_fails;
        EXPECT_EQ(lib.set_current_dir_to_module_dir(), c.result) << c.what;
        const int set_calls = c.passed ? 1 : 0;
        EXPECT_EQ(sys.calls_of(std::string("SetCurrentDirectoryA ") + (c.passed ? c.passed : "")),
                  set_calls)
            << c.what;
        EXPECT_EQ(shared, "D:\\other") << c.what;  // not touched
    }
}

struct SystemDirCase {
    size_t length;
    bool fails, retry_fails;
    bool filled;
    std::vector<uint32_t> sizes;
};

TEST_F(CommonLibTest, SystemDirectoryWithASecondCallWhenLong) {
    const SystemDirCase cases[] = {
        {19, false, false, true, {261}},       {260, false, false, true, {261}},
        {261, false, false, true, {261, 263}}, {300, false, false, true, {261, 302}},
        {19, true, false, false, {261}},       {300, false, true, false, {261, 302}},
    };
    for (const auto& c : cases) {
        for (bool wide : {false, true}) {
            sys = CSimulatedSystem{};
            sys.system_dir = "C:\\" + std::string(c.length - 3, 's');
            sys.system_dir_fails = c.fails;
            sys.system_dir_retry_fails = c.retry_fails;
            CCommonLib lib;
            // Filled first, so that a failure is seen to empty it.
            const std::string earlier = "C:\\earlier";
            lib.get_system_dir_a() = earlier;
            lib.get_system_dir_w() = widen_ascii(earlier);
            sys.system_dir_sizes.clear();
            const std::string expected = c.filled ? sys.system_dir : "";
            if (wide)
                EXPECT_EQ(lib.get_system_dir_w(), widen_ascii(expected)) << c.length;
            else
                EXPECT_EQ(lib.get_system_dir_a(), expected) << c.length;
            EXPECT_EQ(sys.system_dir_sizes, c.sizes) << c.length << " wide " << wide;
        }
    }
}

TEST_F(CommonLibTest, ShellExecuteAndWait) {
    CCommonLib lib;
    const size_t calls_before = sys.calls.size();
    EXPECT_EQ(lib.shell_execute_and_wait(nullptr), 1);
    EXPECT_EQ(sys.calls.size(), calls_before);

    sysapi::shell_execute_info info{};
    info.cbSize = sizeof(info);
    info.lpFile = "tool.exe";
    info.fMask = sysapi::see_mask_nocloseprocess;
    EXPECT_EQ(lib.shell_execute_and_wait(&info), 0);
    EXPECT_EQ(sys.calls.back(), "WaitForSingleObject 4294967295");

    // Without asking for the process handle the wait fails at once.
    info.fMask = 0;
    EXPECT_EQ(lib.shell_execute_and_wait(&info), static_cast<int32_t>(sysapi::wait_failed));

    sys.shell_execute_fails = true;
    EXPECT_EQ(lib.shell_execute_and_wait(&info), 2);
}

TEST_F(CommonLibTest, SlotsInTheirOrder) {
    sys.wow64 = true;
    sys.module_path = "C:\\host.exe";
    CCommonLib lib;
    EXPECT_EQ(call_slot<int32_t>(&lib, 1), 64);
    EXPECT_EQ(call_slot<int32_t>(&lib, 2), 1);
    EXPECT_TRUE(sys.redirection_disabled);
    EXPECT_EQ(call_slot<int32_t>(&lib, 3), 1);
    EXPECT_FALSE(sys.redirection_disabled);
    EXPECT_EQ(call_slot<std::string*>(&lib, 4), &lib.get_module_dir_a());
    EXPECT_EQ(*call_slot<std::string*>(&lib, 4), "C:");
    EXPECT_EQ(*call_slot<std::u16string*>(&lib, 5), u"C:");
    EXPECT_EQ(call_slot<int32_t>(&lib, 6), 1);
    EXPECT_EQ(sys.current_dir, "C:");
    EXPECT_EQ(*call_slot<std::string*>(&lib, 7), sys.system_dir);
    EXPECT_EQ(*call_slot<std::u16string*>(&lib, 8), widen_ascii(sys.system_dir));
    EXPECT_EQ(call_slot<int32_t>(&lib, 9, static_cast<sysapi::shell_execute_info*>(nullptr)), 1);

    // Slot 0 destroys and, asked to, releases a heap object (a leak or double free shows here
    // under the sanitizers).
    auto* heap = new CCommonLib;
    EXPECT_EQ(call_slot<void*>(heap, 0, 1u), heap);
    alignas(CCommonLib) unsigned char storage[sizeof(CCommonLib)];
    auto* placed = new (storage) CCommonLib;
    EXPECT_EQ(call_slot<void*>(placed, 0, 0u), placed);
}

}  // namespace

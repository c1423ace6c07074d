// install_driver and uninstall_driver against the simulated system: the command line handed to
// the Setup API, and redirection switched off around it on 64-bit Windows.
#include <gtest/gtest.h>

#include "driver_manager_impl.h"
#include "driver_package.h"
#include "simulated_system.h"

using namespace sysapi;

namespace {

struct CommandCase {
    inf_section section;
    std::u16string dir;
    std::u16string command;
};

TEST(InfCommandLine, SectionDirectoryAndFileUnquoted) {
    const CommandCase cases[] = {
        {inf_section::install, u"C:\\Program Files\\Product",
         u"DefaultInstall 128 C:\\Program Files\\Product\\driver\\DriverInstall.inf"},
        {inf_section::uninstall, u"C:\\Program Files\\Product",
         u"DefaultUninstall 128 C:\\Program Files\\Product\\driver\\DriverInstall.inf"},
        {inf_section::install, u"C:", u"DefaultInstall 128 C:\\driver\\DriverInstall.inf"},
        {inf_section::uninstall, u"D:", u"DefaultUninstall 128 D:\\driver\\DriverInstall.inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(inf_command_line(c.section, c.dir), c.command);
}

class DriverPackageTest : public ::testing::Test {
  protected:
    CSimulatedSystem sys;
    CSystemOverride override_{sys};
    CDriverManagerImpl manager;

    // The calls that matter to the order, without the lookups of the constructor.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const auto& c : sys.calls)
            if (c.rfind("Wow64", 0) == 0 || c.rfind("GetModuleFileNameW", 0) == 0 ||
                c.rfind("InstallHinfSectionW", 0) == 0)
                out.push_back(c);
        return out;
    }
};

struct PackageCase {
    const char* what;
    bool wow64, has_is_wow64, has_disable, disable_fails, revert_fails;
    std::string module_path;
    bool name_fails;
    int32_t code;
    std::vector<std::string> steps;
};

TEST_F(DriverPackageTest, InstallAndUninstall) {
    const std::string host = "C:\\Program Files\\Product\\host.exe";
    const std::string long_host = "C:\\" + std::string(247, 'h') + "\\host.exe";  // 259 chars
    const std::vector<std::string> plain = {"GetModuleFileNameW 261", "InstallHinfSectionW"};
    const std::vector<std::string> switched = {
        "Wow64DisableWow64FsRedirection", "GetModuleFileNameW 261",
        "InstallHinfSectionW (redirection off)", "Wow64RevertWow64FsRedirection"};
    const PackageCase cases[] = {
        {"32-bit", false, true, true, false, false, host, false, 0, plain},
        {"64-bit", true, true, true, false, false, host, false, 0, switched},
        {"64-bit, revert failing", true, true, true, false, true, host, false, 0, switched},
        {"64-bit without disable", true, true, false, false, false, host, false, 2, {}},
        {"64-bit, disable failing",
         true,
         true,
         true,
         true,
         false,
         host,
         false,
         2,
         {"Wow64DisableWow64FsRedirection"}},
        {"bitness unknown", true, false, true, false, false, host, false, 2, {}},
        {"32-bit, name failing",
         false,
         true,
         true,
         false,
         false,
         host,
         true,
         3,
         {"GetModuleFileNameW 261"}},
        {"64-bit, name failing",
         true,
         true,
         true,
         false,
         false,
         host,
         true,
         3,
         {"Wow64DisableWow64FsRedirection", "GetModuleFileNameW 261",
          "Wow64RevertWow64FsRedirection"}},
        {"no backslash",
         false,
         true,
         true,
         false,
         false,
         "host.exe",
         false,
         3,
         {"GetModuleFileNameW 261"}},
        {"drive root", false, true, true, false, false, "C:\\host.exe", false, 0, plain},
        {"259 chars", false, true, true, false, false, long_host, false, 0, plain},
    };
    for (const auto& c : cases) {
        for (inf_section section : {inf_section::install, inf_section::uninstall}) {
            sys = CSimulatedSystem{};
            sys.wow64 = c.wow64;
            sys.has_is_wow64_process = c.has_is_wow64;
            sys.has_wow64_disable = c.has_disable;
            sys.wow64_disable_fails = c.disable_fails;
            sys.wow64_revert_fails = c.revert_fails;
            sys.module_path = c.module_path;
            sys.module_file_name_fails = c.name_fails;
            const bool install = section == inf_section::install;
            const int32_t code = install ? manager.install_driver() : manager.uninstall_driver();
            EXPECT_EQ(code, c.code) << c.what;
            EXPECT_EQ(steps(), c.steps) << c.what;
            if (c.code != 0) {
                EXPECT_TRUE(sys.inf_commands.empty()) << c.what;
                continue;
            }
            const std::u16string dir =
                widen_ascii(c.module_path.substr(0, c.module_path.rfind('\\')));
            ASSERT_EQ(sys.inf_commands.size(), 1u) << c.what;
            EXPECT_EQ(sys.inf_commands[0], inf_command_line(section, dir)) << c.what;
            if (!c.revert_fails) EXPECT_FALSE(sys.redirection_disabled) << c.what;
        }
    }
}

TEST_F(DriverPackageTest, DriveRootCommandLine) {
    sys.module_path = "C:\\host.exe";
    EXPECT_EQ(manager.install_driver(), 0);
    EXPECT_EQ(manager.uninstall_driver(), 0);
    const std::vector<std::u16string> expected = {
        u"DefaultInstall 128 C:\\driver\\DriverInstall.inf",
        u"DefaultUninstall 128 C:\\driver\\DriverInstall.inf"};
    EXPECT_EQ(sys.inf_commands, expected);
}

}  // namespace

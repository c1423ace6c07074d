// Install and uninstall of the driver package through the Setup API.
#include "driver_package.h"

#include "common_lib.h"

std::u16string inf_command_line(inf_section section, const std::u16string& host_dir) {
    std::u16string command =
        section == inf_section::install ? u"DefaultInstall 128 " : u"DefaultUninstall 128 ";
    command += host_dir;
    command += u"\\driver\\DriverInstall.inf";
    return command;
}

int32_t run_inf_section(inf_section section) {
    CCommonLib lib;
    if (!lib.disable_fs_redirection()) return 2;
    CRedirectionRevert revert(lib);
    // Read with redirection off, like everything up to the Setup API call.
    const std::u16string host_dir = lib.get_module_dir_w();
    if (host_dir.empty()) return 3;
    sysapi::system_api().install_hinf_section_w(inf_command_line(section, host_dir).c_str());
    return 0;
}

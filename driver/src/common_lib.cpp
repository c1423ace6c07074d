// CCommonLib and the Windows version code.
#include "common_lib.h"

#include <algorithm>
#include <vector>

using sysapi::system_api;

namespace {

constexpr uint32_t platform_windows_9x = 1;
constexpr uint32_t platform_windows_nt = 2;
constexpr uint32_t module_path_chars_a = 260;
constexpr uint32_t module_path_chars_w = 261;
constexpr uint32_t system_dir_chars = 261;

struct os_version {
    bool read = false;
    uint32_t platform = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
};

// Systems before NT 4 SP6 refuse the extended record; they are asked again with the plain one.
os_version query_os_version() {
    sysapi::os_version_info info{};
    info.dwOSVersionInfoSize = sysapi::os_version_info_ex_size;
    if (!system_api().get_version_ex_a(&info)) {
        info.dwOSVersionInfoSize = sysapi::os_version_info_size;
        if (!system_api().get_version_ex_a(&info)) return {};
    }
    return {true, info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

int32_t version_code(const os_version& v) {
    if (!v.read) return 0;
    if (v.platform == platform_windows_9x) {
        if (v.major == 4 && v.minor == 0) return 1995;
        if (v.major == 4 && v.minor == 10) return 1998;
        return 0;
    }
    if (v.platform != platform_windows_nt) return 0;
    if (v.major <= 4) return 1999;
    if (v.major == 5) {
        switch (v.minor) {
            case 0:
                return 2000;
            case 1:
                return 2004;
            case 2:
                return 2003;
            default:
                return 0;
        }
    }
    return v.major == 6 ? 2008 : 0;
}

// NT versions newer than the code table (Windows 10 reports 10.0) can be 64-bit like 6.x, so
// they must not fall into the "older than XP" answer that code 0 would otherwise give.
bool is_newer_nt(const os_version& v) {
    return v.read && v.platform == platform_windows_nt && v.major >= 7;
}

uint32_t module_file_name_a(char* buffer, uint32_t size) {
    return system_api().get_module_file_name_a(buffer, size);
}

uint32_t module_file_name_w(char16_t* buffer, uint32_t size) {
    return system_api().get_module_file_name_w(buffer, size);
}

// Cuts a path at its last backslash; no backslash leaves nothing.
template <typename Char>
void keep_directory(std::basic_string<Char>& path) {
    const auto pos = path.rfind(Char('\\'));
    path.resize(pos == std::basic_string<Char>::npos ? 0 : pos);
}

// Directory of the host executable into dir (emptied first), read with a buffer of size chars.
template <typename Char, typename Query>
void read_module_dir(std::basic_string<Char>& dir, uint32_t size, Query query) {
    dir.clear();
    std::vector<Char> buffer(size);
    const uint32_t length = query(buffer.data(), size);
    if (length == 0) return;
    // Older systems fill a too-small buffer without a null: never read past what was written.
    const auto written = buffer.begin() + std::min(length, size);
    dir.assign(buffer.begin(), std::find(buffer.begin(), written, Char()));
    keep_directory(dir);
}

// The system directory into dir (emptied first); a second call when 261 chars are too few.
template <typename Char, typename Query>
void read_system_dir(std::basic_string<Char>& dir, Query query) {
    dir.clear();
    std::vector<Char> buffer(system_dir_chars);
    uint32_t length = query(buffer.data(), system_dir_chars);
    if (length == 0) return;
    if (length > system_dir_chars) {
        const uint32_t size = length + 1;
        buffer.assign(size, Char());
        length = query(buffer.data(), size);
        if (length == 0) return;
    }
    dir.assign(buffer.begin(), std::find(buffer.begin(), buffer.end(), Char()));
}

}  // namespace

int32_t get_os_version_code() {
    return version_code(query_os_version());
}

CCommonLib::CCommonLib()
    : is_wow64_process_(system_api().get_kernel32_proc("IsWow64Process")),
      wow64_disable_(system_api().get_kernel32_proc("Wow64DisableWow64FsRedirection")),
      wow64_revert_(system_api().get_kernel32_proc("Wow64RevertWow64FsRedirection")) {}

void* CCommonLib::scalar_deleting_destructor(unsigned int flags) {
    this->~CCommonLib();
    if (flags & 1) ::operator delete(this);
    return this;
}

int32_t CCommonLib::get_os_bits() {
    const os_version version = query_os_version();
    if (version_code(version) <= 2000 && !is_newer_nt(version)) return 32;
    if (!is_wow64_process_) return 0;
    int32_t wow64 = 0;
    if (!system_api().call_is_wow64_process(is_wow64_process_, &wow64)) return 0;
    return wow64 ? 64 : 32;
}

int32_t CCommonLib::disable_fs_redirection() {
    switch (get_os_bits()) {
        case 32:
            return 1;
        case 64:
            if (!wow64_disable_) return 0;
            return system_api().call_wow64_disable_fs_redirection(wow64_disable_,
                                                                  &saved_redirection_);
        default:
            return 0;
    }
}

int32_t CCommonLib::revert_fs_redirection() {
    switch (get_os_bits()) {
        case 32:
            return 1;
        case 64:
            if (!wow64_revert_) return 0;
            return system_api().call_wow64_revert_fs_redirection(wow64_revert_, saved_redirection_);
        default:
            return 0;
    }
}

std::string& CCommonLib::get_module_dir_a() {
    static std::string dir;
    read_module_dir(dir, module_path_chars_a, module_file_name_a);
    return dir;
}

std::u16string& CCommonLib::get_module_dir_w() {
    static std::u16string dir;
    read_module_dir(dir, module_path_chars_w, module_file_name_w);
    return dir;
}

int32_t CCommonLib::set_current_dir_to_module_dir() {
    std::string dir;
    read_module_dir(dir, module_path_chars_a, module_file_name_a);
    if (dir.empty()) return 0;
    return system_api().set_current_directory_a(dir.c_str()) ? 1 : 0;
}

std::string& CCommonLib::get_system_dir_a() {
    static std::string dir;
    read_system_dir(dir, [](char* buffer, uint32_t size) {
        return system_api().get_system_directory_a(buffer, size);
    });
    return dir;
}

std::u16string& CCommonLib::get_system_dir_w() {
    static std::u16string dir;
    read_system_dir(dir, [](char16_t* buffer, uint32_t size) {
        return system_api().get_system_directory_w(buffer, size);
    });
    return dir;
}

int32_t CCommonLib::shell_execute_and_wait(sysapi::shell_execute_info* info) {
    if (!info) return 1;
    if (!system_api().shell_execute_ex_a(info)) return 2;
    return static_cast<int32_t>(
        system_api().wait_for_single_object(info->hProcess, sysapi::wait_infinite));
}

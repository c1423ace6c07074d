// The simulated Windows of the driver library's tests, which off Windows is also the system its
// library build talks to.
#include "simulated_system.h"

#include <algorithm>

namespace sysapi {
namespace {

// Distinct addresses standing for the three kernel functions.
void is_wow64_process_stub() {}
void wow64_disable_stub() {}
void wow64_revert_stub() {}

void* const redirection_token = reinterpret_cast<void*>(0x5EED);

// GetModuleFileName: a path that does not fit is cut to size-1 characters and a null (or, on
// older systems, to size characters without one) and size is returned.
template <typename Char>
uint32_t copy_module_name(const std::basic_string<Char>& path, bool unterminated, Char* buffer,
                          uint32_t size, uint32_t& error) {
    if (size == 0) return 0;
    if (path.size() < size) {
        std::copy(path.begin(), path.end(), buffer);
        buffer[path.size()] = Char();
        return static_cast<uint32_t>(path.size());
    }
    const uint32_t kept = unterminated ? size : size - 1;
    std::copy(path.begin(), path.begin() + kept, buffer);
    if (!unterminated) buffer[kept] = Char();
    error = error_insufficient_buffer;
    return size;
}

// GetSystemDirectory: the length without the null when it fits, else the size needed with it.
template <typename Char>
uint32_t copy_system_dir(const std::basic_string<Char>& dir, Char* buffer, uint32_t size) {
    if (dir.size() + 1 > size) return static_cast<uint32_t>(dir.size() + 1);
    std::copy(dir.begin(), dir.end(), buffer);
    buffer[dir.size()] = Char();
    return static_cast<uint32_t>(dir.size());
}

}  // namespace

std::u16string widen_ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

CSimulatedSystem::CSimulatedSystem() {
    add_driver_services();
}

void CSimulatedSystem::add_driver_services() {
    for (const char* name : {"Kestrel", "Thornwall", "Thornwall2"}) services[name] = service{};
}

int CSimulatedSystem::calls_of(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

int32_t CSimulatedSystem::fail(uint32_t error) {
    last_error_ = error;
    return 0;
}

kernel_proc CSimulatedSystem::get_kernel32_proc(const char* name) {
    const std::string n = name;
    calls.push_back("GetProcAddress " + n);
    if (n == "IsWow64Process" && has_is_wow64_process) return &is_wow64_process_stub;
    if (n == "Wow64DisableWow64FsRedirection" && has_wow64_disable) return &wow64_disable_stub;
    if (n == "Wow64RevertWow64FsRedirection" && has_wow64_revert) return &wow64_revert_stub;
    last_error_ = error_proc_not_found;
    return nullptr;
}

int32_t CSimulatedSystem::call_is_wow64_process(kernel_proc fn, int32_t* flag) {
    calls.push_back("IsWow64Process");
    if (fn != &is_wow64_process_stub) return fail(error_invalid_parameter);
    if (is_wow64_process_fails) return fail(error_access_denied);
    *flag = wow64 ? 1 : 0;
    return 1;
}

int32_t CSimulatedSystem::call_wow64_disable_fs_redirection(kernel_proc fn, void** saved) {
    calls.push_back("Wow64DisableWow64FsRedirection");
    if (fn != &wow64_disable_stub) return fail(error_invalid_parameter);
    if (wow64_disable_fails) return fail(error_access_denied);
    redirection_disabled = true;
    *saved = redirection_token;
    return 1;
}

int32_t CSimulatedSystem::call_wow64_revert_fs_redirection(kernel_proc fn, void* saved) {
    calls.push_back("Wow64RevertWow64FsRedirection");
    if (fn != &wow64_revert_stub || saved != redirection_token)
        return fail(error_invalid_parameter);
    if (wow64_revert_fails) return fail(error_access_denied);
    redirection_disabled = false;
    return 1;
}

int32_t CSimulatedSystem::get_version_ex_a(os_version_info* info) {
    calls.push_back("GetVersionExA " + std::to_string(info->dwOSVersionInfoSize));
    if (version_query_fails) return fail(error_insufficient_buffer);
    if (info->dwOSVersionInfoSize == os_version_info_ex_size && !version_ex_supported)
        return fail(error_insufficient_buffer);
    if (info->dwOSVersionInfoSize != os_version_info_ex_size &&
        info->dwOSVersionInfoSize != os_version_info_size)
        return fail(error_insufficient_buffer);
    info->dwMajorVersion = major_version;
    info->dwMinorVersion = minor_version;
    info->dwPlatformId = platform_id;
    return 1;
}

uint32_t CSimulatedSystem::get_module_file_name_a(char* buffer, uint32_t size) {
    calls.push_back("GetModuleFileNameA " + std::to_string(size));
    if (module_file_name_fails) return fail(error_file_not_found);
    return copy_module_name(module_path, module_file_name_unterminated, buffer, size, last_error_);
}

uint32_t CSimulatedSystem::get_module_file_name_w(char16_t* buffer, uint32_t size) {
    calls.push_back("GetModuleFileNameW " + std::to_string(size));
    if (module_file_name_fails) return fail(error_file_not_found);
    return copy_module_name(widen_ascii(module_path), module_file_name_unterminated, buffer, size,
                            last_error_);
}

int32_t CSimulatedSystem::set_current_directory_a(const char* path) {
    calls.push_back(std::string("SetCurrentDirectoryA ") + path);
    if (set_current_dir_fails) return fail(error_path_not_found);
    current_dir = path;
    return 1;
}

uint32_t CSimulatedSystem::get_system_directory_a(char* buffer, uint32_t size) {
    const bool retry = !system_dir_sizes.empty();
    system_dir_sizes.push_back(size);
    if (system_dir_fails || (retry && system_dir_retry_fails)) return fail(error_access_denied);
    return copy_system_dir(system_dir, buffer, size);
}

uint32_t CSimulatedSystem::get_system_directory_w(char16_t* buffer, uint32_t size) {
    const bool retry = !system_dir_sizes.empty();
    system_dir_sizes.push_back(size);
    if (system_dir_fails || (retry && system_dir_retry_fails)) return fail(error_access_denied);
    return copy_system_dir(widen_ascii(system_dir), buffer, size);
}

int32_t CSimulatedSystem::shell_execute_ex_a(shell_execute_info* info) {
    calls.push_back(std::string("ShellExecuteExA ") + (info->lpFile ? info->lpFile : ""));
    if (shell_execute_fails) return fail(error_file_not_found);
    info->hProcess = (info->fMask & see_mask_nocloseprocess) ? process_handle_ : nullptr;
    return 1;
}

uint32_t CSimulatedSystem::wait_for_single_object(handle object, uint32_t milliseconds) {
    calls.push_back("WaitForSingleObject " + std::to_string(milliseconds));
    if (object != process_handle_) {
        last_error_ = error_invalid_handle;
        return wait_failed;
    }
    return 0;
}

void CSimulatedSystem::install_hinf_section_w(const char16_t* command_line) {
    calls.push_back(std::string("InstallHinfSectionW") +
                    (redirection_disabled ? " (redirection off)" : ""));
    inf_commands.emplace_back(command_line);
}

handle CSimulatedSystem::new_handle(const std::string& name) {
    handle h = reinterpret_cast<handle>(next_handle_);
    next_handle_ += 0x10;
    open_[h] = name;
    return h;
}

CSimulatedSystem::service* CSimulatedSystem::service_of(handle h) {
    auto it = open_.find(h);
    if (it == open_.end()) return nullptr;
    auto s = services.find(it->second);
    return s == services.end() ? nullptr : &s->second;
}

handle CSimulatedSystem::open_sc_manager_a(uint32_t access) {
    calls.push_back("OpenSCManagerA");
    if (access != sc_manager_all_access) return fail(error_invalid_parameter), nullptr;
    if (open_manager_error) return fail(open_manager_error), nullptr;
    return new_handle("manager");
}

handle CSimulatedSystem::open_service_a(handle manager, const char* name, uint32_t access) {
    calls.push_back(std::string("OpenServiceA ") + name);
    auto m = open_.find(manager);
    if (m == open_.end() || m->second != "manager") return fail(error_invalid_handle), nullptr;
    if (access != service_all_access) return fail(error_access_denied), nullptr;
    auto s = services.find(name);
    if (s == services.end()) return fail(error_service_does_not_exist), nullptr;
    if (s->second.open_error) return fail(s->second.open_error), nullptr;
    handle h = new_handle(name);
    if (s->second.deleted_after_open) services.erase(s);
    return h;
}

int32_t CSimulatedSystem::start_service_a(handle h) {
    auto it = open_.find(h);
    calls.push_back("StartServiceA " + (it == open_.end() ? std::string("?") : it->second));
    if (it == open_.end()) return fail(error_invalid_handle);
    service* s = service_of(h);
    if (!s) return fail(error_service_marked_for_delete);
    if (s->start_error) return fail(s->start_error);
    if (s->running) return fail(error_service_already_running);
    s->running = true;
    return 1;
}

int32_t CSimulatedSystem::control_service_stop(handle h, service_status* status) {
    auto it = open_.find(h);
    calls.push_back("ControlService " + (it == open_.end() ? std::string("?") : it->second));
    if (it == open_.end()) return fail(error_invalid_handle);
    if (!status) return fail(error_invalid_parameter);
    service* s = service_of(h);
    if (!s) return fail(error_service_marked_for_delete);
    if (s->stop_error) return fail(s->stop_error);
    if (!s->running) return fail(error_service_not_active);
    s->running = false;
    *status = service_status{};
    status->dwCurrentState = 3;  // SERVICE_STOP_PENDING
    return 1;
}

int32_t CSimulatedSystem::close_service_handle(handle h) {
    auto it = open_.find(h);
    calls.push_back("CloseServiceHandle " + (it == open_.end() ? std::string("?") : it->second));
    if (it == open_.end()) {
        ++close_failures;
        return fail(error_invalid_handle);
    }
    open_.erase(it);
    return 1;
}

}  // namespace sysapi

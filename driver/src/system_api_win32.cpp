// The Win32 backend: each method calls the function of the same name and nothing more.
#include "system_api.h"

#include <setupapi.h>

namespace sysapi {
namespace {

using is_wow64_process_fn = BOOL(WINAPI*)(HANDLE, PBOOL);
using wow64_disable_fn = BOOL(WINAPI*)(PVOID*);
using wow64_revert_fn = BOOL(WINAPI*)(PVOID);

// UTF-16 buffers of the portable code are the wchar_t buffers of the Win32 API.
wchar_t* as_wide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}
const wchar_t* as_wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

class CWin32SystemApi final : public ISystemApi {
  public:
    uint32_t get_last_error() override { return GetLastError(); }
    void set_last_error(uint32_t error) override { SetLastError(error); }

    kernel_proc get_kernel32_proc(const char* name) override {
        return reinterpret_cast<kernel_proc>(GetProcAddress(GetModuleHandleA("kernel32"), name));
    }
    int32_t call_is_wow64_process(kernel_proc fn, int32_t* wow64) override {
        BOOL flag = *wow64;
        const BOOL ok = reinterpret_cast<is_wow64_process_fn>(fn)(GetCurrentProcess(), &flag);
        *wow64 = flag;
        return ok;
    }
    int32_t call_wow64_disable_fs_redirection(kernel_proc fn, void** saved) override {
        return reinterpret_cast<wow64_disable_fn>(fn)(saved);
    }
    int32_t call_wow64_revert_fs_redirection(kernel_proc fn, void* saved) override {
        return reinterpret_cast<wow64_revert_fn>(fn)(saved);
    }

    int32_t get_version_ex_a(os_version_info* info) override {
        return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info));
    }
    uint32_t get_module_file_name_a(char* buffer, uint32_t size) override {
        return GetModuleFileNameA(nullptr, buffer, size);
    }
    uint32_t get_module_file_name_w(char16_t* buffer, uint32_t size) override {
        return GetModuleFileNameW(nullptr, as_wide(buffer), size);
    }
    int32_t set_current_directory_a(const char* path) override {
        return SetCurrentDirectoryA(path);
    }
    uint32_t get_system_directory_a(char* buffer, uint32_t size) override {
        return GetSystemDirectoryA(buffer, size);
    }
    uint32_t get_system_directory_w(char16_t* buffer, uint32_t size) override {
        return GetSystemDirectoryW(as_wide(buffer), size);
    }
    int32_t shell_execute_ex_a(shell_execute_info* info) override { return ShellExecuteExA(info); }
    uint32_t wait_for_single_object(handle object, uint32_t milliseconds) override {
        return WaitForSingleObject(object, milliseconds);
    }

    void install_hinf_section_w(const char16_t* command_line) override {
        InstallHinfSectionW(nullptr, nullptr, as_wide(command_line), 0);
    }

    handle open_sc_manager_a(uint32_t access) override {
        return OpenSCManagerA(nullptr, nullptr, access);
    }
    handle open_service_a(handle manager, const char* name, uint32_t access) override {
        return OpenServiceA(static_cast<SC_HANDLE>(manager), name, access);
    }
    int32_t start_service_a(handle service) override {
        return StartServiceA(static_cast<SC_HANDLE>(service), 0, nullptr);
    }
    int32_t control_service_stop(handle service, service_status* status) override {
        return ControlService(static_cast<SC_HANDLE>(service), SERVICE_CONTROL_STOP, status);
    }
    int32_t close_service_handle(handle service) override {
        return CloseServiceHandle(static_cast<SC_HANDLE>(service));
    }
};

}  // namespace

ISystemApi& platform_system_api() {
    static CWin32SystemApi api;
    return api;
}

}  // namespace sysapi

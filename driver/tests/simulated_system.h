// A simulated Windows for the driver library: a configurable version, Wow64 functions, host path,
// system directory and service database, which can fail every call with the error a test picks,
// counts the service handles left open and logs the calls in order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "system_api.h"

namespace sysapi {

class CSimulatedSystem : public ISystemApi {
  public:
    struct service {
        bool running = false;
        uint32_t open_error = 0;          // OpenServiceA fails with this when nonzero
        uint32_t start_error = 0;         // StartServiceA fails with this when nonzero
        uint32_t stop_error = 0;          // ControlService fails with this when nonzero
        bool deleted_after_open = false;  // someone deletes it between open and start/stop
    };

    // Version record (GetVersionExA).
    uint32_t platform_id = 2;
    uint32_t major_version = 6;
    uint32_t minor_version = 1;
    bool version_ex_supported = true;  // false: only the 148-byte record is accepted
    bool version_query_fails = false;

    // Wow64 functions of kernel32.
    bool has_is_wow64_process = true;
    bool has_wow64_disable = true;
    bool has_wow64_revert = true;
    bool wow64 = false;
    bool is_wow64_process_fails = false;
    bool wow64_disable_fails = false;
    bool wow64_revert_fails = false;
    bool redirection_disabled = false;

    // Host executable, system directory, current directory, launching.
    std::string module_path = "C:\\Program Files\\Product\\host.exe";
    bool module_file_name_fails = false;
    // Older systems fill a too-small buffer completely, without a terminating null.
    bool module_file_name_unterminated = false;
    std::string system_dir = "C:\\WINDOWS\\system32";
    bool system_dir_fails = false;
    bool system_dir_retry_fails = false;
    std::vector<uint32_t> system_dir_sizes;  // buffer sizes of the calls, in order
    std::string current_dir;
    bool set_current_dir_fails = false;
    bool shell_execute_fails = false;

    // Setup API.
    std::vector<std::u16string> inf_commands;

    // Service control manager.
    uint32_t open_manager_error = 0;
    std::map<std::string, service> services;

    // Every call that matters to the order, e.g. "OpenServiceA Kestrel", "CloseServiceHandle
    // Kestrel".
    std::vector<std::string> calls;
    int close_failures = 0;  // closing a handle that is not open

    CSimulatedSystem();
    // A database holding the three driver services, all stopped.
    void add_driver_services();
    int open_handles() const { return static_cast<int>(open_.size()); }
    int calls_of(const std::string& call) const;

    uint32_t get_last_error() override { return last_error_; }
    void set_last_error(uint32_t error) override { last_error_ = error; }
    kernel_proc get_kernel32_proc(const char* name) override;
    int32_t call_is_wow64_process(kernel_proc fn, int32_t* wow64) override;
    int32_t call_wow64_disable_fs_redirection(kernel_proc fn, void** saved) override;
    int32_t call_wow64_revert_fs_redirection(kernel_proc fn, void* saved) override;
    int32_t get_version_ex_a(os_version_info* info) override;
    uint32_t get_module_file_name_a(char* buffer, uint32_t size) override;
    uint32_t get_module_file_name_w(char16_t* buffer, uint32_t size) override;
    int32_t set_current_directory_a(const char* path) override;
    uint32_t get_system_directory_a(char* buffer, uint32_t size) override;
    uint32_t get_system_directory_w(char16_t* buffer, uint32_t size) override;
    int32_t shell_execute_ex_a(shell_execute_info* info) override;
    uint32_t wait_for_single_object(handle object, uint32_t milliseconds) override;
    void install_hinf_section_w(const char16_t* command_line) override;
    handle open_sc_manager_a(uint32_t access) override;
    handle open_service_a(handle manager, const char* name, uint32_t access) override;
    int32_t start_service_a(handle service) override;
    int32_t control_service_stop(handle service, service_status* status) override;
    int32_t close_service_handle(handle service) override;

  private:
    int32_t fail(uint32_t error);
    handle new_handle(const std::string& name);
    service* service_of(handle h);

    uint32_t last_error_ = 0;
    uintptr_t next_handle_ = 0x100;
    std::map<handle, std::string> open_;  // open handle -> "manager" or the service's name
    void* saved_redirection_token_ = nullptr;
    handle process_handle_ = reinterpret_cast<handle>(0xF00);
};

// Plain ASCII widened to UTF-16, for building simulated paths.
std::u16string widen_ascii(const std::string& text);

}  // namespace sysapi

// The Win32 calls of the driver library behind one interface, so that every decision the library
// takes (result codes, service order, bitness, paths) can run against a simulated system.
#pragma once

#include <cstdint>

#include "common/scoped_handle.h"
#include "common/win32_errors.h"

// The records the calls take, os_version_info, shell_execute_info and service_status: Windows' own
// on Windows, their layout for the simulated system elsewhere.
#ifdef _WIN32
#include "system_records_win32.h"
#else
#include "system_records_posix.h"
#endif

namespace sysapi {

using handle = void*;
// Address of a kernel function looked up at run time; only the backend knows its real type.
using kernel_proc = void (*)();

constexpr uint32_t os_version_info_ex_size = 156;  // OSVERSIONINFOEXA
constexpr uint32_t os_version_info_size = 148;  // OSVERSIONINFOA, for systems without the extension
static_assert(sizeof(os_version_info) == os_version_info_ex_size, "OSVERSIONINFOEXA layout");

constexpr uint32_t sc_manager_all_access = 0xF003F;
constexpr uint32_t service_all_access = 0xF01FF;
constexpr uint32_t see_mask_nocloseprocess = 0x40;
constexpr uint32_t wait_infinite = 0xFFFFFFFF;
constexpr uint32_t wait_failed = 0xFFFFFFFF;

// One method per Win32 function, same arguments and results; wide text is UTF-16.
class ISystemApi {
  public:
    virtual ~ISystemApi() = default;

    virtual uint32_t get_last_error() = 0;
    virtual void set_last_error(uint32_t error) = 0;

    // GetProcAddress(GetModuleHandleA("kernel32"), name); null when the system lacks it.
    virtual kernel_proc get_kernel32_proc(const char* name) = 0;
    // The three looked-up functions, called through their addresses, for the current process.
    virtual int32_t call_is_wow64_process(kernel_proc fn, int32_t* wow64) = 0;
    virtual int32_t call_wow64_disable_fs_redirection(kernel_proc fn, void** saved) = 0;
    virtual int32_t call_wow64_revert_fs_redirection(kernel_proc fn, void* saved) = 0;

    virtual int32_t get_version_ex_a(os_version_info* info) = 0;
    // Of the host executable (no module handle).
    virtual uint32_t get_module_file_name_a(char* buffer, uint32_t size) = 0;
    virtual uint32_t get_module_file_name_w(char16_t* buffer, uint32_t size) = 0;
    virtual int32_t set_current_directory_a(const char* path) = 0;
    virtual uint32_t get_system_directory_a(char* buffer, uint32_t size) = 0;
    virtual uint32_t get_system_directory_w(char16_t* buffer, uint32_t size) = 0;
    virtual int32_t shell_execute_ex_a(shell_execute_info* info) = 0;
    virtual uint32_t wait_for_single_object(handle object, uint32_t milliseconds) = 0;

    // InstallHinfSectionW with no window, no module handle and show-command 0.
    virtual void install_hinf_section_w(const char16_t* command_line) = 0;

    // OpenSCManagerA on the local machine's active database.
    virtual handle open_sc_manager_a(uint32_t access) = 0;
    virtual handle open_service_a(handle manager, const char* name, uint32_t access) = 0;
    // StartServiceA without arguments.
    virtual int32_t start_service_a(handle service) = 0;
    // ControlService with SERVICE_CONTROL_STOP.
    virtual int32_t control_service_stop(handle service, service_status* status) = 0;
    virtual int32_t close_service_handle(handle service) = 0;
};

// The system the library talks to: the override of a test if one is set, else this platform's.
ISystemApi& system_api();
// This platform's own: the Win32 pass-through on Windows; elsewhere the simulated system of the
// tests, which build the library there.
ISystemApi& platform_system_api();

// Points the library at another system for its lifetime (tests); restores the previous one.
class CSystemOverride {
  public:
    explicit CSystemOverride(ISystemApi& replacement);
    ~CSystemOverride();
    CSystemOverride(const CSystemOverride&) = delete;
    CSystemOverride& operator=(const CSystemOverride&) = delete;

  private:
    ISystemApi* previous_;
};

// Closes a service handle keeping the last-error value of the system the library talks to (a
// simulated one keeps its own), which callers read after a failure.
void close_sc_handle(handle value);
using CScopedScHandle = kelo::ScopedPointer<handle, &close_sc_handle>;

}  // namespace sysapi

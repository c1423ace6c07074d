// CCommonLib: the platform queries of the driver library (bitness, Wow64 file-system redirection,
// host and system directories, launching a program) and the Windows version code.
#pragma once

#include <cstdint>
#include <string>

#include "system_api.h"

// Year-like code of the Windows version: 1995, 1998 (9x), 1999 (NT 4 and older), 2000, 2004 (XP),
// 2003 (Server 2003), 2008 (6.x); 0 for any other version and when the version cannot be read.
int32_t get_os_version_code();

// Callers reach the slots by position: the order of the virtual functions below is fixed.
class CCommonLib final {
  public:
    // Looks up the three Wow64 functions in kernel32; a missing one leaves its field null.
    CCommonLib();
    // Non-virtual: slot 0 is the destructor in the shape the platform's compiler gives it.
    ~CCommonLib() = default;

    // Slot 0: the destructor as callers built with the platform's own compiler call it:
    // destroys the object, releases its storage when bit 0 of flags is set, returns this.
    virtual void* scalar_deleting_destructor(unsigned int flags);
    // 64 on 64-bit Windows, 32 on 32-bit Windows and on systems older than XP, 0 when undetermined.
    virtual int32_t get_os_bits();
    // Nonzero when file-system redirection is off afterwards or there is none (32-bit Windows).
    virtual int32_t disable_fs_redirection();
    // Restores what disable_fs_redirection saved; nonzero on success or on 32-bit Windows.
    virtual int32_t revert_fs_redirection();
    // Directory of the host executable, no trailing backslash; empty when it cannot be read or
    // the path has no backslash. The string is shared and rewritten by the next call.
    virtual std::string& get_module_dir_a();
    virtual std::u16string& get_module_dir_w();
    // Makes the host executable's directory the process's current directory: 1, or 0 on failure.
    virtual int32_t set_current_dir_to_module_dir();
    // The system directory; empty on failure. Shared and rewritten like the module directory.
    virtual std::string& get_system_dir_a();
    virtual std::u16string& get_system_dir_w();
    // Launches with ShellExecuteExA and waits for the process the record names without limit:
    // 1 for a null record, 2 when the launch fails, else the wait's result (0 once it ended).
    // The record stays the caller's: it asks for the process handle and closes it itself.
    virtual int32_t shell_execute_and_wait(sysapi::shell_execute_info* info);

  private:
    sysapi::kernel_proc is_wow64_process_;
    sysapi::kernel_proc wow64_disable_;
    sysapi::kernel_proc wow64_revert_;
    void* saved_redirection_ = nullptr;
};

// Switches redirection back on when it leaves scope, whatever the path out.
class CRedirectionRevert {
  public:
    explicit CRedirectionRevert(CCommonLib& lib) : lib_(lib) {}
    ~CRedirectionRevert() { lib_.revert_fs_redirection(); }
    CRedirectionRevert(const CRedirectionRevert&) = delete;
    CRedirectionRevert& operator=(const CRedirectionRevert&) = delete;

  private:
    CCommonLib& lib_;
};

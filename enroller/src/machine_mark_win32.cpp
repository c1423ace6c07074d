// Machine mark, Windows side: logical drives, shell folder helpers, the C run-time clock, the
// named mutex of the mark lock and the WOW64 file-system redirection switch.
#include "machine_mark.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <ctime>
#include <new>

namespace {

typedef BOOL(WINAPI* DisableRedirectionFn)(PVOID*);
typedef BOOL(WINAPI* RevertRedirectionFn)(PVOID);

void* Kernel32Function(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32");
    return kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

}  // namespace

Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() {
    const auto disable =
        reinterpret_cast<DisableRedirectionFn>(Kernel32Function("Wow64DisableWow64FsRedirection"));
    void* revert = Kernel32Function("Wow64RevertWow64FsRedirection");
    PVOID cookie = nullptr;
    if (disable) disable(&cookie);
    if (revert) revert_.Reset({revert, cookie});
}

void Wow64RedirectionTraits::Close(const Handle& h) {
    reinterpret_cast<RevertRedirectionFn>(h.revert)(h.cookie);
}

namespace mark_detail {

void MarkLockTraits::Close(Handle h) {
    const HANDLE mutex = reinterpret_cast<HANDLE>(h);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

bool AcquireMarkLock(MarkLock& lock, unsigned long waitMs) {
    // One name for every session of the machine; an account that may not create global objects
    // (Windows asks for a privilege) still keeps runs of its own session apart.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Global\\HostsigilMarkLock");
    if (!mutex) mutex = CreateMutexA(nullptr, FALSE, "Local\\HostsigilMarkLock");
    if (!mutex) return false;
    // A mutex left by a run that ended while holding it is handed over as abandoned: taken.
    const DWORD waited = WaitForSingleObject(mutex, waitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return false;
    }
    lock.Reset(reinterpret_cast<intptr_t>(mutex));
    return true;
}

char PathSeparator() {
    return '\\';
}

std::string SystemDirectory() {
    char buffer[MAX_PATH] = {0};
    GetSystemDirectoryA(buffer, MAX_PATH);
    buffer[MAX_PATH - 1] = '\0';
    return buffer;
}

bool LogicalDriveStrings(std::unique_ptr<char[]>& list) {
    const DWORD size = GetLogicalDriveStringsA(0, nullptr);
    list.reset(new (std::nothrow) char[size + 1]);
    if (!list) return false;
    std::memset(list.get(), 0, size + 1);
    if (size) GetLogicalDriveStringsA(size, list.get());
    return true;
}

bool IsFixedDrive(const char* root) {
    return GetDriveTypeA(root) == DRIVE_FIXED;
}

void CreateFolderTree(const std::string& folder) {
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
}

bool PathExists(const std::string& path) {
    return PathFileExistsA(path.c_str()) != FALSE;
}

int64_t CurrentTime64() {
    return static_cast<int64_t>(_time64(nullptr));
}

}  // namespace mark_detail

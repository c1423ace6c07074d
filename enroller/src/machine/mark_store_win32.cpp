// Mark store, Windows side: the registry value (through the registry helper), the mark.dat files
// on the fixed drives other than the system drive, and the named mutex of the mark lock.
#include "machine/mark_store.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "machine/mark_files.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/wow64.h"

namespace {

const char kMarkParentPath[] = "HKEY_LOCAL_MACHINE\\SOFTWARE";
const char kMarkKeyName[] = "Hostsigil";
const char kMarkKeyPath[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil";
const char kMarkSubKey[] = "SOFTWARE\\Hostsigil";
const char kMarkValueName[] = "mark";
constexpr uint32_t kRegistryBufferSize = 100;

std::string ValuePlace() {
    return std::string(kMarkKeyPath) + "\\" + kMarkValueName;
}

}  // namespace

namespace mark_store {

// The registry copy, read without the 64-bit view; at most the bytes returned are taken, up to the
// first NUL. An empty value holds no mark: the file copies, kept for a registry that lost the
// mark, are searched as for a missing value (making a new mark would overwrite them).
bool ReadKept(std::string& mark) {
    ScopedRegistryKey key;
    if (registry_os::OpenKey(registry_os::PredefinedKey(registry_os::Root::LocalMachine),
                             kMarkSubKey, registry_os::kKeyRead,
                             key.Receive()) != registry_os::kSuccess)
        return false;
    unsigned char buffer[kRegistryBufferSize] = {0};
    uint32_t size = kRegistryBufferSize;
    if (registry_os::QueryValue(key.Get(), kMarkValueName, nullptr, buffer, &size) !=
        registry_os::kSuccess)
        return false;
    const unsigned char* begin = buffer;
    const unsigned char* end = begin + std::min(size, kRegistryBufferSize);
    const unsigned char* text_end = std::find(begin, end, static_cast<unsigned char>(0));
    if (text_end == begin) return false;
    mark.assign(begin, text_end);
    return true;
}

bool ReadSpare(std::string& mark) {
    Wow64FsRedirectionGuard guard;
    std::vector<std::string> folders;
    ListMarkFolders(folders);
    return mark_detail::ReadMarkFromFolders(folders, mark);
}

bool WriteKept(const std::string& mark) {
    CreateRegistryKey(kMarkParentPath, kMarkKeyName, false);  // kRegistryKeyExists is usual
    RegistryValue value;
    value.type = registry_os::kRegSz;
    value.name = kMarkValueName;
    value.data.assign(mark.begin(), mark.end());
    return SetRegistryValue(kMarkKeyPath, value, false) == kRegistryOk;
}

void WriteSpare(const std::string& mark) {
    std::vector<std::string> folders;
    if (!ListMarkFolders(folders)) return;
    Wow64FsRedirectionGuard guard;
    mark_detail::WriteMarkToFolders(folders, mark);
}

bool Forget(std::vector<std::string>& removed, std::vector<std::string>& failed) {
    bool whole = true;
    ScopedRegistryKey key;
    const long opened =
        registry_os::OpenKey(registry_os::PredefinedKey(registry_os::Root::LocalMachine),
                             kMarkSubKey, registry_os::kKeySetValue, key.Receive());
    const long deleted = opened == registry_os::kSuccess
                             ? registry_os::DeleteValue(key.Get(), kMarkValueName)
                             : opened;
    if (deleted == registry_os::kSuccess) {
        removed.push_back(ValuePlace());
    } else if (deleted != registry_os::kFileNotFound) {
        failed.push_back(ValuePlace() + ": " + SystemErrorText(static_cast<DWORD>(deleted)));
        whole = false;
    }

    Wow64FsRedirectionGuard guard;
    std::vector<std::string> folders;
    ListMarkFolders(folders);
    for (const std::string& folder : folders) {
        const std::string file = mark_detail::MarkFile(folder);
        const DWORD attributes = GetFileAttributesA(file.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
            failed.push_back(file + ": " + SystemErrorText(error));
            whole = false;
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            continue;  // a folder of that name holds no mark
        } else if (DeleteFileA(file.c_str())) {
            removed.push_back(file);
        } else {
            failed.push_back(file + ": " + SystemErrorText(GetLastError()));
            whole = false;
        }
    }
    return whole;
}

bool CanStore(std::string& where) {
    // Windows says whether the registry takes the value only when it is written: the run goes
    // on as it always has.
    where = ValuePlace();
    return true;
}

void LockTraits::Close(Handle h) {
    const HANDLE mutex = reinterpret_cast<HANDLE>(h);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

bool AcquireLock(Lock& lock, unsigned long waitMs) {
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

int64_t CurrentTime64() {
    return static_cast<int64_t>(_time64(nullptr));
}

}  // namespace mark_store

bool ListMarkFolders(std::vector<std::string>& folders) {
    folders.clear();
    char system[MAX_PATH] = {0};
    GetSystemDirectoryA(system, MAX_PATH);
    system[MAX_PATH - 1] = '\0';
    const DWORD size = GetLogicalDriveStringsA(0, nullptr);
    std::unique_ptr<char[]> drives(new (std::nothrow) char[size + 1]);
    if (!drives) return false;
    std::memset(drives.get(), 0, size + 1);
    if (size) GetLogicalDriveStringsA(size, drives.get());
    mark_detail::MarkFoldersFromDrives(
        drives.get(), system[0],
        [](const char* root) { return GetDriveTypeA(root) == DRIVE_FIXED; }, folders);
    return !folders.empty();
}

namespace mark_detail {

char PathSeparator() {
    return '\\';
}

void CreateFolderTree(const std::string& folder) {
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
}

bool PathExists(const std::string& path) {
    return PathFileExistsA(path.c_str()) != FALSE;
}

}  // namespace mark_detail

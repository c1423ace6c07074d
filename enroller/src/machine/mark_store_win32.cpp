// Mark store, Windows side: the registry values of the mark and its fingerprint (through the
// registry helper), the mark.dat files and their fingerprint.dat on the fixed drives other than
// the system drive, and the named mutex of the mark lock.
#include "machine/mark_store.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "machine/fingerprint.h"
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
const char kFingerprintValueName[] = "fingerprint";
constexpr uint32_t kRegistryBufferSize = 100;

std::string ValuePlace(const char* name = kMarkValueName) {
    return std::string(kMarkKeyPath) + "\\" + name;
}

// A value of the mark's key as text: at most the bytes returned, up to the first NUL. False,
// `text` untouched, when the key or value is missing or the value empty.
bool ReadMarkValue(const char* name, std::string& text) {
    ScopedRegistryKey key;
    if (registry_os::OpenKey(registry_os::PredefinedKey(registry_os::Root::LocalMachine),
                             kMarkSubKey, registry_os::kKeyRead,
                             key.Receive()) != registry_os::kSuccess)
        return false;
    unsigned char buffer[kRegistryBufferSize] = {0};
    uint32_t size = kRegistryBufferSize;
    if (registry_os::QueryValue(key.Get(), name, nullptr, buffer, &size) != registry_os::kSuccess)
        return false;
    const unsigned char* begin = buffer;
    const unsigned char* end = begin + std::min(size, kRegistryBufferSize);
    const unsigned char* text_end = std::find(begin, end, static_cast<unsigned char>(0));
    if (text_end == begin) return false;
    text.assign(begin, text_end);
    return true;
}

bool WriteMarkValue(const char* name, const std::string& text) {
    CreateRegistryKey(kMarkParentPath, kMarkKeyName, false);  // kRegistryKeyExists is usual
    RegistryValue value;
    value.type = registry_os::kRegSz;
    value.name = name;
    value.data.assign(text.begin(), text.end());
    return SetRegistryValue(kMarkKeyPath, value, false) == kRegistryOk;
}

// Deletes a value of the mark's key; true when it went or was not there. A failure is named in
// `failed`; a value that went is named in `removed` when that is given.
bool DeleteMarkValue(const char* name, std::vector<std::string>* removed,
                     std::vector<std::string>& failed) {
    ScopedRegistryKey key;
    const long opened =
        registry_os::OpenKey(registry_os::PredefinedKey(registry_os::Root::LocalMachine),
                             kMarkSubKey, registry_os::kKeySetValue, key.Receive());
    const long deleted =
        opened == registry_os::kSuccess ? registry_os::DeleteValue(key.Get(), name) : opened;
    if (deleted == registry_os::kSuccess) {
        if (removed) removed->push_back(ValuePlace(name));
    } else if (deleted != registry_os::kFileNotFound) {
        failed.push_back(ValuePlace(name) + ": " + SystemErrorText(static_cast<DWORD>(deleted)));
        return false;
    }
    return true;
}

// Deletes a file of a mark folder (a folder of that name holds nothing and stays), named as
// DeleteMarkValue names a value.
bool DeleteMarkFile(const std::string& file, std::vector<std::string>* removed,
                    std::vector<std::string>& failed) {
    const DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        failed.push_back(file + ": " + SystemErrorText(error));
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    if (!mark_detail::RemoveEntry(file)) {
        failed.push_back(file + ": " + SystemErrorText(GetLastError()));
        return false;
    }
    if (removed) removed->push_back(file);
    return true;
}

}  // namespace

namespace mark_store {

// The registry copy, read without the 64-bit view; at most the bytes returned are taken, up to the
// first NUL. An empty value holds no mark: the file copies, kept for a registry that lost the
// mark, are searched as for a missing value (making a new mark would overwrite them).
bool ReadKept(std::string& mark) {
    return ReadMarkValue(kMarkValueName, mark);
}

std::string ReadKeptFingerprint() {
    std::string text, fingerprint;
    if (ReadMarkValue(kFingerprintValueName, text))
        fingerprint_detail::FingerprintFromText(text, fingerprint);
    return fingerprint;
}

bool ReadSpare(std::string& mark, std::string& fingerprint) {
    Wow64FsRedirectionGuard guard;
    std::vector<std::string> folders;
    ListMarkFolders(folders);
    return mark_detail::ReadMarkFromFolders(folders, mark, &fingerprint);
}

bool WriteKept(const std::string& mark) {
    return WriteMarkValue(kMarkValueName, mark);
}

bool WriteKeptFingerprint(const std::string& fingerprint) {
    std::vector<std::string> failed;
    return fingerprint.empty() ? DeleteMarkValue(kFingerprintValueName, nullptr, failed)
                               : WriteMarkValue(kFingerprintValueName, fingerprint);
}

void WriteSpare(const std::string& mark, const std::string& fingerprint) {
    std::vector<std::string> folders;
    if (!ListMarkFolders(folders)) return;
    Wow64FsRedirectionGuard guard;
    mark_detail::WriteMarkToFolders(folders, mark, fingerprint);
}

void UpdateSpares(const std::string& held, const std::string& mark,
                  const std::string& fingerprint) {
    std::vector<std::string> folders;
    if (!ListMarkFolders(folders)) return;
    Wow64FsRedirectionGuard guard;
    mark_detail::UpdateMarkInFolders(folders, held, mark, fingerprint);
}

bool Forget(std::vector<std::string>& removed, std::vector<std::string>& failed) {
    // Each fingerprint goes with its mark; only the mark's places are named.
    bool whole = DeleteMarkValue(kMarkValueName, &removed, failed);
    whole = DeleteMarkValue(kFingerprintValueName, nullptr, failed) && whole;
    Wow64FsRedirectionGuard guard;
    std::vector<std::string> folders;
    ListMarkFolders(folders);
    for (const std::string& folder : folders) {
        whole = DeleteMarkFile(mark_detail::MarkFile(folder), &removed, failed) && whole;
        whole = DeleteMarkFile(mark_detail::FingerprintFile(folder), nullptr, failed) && whole;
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

bool IsPlainFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool RemoveEntry(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // A link to a folder is a folder entry of its own: RemoveDirectory takes the link away.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str()) != FALSE
                                                   : DeleteFileA(path.c_str()) != FALSE;
}

}  // namespace mark_detail

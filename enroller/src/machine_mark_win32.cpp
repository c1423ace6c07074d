// Machine mark, Windows side: CryptoAPI's MD5, the system's version-1 UUID, logical drives,
// shell folder helpers and the WOW64 file-system redirection switch.
#include "machine_mark.h"

#include <windows.h>
#include <wincrypt.h>
#include <rpc.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <ctime>
#include <new>

namespace {

struct CryptProviderTraits {
    using Handle = HCRYPTPROV;
    static Handle Invalid() { return 0; }
    static bool IsValid(Handle h) { return h != 0; }
    static void Close(Handle h) { CryptReleaseContext(h, 0); }
};

struct CryptHashTraits {
    using Handle = HCRYPTHASH;
    static Handle Invalid() { return 0; }
    static bool IsValid(Handle h) { return h != 0; }
    static void Close(Handle h) { CryptDestroyHash(h); }
};

struct RpcStringTraits {
    using Handle = RPC_CSTR;
    static Handle Invalid() { return nullptr; }
    static bool IsValid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { RpcStringFreeA(&h); }
};

typedef BOOL(WINAPI* DisableRedirectionFn)(PVOID*);
typedef BOOL(WINAPI* RevertRedirectionFn)(PVOID);

void* Kernel32Function(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32");
    return kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

}  // namespace

std::string Md5Hex(const std::string& text) {
    ScopedHandle<CryptProviderTraits> provider;
    ScopedHandle<CryptHashTraits> hash;
    BYTE digest[16];
    DWORD size = sizeof digest;
    if (!CryptAcquireContextA(provider.Receive(), nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT) ||
        !CryptCreateHash(provider.Get(), CALG_MD5, 0, 0, hash.Receive()) ||
        !CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size()), 0) ||
        !CryptGetHashParam(hash.Get(), HP_HASHVAL, digest, &size, 0) || size != sizeof digest)
        return "";
    return mark_detail::HexText(digest, size);
}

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

std::string NewUuidText() {
    UUID id;
    const RPC_STATUS status = UuidCreateSequential(&id);
    if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) return std::string();
    ScopedHandle<RpcStringTraits> text;
    if (UuidToStringA(&id, text.Receive()) != RPC_S_OK || !text.IsValid()) return std::string();
    return reinterpret_cast<const char*>(text.Get());
}

int64_t CurrentTime64() {
    return static_cast<int64_t>(_time64(nullptr));
}

}  // namespace mark_detail

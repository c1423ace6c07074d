// Test helper: makes the system root store unopenable by denying every access to the current
// user's ROOT store key (an empty DACL), the first part the system store is opened from.
// Usage: root_store_lock. Prints nothing on success; exit status 0 or 1. Under Wine the denial
// lasts as long as the prefix's Wine server (it is not saved to the registry files).
#include <windows.h>

#include <cstdio>

namespace {

const char kUserRootKey[] = "Software\\Microsoft\\SystemCertificates\\Root";

int Fail(const char* step, LONG error) {
    std::fprintf(stderr, "root_store_lock: %s failed (error %ld)\n", step, error);
    return 1;
}

}  // namespace

int main() {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, kUserRootKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return Fail("RegCreateKeyExA", rc);
    SECURITY_DESCRIPTOR sd;
    ACL empty;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&empty, sizeof(empty), ACL_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE);
    rc = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Fail("RegSetKeySecurity", rc);
    // The denial must hold for the program under test, which opens the key as this one did.
    rc = RegOpenKeyExA(HKEY_CURRENT_USER, kUserRootKey, 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(key);
        return Fail("denying access", rc);
    }
    return 0;
}

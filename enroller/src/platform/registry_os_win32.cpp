// Windows registry backend: thin pass-through to the ANSI registry functions.
#include "platform/registry_os.h"

#include <windows.h>

namespace registry_os {
namespace {

// Turns each opaque Key back into an HKEY, calls the matching ANSI registry function and returns
// its status code unchanged. A root from PredefinedKey is the parent for OpenKey or CreateKey; the
// Key they yield goes to the value calls and finally to CloseKey.
HKEY H(Key key) {
    return reinterpret_cast<HKEY>(key);
}

}  // namespace

Key PredefinedKey(Root root) {
    switch (root) {
        case Root::ClassesRoot:
            return reinterpret_cast<Key>(HKEY_CLASSES_ROOT);
        case Root::LocalMachine:
            return reinterpret_cast<Key>(HKEY_LOCAL_MACHINE);
        case Root::CurrentUser:
            return reinterpret_cast<Key>(HKEY_CURRENT_USER);
        case Root::Users:
            return reinterpret_cast<Key>(HKEY_USERS);
        case Root::CurrentConfig:
            return reinterpret_cast<Key>(HKEY_CURRENT_CONFIG);
    }
    return nullptr;
}

long OpenKey(Key parent, const char* subKey, uint32_t access, Key* result) {
    HKEY opened = nullptr;
    const LONG rc = RegOpenKeyExA(H(parent), subKey, 0, access, &opened);
    // Written only on success: after a failure the caller's Key keeps its old content, so the
    // return code decides.
    if (rc == ERROR_SUCCESS) *result = reinterpret_cast<Key>(opened);
    return rc;
}

long CreateKey(Key parent, const char* subKey, uint32_t access, Key* result) {
    HKEY created = nullptr;
    const LONG rc = RegCreateKeyExA(H(parent), subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, &created, nullptr);
    if (rc == ERROR_SUCCESS) *result = reinterpret_cast<Key>(created);
    return rc;
}

long SetValue(Key key, const char* name, uint32_t type, const unsigned char* data, uint32_t size) {
    return RegSetValueExA(H(key), name, 0, type, data, size);
}

long QueryValue(Key key, const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
    DWORD t = 0;
    // Locals carry the numbers because DWORD and uint32_t are different types here. A 10-byte
    // value read into a 4-byte buffer returns ERROR_MORE_DATA and sets *size to 10.
    DWORD n = size ? *size : 0;
    const LONG rc = RegQueryValueExA(H(key), name, nullptr, &t, data, size ? &n : nullptr);
    if (type) *type = t;
    if (size) *size = n;
    return rc;
}

long DeleteValue(Key key, const char* name) {
    return RegDeleteValueA(H(key), name);
}

long DeleteKey(Key parent, const char* subKey) {
    // Fails while the key still has subkeys, so delete a tree from its leaves up.
    return RegDeleteKeyA(H(parent), subKey);
}

long CloseKey(Key key) {
    return RegCloseKey(H(key));
}

}  // namespace registry_os

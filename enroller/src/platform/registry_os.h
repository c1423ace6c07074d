// The system registry as the registry helper and the Windows mark store use it: the ANSI Win32
// registry calls, passed through (registry_os_win32.cpp). Only Windows has them; the helper's
// native tests bring a fake of these calls. Results are Win32 error numbers.
#pragma once

#include <cstdint>

#include "common/win32_errors.h"
#include "platform/scoped_handle.h"

namespace registry_os {

// An open key: the HKEY itself.
struct KeyObject;
using Key = KeyObject*;

// The Win32 errors the helper tells apart, from the tree's one table of them.
constexpr long kSuccess = error_success;
constexpr long kFileNotFound = error_file_not_found;
constexpr long kAccessDenied = error_access_denied;
constexpr long kInvalidParameter = error_invalid_parameter;
constexpr long kMoreData = error_more_data;
constexpr long kKeyDeleted = error_key_deleted;
constexpr long kInvalidHandle = error_invalid_handle;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyRead = 0x20019;       // KEY_READ
constexpr uint32_t kKeyAllAccess = 0xF003F;  // KEY_ALL_ACCESS
constexpr uint32_t kKeyWow64_64Key = 0x0100;
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;

enum class Root { ClassesRoot, LocalMachine, CurrentUser, Users, CurrentConfig };

// The predefined keys' names, in the order of Root.
inline constexpr const char* kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE",
                                             "HKEY_CURRENT_USER", "HKEY_USERS",
                                             "HKEY_CURRENT_CONFIG"};

// The predefined key; it needs no closing.
Key PredefinedKey(Root root);

// RegOpenKeyExA(parent, subKey, 0, access, result). `result` stays untouched on failure.
long OpenKey(Key parent, const char* subKey, uint32_t access, Key* result);

// RegCreateKeyExA(parent, subKey, 0, no class, REG_OPTION_NON_VOLATILE, access, no security,
// result, no disposition): opens the key, creating it and any missing keys on its path.
// `result` stays untouched on failure.
long CreateKey(Key parent, const char* subKey, uint32_t access, Key* result);

// RegSetValueExA(key, name, 0, type, data, size).
long SetValue(Key key, const char* name, uint32_t type, const unsigned char* data, uint32_t size);

// RegQueryValueExA(key, name, 0, type, data, size): with `data`, *size is its capacity on entry;
// kMoreData when the value does not fit (nothing copied). *size is the value's length on return.
long QueryValue(Key key, const char* name, uint32_t* type, unsigned char* data, uint32_t* size);

// RegDeleteValueA and RegDeleteKeyA (a key without subkeys only).
long DeleteValue(Key key, const char* name);
long DeleteKey(Key parent, const char* subKey);

// RegCloseKey.
long CloseKey(Key key);

}  // namespace registry_os

using ScopedRegistryKey = ScopedPointer<registry_os::Key, &registry_os::CloseKey>;

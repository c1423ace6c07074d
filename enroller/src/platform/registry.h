// Registry access helper: keys addressed by one text path "<root name>\<sub-key path>"; open a
// key, create a key below an existing one, write one value. Results are the codes of
// RegistryResult. Windows code: its logic is tested natively over a fake of the registry calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_os.h"

// Result codes shared by the operations below.
enum RegistryResult : int {
    kRegistryOk = 0,
    kRegistryEmptyArgument = 1,  // a required path or name is empty
    kRegistryNoMemory = 4,       // no memory for the copy of the value data
    kRegistryKeyExists = 5,      // CreateRegistryKey: the key is already there (left unchanged)
    kRegistrySetFailed = 6,      // RegSetValueExA failed
    kRegistryCreateFailed = 13,  // RegCreateKeyExA failed
    kRegistryUnknownRoot = 15,   // the root name is none of the five predefined keys
    kRegistryOpenFailed = 16,    // RegOpenKeyExA failed (missing, access denied, ...)
};

// The value SetRegistryValue writes: type (REG_SZ is 1), name, and exactly the bytes to store
// (a string without its terminating NUL).
struct RegistryValue {
    uint32_t type = registry_os::kRegSz;
    std::string name;
    std::vector<unsigned char> data;
};

// Adds KEY_WOW64_64KEY to `access` when the 64-bit view is requested, the process is a 32-bit one
// under WOW64 (asked anew each call) and `subKey` does not contain "Wow6432Node" (case-sensitive):
// such a path names the 32-bit view itself. Does nothing when `view64` is false.
void ApplyRegistryViewFlag(uint32_t& access, const std::string& subKey, bool view64);
// The same rule with the WOW64 answer given.
void ApplyRegistryViewFlag(uint32_t& access, const std::string& subKey, bool view64, bool isWow64);

// Splits `path` at its first backslash into root name and sub-key (empty when there is none or
// nothing follows it), maps the root name (exact, case-sensitive) and opens the key with
// KEY_ALL_ACCESS (plus the view flag). `subKey` is always written, `root` once the root name is
// known; `key` receives the open key, which the caller owns, on success only.
RegistryResult OpenRegistryKey(const std::string& path, std::string& subKey, ScopedRegistryKey& key,
                               registry_os::Key& root, bool view64);

// Creates `name` directly below the existing key `parentPath`: kRegistryEmptyArgument, the open
// failure of the parent (kRegistryUnknownRoot, kRegistryOpenFailed), kRegistryKeyExists when the
// key is there already (nothing changes), kRegistryCreateFailed, else kRegistryOk. Never creates
// a missing parent.
RegistryResult CreateRegistryKey(const std::string& parentPath, const std::string& name,
                                 bool view64);

// Writes `value` into the existing key `keyPath`: kRegistryEmptyArgument for an empty path,
// kRegistryUnknownRoot or kRegistryOpenFailed when the key cannot be opened, kRegistryNoMemory
// when the data cannot be copied, kRegistrySetFailed when the write fails, else kRegistryOk.
RegistryResult SetRegistryValue(const std::string& keyPath, const RegistryValue& value,
                                bool view64);

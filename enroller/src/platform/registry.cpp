// Registry access helper: path splitting, root names, access rights and registry view.
#include "platform/registry.h"

#include "platform/wow64.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// The predefined key of a root name, which matches only byte for byte; false for any other name.
bool FindRoot(const std::string& rootName, registry_os::Root& root) {
    for (size_t i = 0; i < sizeof(registry_os::kRootNames) / sizeof(registry_os::kRootNames[0]);
         ++i) {
        // The index doubles as the Root value, so kRootNames and Root must keep the same order:
        // "HKEY_USERS" at index 3 becomes Root::Users.
        if (rootName == registry_os::kRootNames[i]) {
            root = static_cast<registry_os::Root>(i);
            return true;
        }
    }
    return false;
}

// Opening and creating both take their rights from here, so the probe in CreateRegistryKey and the
// creation after it use the same registry view for the same sub-key.
uint32_t AccessFor(const std::string& subKey, bool view64) {
    uint32_t access = registry_os::kKeyAllAccess;
    ApplyRegistryViewFlag(access, subKey, view64);
    return access;
}

}  // namespace

void ApplyRegistryViewFlag(uint32_t& access, const std::string& subKey, bool view64, bool isWow64) {
    // For a 32-bit process asking for the 64-bit view, Software\X turns 0xF003F into 0xF013F,
    // while Software\Wow6432Node\X keeps 0xF003F.
    if (view64 && isWow64 && subKey.find("Wow6432Node") == std::string::npos)
        access |= registry_os::kKeyWow64_64Key;
}

void ApplyRegistryViewFlag(uint32_t& access, const std::string& subKey, bool view64) {
    // Leaves before IsWow64() is asked, as its answer could not change anything here.
    if (!view64) return;
    ApplyRegistryViewFlag(access, subKey, view64, IsWow64());
}

RegistryResult OpenRegistryKey(const std::string& path, std::string& subKey, ScopedRegistryKey& key,
                               registry_os::Key& root, bool view64) {
    // HKEY_USERS\A\B splits into HKEY_USERS and A\B. Without a backslash, substr(0, npos) takes
    // the whole path as the root name.
    const size_t slash = path.find('\\');
    const std::string rootName = path.substr(0, slash);
    subKey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    registry_os::Root found = registry_os::Root::ClassesRoot;
    if (!FindRoot(rootName, found)) return kRegistryUnknownRoot;
    root = registry_os::PredefinedKey(found);
    registry_os::Key opened = nullptr;
    // Opened into a local first, so key keeps what it held when the open fails.
    if (registry_os::OpenKey(root, subKey.c_str(), AccessFor(subKey, view64), &opened) !=
        registry_os::kSuccess)
        return kRegistryOpenFailed;
    key.Reset(opened);
    return kRegistryOk;
}

RegistryResult CreateRegistryKey(const std::string& parentPath, const std::string& name,
                                 bool view64) {
    if (parentPath.empty() || name.empty()) return kRegistryEmptyArgument;
    std::string parentSubKey;
    ScopedRegistryKey parent;
    registry_os::Key root = nullptr;
    // The parent has to open first: CreateKey makes any missing keys on its path and would
    // otherwise build a missing parent too.
    const RegistryResult rc = OpenRegistryKey(parentPath, parentSubKey, parent, root, view64);
    if (rc != kRegistryOk) return rc;

    std::string existingSubKey;
    ScopedRegistryKey existing;
    registry_os::Key existingRoot = nullptr;
    // CreateKey also succeeds on a key that is already there, without saying so; only this probe
    // can give kRegistryKeyExists.
    if (OpenRegistryKey(parentPath + "\\" + name, existingSubKey, existing, existingRoot, view64) ==
        kRegistryOk)
        return kRegistryKeyExists;

    // The new key is created from the root, not from the open parent, so its sub-key is the full
    // path: HKEY_USERS and A give A, HKEY_USERS\S and A give S\A.
    const std::string subKey =
        parentPath.find('\\') == std::string::npos ? name : parentSubKey + "\\" + name;
    ScopedRegistryKey created;
    if (registry_os::CreateKey(root, subKey.c_str(), AccessFor(subKey, view64),
                               created.Receive()) != registry_os::kSuccess)
        return kRegistryCreateFailed;
    return kRegistryOk;
}

RegistryResult SetRegistryValue(const std::string& keyPath, const RegistryValue& value,
                                bool view64) {
    if (keyPath.empty()) return kRegistryEmptyArgument;
    std::string subKey;
    ScopedRegistryKey key;
    registry_os::Key root = nullptr;
    const RegistryResult rc = OpenRegistryKey(keyPath, subKey, key, root, view64);
    if (rc != kRegistryOk) return rc;

    // The copy carries one zero byte past the data, which is not part of the stored length.
    std::unique_ptr<unsigned char[]> buffer;
    // Empty data leaves the buffer null, and SetValue then gets a null pointer with length 0.
    if (!value.data.empty()) {
        buffer.reset(new (std::nothrow) unsigned char[value.data.size() + 1]);
        if (!buffer) return kRegistryNoMemory;
        std::memset(buffer.get(), 0, value.data.size() + 1);
        std::memcpy(buffer.get(), value.data.data(), value.data.size());
    }
    if (registry_os::SetValue(key.Get(), value.name.c_str(), value.type, buffer.get(),
                              static_cast<uint32_t>(value.data.size())) != registry_os::kSuccess)
        return kRegistrySetFailed;
    return kRegistryOk;
}

// Test helpers of the registry suites (and of the Windows machine mark suites): values and keys
// read and written through the system calls the helper stands on.
#include "platform/registry_test_support.h"

// Reads in the process's own registry view, as no view flag is passed. A failure at any step
// returns with present still false, so callers should test present before using type or data.
StoredValue ReadValue(registry_os::Root root, const std::string& subKey, const std::string& name) {
    StoredValue v;
    ScopedRegistryKey key;
    if (registry_os::OpenKey(registry_os::PredefinedKey(root), subKey.c_str(),
                             registry_os::kKeyRead, key.Receive()) != registry_os::kSuccess)
        return v;
    uint32_t size = 0;
    // The null buffer asks for the size alone; the second query then fills a buffer of that size.
    if (registry_os::QueryValue(key.Get(), name.c_str(), &v.type, nullptr, &size) !=
        registry_os::kSuccess)
        return v;
    v.data.resize(size);
    if (registry_os::QueryValue(key.Get(), name.c_str(), &v.type, v.data.data(), &size) !=
        registry_os::kSuccess)
        return v;
    // Cut to the size the second query reported, which may be smaller than the first answer.
    v.data.resize(size);
    v.present = true;
    return v;
}

// At most one trailing zero is dropped, and from kRegSz values alone: the bytes 'a', 0 give "a" as
// text, but stay two bytes as binary.
std::string WrittenBytes(const StoredValue& value) {
    std::string text(value.data.begin(), value.data.end());
    if (value.type == registry_os::kRegSz && !text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// False means that the key could not be opened for reading, whatever the reason.
bool KeyExists(registry_os::Root root, const std::string& subKey) {
    ScopedRegistryKey key;
    return registry_os::OpenKey(registry_os::PredefinedKey(root), subKey.c_str(),
                                registry_os::kKeyRead, key.Receive()) == registry_os::kSuccess;
}

// A result of ReadValue can be passed back to restore the earlier state: present writes it again,
// absent deletes it. CreateKey runs before present is looked at, so it is also called when there
// is just a value to delete.
long WriteOrDeleteValue(registry_os::Root root, const std::string& subKey, const std::string& name,
                        const StoredValue& value) {
    ScopedRegistryKey key;
    const long opened = registry_os::CreateKey(registry_os::PredefinedKey(root), subKey.c_str(),
                                               registry_os::kKeyAllAccess, key.Receive());
    if (opened != registry_os::kSuccess) return opened;
    if (value.present)
        return registry_os::SetValue(key.Get(), name.c_str(), value.type, value.data.data(),
                                     static_cast<uint32_t>(value.data.size()));
    const long deleted = registry_os::DeleteValue(key.Get(), name.c_str());
    return deleted == registry_os::kFileNotFound ? registry_os::kSuccess : deleted;
}

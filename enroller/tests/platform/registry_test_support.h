// Test helpers of the registry suites and the Windows machine mark suites: a scratch registry and
// values read and written through the registry calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_os.h"

// Natively: the registry in memory behind the calls (registry_os_fake.h), emptied for the
// object's test. Under Windows the test's own Wine prefix is the scratch.
class ScratchRegistry {
  public:
    ScratchRegistry();
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;
};

// One registry value as stored, or its absence.
struct StoredValue {
    bool present = false;
    uint32_t type = 0;
    std::vector<unsigned char> data;
};
// The value's bytes as written: the ANSI query of Windows hands a string value back with a
// terminator added when the buffer has room for it, which is dropped here.
std::string WrittenBytes(const StoredValue& value);
StoredValue ReadValue(registry_os::Root root, const std::string& subKey, const std::string& name);
bool KeyExists(registry_os::Root root, const std::string& subKey);
// Writes the value, or deletes it when it is not present; the registry's result (a value already
// absent counts as deleted).
long WriteOrDeleteValue(registry_os::Root root, const std::string& subKey, const std::string& name,
                        const StoredValue& value);

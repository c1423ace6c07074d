// Test helpers for the registry and machine mark suites: a scratch registry, saving and restoring
// the machine mark's fixed key and files, and running a helper program of the build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_os.h"
#include "test_folder.h"

// Natively: a new store folder named by KELO_REGISTRY_ROOT for the object's lifetime (the old
// setting comes back afterwards). Under Windows the test's own Wine prefix is the scratch.
class ScratchRegistry {
  public:
    ScratchRegistry();
    ~ScratchRegistry();
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;
    // The store folder ("" under Windows).
    const std::string& Folder() const { return folder_; }

  private:
    std::optional<TempFolder> store_;
    std::string folder_;
    std::string saved_;
    bool hadSaved_ = false;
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

// Saves HKEY_LOCAL_MACHINE\SOFTWARE\Hostsigil "mark" and every candidate mark file, and puts
// them back as they were on destruction (a key or file that did not exist is removed again).
class MarkStateKeeper {
  public:
    MarkStateKeeper();
    ~MarkStateKeeper();
    MarkStateKeeper(const MarkStateKeeper&) = delete;
    MarkStateKeeper& operator=(const MarkStateKeeper&) = delete;

  private:
    bool keyExisted_;
    StoredValue mark_;
    struct File {
        std::string path;
        bool present;
        std::string content;
    };
    std::vector<File> files_;
};

// The candidate mark files (<Common Files folder>\Hostsigil\mark.dat) of this machine.
std::vector<std::string> MarkFilePaths();
bool ReadWholeFile(const std::string& path, std::string& content);
bool WriteWholeFile(const std::string& path, const std::string& content);

// Runs the program `name` from the folder of the running test program, with the plain words
// `args` (no quoting) after its name; its standard output goes to `output`. Returns the exit
// code, or -1 when it could not be run.
int RunBesideTest(const std::string& name, std::string& output, const std::string& args = "");

// Whether the process may write below HKEY_LOCAL_MACHINE\SOFTWARE (root or an administrator).
bool IsPrivileged();

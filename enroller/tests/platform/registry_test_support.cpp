// Test helpers shared by the registry and machine mark suites (platform-neutral part).
#include "platform/registry_test_support.h"

#include <cstdio>
#include <filesystem>

#include "machine/machine_mark.h"

namespace fs = std::filesystem;

namespace {
const char kMarkSubKey[] = "SOFTWARE\\Hostsigil";
const char kMarkValue[] = "mark";
}  // namespace

StoredValue ReadValue(registry_os::Root root, const std::string& subKey, const std::string& name) {
    StoredValue v;
    ScopedRegistryKey key;
    if (registry_os::OpenKey(registry_os::PredefinedKey(root), subKey.c_str(),
                             registry_os::kKeyRead, key.Receive()) != registry_os::kSuccess)
        return v;
    uint32_t size = 0;
    if (registry_os::QueryValue(key.Get(), name.c_str(), &v.type, nullptr, &size) !=
        registry_os::kSuccess)
        return v;
    v.data.resize(size);
    if (registry_os::QueryValue(key.Get(), name.c_str(), &v.type, v.data.data(), &size) !=
        registry_os::kSuccess)
        return v;
    v.data.resize(size);
    v.present = true;
    return v;
}

std::string WrittenBytes(const StoredValue& value) {
    std::string text(value.data.begin(), value.data.end());
    if (value.type == registry_os::kRegSz && !text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

bool KeyExists(registry_os::Root root, const std::string& subKey) {
    ScopedRegistryKey key;
    return registry_os::OpenKey(registry_os::PredefinedKey(root), subKey.c_str(),
                                registry_os::kKeyRead, key.Receive()) == registry_os::kSuccess;
}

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

std::vector<std::string> MarkFilePaths() {
    std::vector<std::string> folders, files;
    ListMarkFolders(folders);
    const std::string sep(1, mark_detail::PathSeparator());
    for (const std::string& f : folders) files.push_back(f + sep + "Hostsigil" + sep + "mark.dat");
    return files;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    content.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    return std::fclose(f) == 0 && ok;
}

MarkStateKeeper::MarkStateKeeper()
    : keyExisted_(KeyExists(registry_os::Root::LocalMachine, kMarkSubKey)),
      mark_(ReadValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue)) {
    for (const std::string& path : MarkFilePaths()) {
        File f{path, false, std::string()};
        f.present = ReadWholeFile(path, f.content);
        files_.push_back(f);
    }
}

MarkStateKeeper::~MarkStateKeeper() {
    for (const File& f : files_) {
        std::error_code ec;
        if (fs::is_directory(f.path, ec)) fs::remove_all(f.path, ec);
        if (f.present)
            WriteWholeFile(f.path, f.content);
        else
            fs::remove(f.path, ec);
    }
    const registry_os::Key hklm = registry_os::PredefinedKey(registry_os::Root::LocalMachine);
    if (keyExisted_) {
        WriteOrDeleteValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue, mark_);
    } else {
        WriteOrDeleteValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue, StoredValue());
        registry_os::DeleteKey(hklm, kMarkSubKey);
    }
}

bool IsPrivileged() {
    ScopedRegistryKey key;
    return registry_os::OpenKey(registry_os::PredefinedKey(registry_os::Root::LocalMachine),
                                "SOFTWARE", registry_os::kKeyAllAccess,
                                key.Receive()) == registry_os::kSuccess;
}

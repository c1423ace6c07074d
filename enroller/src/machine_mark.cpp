// Machine mark: reading, making and storing the mark in the registry and in mark files.
#include "machine_mark.h"

#include <ace/Init_ACE.h>
#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>
#include <ace/UUID.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "registry.h"

namespace {

const char kMarkParentPath[] = "HKEY_LOCAL_MACHINE\\SOFTWARE";
const char kMarkKeyName[] = "Hostsigil";
const char kMarkKeyPath[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil";
const char kMarkSubKey[] = "SOFTWARE\\Hostsigil";
const char kMarkValueName[] = "mark";
constexpr long kMarkFileSize = 32;
constexpr uint32_t kRegistryBufferSize = 100;

std::string MarkFolder(const std::string& commonFiles) {
    return commonFiles + mark_detail::PathSeparator() + kMarkKeyName;
}

std::string MarkFile(const std::string& commonFiles) {
    return MarkFolder(commonFiles) + mark_detail::PathSeparator() + "mark.dat";
}

// The registry copy, read without the 64-bit view; at most the bytes returned are taken, up to the
// first NUL. False, with `mark` untouched, when there is no value or it holds no text.
bool ReadRegistryMark(std::string& mark) {
    ScopedRegistryKey key;
    if (registry_os::OpenKey(registry_os::PredefinedKey(registry_os::Root::LocalMachine),
                             kMarkSubKey, registry_os::kKeyRead,
                             key.Receive()) != registry_os::kSuccess)
        return false;
    unsigned char buffer[kRegistryBufferSize] = {0};
    uint32_t size = kRegistryBufferSize;
    if (registry_os::QueryValue(key.Get(), kMarkValueName, nullptr, buffer, &size) !=
        registry_os::kSuccess)
        return false;
    const unsigned char* begin = buffer;
    const unsigned char* end = begin + std::min(size, kRegistryBufferSize);
    const unsigned char* text_end = std::find(begin, end, static_cast<unsigned char>(0));
    // An empty value holds no mark: the file copies, kept for a registry that lost the mark,
    // are searched as for a missing value (making a new mark would overwrite them).
    if (text_end == begin) return false;
    mark.assign(begin, text_end);
    return true;
}

// ACE's object manager for the rest of the process: where ACE does not start it by itself (its
// Windows configuration expects the program's main to), the generator's singleton would
// otherwise be made without the manager's lock and never released.
class AceSession {
  public:
    AceSession() : started_(ACE::init() != -1) {}
    ~AceSession() {
        if (started_) ACE::fini();
    }
    AceSession(const AceSession&) = delete;
    AceSession& operator=(const AceSession&) = delete;

  private:
    bool started_;
};

}  // namespace

bool GetMachineMark(std::string& mark) {
    if (ReadMachineMark(mark)) return true;
    // Runs that find no mark at the same moment would each make and store one, and the cloud
    // center would then know the machine under a mark that no later run sends. The first to get
    // the lock makes it; the others find it stored when they get the lock in turn.
    mark_detail::MarkLock lock;
    mark_detail::AcquireMarkLock(lock, kMarkLockWaitMs);
    if (ReadMachineMark(mark)) return true;

    std::string seed = mark_detail::NewUuidText();
    const int64_t now = mark_detail::CurrentTime64();
    if (seed.empty()) seed = Int64ToDecimal(now);
    std::srand(static_cast<unsigned>(now));
    seed += "_" + Int64ToDecimal(std::rand());
    const std::string made = Md5Hex(seed);
    // Without a digest there is no mark: an empty one stored would stand for the machine.
    if (made.empty()) {
        mark.clear();
        return false;
    }
    mark = made;
    return WriteMachineMark(mark, true);
}

bool ReadMachineMark(std::string& mark) {
    if (ReadRegistryMark(mark)) return true;
    std::string found;
    {
        Wow64FsRedirectionGuard guard;
        std::vector<std::string> folders;
        ListMarkFolders(folders);
        if (!mark_detail::ReadMarkFromFolders(folders, found)) return false;
    }
    mark = found;
    WriteMachineMark(mark, false);
    return true;
}

bool WriteMachineMark(const std::string& mark, bool writeFiles) {
    if (writeFiles) {
        std::vector<std::string> folders;
        if (ListMarkFolders(folders)) {
            Wow64FsRedirectionGuard guard;
            mark_detail::WriteMarkToFolders(folders, mark);
        }
    }
    CreateRegistryKey(kMarkParentPath, kMarkKeyName, false);  // 5, already there, is usual
    RegistryValue value;
    value.type = registry_os::kRegSz;
    value.name = kMarkValueName;
    value.data.assign(mark.begin(), mark.end());
    return SetRegistryValue(kMarkKeyPath, value, false) == kRegistryOk;
}

bool WriteMarkFile(const std::string& commonFilesFolder, const std::string& mark) {
    mark_detail::CreateFolderTree(MarkFolder(commonFilesFolder));
    const std::string path = MarkFile(commonFilesFolder);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(mark.data(), 1, mark.size(), f) == mark.size();
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

bool ListMarkFolders(std::vector<std::string>& folders) {
    folders.clear();
    const std::string system = mark_detail::SystemDirectory();
    std::unique_ptr<char[]> drives;
    if (!mark_detail::LogicalDriveStrings(drives)) return false;
    mark_detail::MarkFoldersFromDrives(drives.get(), system.empty() ? '\0' : system[0],
                                       mark_detail::IsFixedDrive, folders);
    return !folders.empty();
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) return "";
    return mark_detail::HexText(digest, size);
}

std::string Int64ToDecimal(int64_t value) {
    return std::to_string(static_cast<long long>(value));
}

namespace mark_detail {

bool ReadMarkFromFolders(const std::vector<std::string>& folders, std::string& mark) {
    for (const std::string& folder : folders) {
        FILE* f = std::fopen(MarkFile(folder).c_str(), "rb");
        if (!f) continue;
        char bytes[kMarkFileSize];
        const bool found = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == kMarkFileSize &&
                           std::fseek(f, 0, SEEK_SET) == 0 &&
                           std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
        std::fclose(f);
        if (found) {
            mark.assign(bytes, sizeof bytes);
            return true;
        }
    }
    return false;
}

void WriteMarkToFolders(const std::vector<std::string>& folders, const std::string& mark) {
    if (folders.empty()) return;
    for (const std::string& folder : folders) {
        if (PathExists(folder) && WriteMarkFile(folder, mark)) return;
    }
    WriteMarkFile(folders.front(), mark);
}

void MarkFoldersFromDrives(const char* driveStrings, char systemDrive,
                           bool (*isFixedDrive)(const char* root),
                           std::vector<std::string>& folders) {
    const auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    // Entries are "X:\" and their NUL; stepping by each entry's own length never leaves the list.
    for (const char* entry = driveStrings; entry && *entry; entry += std::strlen(entry) + 1) {
        if (upper(entry[0]) == upper(systemDrive) || !isFixedDrive(entry)) continue;
        folders.push_back(std::string(entry) + "Program Files\\Common Files");
        folders.push_back(std::string(entry) + "Program Files (x86)\\Common Files");
    }
}

std::string NewUuidText() {
    static AceSession ace;
    ACE_Utils::UUID_Generator* generator =
        ACE_Singleton<ACE_Utils::UUID_Generator, ACE_Thread_Mutex>::instance();
    if (!generator) return std::string();
    generator->init();
    ACE_Utils::UUID uuid;
    generator->generate_UUID(uuid, 0x0001, 0x80);
    const ACE_CString* text = uuid.to_string();
    return text ? std::string(text->c_str()) : std::string();
}

std::string HexText(const unsigned char* bytes, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace mark_detail

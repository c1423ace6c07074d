// Machine mark, Linux side: no drive letters, so the mark lives in the registry store alone, and
// no WOW64 redirection.
#include "machine_mark.h"

#include <ctime>
#include <filesystem>
#include <new>

Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() {}

void Wow64RedirectionTraits::Close(const Handle&) {}

namespace mark_detail {

char PathSeparator() {
    return '/';
}

std::string SystemDirectory() {
    return std::string();
}

bool LogicalDriveStrings(std::unique_ptr<char[]>& list) {
    list.reset(new (std::nothrow) char[2]());
    return list != nullptr;
}

bool IsFixedDrive(const char*) {
    return false;
}

void CreateFolderTree(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

bool PathExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

int64_t CurrentTime64() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace mark_detail

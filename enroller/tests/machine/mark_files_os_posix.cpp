// The shell calls of the Windows mark files on Linux, so that their logic runs natively on real
// folders in the tests (the Linux mark store has no such files).
#include "machine/mark_files.h"

#include <filesystem>
#include <system_error>

namespace mark_detail {

char PathSeparator() {
    return '/';
}

void CreateFolderTree(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

bool PathExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace mark_detail

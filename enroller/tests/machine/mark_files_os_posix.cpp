// The shell calls of the Windows mark files on Linux, so that their logic runs natively on real
// folders in the tests (the Linux mark store has no such files).
#include "machine/mark_files.h"

#include <sys/stat.h>
#include <unistd.h>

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

bool IsPlainFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveEntry(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a link itself, an empty folder
    return !ec && !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace mark_detail

// What lies at a path: the C run-time's stat, the same on both platforms (ANSI paths on Windows).
#include "config/full_path.h"

#include <sys/stat.h>

#include <cerrno>

PathKind KindOfPath(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Inaccessible;
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

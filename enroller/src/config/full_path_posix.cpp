// Full paths on Linux: the working folder before a relative path, "./" steps dropped.
#include "config/full_path.h"

#include <unistd.h>

#include <climits>

std::string FullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return path;
    std::string rest = path;
    while (rest == "." || rest.compare(0, 2, "./") == 0) rest.erase(0, rest.size() > 1 ? 2 : 1);
    std::string full = folder;
    if (rest.empty()) return full;
    if (full.back() != '/') full += '/';
    return full + rest;
}

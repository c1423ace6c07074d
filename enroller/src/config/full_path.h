// Paths as an operator reads them in a cause line: the full path, and what lies there.
#pragma once

#include <string>

// `path` resolved against the current working folder, in the platform's own form (ANSI; on
// Windows with backslashes and a drive). A path that cannot be resolved comes back as it is.
std::string FullPath(const std::string& path);

// What a path names, as far as telling the operator why a file could not be used.
enum class PathKind {
    Missing,       // nothing there (nor its folder)
    Folder,        // a folder
    Inaccessible,  // something the process may not look at
    File,          // anything else: a file to open
};
PathKind KindOfPath(const std::string& path);

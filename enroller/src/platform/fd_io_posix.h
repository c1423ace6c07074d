// Writing a whole buffer to a descriptor and flushing a folder's entries: the steps of a file
// written beside its place and renamed into it.
#pragma once

#include "platform/scoped_fd_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// Writes all of `bytes` to `fd`, again after an interrupted write. 0 when all went, else the
// error (EIO for a write that wrote nothing).
inline int WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Flushes the folder's entries, so that a rename in it reaches the disk (where the folder can be
// opened at all).
inline void SyncFolder(const std::string& folder) {
    ScopedFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsValid()) fsync(dir.Get());
}

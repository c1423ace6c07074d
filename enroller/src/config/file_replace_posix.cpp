// Whole-file reads and replacements on Linux: a file written beside the old one, fsync'd and
// renamed over it, then the folder fsync'd so that the rename itself survives a crash.
#include "config/file_replace.h"

#include "platform/fd_io_posix.h"
#include "platform/scoped_fd_posix.h"
#include "platform/system_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, bool& exists, std::string& reason) {
    exists = false;
    ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid()) {
        if (errno == ENOENT) return true;
        exists = true;
        reason = SystemErrorText(errno);
        return false;
    }
    exists = true;
    struct stat info;
    if (fstat(fd.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        reason = SystemErrorText(EISDIR);
        return false;
    }
    std::string read;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = SystemErrorText(errno);
            return false;
        }
        if (n == 0) break;
        read.append(buffer, static_cast<size_t>(n));
    }
    bytes.swap(read);
    return true;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string& reason) {
    struct stat old;
    const bool replacing = stat(path.c_str(), &old) == 0;
    // A rename would go past a file its owner made read-only: asking to write it honours that.
    if (replacing && access(path.c_str(), W_OK) != 0) {
        reason = SystemErrorText(errno);
        return false;
    }
    const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
    ScopedFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.IsValid()) {
        reason = SystemErrorText(errno);
        return false;
    }
    if (replacing) {
        // The new file keeps the old one's owner and mode; set-id bits only with the owner.
        const bool sameOwner = fchown(fd.Get(), old.st_uid, old.st_gid) == 0;
        fchmod(fd.Get(), old.st_mode & (sameOwner ? 07777 : 0777));
    }
    int error = WriteAll(fd.Get(), bytes);
    if (!error && fsync(fd.Get()) != 0) error = errno;
    if (!error && close(fd.Release()) != 0) error = errno;
    if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        fd.Reset();
        unlink(temp.c_str());
        reason = SystemErrorText(error);
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

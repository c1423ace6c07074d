// Mark store, Linux side: the text file <state folder>/mark, the mark's characters and a newline
// (the form of /etc/machine-id), and beside it <state folder>/fingerprint, the UUID of the
// machine that made it and a newline; each written beside itself and renamed into place. The mark
// lock is an advisory lock on a file of the state folder.
#include "machine/mark_store.h"

#include "platform/fd_io_posix.h"
#include "platform/scoped_fd_posix.h"
#include "platform/system_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "machine/fingerprint.h"

namespace {

constexpr size_t kMarkLength = 32;
constexpr size_t kFingerprintFileSize = 37;  // the UUID's 36 characters and a newline

std::string StateFolder() {
    const char* moved = std::getenv("KELO_STATE_DIR");
    return moved && *moved ? moved : "/var/lib/kelo";
}

std::string MarkPath() {
    return StateFolder() + "/mark";
}

std::string FingerprintPath() {
    return StateFolder() + "/fingerprint";
}

// Makes the state folder and any missing folder above it, each 0755 whatever the umask: the mark
// is readable by every account, writable by the folder's owner alone.
bool MakeFolder(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string::size_type slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolder(folder.substr(0, slash)))
        return false;
    if (mkdir(folder.c_str(), 0755) != 0) return errno == EEXIST;
    chmod(folder.c_str(), 0755);
    return true;
}

// Puts the written file in the mark's place. A folder there holds no mark and would refuse the
// rename: it goes first (its links are removed, never followed).
bool RenameIntoPlace(const std::string& temp, const std::string& path) {
    if (rename(temp.c_str(), path.c_str()) == 0) return true;
    if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return false;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec && rename(temp.c_str(), path.c_str()) == 0;
}

// Opens the lock file, creating it where this process may. Only a regular file of this process's
// own user is taken: a file that another user owns (or a folder, a link) could be held by that
// user to make every run wait.
int OpenLockFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads a file of the state folder that holds exactly `size` bytes. No link is followed and
// nothing but a regular file is read (a FIFO would never answer).
bool ReadStateFile(const std::string& path, size_t size, std::string& content) {
    ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.IsValid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(size))
        return false;
    content.assign(size + 1, '\0');
    size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = read(fd.Get(), &content[got], content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    content.resize(got);
    return got == size;
}

// Writes a file of the state folder beside itself and renames it into place: a reader finds the
// old content or the new one, never a part.
bool WriteStateFile(const std::string& path, const std::string& content) {
    const std::string folder = StateFolder();
    if (!MakeFolder(folder)) return false;
    std::string temp = folder + "/.mark.XXXXXX";
    ScopedFd fd(mkostemp(&temp[0], O_CLOEXEC));
    if (!fd.IsValid()) return false;
    bool written =
        fchmod(fd.Get(), 0644) == 0 && WriteAll(fd.Get(), content) == 0 && fsync(fd.Get()) == 0;
    written = close(fd.Release()) == 0 && written;
    if (!written || !RenameIntoPlace(temp, path)) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    SyncFolder(folder);
    return true;
}

// Removes a file of the state folder (a link is removed, not followed; a folder of that name
// holds nothing and stays). Its path goes to `removed` when it went, to `failed` with the reason
// when it could not.
bool RemoveStateFile(const std::string& path, std::vector<std::string>& removed,
                     std::vector<std::string>& failed) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true;
        failed.push_back(path + ": " + SystemErrorText(LastSystemError()));
        return false;
    }
    if (S_ISDIR(st.st_mode)) return true;
    if (unlink(path.c_str()) != 0) {
        failed.push_back(path + ": " + SystemErrorText(LastSystemError()));
        return false;
    }
    removed.push_back(path);
    return true;
}

}  // namespace

namespace mark_store {

bool ReadKept(std::string& mark) {
    std::string content;
    if (!ReadStateFile(MarkPath(), kMarkLength + 1, content) || content[kMarkLength] != '\n')
        return false;
    mark.assign(content, 0, kMarkLength);  // the characters as stored
    return true;
}

std::string ReadKeptFingerprint() {
    std::string content, fingerprint;
    if (!ReadStateFile(FingerprintPath(), kFingerprintFileSize, content) ||
        !fingerprint_detail::FingerprintFromText(content, fingerprint))
        return std::string();
    return fingerprint;
}

bool ReadSpare(std::string&, std::string&) {
    return false;
}

bool WriteKept(const std::string& mark) {
    return WriteStateFile(MarkPath(), mark + "\n");
}

bool WriteKeptFingerprint(const std::string& fingerprint) {
    if (!fingerprint.empty()) return WriteStateFile(FingerprintPath(), fingerprint + "\n");
    // None to keep: what another machine left there goes (a link itself, never what it names).
    std::error_code ec;
    std::filesystem::remove(FingerprintPath(), ec);
    return !ec;
}

void WriteSpare(const std::string&, const std::string&) {}

void UpdateSpares(const std::string&, const std::string&, const std::string&) {}

bool Forget(std::vector<std::string>& removed, std::vector<std::string>& failed) {
    // The fingerprint goes with its mark; only the mark's place is named.
    std::vector<std::string> fingerprints;
    const bool fingerprintGone = RemoveStateFile(FingerprintPath(), fingerprints, failed);
    return RemoveStateFile(MarkPath(), removed, failed) && fingerprintGone;
}

bool CanStore(std::string& where) {
    where = MarkPath();
    // The state folder, or where it would be made: the nearest folder above it that exists.
    std::string folder = StateFolder();
    while (access(folder.c_str(), F_OK) != 0 && errno == ENOENT) {
        const std::string::size_type slash = folder.find_last_of('/');
        if (slash == std::string::npos) {
            folder = ".";
            break;
        }
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void LockTraits::Close(Handle h) {
    close(static_cast<int>(h));  // also ends the lock
}

bool AcquireLock(Lock& lock, unsigned long waitMs) {
    const std::string folder = StateFolder();
    MakeFolder(folder);
    const int fd = OpenLockFile(folder + "/.mark.lock");
    if (fd < 0) return false;
    // flock has no time limit of its own; a lock held by a process that died is gone with it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.Reset(fd);
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
    return false;
}

int64_t CurrentTime64() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace mark_store

// Machine mark, Linux side: no drive letters, so the mark lives in the registry store alone; the
// mark lock is an advisory lock on a file in the store's HKEY_LOCAL_MACHINE folder; no WOW64
// redirection.
#include "machine_mark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <new>
#include <thread>

#include "registry_os.h"
#include "registry_store_posix.h"

namespace {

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

}  // namespace

Wow64FsRedirectionGuard::Wow64FsRedirectionGuard() {}

void Wow64RedirectionTraits::Close(const Handle&) {}

namespace mark_detail {

void MarkLockTraits::Close(Handle h) {
    close(static_cast<int>(h));  // also ends the lock
}

bool AcquireMarkLock(MarkLock& lock, unsigned long waitMs) {
    const int root = static_cast<int>(registry_os::Root::LocalMachine);
    registry_store::EnsureRootFolder(root);
    const int fd = OpenLockFile(registry_store::RootFolder(root) + "/.mark.lock");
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

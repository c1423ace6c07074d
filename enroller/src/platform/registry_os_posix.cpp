// Registry backend without a Windows registry: keys are folders and values files of the file store
// (registry_store_posix.h), with the Win32 error numbers a Windows caller would see.
#include "platform/registry_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry_store_posix.h"

// Maps registry calls onto a folder tree. A call first turns its key into a folder with KeyFolder;
// opening, creating and deleting keys then go down the sub-key path with Walk, while value calls
// locate one file with FindValue. Both match names through FindEntry, which ignores ASCII case. An
// open key holds a path and the rights asked for, not a descriptor, so its folder is checked again
// at each use. Opened keys are heap objects that CloseKey must release; the predefined ones are
// static and shared.
struct registry_os::KeyObject {
    int root;  // index of a predefined key, or -1 for an opened one
    // Empty for a predefined key, whose folder KeyFolder asks of registry_store at each use.
    std::string folder;
    // The rights asked for at opening, which FindValue checks later. The 0 of a predefined key is
    // not consulted, since FindValue exempts those keys.
    uint32_t access;
};

namespace registry_os {
namespace {

constexpr int kRootCount = 5;
// Element i belongs to the Root with value i, so the order must follow that enum. PredefinedKey
// hands out these addresses and IsPredefined knows them by address alone, which keeps CloseKey
// from deleting static objects.
KeyObject gPredefined[kRootCount] = {{0, "", 0}, {1, "", 0}, {2, "", 0}, {3, "", 0}, {4, "", 0}};
constexpr size_t kMaxName = 255;  // longest key name Windows takes, and longest file name here
constexpr uint32_t kWriteRights = kKeySetValue | kKeyCreateSubKey | 0x0020 /*KEY_CREATE_LINK*/ |
                                  0x10000 /*DELETE*/ | 0x40000 /*WRITE_DAC*/ |
                                  0x80000 /*WRITE_OWNER*/;
constexpr uint32_t kReadRights = kKeyQueryValue | 0x0008 /*KEY_ENUMERATE_SUB_KEYS*/ |
                                 0x0010 /*KEY_NOTIFY*/ | 0x20000 /*READ_CONTROL*/;

bool IsPredefined(Key key) {
    return key >= gPredefined && key < gPredefined + kRootCount;
}

long FromErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return kFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kAccessDenied;
        case ENAMETOOLONG:
            return kInvalidParameter;
        // Any other error, a full disk for example, is reported as a failed write.
        default:
            return kCantWrite;
    }
}

// The folder of an open key; kKeyDeleted when an opened key's folder is gone.
long KeyFolder(Key key, std::string& folder) {
    if (!key) return kInvalidHandle;
    if (IsPredefined(key)) {
        registry_store::EnsureRootFolder(key->root);
        folder = registry_store::RootFolder(key->root);
        return kSuccess;
    }
    struct stat st;
    // Another process may have removed the folder since the key was opened, so the stored path is
    // tested before it is used.
    if (stat(key->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kKeyDeleted;
    folder = key->folder;
    return kSuccess;
}

// Finds the entry of `folder` whose file name equals `fileName` up to ASCII case, of the wanted
// kind (folder for keys, regular file for values); its full path goes to `path`.
long FindEntry(const std::string& folder, const std::string& fileName, bool wantFolder,
               std::string& path) {
    // lstat does not follow symbolic links, so a link matches neither kind and is passed over as
    // if the entry were absent.
    const auto matches = [wantFolder](const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 &&
               (wantFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    };
    // The exact spelling is tried before the folder is scanned. That saves the scan in the common
    // case, and where two entries differ only in case, the one spelled as asked wins.
    const std::string exact = folder + "/" + fileName;
    if (matches(exact)) {
        path = exact;
        return kSuccess;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return FromErrno(errno);
    long rc = kFileNotFound;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (registry_store::SameName(name, fileName) && matches(folder + "/" + name)) {
            path = folder + "/" + name;
            rc = kSuccess;
            break;
        }
    }
    closedir(dir);
    return rc;
}

// Walks `subKey` below `folder` one key name at a time, creating missing keys when asked.
long Walk(std::string folder, const char* subKey, bool create, std::string& result) {
    const std::string path = subKey ? subKey : "";
    if (!path.empty() && path[0] == '\\') return kBadPathname;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        const std::string fileName = registry_store::KeyFileName(name);
        if (name.size() > kMaxName || fileName.size() > kMaxName) return kInvalidParameter;
        std::string next;
        long rc = FindEntry(folder, fileName, true, next);
        if (rc == kFileNotFound && create) {
            next = folder + "/" + fileName;
            // EEXIST counts as success: another process may have created the same key between
            // FindEntry and mkdir, and both callers should then go on.
            rc = mkdir(next.c_str(), 0755) == 0 || errno == EEXIST ? kSuccess : FromErrno(errno);
        }
        if (rc != kSuccess) return rc;
        folder = next;
    }
    result = folder;
    return kSuccess;
}

// Translates registry rights into folder permissions and tests them for the effective user.
// KEY_READ (0x20019) shares bits only with kReadRights and needs R_OK and X_OK; kKeyAllAccess
// needs W_OK as well. An access with none of the listed bits asks for nothing and passes.
long Grant(const std::string& folder, uint32_t access) {
    int mode = 0;
    if (access & kWriteRights) mode |= W_OK;
    if (access & kReadRights) mode |= R_OK | X_OK;
    if (mode && faccessat(AT_FDCWD, folder.c_str(), mode, AT_EACCESS) != 0) return FromErrno(errno);
    return kSuccess;
}

long OpenOrCreate(Key parent, const char* subKey, uint32_t access, Key* result, bool create) {
    if (!result) return kInvalidParameter;
    std::string folder;
    long rc = KeyFolder(parent, folder);
    // Walk takes its starting folder by value, so the same variable can serve as input and result.
    // Each step runs only if the one before succeeded, and *result is written last, so it stays
    // untouched on failure.
    if (rc == kSuccess) rc = Walk(folder, subKey, create, folder);
    if (rc == kSuccess) rc = Grant(folder, access);
    if (rc == kSuccess) *result = new KeyObject{-1, folder, access};
    return rc;
}

long FindValue(Key key, const char* name, uint32_t right, std::string& path) {
    // The right must have been asked for when the key was opened, as on Windows: a key opened with
    // KEY_READ cannot set a value, even if the folder is writable. A null key passes on to
    // KeyFolder, which answers kInvalidHandle.
    if (key && !IsPredefined(key) && !(key->access & right)) return kAccessDenied;
    std::string folder;
    long rc = KeyFolder(key, folder);
    if (rc != kSuccess) return rc;
    const std::string fileName = registry_store::ValueFileName(name ? name : "");
    if (fileName.size() > kMaxName) return kInvalidParameter;
    rc = FindEntry(folder, fileName, false, path);
    // The path is filled in even when nothing was found, because SetValue creates the file there.
    // When a file differing only in case exists, FindEntry has returned its path instead, so
    // setting "foo" rewrites "Foo" and adds no second value.
    if (rc == kFileNotFound) path = folder + "/" + fileName;
    return rc;
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(const std::string& path, std::vector<unsigned char>& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Checked on the open descriptor, before the buffer is sized from st_size. The limit leaves 64
    // bytes beyond the largest value, as the file holds the type besides the data.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= registry_store::kMaxValueSize + 64u;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // End of file before the expected size means the file shrank meanwhile, and a partial
            // value must not be returned.
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}

// Writes the new value file beside the old one and renames it over, so a reader sees the old
// value or the new one, never a part.
long ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = path.substr(0, path.rfind('/'));
    // The process id keeps processes apart and the counter keeps calls within one process apart.
    // The file lies in the same folder because rename works only within one file system.
    const std::string temp =
        folder + "/.tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return FromErrno(errno);
    // The bytes are flushed before the rename, so that after a crash the value's name does not
    // lead to a file whose contents never reached the disk.
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    // Saved at once, since the close below may change errno.
    int err = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return err == EACCES || err == EPERM || err == EROFS ? kAccessDenied : kCantWrite;
    }
    // Flushes the rename itself. The new value is already in place by now, so a failure here does
    // not change the result.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return kSuccess;
}

}  // namespace

Key PredefinedKey(Root root) {
    return &gPredefined[static_cast<int>(root)];
}

long OpenKey(Key parent, const char* subKey, uint32_t access, Key* result) {
    return OpenOrCreate(parent, subKey, access, result, false);
}

long CreateKey(Key parent, const char* subKey, uint32_t access, Key* result) {
    return OpenOrCreate(parent, subKey, access, result, true);
}

long SetValue(Key key, const char* name, uint32_t type, const unsigned char* data, uint32_t size) {
    if ((size && !data) || size > registry_store::kMaxValueSize) return kInvalidParameter;
    std::string path;
    const long rc = FindValue(key, name, kKeySetValue, path);
    if (rc != kSuccess && rc != kFileNotFound) return rc;
    return ReplaceFile(path, registry_store::EncodeValueFile(type, data, size));
}

long QueryValue(Key key, const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
    if (data && !size) return kInvalidParameter;
    std::string path;
    const long rc = FindValue(key, name, kKeyQueryValue, path);
    if (rc != kSuccess) return rc;
    std::vector<unsigned char> file, value;
    uint32_t t = 0;
    // A value file that cannot be read or decoded is reported like a missing value.
    if (!ReadAll(path, file) || !registry_store::DecodeValueFile(file, t, value))
        return kFileNotFound;
    const uint32_t n = static_cast<uint32_t>(value.size());
    if (type) *type = t;
    // The type and needed length are reported even when the data does not fit: for a 10-byte value
    // and a capacity of 4, *size becomes 10 and nothing is copied. With data null, the same length
    // comes back with kSuccess.
    if (data && *size < n) {
        *size = n;
        return kMoreData;
    }
    if (data && n) std::memcpy(data, value.data(), n);
    if (size) *size = n;
    return kSuccess;
}

long DeleteValue(Key key, const char* name) {
    std::string path;
    const long rc = FindValue(key, name, kKeySetValue, path);
    if (rc != kSuccess) return rc;
    return unlink(path.c_str()) == 0 ? kSuccess : FromErrno(errno);
}

long DeleteKey(Key parent, const char* subKey) {
    if (!subKey || !*subKey) return kInvalidParameter;
    std::string folder;
    long rc = KeyFolder(parent, folder);
    if (rc == kSuccess) rc = Walk(folder, subKey, false, folder);
    if (rc != kSuccess) return rc;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return FromErrno(errno);
    std::vector<std::string> files;
    bool hasSubKeys = false;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        const std::string path = folder + "/" + name;
        // Files are only collected in this pass and removed after it, so a key refused because of
        // its subkeys keeps all its values.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            hasSubKeys = true;
        else
            files.push_back(path);
    }
    closedir(dir);
    if (hasSubKeys) return kAccessDenied;  // as Windows answers for a key with subkeys
    for (const std::string& f : files) unlink(f.c_str());
    // rmdir removes only an empty folder, so an entry added since the scan, or one that unlink
    // could not remove, makes the call fail here.
    return rmdir(folder.c_str()) == 0 ? kSuccess : FromErrno(errno);
}

long CloseKey(Key key) {
    if (!key) return kInvalidHandle;
    if (!IsPredefined(key)) delete key;
    return kSuccess;
}

}  // namespace registry_os

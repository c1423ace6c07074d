// Whole-file reads and replacements on Windows: a file written beside the old one, flushed
// (FlushFileBuffers) and moved over it with MoveFileEx, which refuses a read-only file.
#include "config/file_replace.h"

#include "platform/scoped_handle.h"
#include "platform/system_error.h"

#include <windows.h>

#include <algorithm>

namespace {

// CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so that is the empty state here;
// null counts as invalid too.
struct FileTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void Close(Handle h) { CloseHandle(h); }
};
using ScopedFile = ScopedHandle<FileTraits>;

}  // namespace

// The contents gather in a local string and are swapped in at the end, so `bytes` keeps its old
// value on failure.
bool ReadWholeFile(const std::string& path, std::string& bytes, bool& exists, std::string& reason) {
    exists = false;
    ScopedFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        exists = true;
        reason = SystemErrorText(error);
        return false;
    }
    exists = true;
    std::string read;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        // End of file is a successful read of zero bytes: 100000 bytes arrive as 65536, 34464 and
        // then 0.
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) {
            reason = SystemErrorText(GetLastError());
            return false;
        }
        if (n == 0) break;
        read.append(buffer, n);
    }
    bytes.swap(read);
    return true;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // pass for a read-only one.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        reason = SystemErrorText(ERROR_ACCESS_DENIED);
        return false;
    }
    // Beside the target, so the move stays on one volume; for process 1234, config.xml gives
    // config.xml.1234.tmp.
    const std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    ScopedFile file(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        reason = SystemErrorText(GetLastError());
        return false;
    }
    DWORD error = 0;
    size_t done = 0;
    while (done < bytes.size() && !error) {
        DWORD n = 0;
        // At most 1 MiB a call, which always fits a DWORD: 2500000 bytes go as 1048576, 1048576
        // and 402848.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        // A write that moves nothing counts as an error, or the loop would never end; the fallback
        // code keeps `error` from staying 0.
        if (!WriteFile(file.Get(), bytes.data() + done, chunk, &n, nullptr) || n == 0)
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        done += n;
    }
    if (!error && !FlushFileBuffers(file.Get())) error = GetLastError();
    // Closed before the move and the delete: the handle shares nothing, so both would fail while
    // it is open.
    file.Reset();
    if (!error && !MoveFileExA(temp.c_str(), path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error) {
        DeleteFileA(temp.c_str());
        reason = SystemErrorText(error);
        return false;
    }
    return true;
}

// Machine mark: the persistent machine identifier (32 lower-case hex characters), kept as the
// registry value HKEY_LOCAL_MACHINE\SOFTWARE\Hostsigil "mark" and as a file mark.dat in a
// Hostsigil folder below a Common Files folder of a fixed drive other than the system drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scoped_handle.h"

// The stored mark, or a new one made and stored when no copy holds one. A new mark is made under
// the machine-wide mark lock, after reading once more, so that runs started together store and
// send one mark. True when a mark was read, or a new one was made and its registry copy written;
// false when the registry write of a new mark failed (`mark` holds the new mark), or when no
// digest could be made (nothing is stored and `mark` is left empty).
bool GetMachineMark(std::string& mark);

// Reads the registry copy (through a 100-byte buffer; an empty value counts as none), else the
// first mark file of exactly 32 bytes in candidate order, whose mark is then written back to the
// registry (the file stays as it is). False, with `mark` untouched, when no copy holds a mark.
bool ReadMachineMark(std::string& mark);

// Writes one mark file first when `writeFiles` is set (the first existing candidate folder that
// takes it, else the first candidate), then the registry copy. True exactly when the registry
// value was written; the files do not change the result.
bool WriteMachineMark(const std::string& mark, bool writeFiles);

// Writes `mark` as the whole of <folder>\Hostsigil\mark.dat, creating the folders as needed.
// False when the file cannot be opened or fully written (a partial file is removed).
bool WriteMarkFile(const std::string& commonFilesFolder, const std::string& mark);

// The candidate Common Files folders: per fixed drive other than the system drive, in drive
// order, "<root>Program Files\Common Files" then "<root>Program Files (x86)\Common Files".
// `folders` is replaced; false when it is empty or the drives cannot be listed.
bool ListMarkFolders(std::vector<std::string>& folders);

// Lower-case hex MD5 digest of the text's bytes (32 characters); "" if no digest is available.
std::string Md5Hex(const std::string& text);

// Decimal text of a signed 64-bit integer: optional minus sign and digits.
std::string Int64ToDecimal(int64_t value);

struct Wow64RedirectionTraits {
    struct Handle {
        void* revert;  // Wow64RevertWow64FsRedirection, when kernel32 has it
        void* cookie;
    };
    static Handle Invalid() { return {nullptr, nullptr}; }
    static bool IsValid(const Handle& h) { return h.revert != nullptr; }
    static void Close(const Handle& h);
};

// Switches WOW64 file-system redirection off for the calling thread while in scope (when kernel32
// offers the functions; results are not looked at). Does nothing where there is no WOW64.
class Wow64FsRedirectionGuard {
  public:
    Wow64FsRedirectionGuard();

  private:
    ScopedHandle<Wow64RedirectionTraits> revert_;
};

// How long a run waits for another run that is making the mark; past it, it goes on alone.
constexpr unsigned long kMarkLockWaitMs = 10000;

namespace mark_detail {

// The machine-wide lock taken while a new mark is made and stored: a named mutex on Windows, an
// advisory lock on a file in the registry store elsewhere. Ends with its process.
struct MarkLockTraits {
    using Handle = intptr_t;  // the mutex handle or the locked file's descriptor
    static Handle Invalid() { return -1; }
    static bool IsValid(Handle h) { return h != -1; }
    static void Close(Handle h);
};
using MarkLock = ScopedHandle<MarkLockTraits>;

// Steps of the mark's life that do not depend on the platform.
bool ReadMarkFromFolders(const std::vector<std::string>& folders, std::string& mark);
void WriteMarkToFolders(const std::vector<std::string>& folders, const std::string& mark);
void MarkFoldersFromDrives(const char* driveStrings, char systemDrive,
                           bool (*isFixedDrive)(const char* root),
                           std::vector<std::string>& folders);
std::string HexText(const unsigned char* bytes, size_t size);
// Text of a new version-1 UUID (variant 0x80) from ACE's generator; "" when none can be made.
std::string NewUuidText();

// Platform side.
// Takes the mark lock within `waitMs`; false, with `lock` untouched, when it cannot be had in that
// time or cannot be made at all (the caller then goes on without it).
bool AcquireMarkLock(MarkLock& lock, unsigned long waitMs);
char PathSeparator();
std::string SystemDirectory();
// The logical drive roots as a NUL-separated list ending in an empty entry; false when the list
// cannot be held. Without drive letters the list is empty: the mark then lives in the registry.
bool LogicalDriveStrings(std::unique_ptr<char[]>& list);
bool IsFixedDrive(const char* root);
void CreateFolderTree(const std::string& folder);
bool PathExists(const std::string& path);
int64_t CurrentTime64();

}  // namespace mark_detail

// The mark store: where this platform keeps the machine mark, beneath the portable logic of
// machine_mark.cpp. Windows: the registry value HKEY_LOCAL_MACHINE\SOFTWARE\Hostsigil "mark",
// with spare copies in mark.dat files below Common Files folders. Linux: one text file,
// <state folder>/mark (/var/lib/kelo unless KELO_STATE_DIR names another folder), the mark's
// characters and a newline, as /etc/machine-id holds its identifier. Beside each copy the
// fingerprint (machine/fingerprint.h) of the machine that made it: the registry value
// "fingerprint", fingerprint.dat beside each mark.dat, <state folder>/fingerprint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"

namespace mark_store {

// The kept copy, the one normally read. False, with `mark` untouched, when it holds no mark (an
// empty registry value counts as none; a Linux mark file holds one only as exactly 32 characters
// and a newline in a regular file, never read through a link).
bool ReadKept(std::string& mark);

// The fingerprint stored beside the kept copy; "" when there is none or it holds no fingerprint
// (not a UUID's text, a placeholder, a folder, or on Linux anything but a regular file, never
// read through a link).
std::string ReadKeptFingerprint();

// The first spare copy (Windows: a mark.dat of exactly 32 bytes, in candidate order) and the
// fingerprint beside that very copy ("" when none, as for the kept copy). False, with both
// untouched, when there is none; Linux keeps no spare copy.
bool ReadSpare(std::string& mark, std::string& fingerprint);

// Writes the kept copy; true when it was written whole. On Linux it is written beside the file
// and renamed over it, so a reader finds the old mark or the new one, never a part.
bool WriteKept(const std::string& mark);

// Stores `fingerprint` beside the kept copy in the same way; "" removes the one stored there.
bool WriteKeptFingerprint(const std::string& fingerprint);

// Writes one spare copy where the machine has a place for it, with `fingerprint` beside it ("":
// none, and one left there goes); the kept copy alone decides the result of a write.
void WriteSpare(const std::string& mark, const std::string& fingerprint);

// Every spare copy that holds `held`: rewritten to hold `mark` (when it differs) with
// `fingerprint` beside it.
void UpdateSpares(const std::string& held, const std::string& mark, const std::string& fingerprint);

// Removes every copy (see ForgetMachineMark).
bool Forget(std::vector<std::string>& removed, std::vector<std::string>& failed);

// Whether this process may write the kept copy (see CanStoreMachineMark); `where` always
// receives its place.
bool CanStore(std::string& where);

// The machine-wide lock taken while a new mark is made and stored: a named mutex on Windows, an
// advisory lock on a file of the state folder on Linux. Ends with its process.
struct LockTraits {
    using Handle = intptr_t;  // the mutex handle or the locked file's descriptor
    static Handle Invalid() { return -1; }
    static bool IsValid(Handle h) { return h != -1; }
    static void Close(Handle h);
};
using Lock = ScopedHandle<LockTraits>;

// Takes the mark lock within `waitMs`; false, with `lock` untouched, when it cannot be had in that
// time or cannot be made at all (the caller then goes on without it).
bool AcquireLock(Lock& lock, unsigned long waitMs);

// Seconds since 1970: _time64 on Windows, time elsewhere.
int64_t CurrentTime64();

}  // namespace mark_store

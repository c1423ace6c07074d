// Machine mark: the persistent machine identifier (32 lower-case hex characters), kept by the
// platform's mark store (machine/mark_store.h): on Windows the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\Hostsigil "mark" with mark.dat files as spare copies, on Linux the
// text file /var/lib/kelo/mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The stored mark, or a new one made and stored when no copy holds one. A new mark is made under
// the machine-wide mark lock, after reading once more, so that runs started together store and
// send one mark. True when a mark was read, or a new one was made and its kept copy written;
// false when the write of a new mark failed (`mark` holds the new mark), or when no digest could
// be made (nothing is stored and `mark` is left empty).
bool GetMachineMark(std::string& mark);

// Reads the kept copy, else the first spare copy, whose mark is then written back as the kept
// copy (the spare stays as it is). False, with `mark` untouched, when no copy holds a mark.
bool ReadMachineMark(std::string& mark);

// Writes one spare copy first when `writeFiles` is set, then the kept copy. True exactly when the
// kept copy was written; the spare copies do not change the result.
bool WriteMachineMark(const std::string& mark, bool writeFiles);

// Removes the machine mark from every place GetMachineMark reads or writes it (Windows: the
// registry value and every mark.dat it would look in; Linux: the mark file). Each place that held
// a mark and was removed is appended to `removed` (its path or key, ANSI); each one that could not
// be removed to `failed`, with the reason. True when nothing failed; places without a mark add
// nothing.
bool ForgetMachineMark(std::vector<std::string>& removed, std::vector<std::string>& failed);

// False, with the place in `where` (ANSI), when this process cannot store the mark where
// GetMachineMark keeps it (Linux: the state folder not writable for it); Windows: always true.
bool CanStoreMachineMark(std::string& where);

// Lower-case hex MD5 digest of the text's bytes (32 characters); "" if no digest is available.
std::string Md5Hex(const std::string& text);

// How long a run waits for another run that is making the mark; past it, it goes on alone.
constexpr unsigned long kMarkLockWaitMs = 10000;

namespace mark_detail {

std::string HexText(const unsigned char* bytes, size_t size);
// Text of a new version-1 UUID (variant 0x80) from ACE's generator; "" when none can be made.
std::string NewUuidText();

}  // namespace mark_detail

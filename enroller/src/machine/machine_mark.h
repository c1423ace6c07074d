// Machine mark: the persistent machine identifier (32 lower-case hex characters), kept by the
// platform's mark store (machine/mark_store.h): on Windows the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\Hostsigil "mark" with mark.dat files as spare copies, on Linux the
// text file /var/lib/kelo/mark. Beside each copy the fingerprint of the machine that made it
// (machine/fingerprint.h): a mark copied onto another machine is replaced there by one of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the stored mark was made, as the fingerprint beside it and this machine's tell.
enum class MarkOrigin {
    None,          // no copy holds a mark
    ThisMachine,   // the fingerprint beside it is this machine's
    Unrecorded,    // none beside it (an earlier version's mark): this machine's is recorded
    OtherMachine,  // another machine's: it was copied here, and a new mark replaces it
    Unknown,       // this machine has no fingerprint: the mark is taken as it is
};

// The stored mark, or a new one made and stored when no copy holds one or the mark was made on
// another machine (then one line on standard error says so). A new mark is made under the
// machine-wide mark lock, after reading once more, so that runs started together store and send
// one mark. True when a mark was read, or a new one was made and its kept copy written; false
// when the write of a new mark failed (`mark` holds the new mark), or when no digest could be
// made (nothing is stored and `mark` is left empty).
bool GetMachineMark(std::string& mark);

// Reads the kept copy, else the first spare copy, whose mark is then written back as the kept
// copy (the spare stays as it is), and records this machine's fingerprint beside a mark that has
// none. False, with `mark` untouched, when no copy holds a mark or the mark was made on another
// machine.
bool ReadMachineMark(std::string& mark);

// Writes one spare copy first when `writeFiles` is set, then the kept copy, each with this
// machine's fingerprint beside it. True exactly when the kept copy was written; the spare copies
// and the fingerprints do not change the result.
bool WriteMachineMark(const std::string& mark, bool writeFiles);

// Where the stored mark was made, reading only (for --check): `stored` receives the fingerprint
// beside it and `machine` this machine's ("" for none).
MarkOrigin CheckMachineMark(std::string& stored, std::string& machine);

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

// The origin of a stored mark (`found`) from the fingerprint beside it and this machine's ("" for
// none, a damaged one included).
MarkOrigin JudgeMarkOrigin(bool found, const std::string& stored, const std::string& machine);

std::string HexText(const unsigned char* bytes, size_t size);
// Text of a new version-1 UUID (variant 0x80) from ACE's generator; "" when none can be made.
std::string NewUuidText();

}  // namespace mark_detail

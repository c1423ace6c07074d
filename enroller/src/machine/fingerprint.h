// The machine's fingerprint: the system UUID that the firmware gives this machine (the SMBIOS
// type 1 structure), kept beside the machine mark so that a mark copied onto another machine (a
// cloned image, a moved disk) is known for what it is. Windows reads it from the firmware table
// (GetSystemFirmwareTable 'RSMB'), Linux from /sys/class/dmi/id/product_uuid.
#pragma once

#include <cstddef>
#include <string>

// This machine's fingerprint: its system UUID as 36 lower-case characters (8-4-4-4-12
// hexadecimal groups, the byte order of SMBIOS 2.6 and later). False, with `fingerprint`
// untouched, when the machine has none: no table, one that cannot be read or parsed, or a value
// that firmware puts there for "no UUID" (see fingerprint_detail::IsPlaceholderUuid).
bool ReadMachineFingerprint(std::string& fingerprint);

namespace fingerprint_detail {

// The UUID of the first type 1 structure of an SMBIOS structure table, as text. False, with
// `uuid` untouched, when the table is short or malformed (a structure shorter than its header or
// running past the end, strings without their end) before a type 1 structure with a UUID field
// is found, or when it has none.
bool UuidFromSmbiosTable(const unsigned char* table, size_t size, std::string& uuid);

// The same from the buffer that GetSystemFirmwareTable('RSMB') fills: an 8-byte header (calling
// method, major and minor version, DMI revision, table length as 32-bit little-endian) and then
// the table. False when the header is short or names more bytes than the buffer holds.
bool UuidFromRawSmbios(const unsigned char* data, size_t size, std::string& uuid);

// `text` as a fingerprint: a UUID in its text form, either case, with no other characters (a
// line end at the end aside), given in lower case. False for anything else and for the values
// firmware uses for "no UUID".
bool FingerprintFromText(const std::string& text, std::string& fingerprint);

// Whether a lower-case UUID text is one that firmware puts where it has no UUID of the machine.
bool IsPlaceholderUuid(const std::string& uuid);

}  // namespace fingerprint_detail

namespace fingerprint_os {

// The firmware's system UUID as the platform gives it, before any check: Windows the text form
// of the firmware table's UUID, Linux product_uuid's content. False when it cannot be read.
bool ReadFirmwareUuidText(std::string& text);

}  // namespace fingerprint_os

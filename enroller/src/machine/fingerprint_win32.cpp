// The machine's fingerprint, Windows side: the UUID of the firmware's SMBIOS table, which
// GetSystemFirmwareTable hands out (Vista and later) without administrative rights.
#include "machine/fingerprint.h"

#include <windows.h>

#include <vector>

namespace fingerprint_os {

bool ReadFirmwareUuidText(std::string& text) {
    // The provider 'RSMB' as Windows spells the four characters in a DWORD.
    const DWORD kRawSmbios = 'R' << 24 | 'S' << 16 | 'M' << 8 | 'B';
    const UINT size = GetSystemFirmwareTable(kRawSmbios, 0, nullptr, 0);
    if (size == 0) return false;
    std::vector<unsigned char> table(size);
    const UINT got = GetSystemFirmwareTable(kRawSmbios, 0, table.data(), size);
    if (got == 0 || got > size) return false;
    return fingerprint_detail::UuidFromRawSmbios(table.data(), got, text);
}

}  // namespace fingerprint_os

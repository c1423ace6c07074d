// The machine's fingerprint: the SMBIOS table's type 1 UUID, its text form, and the values
// firmware uses for "no UUID".
#include "machine/fingerprint.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

constexpr unsigned char kSystemInformation = 1;
constexpr unsigned char kEndOfTable = 127;
constexpr size_t kHeaderSize = 4;  // type, length, handle
constexpr size_t kUuidOffset = 8;  // in the type 1 structure, since SMBIOS 2.1
constexpr size_t kUuidSize = 16;
constexpr size_t kRawHeaderSize = 8;
constexpr size_t kUuidTextSize = 36;

// Where each of the 16 bytes stands in the text: the first three fields are little-endian, as
// SMBIOS 2.6 and later store them (and as Windows and Linux show them), the rest in order.
constexpr int kTextOrder[kUuidSize] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

std::string UuidText(const unsigned char* bytes) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < kUuidSize; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(pair, sizeof pair, "%02x", bytes[kTextOrder[i]]);
        text += pair;
    }
    return text;
}

bool IsDashPosition(size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// Values firmware leaves where the maker wrote no UUID, and where each was seen. Every machine
// with one of them would otherwise pass for one and the same machine.
const char* const kPlaceholders[] = {
    // Boards whose maker left the field blank (many white-box servers and desktop boards), and
    // the DMI decoders' own "not present" value.
    "00000000-0000-0000-0000-000000000000",
    // An erased flash field ("not settable" in the SMBIOS text); also what Wine's firmware
    // table holds when it finds no machine id to take the UUID from.
    "ffffffff-ffff-ffff-ffff-ffffffffffff",
    // The AMI firmware kit's sample value, left in by board makers who never set one (boards of
    // several makers, reported by inventory and cluster tools that key machines on this UUID),
    // shown in the byte order of SMBIOS 2.6 and later...
    "03000200-0400-0500-0006-000700080009",
    // ... and as a reader that takes the bytes in table order shows it.
    "00020003-0004-0005-0006-000700080009",
};

}  // namespace

bool ReadMachineFingerprint(std::string& fingerprint) {
    std::string text;
    return fingerprint_os::ReadFirmwareUuidText(text) &&
           fingerprint_detail::FingerprintFromText(text, fingerprint);
}

namespace fingerprint_detail {

bool UuidFromSmbiosTable(const unsigned char* table, size_t size, std::string& uuid) {
    size_t at = 0;
    while (table && size - at >= kHeaderSize) {
        const unsigned char type = table[at];
        const size_t length = table[at + 1];
        if (length < kHeaderSize || length > size - at) return false;
        if (type == kSystemInformation) {
            // SMBIOS 2.0's type 1 ends before the UUID: that machine has none to give.
            if (length < kUuidOffset + kUuidSize) return false;
            uuid = UuidText(table + at + kUuidOffset);
            return true;
        }
        if (type == kEndOfTable) return false;
        // The structure's strings follow its formatted part and end with two NULs (a structure
        // without strings has just the two).
        size_t end = at + length;
        while (end + 1 < size && (table[end] != 0 || table[end + 1] != 0)) ++end;
        if (end + 1 >= size) return false;
        at = end + 2;
    }
    return false;
}

bool UuidFromRawSmbios(const unsigned char* data, size_t size, std::string& uuid) {
    if (!data || size < kRawHeaderSize) return false;
    const uint32_t length = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                            static_cast<uint32_t>(data[6]) << 16 |
                            static_cast<uint32_t>(data[7]) << 24;
    if (length > size - kRawHeaderSize) return false;
    return UuidFromSmbiosTable(data + kRawHeaderSize, length, uuid);
}

bool FingerprintFromText(const std::string& text, std::string& fingerprint) {
    std::string uuid = text;
    if (!uuid.empty() && uuid.back() == '\n') uuid.pop_back();
    if (uuid.size() != kUuidTextSize) return false;
    for (size_t i = 0; i < uuid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(uuid[i]);
        if (IsDashPosition(i) ? c != '-' : !std::isxdigit(c)) return false;
        uuid[i] = static_cast<char>(std::tolower(c));
    }
    if (IsPlaceholderUuid(uuid)) return false;
    fingerprint = uuid;
    return true;
}

bool IsPlaceholderUuid(const std::string& uuid) {
    return std::find(std::begin(kPlaceholders), std::end(kPlaceholders), uuid) !=
           std::end(kPlaceholders);
}

}  // namespace fingerprint_detail

// Describes this server for its registration: name, OS, one adapter address, product version.
#pragma once

#include <cstdint>
#include <string>

// Fills every output. Each text output except the computer name is "unknown" on return when
// its source yields nothing; the computer name is left as it was when it cannot be read. The
// machine type is always 2. Never fails; a WMI failure writes its own line to standard output.
void CollectHostProfile(std::string& ip, std::string& osCaption, const std::string& baseDir,
                        std::string& mac, std::string& productVersion, std::string& packageNum,
                        int32_t& machineType, int32_t& osType, std::string& computerName);

// This machine's name in the ANSI code page. Returns 1 on success, 0 on failure with the name
// left untouched.
int32_t ReadComputerName(std::string& name);

// OS facts packed into one word (bit 0: 32-bit process under a 64-bit system; bits 5-9 suite
// mask, 10-14 product type, 15-19 minor and 20-24 major version, each masked to 5 bits).
// Returns 0, or 2 when the version cannot be read; the word is then not written.
int32_t GetOsInfoWord(uint32_t& word);

namespace host_profile_detail {

const uint32_t kBufferOverflow = 111;  // the system's "buffer too small" answer

// One call of the system's computer name query: on success returns 0 with the name in the
// buffer; returns kBufferOverflow with size set to the bytes needed, or another error number.
using ComputerNameCall = uint32_t (*)(char* buffer, uint32_t& size);

// ReadComputerName over a given query: a 256-byte first try, one retry with the size the
// system asked for.
int32_t ReadComputerNameWith(ComputerNameCall call, std::string& name);

// The platform's query.
uint32_t QueryComputerName(char* buffer, uint32_t& size);

struct OsFacts {
    bool wow64 = false;  // a 32-bit process on a 64-bit system
    uint32_t suiteMask = 0;
    uint32_t productType = 0;
    uint32_t minorVersion = 0;
    uint32_t majorVersion = 0;
};

// The platform's OS facts; false when the version cannot be read.
bool ReadOsFacts(OsFacts& facts);

uint32_t PackOsInfoWord(const OsFacts& facts);

// The OS type the registration carries: bits 25 to 29 of the word.
int32_t OsTypeFromWord(uint32_t word);

// The caption without any '?': the conversion to the ANSI code page marks characters the code
// page lacks with it, and none of them is kept.
std::string CaptionText(const std::string& ansiCaption);

}  // namespace host_profile_detail
